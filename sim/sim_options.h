// brenvod-sim's command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_model.h"
#include "sim/sim_transcript.h"

namespace sim {

// The simulator's exit statuses (also in --help).
enum exit_code {
    exit_clean = 0,        // the run ended cleanly (or failed, with --expect-failure)
    exit_failed = 1,       // the run did not end cleanly; the reason is printed
    exit_usage = 2,        // bad option, value or input file
    exit_time_limit = 3,   // --timeout reached, the sandbox was killed
    exit_unavailable = 77, // FUSE or bubblewrap cannot be used here
};

struct options {
    std::string out = "sim-out";
    std::string daemon;
    std::vector<std::string> args;
    std::optional<std::string> trace_path;
    bool constant_sample = false;
    device_config device;
    std::optional<std::string> run_prop = "1";  // none: left unset
    std::vector<std::pair<std::string, std::optional<std::string>>> props;  // none: removed
    std::optional<std::string> props_dir;
    std::optional<std::string> seed_dir;
    std::vector<std::pair<std::string, std::string>> files;
    bool stop_at_trace_end = true;
    bool stop_by_delete = false;
    std::optional<double> duration;
    double timeout = 60;
    int instances = 1;
    double delay = 0.5;
    bool fast = false;
    bool expect_failure = false;
    transcript_level transcript = transcript_level::full;
    bool show = false;
    bool check_only = false;
    bool cleanup_only = false;
};

// Fills o from the command line. Returns none to go on, or the exit status
// to leave with at once (0 after --help).
std::optional<int> parse_options(int argc, char **argv, options &o, std::string &error);
void print_usage();

} // namespace sim
