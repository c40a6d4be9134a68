// The simulated sensor driver: a FUSE filesystem that holds the input device
// nodes (bound at /dev/input in the sandbox) and the driver's sysfs
// attributes (bound at /sys), and logs every transfer as JSON Lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_trace.h"

namespace sim {

// Where the attributes sit: all four in device/driver/, all four in device/,
// enable and code in device/driver/ with recv and send only under the
// platform device, or none at all.
enum class attr_layout { driver, device, platform, none };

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
    std::vector<trace_entry> trace;          // empty: a constant resting sample
    double rate_hz = 0;                      // 0: lockstep, one sample per read
    std::string transcript_path;
    // Called from the FUSE thread as the last trace sample is served, before
    // the read returns, so a stop it triggers is deterministic in lockstep.
    std::function<void()> on_consumed;
};

// Mounts at mountpoint and serves requests on a thread of its own.
bool device_start(const device_config &config, const std::string &mountpoint, std::string &error);
void device_stop();
bool device_trace_consumed();
// Adds a runner event (property changes, instance starts) to the transcript.
// Summary lines of the writes so far: time, path, bytes, effect.
std::vector<std::string> device_writes();
void device_note(const std::string &op, const std::string &json_fields);

} // namespace sim
