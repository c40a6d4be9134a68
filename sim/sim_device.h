// The FUSE glue of the simulated device: serves the driver model (input
// nodes and sysfs attributes, mounted at MNT/driver) and the property store
// (a pass-through of the host store, mounted at MNT/property) to the
// sandbox, and notes every transfer in the transcript.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_model.h"
#include "sim/sim_transcript.h"

namespace sim {

struct device_setup {
    device_config config;
    trace_reader *trace = nullptr;  // null: a constant resting sample
    std::string misc_dir;           // host folder behind /data/misc, for file directives
    std::string props_dir;          // host property store behind /data/property
    transcript *log = nullptr;
    // Called as the last trace sample is served, before the read returns,
    // so a stop it triggers is deterministic in lockstep.
    std::function<void()> on_consumed;
};

struct property_change {
    double t = 0;
    std::string name;
    std::optional<std::string> value;  // none: removed
    std::string by;                    // "runner" or "daemon"
    int pid = 0;
};

// A file or rmfile line of the trace as it was carried out.
struct directive_done {
    double t = 0;
    size_t sample = 0;
    trace_entry entry;
    int result = 0;
};

bool device_start(const device_setup &setup, const std::string &mountpoint, std::string &error);
void device_stop();
// Runs f on the model while no request can change it.
void device_inspect(const std::function<void(const driver_model &)> &f);
// A property change made by the runner on the host side.
void device_runner_property(const std::string &name, const std::optional<std::string> &value);
std::vector<property_change> device_property_changes();
std::vector<directive_done> device_directives();
// One line per driver write, for --show (the first few hundred).
std::vector<std::string> device_write_lines(size_t &left_out);
// The pid a host process has inside the sandbox's pid namespace, 0 if unknown.
int device_inner_pid(int host_pid);

static const size_t property_change_limit = 1000;
static const size_t write_line_limit = 500;

} // namespace sim
