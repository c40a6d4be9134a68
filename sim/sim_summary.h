// OUT/summary.json: how the run ended and what it left behind, and the same
// as text for --show.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_model.h"
#include "sim/sim_transcript.h"

namespace sim {

struct instance_facts {
    int pid = 0;  // inside the sandbox
    instance_outcome outcome;
    size_t samples = 0;    // reads of code
    size_t csv_lines = 0;  // -clog lines printed
};

struct run_facts {
    std::vector<instance_facts> instances;
    std::map<uint32_t, uint32_t> registers_start, registers_end;
    bool enabled = false;
    size_t code_reads = 0;
    std::optional<size_t> trace_samples;
    std::map<uint32_t, size_t> gesture_counts;
    std::vector<gesture_event> gesture_events;
    std::vector<property_change> changes;
    std::vector<directive_done> directives;
    std::map<std::string, std::string> records;  // result file name -> bytes
    verdict judged;
    std::string result;  // clean, failed, time limit, interrupted
    int exit_status = 0;
    bool expect_failure = false;
    bool fast = false;
    double rate_hz = 0;
    double seconds = 0;
};

json summary_json(const run_facts &facts);
// The summary as text, the way --show prints it.
std::string summary_text(const json &summary);
// Lines of a daemon's stdout that are -clog lines (six digits, a comma).
size_t count_csv_lines(const std::string &path, bool &init_failed);

} // namespace sim
