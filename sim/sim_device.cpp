// Serves a simulated device to a sandboxed daemon through two FUSE mounts: a driver tree whose
// attributes are answered by a driver_model, and a property store passed through to a host folder.
// device_start builds the one global state, fills both operation tables and mounts each table
// under the mountpoint with its own request thread; device_stop unmounts them again. The request
// handlers and the runner-side accessors share one recursive lock over the model and the records,
// except that a read of code sleeps until its sample is due outside it. Opens, reads, writes,
// ioctls, trace file changes and property changes go to the transcript log through note, with code
// traffic and property reads flagged per-sample so the log can leave them out.
#define FUSE_USE_VERSION 35
#include "sim/sim_device.h"

#include <fuse.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/ioctl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "sim/sim_text.h"

namespace sim {

// One FUSE filesystem: its handle, the thread running its request loop, and the directory it is
// mounted on, which stop_mount removes.
struct mount {
    struct fuse *fuse = nullptr;
    std::thread loop;
    std::string path;
};

// Everything the handlers share, reached through the global state pointer that device_start
// creates.
struct device_state {
    device_setup setup;
    std::unique_ptr<driver_model> model;
    // One lock over the model, the answers and the records below: the two
    // request threads and the runner all reach them. Recursive because a
    // stop triggered by the last sample notes its property change.
    std::recursive_mutex lock;
    // Filled by op_read at offset 0 and erased by op_release, keyed by the handle op_open hands
    // out.
    std::map<uint64_t, std::string> answers;  // per open attribute: the text being read
    // Keyed by the host fd; op_prop_write adds it and op_prop_release takes it out and records the
    // change.
    std::set<uint64_t> written;               // property files written through this handle
    // Starts at 1 and only grows, so two opens of the driver tree never share a handle within a
    // run.
    uint64_t next_handle = 1;
    // Filled once per host pid by remember_pid; 0 when no NSpid line was found.
    std::map<int, int> inner_pids;            // host pid -> pid in the sandbox
    // Capped at property_change_limit entries; later changes still reach the transcript but are
    // not kept here.
    std::vector<property_change> changes;
    // Capped at property_change_limit as well.
    std::vector<directive_done> directives;
    // Summary lines of writes, capped at write_line_limit; write_lines_left_out counts the writes
    // past the cap.
    std::vector<std::string> write_lines;
    size_t write_lines_left_out = 0;
    mount driver, property;
};

// Null until device_start; device_stop checks it, the other entry points assume it is set.
static device_state *state;

static const char *kind_name(kind k);
static int caller_pid();
static json bytes_fields(const std::string &bytes);
static std::string open_flags(int flags);
static void note(json fields, bool per_sample = false);
static bool noted(bool per_sample);
static void remember_pid(int pid);
static void record_change(const std::string &name, const std::optional<std::string> &value, const char *by,
                          int pid);
static void carry_out(const std::vector<trace_entry> &directives, size_t sample);
static std::string read_small_file(const std::string &path, bool &found);
static std::optional<std::string> property_value(const std::string &name);
static bool property_name(const char *path);
static bool per_sample(const node *n, int flags);
static std::string answer_code(int &error, json &fields);
static std::string backing(const char *path);
static bool start_mount(mount &m, const struct fuse_operations &ops, const std::string &path, std::string &error);
static void stop_mount(mount &m);

static const char *kind_name(kind k)
{
    // Indexed by the enumerator's value, so the order must follow kind's declaration.
    static const char *names[] = {"dir", "input", "enable", "code", "recv", "send"};
    return names[(int)k];
}

static int caller_pid()
{
    // The pid of the process whose request is being served; 0 when there is no FUSE context.
    struct fuse_context *ctx = fuse_get_context();
    return ctx != nullptr ? (int)ctx->pid : 0;
}

static json bytes_fields(const std::string &bytes)
{
    return {{"hex", hex(bytes)}, {"text", printable(bytes)}};
}

static std::string open_flags(int flags)
{
    // Index 3 (both access bits) is also printed as O_RDWR. Example: O_WRONLY|O_TRUNC gives
    // "O_WRONLY|O_TRUNC".
    static const char *modes[] = {"O_RDONLY", "O_WRONLY", "O_RDWR", "O_RDWR"};
    std::string out = modes[flags & O_ACCMODE];
    static const struct { int bit; const char *name; } extra[] = {
        {O_APPEND, "O_APPEND"}, {O_NONBLOCK, "O_NONBLOCK"}, {O_TRUNC, "O_TRUNC"},
        {O_DIRECTORY, "O_DIRECTORY"}, {O_SYNC, "O_SYNC"}, {O_CREAT, "O_CREAT"},
    };
    // An extra flag is named only when all its bits are set; on Linux O_SYNC includes the O_DSYNC
    // bit, so O_DSYNC alone is not shown as O_SYNC.
    for (auto &e : extra)
        if ((flags & e.bit) == e.bit)
            out += std::string("|") + e.name;
    return out;
}

// A transcript line with the op's path and the calling process.
static void note(json fields, bool per_sample)
{
    // Callers put op, path and pid into fields themselves; per_sample lets the log filter
    // per-sample traffic.
    state->setup.log->write(std::move(fields), per_sample);
}

static bool noted(bool per_sample)
{
    // Whether the log would keep a line of this kind, so callers can skip building its fields.
    return state->setup.log->wants(per_sample);
}

// The sandbox has its own pid namespace; the last NSpid entry is the pid
// the shell inside reports for the instance it started.
static void remember_pid(int pid)
{
    // Non-positive pids and already known ones are skipped, so /proc is read at most once per
    // process.
    if (pid <= 0 || state->inner_pids.count(pid) != 0)
        return;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    int inner = 0;
    // The last NSpid line wins and its value is the text after the last blank; if the status file
    // can't be read, 0 is stored and never retried.
    while (std::getline(status, line))
        if (line.rfind("NSpid:", 0) == 0)
            inner = atoi(line.substr(line.find_last_of(" \t") + 1).c_str());
    state->inner_pids[pid] = inner;
}

static void record_change(const std::string &name, const std::optional<std::string> &value, const char *by,
                          int pid)
{
    double t = state->setup.log != nullptr ? state->setup.log->now() : 0;
    if (state->changes.size() < property_change_limit)
        state->changes.push_back({t, name, value, by, pid});
    // The path is given as the daemon sees the store, under /data/property, whatever props_dir is;
    // a null value marks a removed property.
    json fields = {{"op", "setprop"}, {"path", "/data/property/" + name}, {"pid", pid}, {"name", name}};
    fields["value"] = value ? json(*value) : json(nullptr);
    fields["by"] = by;
    note(fields);
}

// file and rmfile lines of the trace, just before their sample is answered.
static void carry_out(const std::vector<trace_entry> &directives, size_t sample)
{
    for (auto &d : directives) {
        // The file lives under the host misc_dir, while the transcript names it by the daemon's
        // path under /data/misc.
        std::string path = state->setup.misc_dir + "/" + d.name;
        json fields = {{"op", d.kind == trace_kind::file ? "file" : "rmfile"}, {"path", "/data/misc/" + d.name},
                       {"pid", 0}, {"sample", sample}, {"line", d.line}};
        int result = 0;
        // A file line truncates and rewrites the file, -EIO if the stream failed; an rmfile line
        // keeps unlink's -errno, for example -ENOENT when the file is absent, which is recorded
        // rather than stopping the run.
        if (d.kind == trace_kind::file) {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << d.text;
            result = f ? 0 : -EIO;
            fields.update(bytes_fields(d.text));
        } else if (unlink(path.c_str()) != 0) {
            result = -errno;
        }
        fields["result"] = result;
        note(fields);
        // Kept only up to property_change_limit entries.
        if (state->directives.size() < property_change_limit)
            state->directives.push_back({state->setup.log->now(), sample, d, result});
    }
}

static int op_getattr(const char *path, struct stat *st, struct fuse_file_info *)
{
    // Modes: directories 0755 with two links, input 0660, other attributes 0664; owner is the
    // simulator's own uid and gid.
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    const node *n = state->model->lookup(path);
    if (n == nullptr)
        return -ENOENT;
    memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_nlink = n->type == kind::dir ? 2 : 1;
    st->st_mode = n->type == kind::dir ? S_IFDIR | 0755 : n->type == kind::input ? S_IFREG | 0660 : S_IFREG | 0664;
    if (n->type != kind::dir && n->type != kind::input)
        st->st_size = 4096;  // what sysfs reports for an attribute
    return 0;
}

static int op_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
                      enum fuse_readdir_flags)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    const node *n = state->model->lookup(path);
    // A missing path also gets -ENOTDIR.
    if (n == nullptr || n->type != kind::dir)
        return -ENOTDIR;
    fill(buf, ".", nullptr, 0, (fuse_fill_dir_flags)0);
    fill(buf, "..", nullptr, 0, (fuse_fill_dir_flags)0);
    for (auto &child : n->children)
        fill(buf, child.c_str(), nullptr, 0, (fuse_fill_dir_flags)0);
    return 0;
}

// Reads of code are the per-sample traffic: their open and close too.
static bool per_sample(const node *n, int flags)
{
    // An open of code for writing counts as ordinary traffic.
    return n != nullptr && n->type == kind::code && (flags & O_ACCMODE) == O_RDONLY;
}

static int op_open(const char *path, struct fuse_file_info *fi)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    const node *n = state->model->lookup(path);
    if (n == nullptr)
        return -ENOENT;
    int pid = caller_pid();
    // The pid is remembered before the model may refuse the open, so refused callers are known
    // too.
    remember_pid(pid);
    // A non-zero result is the model's refusal; it is logged and then returned to the caller.
    int result = state->model->open_error(*n);
    if (noted(per_sample(n, fi->flags)))
        note({{"op", "open"}, {"path", path}, {"pid", pid}, {"flags", open_flags(fi->flags)}, {"result", result}},
         per_sample(n, fi->flags));
    if (result != 0)
        return result;
    // direct_io makes every read reach op_read with its own offset instead of the page cache.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fi->fh = state->next_handle++;
    return 0;
}

static int op_release(const char *path, struct fuse_file_info *fi)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    // Classifies the close by the flags of the open, so a code read's open and close are both
    // per-sample.
    state->answers.erase(fi->fh);
    bool sample = per_sample(state->model->lookup(path), fi->flags);
    if (noted(sample))
        note({{"op", "close"}, {"path", path}, {"pid", caller_pid()}}, sample);
    return 0;
}

// A read of code: the model says which sample and when it is due; the
// request waits for it outside the lock, like a driver that blocks until
// its next sample.
static std::string answer_code(int &error, json &fields)
{
    code_answer a;
    double now;
    {
        // The model is asked under the lock, then the wait happens without it, so the other
        // mount's thread and the runner can go on meanwhile.
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        now = state->setup.log->now();
        a = state->model->read_code(now, caller_pid());
    }
    if (a.due > now)
        std::this_thread::sleep_for(std::chrono::duration<double>(a.due - now));
    // Directives run only when a sample is served and after the wait, so the file change lands
    // just before the daemon gets that sample's text.
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    if (a.sample)
        carry_out(a.directives, *a.sample);
    if (a.sample && noted(true))
        fields = {{"sample", *a.sample}, {"line", a.line}};
    else if (noted(true))
        fields = {{"sample", nullptr}};
    // on_consumed runs with the lock held; a stop it triggers may reach device_runner_property,
    // which locks again, hence the recursive mutex.
    if (a.last_reached) {
        note({{"op", "trace_consumed"}, {"path", ""}, {"pid", 0}, {"samples", *a.sample}});
        if (state->setup.on_consumed)
            state->setup.on_consumed();
    }
    error = a.error;
    return a.text;
}

// Like sysfs, the text is produced at the read at offset 0 and later reads of
// the same open file continue in it.
static int op_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    const node *n;
    {
        // The lock is released before answer_code, which takes it itself and must not hold it
        // across its sleep.
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        n = state->model->lookup(path);
    }
    if (n == nullptr)
        return -ENOENT;
    json fields = json::object();
    int error = 0;
    std::string text;
    // Only a read at offset 0 produces new text; later offsets continue in the kept text.
    if (offset == 0 && n->type == kind::code)
        text = answer_code(error, fields);
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    if (offset == 0) {
        // recv and enable text is also made at offset 0; other kinds keep empty text and read as
        // end of file.
        if (n->type == kind::recv) {
            text = state->model->read_recv();
            fields = {{"reg", state->model->selected()}};
        } else if (n->type == kind::enable) {
            text = state->model->read_enable();
        }
        state->answers[fi->fh] = text;
    }
    // Example: kept "123\n" and a read at offset 0 of 4096 bytes returns 4; the next read at
    // offset 4 returns 0. A first read at a non-zero offset finds an empty entry and returns 0.
    std::string &kept = state->answers[fi->fh];
    std::string part = error == 0 && (size_t)offset < kept.size() ? kept.substr(offset, size) : "";
    // On a model error no bytes are copied and the negative errno is returned.
    int result = error != 0 ? -error : (int)part.size();
    // Only reads of code are per-sample lines; other reads are always noted.
    if (noted(n->type == kind::code)) {
        json line = {{"op", "read"}, {"path", path}, {"pid", caller_pid()}, {"offset", offset}, {"size", size},
                     {"result", result}};
        line.update(bytes_fields(part));
        line.update(fields);
        note(line, n->type == kind::code);
    }
    if (error != 0)
        return -error;
    memcpy(buf, part.data(), part.size());
    return (int)part.size();
}

static int op_write(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    const node *n = state->model->lookup(path);
    if (n == nullptr)
        return -ENOENT;
    std::string bytes(buf, size);
    double now = state->setup.log->now();
    // Writes to input get -EINVAL without reaching the model; the whole buffer goes to the model
    // whatever the offset.
    write_effect w = n->type == kind::input ? write_effect{-EINVAL, ""} : state->model->write(n->type, bytes, now);
    json line = {{"op", "write"}, {"path", path}, {"pid", caller_pid()}, {"offset", offset}, {"size", size},
                 {"result", w.result}};
    line.update(bytes_fields(bytes));
    line["attr"] = kind_name(n->type);
    if (!w.effect.empty())
        line["effect"] = w.effect;
    note(line);
    // The transcript line is always written; the summary line only while under the cap.
    if (state->write_lines.size() >= write_line_limit) {
        state->write_lines_left_out++;
        return w.result;
    }
    char text[512];
    // Time in seconds, three decimals in nine columns, then the path padded to 45; snprintf cuts
    // lines longer than 511 characters.
    snprintf(text, sizeof text, "%9.3f  %-45s \"%s\"%s%s", now, path, printable(bytes).c_str(),
             w.effect.empty() ? "" : "  -> ", w.effect.c_str());
    state->write_lines.push_back(text);
    return w.result;
}

static int op_truncate(const char *, off_t, struct fuse_file_info *)
{
    return 0;  // sysfs ignores O_TRUNC as well
}

static int op_ioctl(const char *path, unsigned int cmd, void *, struct fuse_file_info *, unsigned int, void *data)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    const node *n = state->model->lookup(path);
    char cmd_text[16];
    snprintf(cmd_text, sizeof cmd_text, "0x%08x", cmd);
    // Unknown paths and commands the model doesn't name get -ENOTTY.
    std::optional<std::string> answer = n != nullptr ? state->model->name_query(*n, cmd) : std::nullopt;
    int result = -ENOTTY;
    if (answer) {
        // The caller's buffer is zeroed over the command's encoded size before the answer is
        // copied in; the result is the answer's length.
        memset(data, 0, _IOC_SIZE(cmd));
        memcpy(data, answer->data(), answer->size());
        result = (int)answer->size();
    }
    json line = {{"op", "ioctl"}, {"path", path}, {"pid", caller_pid()}, {"cmd", cmd_text}, {"result", result}};
    line.update(bytes_fields(answer.value_or("")));
    note(line);
    return result;
}

static void *op_driver_init(struct fuse_conn_info *, struct fuse_config *cfg)
{
    // Contents are never cached (every read of an attribute asks us again),
    // but the tree itself is fixed for a run, so the kernel may keep its
    // names and attributes: that spares several lookups on every open.
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    // Timeouts are in seconds, so names and attributes are kept for an hour.
    cfg->entry_timeout = 3600;
    cfg->attr_timeout = 3600;
    cfg->negative_timeout = 3600;
    return nullptr;
}

// ---- the property store, passed through to the host folder ----

static std::string backing(const char *path)
{
    // FUSE paths start with '/', so they are appended to props_dir as they are.
    return state->setup.props_dir + path;
}

// A property file, not a temporary one (property_set writes ".NAME.PID.tmp"
// and renames it into place).
static bool property_name(const char *path)
{
    // Example: "/foo" counts, "/.foo.12.tmp", "/" and "/a/b" do not.
    return path[0] == '/' && path[1] != '\0' && path[1] != '.' && strchr(path + 1, '/') == nullptr;
}

static std::string read_small_file(const std::string &path, bool &found)
{
    // At most 256 bytes in one read; found is true whenever the open succeeds, even for an empty
    // file.
    char buf[256];
    int fd = open(path.c_str(), O_RDONLY);
    found = fd >= 0;
    if (fd < 0)
        return "";
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    return n > 0 ? std::string(buf, n) : "";
}

static std::optional<std::string> property_value(const std::string &name)
{
    bool found = false;
    std::string text = read_small_file(state->setup.props_dir + "/" + name, found);
    if (!found)
        return std::nullopt;
    // Only the first line, without its newline; nullopt when the file is missing.
    return text.substr(0, text.find('\n'));
}

static int op_prop_getattr(const char *path, struct stat *st, struct fuse_file_info *)
{
    // Passthrough: lstat's errno is returned negated.
    return lstat(backing(path).c_str(), st) == 0 ? 0 : -errno;
}

static int op_prop_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
                           enum fuse_readdir_flags)
{
    DIR *dir = opendir(backing(path).c_str());
    if (dir == nullptr)
        return -errno;
    while (struct dirent *e = readdir(dir))
        fill(buf, e->d_name, nullptr, 0, (fuse_fill_dir_flags)0);
    closedir(dir);
    return 0;
}

static int prop_open_as(const char *path, int flags, mode_t mode, struct fuse_file_info *fi)
{
    // The host fd becomes the FUSE handle, used directly by read, write, truncate and release.
    int fd = open(backing(path).c_str(), flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int op_prop_open(const char *path, struct fuse_file_info *fi)
{
    return prop_open_as(path, fi->flags, 0, fi);
}

static int op_prop_create(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    // The same open with O_CREAT added, using the kernel's requested mode.
    return prop_open_as(path, fi->flags | O_CREAT, mode, fi);
}

// A read at offset 0 of a property file is a property_get.
static int op_prop_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    ssize_t n = pread((int)fi->fh, buf, size, offset);
    if (n < 0)
        return -errno;
    // Logged only for the first chunk of a property file, and noted is checked before taking the
    // lock; the value is cut at its first newline.
    if (offset == 0 && property_name(path) && noted(true)) {
        std::string text(buf, n);
        std::lock_guard<std::recursive_mutex> guard(state->lock);
        note({{"op", "getprop"}, {"path", std::string("/data/property") + path}, {"pid", caller_pid()},
              {"name", path + 1}, {"value", text.substr(0, text.find('\n'))}},
             true);
    }
    return (int)n;
}

static int op_prop_write(const char *, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    if (n < 0)
        return -errno;
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    // Marks the handle so its close records the change.
    state->written.insert(fi->fh);
    return (int)n;
}

static int op_prop_release(const char *path, struct fuse_file_info *fi)
{
    // The change is recorded at close, reading the file's first line back from the host folder.
    close((int)fi->fh);
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    if (state->written.erase(fi->fh) != 0 && property_name(path))
        record_change(path + 1, property_value(path + 1), "daemon", caller_pid());
    return 0;
}

static int op_prop_rename(const char *from, const char *to, unsigned int flags)
{
    // Rename flags such as RENAME_NOREPLACE are refused.
    if (flags != 0)
        return -EINVAL;
    if (rename(backing(from).c_str(), backing(to).c_str()) != 0)
        return -errno;
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    // property_set's rename of its temporary file is recorded here under the destination's name.
    if (property_name(to))
        record_change(to + 1, property_value(to + 1), "daemon", caller_pid());
    return 0;
}

static int op_prop_unlink(const char *path)
{
    if (unlink(backing(path).c_str()) != 0)
        return -errno;
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    // A removal is recorded with a null value.
    if (property_name(path))
        record_change(path + 1, std::nullopt, "daemon", caller_pid());
    return 0;
}

static int op_prop_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    // fi is null for a truncate by path, so the host file is truncated by name.
    int rc = fi != nullptr ? ftruncate((int)fi->fh, size) : truncate(backing(path).c_str(), size);
    return rc == 0 ? 0 : -errno;
}

static int op_prop_utimens(const char *, const struct timespec *, struct fuse_file_info *)
{
    // Timestamp changes are accepted and have no effect.
    return 0;
}

static void *op_prop_init(struct fuse_conn_info *, struct fuse_config *cfg)
{
    // The host side (the runner, setprop) changes the store under us.
    cfg->direct_io = 1;
    // Zero timeouts make the kernel ask again for every lookup, so host-side changes are seen at
    // once.
    cfg->kernel_cache = 0;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

static bool start_mount(mount &m, const struct fuse_operations &ops, const std::string &path, std::string &error)
{
    // argc 3 covers the program name and the -o option with its value.
    const char *argv[] = {"brenvod-sim", "-o", "fsname=brenvod-sim,subtype=brenvod-sim", nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, (char **)argv);
    m.fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);  // fuse_new copies what it keeps
    if (m.fuse == nullptr) {
        error = "fuse_new failed";
        return false;
    }
    // On failure the handle is destroyed and m.fuse reset, so stop_mount does nothing for this
    // mount.
    if (fuse_mount(m.fuse, path.c_str()) != 0) {
        error = "cannot mount FUSE at " + path + " (is /dev/fuse usable?)";
        fuse_destroy(m.fuse);
        m.fuse = nullptr;
        return false;
    }
    m.path = path;
    struct fuse *f = m.fuse;
    // Signals are the runner's business, not the request loop's.
    sigset_t all, old;
    // The loop thread inherits the full signal mask; the caller's own mask is restored right
    // after.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    m.loop = std::thread([f] { fuse_loop(f); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

// Unmounting ends the loop: the kernel closes the connection under it.
static void stop_mount(mount &m)
{
    // Returns at once for a mount that never started.
    if (m.fuse == nullptr)
        return;
    fuse_exit(m.fuse);
    fuse_unmount(m.fuse);
    if (m.loop.joinable())
        m.loop.join();
    fuse_destroy(m.fuse);
    m.fuse = nullptr;
    // Removes the subdirectory device_start made for this mount.
    rmdir(m.path.c_str());
}

bool device_start(const device_setup &setup, const std::string &mountpoint, std::string &error)
{
    // The model is built from the setup's config and trace before any mount can ask it.
    state = new device_state;
    state->setup = setup;
    state->model = std::make_unique<driver_model>(setup.config, setup.trace);
    static struct fuse_operations driver_ops = {};
    driver_ops.getattr = op_getattr;
    driver_ops.readdir = op_readdir;
    driver_ops.open = op_open;
    driver_ops.release = op_release;
    driver_ops.read = op_read;
    driver_ops.write = op_write;
    driver_ops.truncate = op_truncate;
    driver_ops.ioctl = op_ioctl;
    driver_ops.init = op_driver_init;
    static struct fuse_operations prop_ops = {};
    prop_ops.getattr = op_prop_getattr;
    prop_ops.readdir = op_prop_readdir;
    prop_ops.open = op_prop_open;
    prop_ops.create = op_prop_create;
    prop_ops.read = op_prop_read;
    prop_ops.write = op_prop_write;
    prop_ops.release = op_prop_release;
    prop_ops.rename = op_prop_rename;
    prop_ops.unlink = op_prop_unlink;
    prop_ops.truncate = op_prop_truncate;
    prop_ops.utimens = op_prop_utimens;
    prop_ops.init = op_prop_init;
    // mkdir results are not checked, so an already existing subdirectory is fine.
    for (const char *sub : {"/driver", "/property"})
        mkdir((mountpoint + sub).c_str(), 0700);
    if (!start_mount(state->driver, driver_ops, mountpoint + "/driver", error))
        return false;
    // If the property mount fails, the driver mount is taken down before returning false.
    if (!start_mount(state->property, prop_ops, mountpoint + "/property", error)) {
        stop_mount(state->driver);
        return false;
    }
    return true;
}

void device_stop()
{
    if (state == nullptr)
        return;
    // Driver first, then property; state itself is kept, so the accessors below still work.
    stop_mount(state->driver);
    stop_mount(state->property);
}

void device_inspect(const std::function<void(const driver_model &)> &f)
{
    // f runs under the lock, so it sees the model between requests and the handlers wait for it.
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    f(*state->model);
}

void device_runner_property(const std::string &name, const std::optional<std::string> &value)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    // Recorded as by "runner" with pid 0.
    record_change(name, value, "runner", 0);
}

std::vector<property_change> device_property_changes()
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    // A copy, taken under the lock.
    return state->changes;
}

std::vector<directive_done> device_directives()
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    return state->directives;
}

std::vector<std::string> device_write_lines(size_t &left_out)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    // left_out counts writes past write_line_limit that have no line here.
    left_out = state->write_lines_left_out;
    return state->write_lines;
}

int device_inner_pid(int host_pid)
{
    std::lock_guard<std::recursive_mutex> guard(state->lock);
    auto it = state->inner_pids.find(host_pid);
    // 0 for a pid never seen or one whose NSpid line was not found.
    return it == state->inner_pids.end() ? 0 : it->second;
}

} // namespace sim
