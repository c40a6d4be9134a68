// setprop NAME VALUE: writes the host property store, like Android's.
// The store is $BRENVOD_PROPERTY_DIR, or /data/property.
#include <cstdio>
#include <cstdlib>

#include "platform/properties.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: setprop NAME VALUE\n");
        return 1;
    }
    if (const char *dir = getenv("BRENVOD_PROPERTY_DIR"))
        property_store_dir = dir;
    if (property_set(argv[1], argv[2]) != 0) {
        fprintf(stderr, "setprop: failed to set property %s in %s\n", argv[1], property_store_dir);
        return 1;
    }
    return 0;
}
