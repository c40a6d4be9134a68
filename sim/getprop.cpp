// getprop [NAME [DEFAULT]]: reads the host property store, like Android's.
// Without a name it lists every property as "[name]: [value]".
// The store is $BRENVOD_PROPERTY_DIR, or /data/property.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "platform/properties.h"

int main(int argc, char **argv)
{
    if (const char *dir = getenv("BRENVOD_PROPERTY_DIR"))
        property_store_dir = dir;
    char value[PROPERTY_VALUE_MAX] = {0};
    if (argc >= 2) {
        property_get(argv[1], value, argc >= 3 ? argv[2] : "");
        printf("%s\n", value);
        return 0;
    }
    DIR *dir = opendir(property_store_dir);
    if (dir == nullptr) {
        perror(property_store_dir);
        return 1;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (auto &name : names) {
        property_get(name.c_str(), value, "");
        printf("[%s]: [%s]\n", name.c_str(), value);
    }
    return 0;
}
