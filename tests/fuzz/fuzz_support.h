// Helpers shared by the fuzz targets: a failed invariant, a private folder
// for the files a target hands to the daemon's readers, and the texts those
// readers get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <unistd.h>

// A broken invariant is a crash to libFuzzer, which then keeps the input.
#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond);       \
            abort();                                                                            \
        }                                                                                       \
    } while (0)

inline std::string fuzz_dir_made;

inline int fuzz_remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

inline void fuzz_remove_dir()
{
    nftw(fuzz_dir_made.c_str(), fuzz_remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

// A folder of its own on tmpfs when there is one: the file targets write a
// file on every input, and a disk would make them slow. It goes when the
// run ends normally; a crash leaves it for a look.
inline std::string fuzz_temp_dir()
{
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/brenvod-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    fuzz_dir_made = pattern;
    atexit(fuzz_remove_dir);
    return pattern;
}

// Replaces the file's content with exactly these bytes.
inline void fuzz_write_file(const std::string &path, const uint8_t *data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, data, size) == (ssize_t)size);
    close(fd);
}

// What a read of at most max_bytes gives the daemon: the first bytes of the
// input with a NUL after them, in a buffer of exactly that size so that
// AddressSanitizer sees any read past it.
inline char *fuzz_read_text(const uint8_t *data, size_t size, size_t max_bytes)
{
    size_t n = size < max_bytes ? size : max_bytes;
    char *text = static_cast<char *>(malloc(n + 1));
    memcpy(text, data, n);
    text[n] = '\0';
    return text;
}

// Sends the daemon's messages to /dev/null: they would flood the fuzzer's log
// and slow every input down.
inline void fuzz_quiet_stdout()
{
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}
