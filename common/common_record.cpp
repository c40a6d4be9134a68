// The files under /data/misc: the pid file, the pulse and tilt results and
// the tilt gain. The daemon runs as root and the folder is shared with other
// software, so a name planted there as a link or a folder must not redirect
// a write or feed a read.
#include <cstring>
#include "common/common.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int common_open_data_file(const char *path, int flags, int mode)
{
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    // Non-blocking only so that opening a planted fifo does not hang.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int32_t common_read_text(int fd, char *text, int32_t max_bytes)
{
    ssize_t n = read(fd, text, max_bytes);
    close(fd);
    if (n < 0)
        return (int32_t)n;
    text[n] = '\0';
    return (int32_t)n;
}

void common_copy_text(char *text, const char *bytes, size_t size, int32_t max_bytes)
{
    size_t n = size < (size_t)max_bytes ? size : (size_t)max_bytes;
    memcpy(text, bytes, n);
    text[n] = '\0';
}

// Every record the daemon keeps goes whole at offset 0 over the previous one,
// so a reader always finds one complete record at the start of the file;
// bytes after it are left alone.
int32_t common_write_record(const char *path, const char *record, int32_t size)
{
    int fd = common_open_data_file(path, O_RDWR | O_CREAT, 0777);
    if (fd < 0) {
        printf("open %s failed, err=%d\n", path, fd);
        return fd;
    }
    ssize_t written = write(fd, record, size);
    (void)written;
    close(fd);
    return 0;
}
