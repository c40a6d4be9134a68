/*
 * Implements the simulated driver. The constructor builds a fixed map from absolute path to node,
 * and lookups, opens and the name ioctl all answer from it. A read of code first picks a sample
 * index through the pacing step and then fetches that sample from the trace. Writes to enable,
 * code, recv and send change the model's state and counters. After the run, judge combines how
 * each daemon instance ended with the start and end register maps and the enable flag into one
 * verdict.
 */
#include "sim/sim_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/input.h>

namespace sim {

static bool parse_one(const std::string &text, const char *format, unsigned &a);
static std::string hex_value(uint32_t v);

driver_model::driver_model(const device_config &config, trace_reader *trace)
    : config_(config), trace_(trace), start_registers_(config.registers), registers_(config.registers)
{
    tree_build();
}

// Creates any missing parent directories first, by recursion, so a path can be added without its
// ancestors. Paths must be absolute: a slash at position 0 makes the parent "/". A path that
// already exists is not listed a second time among its parent's children.
void driver_model::tree_add(const std::string &path, kind type, int input_index)
{
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (tree_.find(parent) == tree_.end())
        tree_add(parent, kind::dir);
    std::string name = path.substr(slash + 1);
    if (tree_.find(path) == tree_.end())
        tree_[parent].children.push_back(name);
    tree_[path] = node{type, input_index, {}};
}

void driver_model::tree_build()
{
    // The root must exist before any tree_add, because the recursion stops only when it finds "/"
    // in the map; without it, adding "/" would recurse forever.
    tree_["/"] = node{};
    tree_add("/dev/input", kind::dir);
    tree_add("/sys/class/input", kind::dir);
    std::string entry;
    for (size_t i = 0; i < config_.nodes.size(); i++) {
        tree_add("/dev/input/" + config_.nodes[i].entry, kind::input, (int)i);
        // Only the first node that is named orv_ges and is not denied gets the sysfs attributes.
        // With no such node the tree holds just the input nodes.
        if (entry.empty() && !config_.nodes[i].denied && config_.nodes[i].name == "orv_ges")
            entry = config_.nodes[i].entry;
    }
    if (entry.empty())
        return;
    std::string device = "/sys/class/input/" + entry + "/device/";
    std::string driver = device + "driver/";
    std::string platform = "/sys/devices/platform/als_ps/driver/";
    tree_add(device.substr(0, device.size() - 1), kind::dir);
    // Where each attribute goes, by layout: enable+code, then recv+send.
    std::string first = config_.layout == attr_layout::device ? device : driver;
    // For example, with the platform layout, first is the device's driver/ folder and second is
    // /sys/devices/platform/als_ps/driver/. With the device layout, both are device/.
    std::string second = config_.layout == attr_layout::platform ? platform : first;
    if (config_.layout == attr_layout::none) {
        tree_add(driver.substr(0, driver.size() - 1), kind::dir);
        return;
    }
    tree_add(first + "enable", kind::enable);
    tree_add(first + "code", kind::code);
    tree_add(second + "recv", kind::recv);
    tree_add(second + "send", kind::send);
}

const node *driver_model::lookup(const std::string &path) const
{
    auto it = tree_.find(path);
    return it == tree_.end() ? nullptr : &it->second;
}

int driver_model::open_error(const node &n) const
{
    return n.type == kind::input && config_.nodes[n.input_index].denied ? -EACCES : 0;
}

// Like evdev: the name with its NUL, cut to the caller's buffer.
std::optional<std::string> driver_model::name_query(const node &n, unsigned cmd) const
{
    // Matches EVIOCGNAME(len) whatever its length field; any other request gets no answer here.
    bool query = _IOC_TYPE(cmd) == 'E' && _IOC_NR(cmd) == 0x06 && _IOC_DIR(cmd) == _IOC_READ;
    if (n.type != kind::input || !query)
        return std::nullopt;
    const std::string &name = config_.nodes[n.input_index].name;
    // For example, a 4-byte buffer and the name orv_ges give "orv_" with no NUL, and a 64-byte
    // buffer gives all 7 characters plus the NUL.
    size_t len = std::min((size_t)_IOC_SIZE(cmd), name.size() + 1);
    return std::string(name.c_str(), len);
}

// The 0-based index of the sample this read gets. With a rate, sample k is
// produced at k / rate seconds after the first read; a read before the next
// one is produced waits for it (due), a later read takes the newest.
size_t driver_model::next_index(double now, double &due)
{
    // In lockstep, due is now, so nothing waits, and each read simply takes the next index.
    due = now;
    if (config_.rate_hz <= 0)
        return produced_++;
    if (!pace_start_)
        pace_start_ = now;
    double newest = std::floor((now - *pace_start_) * config_.rate_hz);
    // For example, at 10 Hz with the first read at t=5: a read at 5.02 gets index 1, due at 5.1. A
    // read at 6.0 gets index 10, due at once, and indexes 2 to 9 are never served.
    size_t index = std::max(produced_, newest < 0 ? 0 : (size_t)newest);
    due = std::max(now, *pace_start_ + (double)index / config_.rate_hz);
    produced_ = index + 1;
    return index;
}

code_answer driver_model::read_code(double now, int pid)
{
    code_answer a;
    reads_++;
    reads_by_pid_[pid]++;
    size_t index = next_index(now, a.due);
    if (trace_ == nullptr) {
        a.text = trace_format_sample(0, 0, 0);
        return a;
    }
    // Trace sample numbers are 1-based, one past the index.
    trace_sample s = trace_->advance_to(index + 1);
    a.text = s.entry.text;
    a.error = s.entry.error;
    a.sample = s.number;
    a.line = s.entry.line;
    a.directives = std::move(s.directives);
    // consumed_ lets last_reached be set on only one read, even when later reads land on the last
    // sample again.
    if (s.number == trace_->samples() && !consumed_) {
        consumed_ = true;
        a.last_reached = true;
    }
    return a;
}

uint32_t driver_model::register_value(uint32_t reg) const
{
    // A stuck value wins even over a later send write, and a register never set reads as 0.
    auto stuck = config_.stuck.find(reg);
    if (stuck != config_.stuck.end())
        return stuck->second;
    auto it = registers_.find(reg);
    return it == registers_.end() ? 0 : it->second;
}

std::string driver_model::read_recv() const
{
    char value[32];
    // For example, after a recv write of 1 with register 1 at 0x22, this gives "0x0022\n".
    snprintf(value, sizeof value, "0x%04X\n", register_value(selected_));
    return value;
}

std::string driver_model::read_enable() const
{
    return enabled_ ? "1\n" : "0\n";
}

// One number in format (with a check for trailing junk through %c).
static bool parse_one(const std::string &text, const char *format, unsigned &a)
{
    char extra = 0;
    // The %c after a space matches only non-blank leftovers. So "1\n" gives 1 and passes, while
    // "1x" gives 2 and an empty text gives EOF, and both fail.
    return sscanf(text.c_str(), format, &a, &extra) == 1;
}

static std::string hex_value(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// What the driver makes of a write: the text up to the first NUL counts,
// the filler after it does not.
write_effect driver_model::write(kind type, const std::string &bytes, double now)
{
    std::string text = bytes.substr(0, bytes.find('\0'));
    // On success, the whole write counts as taken, NUL filler included. For example, "1\0\0\0"
    // returns 4 and turns the sensor on.
    write_effect w{(int)bytes.size(), ""};
    unsigned a = 0, b = 0;
    char extra = 0;
    switch (type) {
    case kind::enable:
        if (!parse_one(text, "%u %c", a))
            return {-EINVAL, ""};
        enabled_ = a != 0;
        w.effect = enabled_ ? "sensor on" : "sensor off";
        break;
    case kind::code:
        if (!parse_one(text, "%x %c", a))
            return {-EINVAL, ""};
        // Effects print numbers in decimal although the input is hex: a code write of "1a" gives
        // "gesture 26".
        w.effect = "gesture " + std::to_string(a);
        gesture_counts_[a]++;
        // gesture_counts_ keeps counting past event_limit; only the list of events stops growing.
        // Each event records how many code reads came before it.
        if (gesture_events_.size() < event_limit)
            gesture_events_.push_back({now, reads_, a});
        break;
    case kind::recv:
        if (!parse_one(text, "%x %c", a))
            return {-EINVAL, ""};
        selected_ = a;
        w.effect = "select reg " + std::to_string(a);
        break;
    case kind::send:
        if (sscanf(text.c_str(), "%x %x %c", &a, &b, &extra) != 2)
            return {-EINVAL, ""};
        // Only the low 16 bits are kept: "1 12345" sets register 1 to 0x2345.
        registers_[a] = b & 0xFFFF;
        w.effect = "reg " + std::to_string(a) + " = " + hex_value(b & 0xFFFF);
        break;
    // Directories and input nodes take no writes.
    default:
        return {-EINVAL, ""};
    }
    return w;
}

std::string signal_name(int sig)
{
    const char *abbrev = sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

static std::string instance_failure(const std::vector<instance_outcome> &instances)
{
    for (size_t i = 0; i < instances.size(); i++) {
        const instance_outcome &o = instances[i];
        std::string who = "instance " + std::to_string(i + 1);
        // A signal counts as a replacement only for an instance that is not the last. A SIGHUP or
        // SIGKILL that ends the last instance is still a failure.
        bool replaced = i + 1 < instances.size() && o.signal && (*o.signal == SIGHUP || *o.signal == SIGKILL);
        // The checks run in this order for each instance, and the first instance that fails
        // supplies the reason. A failed start-up fails even a replaced instance.
        if (o.init_failed)
            return who + ": start-up failed (daemon_init failed, exit)";
        if (o.signal && !replaced)
            return who + " was ended by " + signal_name(*o.signal);
        if (!o.signal && !o.exit_code)
            return who + " did not run";
        if (o.exit_code && *o.exit_code != 0)
            return who + " exited with status " + std::to_string(*o.exit_code);
    }
    return "";
}

verdict judge(const std::vector<instance_outcome> &instances, const std::map<uint32_t, uint32_t> &start,
              const std::map<uint32_t, uint32_t> &end, bool enabled)
{
    std::string why = instances.empty() ? "no daemon ran" : instance_failure(instances);
    if (!why.empty())
        return {false, why};
    std::map<uint32_t, uint32_t> all = start;
    // The merged map only supplies the union of register numbers; a register missing from one side
    // reads as 0 there.
    all.insert(end.begin(), end.end());
    for (auto &[reg, ignored] : all) {
        auto s = start.find(reg), e = end.find(reg);
        uint32_t began = s == start.end() ? 0 : s->second, ended = e == end.end() ? 0 : e->second;
        // Registers are checked in ascending order and only the first difference is reported,
        // before the enable state is looked at.
        if (began != ended)
            return {false, "register " + std::to_string(reg) + " ended " + hex_value(ended) + ", began " +
                               hex_value(began)};
    }
    if (enabled)
        return {false, "the sensor was left enabled"};
    return {true, ""};
}

} // namespace sim
