// Finds the "orv_ges" input device and derives its attribute paths.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Locates the input node whose evdev name is "orv_ges" and fills the four shared path buffers from
// that node's sysfs directory. driver_find_input_device first calls driver_find_entry, which walks
// /dev/input through driver_open_if_named. It then tries the enable attribute under device/driver/
// and, failing that, under device/; the base that opens also supplies code, recv and send. If recv
// can't be opened there, recv and send switch to the als_ps platform driver's attributes. The
// buffers hold meaningful paths only after driver_find_input_device has run.
static int32_t driver_find_entry(char *entry, size_t size);
static int driver_open_if_named(const char *entry);
static int32_t driver_probe(const char *path);
static void driver_set_path(char *path, const char *base, const char *name);

char enable_path[driver_path_size];
char code_path[driver_path_size];
char recv_path[driver_path_size];
char send_path[driver_path_size];

static const char driver_input_dir[] = "/dev/input";
static const char driver_device_name[] = "orv_ges";
static const char driver_platform_recv[] = "/sys/devices/platform/als_ps/driver/recv";
static const char driver_platform_send[] = "/sys/devices/platform/als_ps/driver/send";

// Returns -1 only when no input node carries the device name, otherwise 0.
int32_t driver_find_input_device()
{
    char entry[256] = {0};
    if (driver_find_entry(entry, sizeof entry) < 0)
        return -1;

    char base[512];
    snprintf(base, sizeof base, "/sys/class/input/%s/device/driver/", entry);
    driver_set_path(enable_path, base, "enable");
    int fd = driver_probe(enable_path);
    if (fd < 0) {
        printf("open enable fd failed, err=%d, try another path\n", fd);
        snprintf(base, sizeof base, "/sys/class/input/%s/device/", entry);
        driver_set_path(enable_path, base, "enable");
        fd = driver_probe(enable_path);
        if (fd < 0) {
            printf("open enable fd failed, err=%d\n", fd);
            return 0;
        }
    }
    close(fd);
    driver_set_path(code_path, base, "code");
    driver_set_path(recv_path, base, "recv");
    driver_set_path(send_path, base, "send");

    // Only recv is probed; its result decides the base for send as well.
    fd = driver_probe(recv_path);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    puts("Can't find input device recv/send fd, use platform device path");
    // An empty name makes driver_set_path copy the base unchanged.
    driver_set_path(recv_path, driver_platform_recv, "");
    driver_set_path(send_path, driver_platform_send, "");
    return 0;
}

// Scans /dev/input in directory order for the first node with our name. The
// matching node stays open until the directory has been closed.
static int32_t driver_find_entry(char *entry, size_t size)
{
    DIR *dir = opendir(driver_input_dir);
    if (dir == nullptr)
        return -1;
    int node = -1;
    struct dirent *item;
    // The loop stops at the first match, so with several matching nodes the one readdir lists
    // first wins.
    while (node < 0 && (item = readdir(dir)) != nullptr) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        node = driver_open_if_named(item->d_name);
        if (node >= 0)
            snprintf(entry, size, "%s", item->d_name);
    }
    closedir(dir);
    if (node < 0) {
        printf("couldn't find '%s' input device\n", driver_device_name);
        return -1;
    }
    close(node);
    return 0;
}

// Returns the open node when it carries our name, -1 otherwise.
static int driver_open_if_named(const char *entry)
{
    char path[driver_path_size];
    char name[80] = {0};
    snprintf(path, sizeof path, "%s/%s", driver_input_dir, entry);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    // A length of 79 leaves name[79] zero, so the name stays terminated; a failed or empty read
    // blanks the name so it cannot match.
    if (ioctl(fd, EVIOCGNAME(79), name) <= 0)
        name[0] = '\0';
    if (strcmp(name, driver_device_name) == 0)
        return fd;
    close(fd);
    return -1;
}

static int32_t driver_probe(const char *path)
{
    return open(path, O_RDWR);
}

static void driver_set_path(char *path, const char *base, const char *name)
{
    snprintf(path, driver_path_size, "%s%s", base, name);
}
