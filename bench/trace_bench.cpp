// The trace runner's per-sample path in gesture mode on quiet samples: the
// trace line's parse, the read's sample text, the detector step and the CSV
// line (written to /dev/null), as brenvod-trace runs them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "daemon/daemon.h"
#include "runner/trace_runner.h"
#include "sim/sim_trace.h"

namespace {

// Resting readings with a count of noise, as while no hand is near.
std::vector<std::string> quiet_lines()
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-1, 1);
    std::vector<std::string> lines;
    for (int i = 0; i < 4096; i++)
        lines.push_back(std::to_string(200 + noise(rng)) + "," + std::to_string(70 + noise(rng)) +
                        "," + std::to_string(120 + noise(rng)));
    return lines;
}

// The CSV lines go to /dev/null while the loop runs, not into the report.
class quiet_stdout {
public:
    quiet_stdout() : saved_(dup(1))
    {
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout()
    {
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void BM_trace_runner_gesture_quiet_sample(benchmark::State &state)
{
    std::vector<std::string> lines = quiet_lines();
    runner::run_options options;
    options.mode = daemon_mode_gesture;
    runner::replay replay;
    runner::replay_start(options, replay);
    sim::trace_entry entry;
    bool skip = false;
    std::string error;
    size_t i = 0;
    quiet_stdout redirect;
    for (auto _ : state) {
        sim::trace_parse_line(lines[i++ % lines.size()], entry, skip, error);
        runner::replay_sample(options, entry, replay);
        benchmark::DoNotOptimize(replay.data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_trace_runner_gesture_quiet_sample);

// Without the trace line's parse: the read's text, the step and the line.
void BM_trace_runner_gesture_quiet_replay(benchmark::State &state)
{
    std::vector<sim::trace_entry> entries;
    for (const std::string &line : quiet_lines()) {
        sim::trace_entry entry;
        bool skip = false;
        std::string error;
        sim::trace_parse_line(line, entry, skip, error);
        entries.push_back(entry);
    }
    runner::run_options options;
    options.mode = daemon_mode_gesture;
    runner::replay replay;
    runner::replay_start(options, replay);
    size_t i = 0;
    quiet_stdout redirect;
    for (auto _ : state) {
        runner::replay_sample(options, entries[i++ % entries.size()], replay);
        benchmark::DoNotOptimize(replay.data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_trace_runner_gesture_quiet_replay);

} // namespace
