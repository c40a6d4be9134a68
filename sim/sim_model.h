// The simulated sensor driver as plain C++: the tree it shows, its
// registers, the samples it hands out and their pace, and the verdict over a
// finished run. No FUSE here: sim_device.cpp is the glue that serves this
// model to the sandbox, and the unit tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_trace.h"

namespace sim {

// Where the attributes sit: all four in device/driver/, all four in device/,
// enable and code in device/driver/ with recv and send only under the
// platform device, or none at all.
enum class attr_layout { driver, device, platform, none };
enum class kind { dir, input, enable, code, recv, send };

struct input_node {
    std::string entry;   // directory entry, e.g. event2
    std::string name;    // what EVIOCGNAME answers
    bool denied = false; // open fails with EACCES
};

struct device_config {
    std::vector<input_node> nodes;
    attr_layout layout = attr_layout::driver;
    std::map<uint32_t, uint32_t> registers;  // initial values
    std::map<uint32_t, uint32_t> stuck;      // registers that always read this
    double rate_hz = 0;                      // 0: lockstep, one sample per read
};

struct node {
    kind type = kind::dir;
    int input_index = -1;
    std::vector<std::string> children;  // in directory order
};

// What one read of code answers.
struct code_answer {
    std::string text;
    int error = 0;                   // non-zero: the read fails with this errno
    std::optional<size_t> sample;    // trace sample number; none without a trace
    int line = 0;                    // its line in the trace
    double due = 0;                  // seconds: not to be answered before this
    bool last_reached = false;       // this read served the last sample first
    std::vector<trace_entry> directives;  // to carry out before answering
};

struct write_effect {
    int result = 0;      // bytes taken, or -errno
    std::string effect;  // e.g. "reg 1 = 0x31"; empty when refused
};

struct gesture_event {
    double t = 0;
    size_t sample = 0;  // code reads before the write
    uint32_t code = 0;
};

class driver_model {
public:
    // trace may be null: the code attribute then answers 0,0,0 forever.
    driver_model(const device_config &config, trace_reader *trace);

    const node *lookup(const std::string &path) const;
    // 0, or the -errno an open of this node fails with.
    int open_error(const node &n) const;
    // The name query's answer (name, NUL, cut to size), or none for a
    // request that is not the name query.
    std::optional<std::string> name_query(const node &n, unsigned cmd) const;

    // A read of code at time now (seconds): the next sample, or with a rate
    // the one due then; never one before it is due.
    code_answer read_code(double now, int pid);
    std::string read_recv() const;
    std::string read_enable() const;
    write_effect write(kind type, const std::string &bytes, double now);

    // Facts for the summary and the verdict.
    const std::map<uint32_t, uint32_t> &registers_at_start() const { return start_registers_; }
    const std::map<uint32_t, uint32_t> &registers() const { return registers_; }
    bool enabled() const { return enabled_; }
    size_t code_reads() const { return reads_; }
    const std::map<int, size_t> &reads_by_pid() const { return reads_by_pid_; }
    const std::map<uint32_t, size_t> &gesture_counts() const { return gesture_counts_; }
    const std::vector<gesture_event> &gesture_events() const { return gesture_events_; }
    uint32_t register_value(uint32_t reg) const;
    uint32_t selected() const { return selected_; }

    static const size_t event_limit = 1000;  // gesture events kept for the summary

private:
    void tree_add(const std::string &path, kind type, int input_index = -1);
    void tree_build();
    size_t next_index(double now, double &due);

    device_config config_;
    trace_reader *trace_;
    std::map<std::string, node> tree_;
    std::map<uint32_t, uint32_t> start_registers_;
    std::map<uint32_t, uint32_t> registers_;
    bool enabled_ = false;
    uint32_t selected_ = 0;
    size_t produced_ = 0;  // samples handed out (the pace's count)
    std::optional<double> pace_start_;
    bool consumed_ = false;
    size_t reads_ = 0;
    std::map<int, size_t> reads_by_pid_;
    std::map<uint32_t, size_t> gesture_counts_;
    std::vector<gesture_event> gesture_events_;
};

// How one daemon instance ended, as the runner saw it.
struct instance_outcome {
    std::optional<int> exit_code;  // ended by itself
    std::optional<int> signal;     // ended by a signal
    bool init_failed = false;      // "daemon_init failed, exit" printed
};

struct verdict {
    bool ok = true;
    std::string reason;  // one line; "" when ok
};

// A run is clean when every instance ended by itself after a completed
// start-up, the registers ended as they began and the sensor ended off. An
// instance that a later one replaced (SIGHUP or SIGKILL from its start-up)
// is not a failure by itself; what it left behind still counts.
verdict judge(const std::vector<instance_outcome> &instances, const std::map<uint32_t, uint32_t> &start,
              const std::map<uint32_t, uint32_t> &end, bool enabled);
std::string signal_name(int sig);

} // namespace sim
