// Every transfer to and from the driver's attributes. Each call opens its
// attribute, moves one short fixed-length text and closes it again.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "common/common.h"
#include "driver/driver_text.h"

static void driver_wait_register();
static void driver_write(int fd, const char *bytes, size_t size);
static int32_t driver_report_sample_text(const char *text, int32_t *data, FILE *messages);

enum : int32_t {
    driver_send_bytes = 5,
    driver_enable_bytes = 2,
    driver_code_write_bytes = 10,
    driver_code_read_bytes = 20,
    driver_recv_write_bytes = 5,
    driver_recv_read_bytes = 10,
};

int32_t driver_enable_sensor(int32_t on)
{
    int fd = open(enable_path, O_RDWR);
    if (fd < 0) {
        printf("open enable fd failed, err=%d\n", fd);
        return fd;
    }
    char record[driver_enable_bytes] = {on != 0 ? '1' : '0', '\0'};
    driver_write(fd, record, sizeof record);
    close(fd);
    return 0;
}

int32_t driver_get_sensor_data(int32_t *data)
{
    char text[driver_code_read_bytes + 1];
    int32_t n = driver_read_text(code_path, text, driver_code_read_bytes);
    if (n < 0)
        return n;
    return driver_report_sample_text(text, data, stdout);
}

int32_t driver_take_sample_text(const char *bytes, size_t size, int32_t *data, FILE *messages)
{
    // A read of code asks for driver_code_read_bytes; a longer answer loses
    // its tail, and a NUL inside ends the text as it would for sscanf.
    char text[driver_code_read_bytes + 1];
    common_copy_text(text, bytes, size, driver_code_read_bytes);
    return driver_report_sample_text(text, data, messages);
}

// The parse of a NUL-ended answer and its message.
static int32_t driver_report_sample_text(const char *text, int32_t *data, FILE *messages)
{
    int32_t count = driver_parse_sample(text, data);
    if (count != 3 && messages != nullptr)
        fprintf(messages, "driver_get_sensor_data: sscanf failed, err=%d\n", count);
    return count;
}

// Reads at most max_bytes of a data file and ends them with a NUL, so the
// text can be parsed safely. Returns the byte count or the failed call's result.
int32_t driver_read_text(const char *path, char *text, int32_t max_bytes)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        printf("open raw data fd(%s) failed, err=%d\n", path, fd);
        return fd;
    }
    return common_read_text(fd, text, max_bytes);
}

int32_t driver_set_gesture_code(int32_t code)
{
    char record[driver_code_write_bytes] = {0};
    snprintf(record, sizeof record, "%x\n", code);
    int fd = open(code_path, O_RDWR);
    if (fd < 0) {
        printf("open raw data fd failed, err=%d\n", fd);
        return fd;
    }
    driver_write(fd, record, sizeof record);
    close(fd);
    return 0;
}

int32_t driver_get_reg_value(int32_t reg)
{
    int fd = open(recv_path, O_RDWR);
    if (fd < 0) {
        printf("open recv fd failed, err=%d\n", fd);
        return fd;
    }
    char request[driver_recv_write_bytes] = {0};
    snprintf(request, sizeof request, "%x\n", reg);
    driver_write(fd, request, sizeof request);
    close(fd);
    driver_wait_register();

    fd = open(recv_path, O_RDONLY);
    if (fd < 0) {
        printf("open recv fd failed, err=%d\n", fd);
        return fd;
    }
    char answer[driver_recv_read_bytes + 1] = {0};
    ssize_t n = read(fd, answer, driver_recv_read_bytes);
    if (n < 0) {
        printf("read fd failed, err=%d\n", (int)n);
        close(fd);
        return (int32_t)n;
    }
    close(fd);
    answer[n] = '\0';
    return driver_parse_reg_value(answer);
}

int32_t driver_set_reg_value(int32_t reg, int32_t value)
{
    int fd = open(send_path, O_RDWR);
    if (fd < 0) {
        printf("open send fd failed, err=%d\n", fd);
        return fd;
    }
    char record[driver_command_size] = {0};
    int32_t size = driver_format_command(record, sizeof record, reg, value);
    driver_write(fd, record, size);
    close(fd);
    driver_wait_register();

    int32_t read_back = driver_get_reg_value(reg);
    if (read_back < 0)
        return read_back;
    if (read_back != value)
        printf("driver_set_reg_value reg:0x%x failed, w_value=0x%x, r_value=0x%x\n", reg, value,
               read_back);
    return 0;
}

static void driver_wait_register()
{
    struct timespec wait = {0, 1000000};
    nanosleep(&wait, nullptr);
}

int32_t driver_parse_sample(const char *text, int32_t *data)
{
    // Each value lands as soon as it is parsed: a short text updates the
    // leading values and leaves the rest as they were.
    return sscanf(text, "%5d,%5d,%5d\n", &data[0], &data[1], &data[2]);
}

int32_t driver_parse_reg_value(const char *text)
{
    unsigned int value = 0;
    // At most four hex digits are read, so a longer answer is cut to its
    // first four ("0x1FFFF" reads as 0x1FFF). A sign in front of the digits
    // would parse as a huge value; that alone can exceed 0xFFFF.
    if (sscanf(text, "0x%04X\n", &value) != 1 || value > 0xFFFF)
        return -1;
    return (int32_t)value;
}

int32_t driver_replace_reg_value(int32_t reg, int32_t value, int32_t *saved)
{
    int32_t old = driver_get_reg_value(reg);
    if (old < 0)
        return old;
    *saved = old;
    return driver_set_reg_value(reg, value);
}

// The command "reg value\n" goes in a 5-byte record with room for four
// characters and the NUL, so a five-character command loses its newline.
// A longer command (a register above 0xf or a value above 0xff) would lose
// digits that way; it goes whole, with its newline and NUL.
int32_t driver_format_command(char *record, size_t size, int32_t reg, int32_t value)
{
    int n = snprintf(record, size, "%x %x\n", (unsigned)reg, (unsigned)value);
    if (n > driver_send_bytes)
        return n + 1;
    record[driver_send_bytes - 1] = '\0';
    return driver_send_bytes;
}

// What a write returns is not looked at: a driver that did not take the text
// shows it in the next read.
static void driver_write(int fd, const char *bytes, size_t size)
{
    ssize_t written = write(fd, bytes, size);
    (void)written;
}
