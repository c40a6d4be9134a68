// Host stand-in for Android system properties: one file per property in
// property_store_dir, holding the value and a newline. Other tools (getprop,
// setprop, the simulated device) read and write the same layout.
#include "platform/properties.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char *property_store_dir = "/data/property";

static int property_valid_key(const char *key)
{
    if (key == nullptr || key[0] == '\0' || key[0] == '.')
        return 0;
    if (strlen(key) >= 256 || strchr(key, '/') != nullptr)
        return 0;
    return 1;
}

static int property_file_path(char *path, size_t size, const char *key)
{
    int n = snprintf(path, size, "%s/%s", property_store_dir, key);
    return n > 0 && (size_t)n < size;
}

// Reads the stored value into value; returns its length, 0 when unset.
static int property_read(const char *key, char *value)
{
    char path[4096];
    if (!property_valid_key(key) || !property_file_path(path, sizeof path, key))
        return 0;
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, value, PROPERTY_VALUE_MAX - 1);
    close(fd);
    if (n <= 0)
        return 0;
    value[n] = '\0';
    char *newline = strchr(value, '\n');
    if (newline != nullptr)
        *newline = '\0';
    return (int)strlen(value);
}

int property_get(const char *key, char *value, const char *default_value)
{
    int len = property_read(key, value);
    if (len > 0)
        return len;
    value[0] = '\0';
    if (default_value == nullptr)
        return 0;
    len = (int)strnlen(default_value, PROPERTY_VALUE_MAX - 1);
    memcpy(value, default_value, len);
    value[len] = '\0';
    return len;
}

// Writes the value to a temporary file and renames it into place, so a reader
// never sees half a value.
int property_set(const char *key, const char *value)
{
    char path[4096];
    char temp[4096];
    if (value == nullptr || !property_valid_key(key))
        return -1;
    size_t len = strlen(value);
    if (len >= PROPERTY_VALUE_MAX || strchr(value, '\n') != nullptr)
        return -1;
    if (!property_file_path(path, sizeof path, key))
        return -1;
    int n = snprintf(temp, sizeof temp, "%s/.%s.%d.tmp", property_store_dir, key, (int)getpid());
    if (n <= 0 || (size_t)n >= sizeof temp)
        return -1;
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    char line[PROPERTY_VALUE_MAX + 1];
    memcpy(line, value, len);
    line[len] = '\n';
    ssize_t written = write(fd, line, len + 1);
    if (close(fd) != 0 || written != (ssize_t)(len + 1) || rename(temp, path) != 0) {
        unlink(temp);
        return -1;
    }
    return 0;
}
