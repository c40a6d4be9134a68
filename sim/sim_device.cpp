#define FUSE_USE_VERSION 35
#include "sim/sim_device.h"

#include <fuse.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "sim/sim_text.h"

namespace sim {

enum class kind { dir, input, enable, code, recv, send };

struct node {
    kind type = kind::dir;
    int input_index = -1;
    std::vector<std::string> children;  // in directory order
};

struct device_state {
    device_config config;
    std::map<std::string, node> tree;
    // Transcript and state, shared with the runner; recursive because a stop
    // triggered by the last sample notes itself in the transcript.
    std::recursive_mutex lock;
    FILE *transcript = nullptr;
    std::chrono::steady_clock::time_point start;
    bool enabled = false;
    uint32_t selected = 0;
    size_t next_sample = 0;
    bool rt_started = false;
    std::chrono::steady_clock::time_point rt_start;
    std::atomic<bool> consumed{false};
    std::vector<std::string> writes;  // one summary line per write, for --show
    std::map<uint64_t, std::string> answers;  // per open file: the text being read
    uint64_t next_handle = 1;
    struct fuse *fuse = nullptr;
    std::thread loop;
};

static device_state *state;

static const char *kind_name(kind k)
{
    switch (k) {
    case kind::dir: return "dir";
    case kind::input: return "input";
    case kind::enable: return "enable";
    case kind::code: return "code";
    case kind::recv: return "recv";
    case kind::send: return "send";
    }
    return "?";
}

static void tree_add(const std::string &path, kind type, int input_index = -1)
{
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (state->tree.find(parent) == state->tree.end())
        tree_add(parent, kind::dir);
    node &p = state->tree[parent];
    std::string name = path.substr(slash + 1);
    if (state->tree.find(path) == state->tree.end())
        p.children.push_back(name);
    state->tree[path] = node{type, input_index, {}};
}

static void tree_build()
{
    auto &cfg = state->config;
    state->tree["/"] = node{};
    tree_add("/dev/input", kind::dir);
    tree_add("/sys/class/input", kind::dir);
    std::string device_entry;
    for (size_t i = 0; i < cfg.nodes.size(); i++) {
        tree_add("/dev/input/" + cfg.nodes[i].entry, kind::input, (int)i);
        if (device_entry.empty() && !cfg.nodes[i].denied && cfg.nodes[i].name == "orv_ges")
            device_entry = cfg.nodes[i].entry;
    }
    if (device_entry.empty())
        return;
    std::string device = "/sys/class/input/" + device_entry + "/device/";
    std::string driver = device + "driver/";
    std::string platform = "/sys/devices/platform/als_ps/driver/";
    tree_add(device.substr(0, device.size() - 1), kind::dir);
    switch (cfg.layout) {
    case attr_layout::driver:
    case attr_layout::platform:
        tree_add(driver + "enable", kind::enable);
        tree_add(driver + "code", kind::code);
        if (cfg.layout == attr_layout::driver) {
            tree_add(driver + "recv", kind::recv);
            tree_add(driver + "send", kind::send);
        } else {
            tree_add(platform + "recv", kind::recv);
            tree_add(platform + "send", kind::send);
        }
        break;
    case attr_layout::device:
        tree_add(device + "enable", kind::enable);
        tree_add(device + "code", kind::code);
        tree_add(device + "recv", kind::recv);
        tree_add(device + "send", kind::send);
        break;
    case attr_layout::none:
        tree_add(driver.substr(0, driver.size() - 1), kind::dir);
        break;
    }
}

static double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - state->start).count();
}

// One transcript line; fields is a JSON fragment starting with a comma or empty.
static void log_event(const std::string &op, const std::string &path, const std::string &fields)
{
    if (state->transcript == nullptr)
        return;
    struct fuse_context *ctx = fuse_get_context();
    int pid = ctx != nullptr ? (int)ctx->pid : 0;
    fprintf(state->transcript, "{\"t\":%.6f,\"op\":%s,\"path\":%s,\"pid\":%d%s}\n", now_s(),
            json_string(op).c_str(), json_string(path).c_str(), pid, fields.c_str());
    fflush(state->transcript);
}

static std::string bytes_fields(const std::string &bytes)
{
    return ",\"hex\":" + json_string(hex(bytes)) + ",\"text\":" + json_string(printable(bytes));
}

static std::string open_flags(int flags)
{
    std::string out;
    switch (flags & O_ACCMODE) {
    case O_RDONLY: out = "O_RDONLY"; break;
    case O_WRONLY: out = "O_WRONLY"; break;
    default: out = "O_RDWR"; break;
    }
    static const struct { int bit; const char *name; } extra[] = {
        {O_APPEND, "O_APPEND"}, {O_NONBLOCK, "O_NONBLOCK"}, {O_TRUNC, "O_TRUNC"},
        {O_DIRECTORY, "O_DIRECTORY"}, {O_SYNC, "O_SYNC"},
    };
    for (auto &e : extra)
        if ((flags & e.bit) == e.bit)
            out += std::string("|") + e.name;
    return out;
}

static node *lookup(const char *path)
{
    auto it = state->tree.find(path);
    return it == state->tree.end() ? nullptr : &it->second;
}

static int op_getattr(const char *path, struct stat *st, struct fuse_file_info *)
{
    node *n = lookup(path);
    if (n == nullptr)
        return -ENOENT;
    memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_nlink = 1;
    if (n->type == kind::dir) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else if (n->type == kind::input) {
        st->st_mode = S_IFREG | 0660;
    } else {
        st->st_mode = S_IFREG | 0664;
        st->st_size = 4096;  // what sysfs reports for an attribute
    }
    return 0;
}

static int op_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
                      enum fuse_readdir_flags)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    node *n = lookup(path);
    if (n == nullptr || n->type != kind::dir)
        return -ENOTDIR;
    fill(buf, ".", nullptr, 0, (fuse_fill_dir_flags)0);
    fill(buf, "..", nullptr, 0, (fuse_fill_dir_flags)0);
    for (auto &child : n->children)
        fill(buf, child.c_str(), nullptr, 0, (fuse_fill_dir_flags)0);
    return 0;
}

static int op_open(const char *path, struct fuse_file_info *fi)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    node *n = lookup(path);
    if (n == nullptr)
        return -ENOENT;
    int result = 0;
    if (n->type == kind::input && state->config.nodes[n->input_index].denied)
        result = -EACCES;
    log_event("open", path, ",\"flags\":" + json_string(open_flags(fi->flags)) +
                                ",\"result\":" + std::to_string(result));
    if (result != 0)
        return result;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fi->fh = state->next_handle++;
    return 0;
}

static int op_release(const char *path, struct fuse_file_info *fi)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    state->answers.erase(fi->fh);
    log_event("close", path, "");
    return 0;
}

// The sample text of the next read of code, and where it came from.
static std::string next_sample(std::string &fields, int &error)
{
    auto &trace = state->config.trace;
    error = 0;
    if (trace.empty()) {
        fields = ",\"sample\":null";
        return trace_format_sample(0, 0, 0);
    }
    size_t index;
    if (state->config.rate_hz > 0) {
        auto now = std::chrono::steady_clock::now();
        if (!state->rt_started) {
            state->rt_started = true;
            state->rt_start = now;
        }
        double elapsed = std::chrono::duration<double>(now - state->rt_start).count();
        index = (size_t)(elapsed * state->config.rate_hz);
    } else {
        index = state->next_sample++;
    }
    if (index >= trace.size())
        index = trace.size() - 1;
    fields = ",\"sample\":" + std::to_string(index) + ",\"line\":" + std::to_string(trace[index].line);
    if (index == trace.size() - 1 && !state->consumed.exchange(true)) {
        log_event("trace_consumed", "", ",\"samples\":" + std::to_string(trace.size()));
        if (state->config.on_consumed)
            state->config.on_consumed();
    }
    error = trace[index].error;
    return trace[index].text;
}

static uint32_t register_value(uint32_t reg)
{
    auto stuck = state->config.stuck.find(reg);
    if (stuck != state->config.stuck.end())
        return stuck->second;
    auto it = state->config.registers.find(reg);
    return it == state->config.registers.end() ? 0 : it->second;
}

// Like sysfs, the text is produced at the read at offset 0 and later reads of
// the same open file continue in it.
static int op_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    node *n = lookup(path);
    if (n == nullptr)
        return -ENOENT;
    std::string fields;
    int error = 0;
    if (offset == 0) {
        std::string text;
        char value[32];
        switch (n->type) {
        case kind::code: text = next_sample(fields, error); break;
        case kind::recv:
            snprintf(value, sizeof value, "0x%04X\n", register_value(state->selected));
            text = value;
            fields = ",\"reg\":" + std::to_string(state->selected);
            break;
        case kind::enable: text = state->enabled ? "1\n" : "0\n"; break;
        default: break;
        }
        state->answers[fi->fh] = text;
    }
    std::string &text = state->answers[fi->fh];
    std::string part;
    if (error == 0 && (size_t)offset < text.size())
        part = text.substr(offset, size);
    int result = error != 0 ? -error : (int)part.size();
    log_event("read", path, ",\"offset\":" + std::to_string(offset) + ",\"size\":" + std::to_string(size) +
                                ",\"result\":" + std::to_string(result) + bytes_fields(part) + fields);
    if (error != 0)
        return -error;
    memcpy(buf, part.data(), part.size());
    return (int)part.size();
}

// What the driver makes of a write; returns the written count or -errno.
static int apply_write(kind type, const std::string &bytes, std::string &effect)
{
    std::string text = bytes.substr(0, bytes.find('\0'));
    char extra = 0;
    unsigned a = 0, b = 0;
    switch (type) {
    case kind::enable:
        if (sscanf(text.c_str(), "%u %c", &a, &extra) != 1)
            return -EINVAL;
        state->enabled = a != 0;
        effect = state->enabled ? "sensor on" : "sensor off";
        break;
    case kind::code:
        if (sscanf(text.c_str(), "%x %c", &a, &extra) != 1)
            return -EINVAL;
        effect = "gesture " + std::to_string(a);
        break;
    case kind::recv:
        if (sscanf(text.c_str(), "%x %c", &a, &extra) != 1)
            return -EINVAL;
        state->selected = a;
        effect = "select reg " + std::to_string(a);
        break;
    case kind::send: {
        if (sscanf(text.c_str(), "%x %x %c", &a, &b, &extra) != 2)
            return -EINVAL;
        char buf[64];
        state->config.registers[a] = b & 0xFFFF;
        snprintf(buf, sizeof buf, "reg %u = 0x%x", a, b & 0xFFFF);
        effect = buf;
        break;
    }
    default:
        return -EINVAL;
    }
    return (int)bytes.size();
}

static int op_write(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    node *n = lookup(path);
    if (n == nullptr)
        return -ENOENT;
    std::string bytes(buf, size);
    std::string effect;
    int result = n->type == kind::input ? -EINVAL : apply_write(n->type, bytes, effect);
    log_event("write", path, ",\"offset\":" + std::to_string(offset) + ",\"size\":" + std::to_string(size) +
                                 ",\"result\":" + std::to_string(result) + bytes_fields(bytes) +
                                 ",\"attr\":" + json_string(kind_name(n->type)) +
                                 (effect.empty() ? "" : ",\"effect\":" + json_string(effect)));
    char line[512];
    snprintf(line, sizeof line, "%9.3f  %-45s \"%s\"%s%s", now_s(), path, printable(bytes).c_str(),
             effect.empty() ? "" : "  -> ", effect.c_str());
    state->writes.push_back(line);
    return result;
}

static int op_truncate(const char *, off_t, struct fuse_file_info *)
{
    return 0;  // sysfs ignores O_TRUNC as well
}

// The input nodes answer the evdev name query like evdev: the name with its
// NUL, cut to the buffer, and the count copied.
static int op_ioctl(const char *path, unsigned int cmd, void *, struct fuse_file_info *, unsigned int,
                    void *data)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    node *n = lookup(path);
    char cmd_text[16];
    snprintf(cmd_text, sizeof cmd_text, "0x%08x", cmd);
    int result = -ENOTTY;
    std::string answer;
    bool name_query = _IOC_TYPE(cmd) == 'E' && _IOC_NR(cmd) == 0x06 && _IOC_DIR(cmd) == _IOC_READ;
    if (n != nullptr && n->type == kind::input && name_query) {
        const std::string &name = state->config.nodes[n->input_index].name;
        size_t len = std::min((size_t)_IOC_SIZE(cmd), name.size() + 1);
        answer = std::string(name.c_str(), len);
        memset(data, 0, _IOC_SIZE(cmd));
        memcpy(data, answer.data(), len);
        result = (int)len;
    }
    log_event("ioctl", path, ",\"cmd\":" + json_string(cmd_text) + ",\"result\":" + std::to_string(result) +
                                 bytes_fields(answer));
    return result;
}

static void *op_init(struct fuse_conn_info *, struct fuse_config *cfg)
{
    // Contents are never cached (every read of an attribute asks us again),
    // but the tree itself is fixed for a run, so the kernel may keep its
    // names and attributes: that spares several lookups on every open.
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    cfg->entry_timeout = 3600;
    cfg->attr_timeout = 3600;
    cfg->negative_timeout = 3600;
    return nullptr;
}

bool device_start(const device_config &config, const std::string &mountpoint, std::string &error)
{
    state = new device_state;
    state->config = config;
    state->start = std::chrono::steady_clock::now();
    tree_build();
    if (!config.transcript_path.empty()) {
        state->transcript = fopen(config.transcript_path.c_str(), "w");
        if (state->transcript == nullptr) {
            error = config.transcript_path + ": " + strerror(errno);
            return false;
        }
    }
    static struct fuse_operations ops = {};
    ops.getattr = op_getattr;
    ops.readdir = op_readdir;
    ops.open = op_open;
    ops.release = op_release;
    ops.read = op_read;
    ops.write = op_write;
    ops.truncate = op_truncate;
    ops.ioctl = op_ioctl;
    ops.init = op_init;
    const char *argv[] = {"brenvod-sim", "-o", "fsname=brenvod-sim,subtype=brenvod-sim", nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, (char **)argv);
    state->fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);  // fuse_new copies what it keeps
    if (state->fuse == nullptr) {
        error = "fuse_new failed";
        return false;
    }
    if (fuse_mount(state->fuse, mountpoint.c_str()) != 0) {
        error = "cannot mount FUSE at " + mountpoint + " (is /dev/fuse usable?)";
        fuse_destroy(state->fuse);
        state->fuse = nullptr;
        return false;
    }
    struct fuse *f = state->fuse;
    // Signals are the runner's business, not the request loop's.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    state->loop = std::thread([f] { fuse_loop(f); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

// Unmounting ends the loop: the kernel closes the connection under it.
void device_stop()
{
    if (state == nullptr || state->fuse == nullptr)
        return;
    fuse_exit(state->fuse);
    fuse_unmount(state->fuse);
    if (state->loop.joinable())
        state->loop.join();
    fuse_destroy(state->fuse);
    state->fuse = nullptr;
    if (state->transcript != nullptr)
        fclose(state->transcript);
    state->transcript = nullptr;
}

bool device_trace_consumed()
{
    return state != nullptr && state->consumed.load();
}

void device_note(const std::string &op, const std::string &json_fields)
{
    if (state == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    log_event(op, "", json_fields);
}

} // namespace sim

namespace sim {

std::vector<std::string> device_writes()
{
    if (state == nullptr)
        return {};
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    return state->writes;
}

} // namespace sim
