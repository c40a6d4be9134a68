// Pulse pipeline costs: one autocorrelation (the estimate's bulk) and one
// per-sample call without an estimate or a record, each beside the literal
// version of the same arithmetic.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "pulse/pulse.h"
#include "pulse/pulse_internal.h"
#include "reference/pulse_reference.h"

namespace {

void fill_ring_randomly()
{
    std::mt19937 gen(7);
    std::uniform_int_distribution<int32_t> value(-100, 100);
    for (int32_t &v : pulse_state.ring)
        v = value(gen);
    pulse_state.ring_pos = 300;
}

void BM_pulse_autocorr(benchmark::State &state)
{
    fill_ring_randomly();
    for (auto _ : state) {
        pulse_autocorr(pulse_window);
        benchmark::DoNotOptimize(pulse_state.autocorr_table);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_pulse_autocorr);

void BM_pulse_autocorr_reference(benchmark::State &state)
{
    fill_ring_randomly();
    static double table[pulse_lag_count];
    for (auto _ : state) {
        pulse_reference::autocorr(pulse_state.ring, pulse_state.ring_pos, pulse_window, table);
        benchmark::DoNotOptimize(table);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_pulse_autocorr_reference);

// Count 1 -> 2: conditioning only, no estimate, no result record, no CSV.
void BM_pulse_process_no_estimate(benchmark::State &state)
{
    int32_t x = 2000;
    for (auto _ : state) {
        pulse_state.sample_count = 1;
        x = x == 2000 ? 2060 : 2000;
        pulse_func_process(x, clog_off, 0);
        benchmark::DoNotOptimize(pulse_state.last_value);
    }
}
BENCHMARK(BM_pulse_process_no_estimate);

void BM_pulse_process_no_estimate_reference(benchmark::State &state)
{
    static pulse_reference::condition_state s = {};
    int32_t x = 2000;
    for (auto _ : state) {
        x = x == 2000 ? 2060 : 2000;
        pulse_reference::condition(s, x);
        benchmark::DoNotOptimize(s.last_value);
    }
}
BENCHMARK(BM_pulse_process_no_estimate_reference);

} // namespace
