// Cross-correlation of a channel pair and one detector step, beside the
// literal version of the correlation.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "gesture/gesture_detector.h"
#include "reference/gesture_reference.h"

namespace {

// Rings as a real movement leaves them: mostly zero with a few hundred
// entries of rise.
gesture_context &bench_context()
{
    static gesture_context ctx;
    static bool filled = false;
    if (!filled) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> rise(0, 2000);
        for (int32_t ch = 0; ch < 4; ch++)
            for (int32_t i = 0; i < history_ring_size; i++)
                ctx.history_ring[ch][i] = (i % 300) < 120 ? rise(rng) : 0;
        ctx.ring_write_index = 411;
        filled = true;
    }
    return ctx;
}

void BM_correlate_pair(benchmark::State &state)
{
    gesture_context &ctx = bench_context();
    ctx.movement_counter = (int32_t)state.range(0);
    for (auto _ : state) {
        correlate_pair(&ctx, 0);
        benchmark::DoNotOptimize(ctx.peak_correlation[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_correlate_pair)->Arg(1)->Arg(14)->Arg(28);

void BM_correlate_pair_reference(benchmark::State &state)
{
    gesture_context &ctx = bench_context();
    ctx.movement_counter = (int32_t)state.range(0);
    for (auto _ : state) {
        gesture_reference::correlate_pair(&ctx, 0);
        benchmark::DoNotOptimize(ctx.peak_correlation[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_correlate_pair_reference)->Arg(1)->Arg(14)->Arg(28);

// The rings as a swipe leaves them on its quiet end sample (c = 4): mostly
// quiet entries, which the production version skips.
void BM_correlate_pair_after_swipe(benchmark::State &state)
{
    static gesture_context ctx;
    gesture_detector_reset(&ctx);
    for (int32_t i = 0; i < 40; i++)
        gesture_detector_step(&ctx, 100, 33, 0, 0);
    const int32_t swipe[4][2] = {{250, 53}, {400, 133}, {250, 233}, {130, 133}};
    for (const auto &s : swipe)
        gesture_detector_step(&ctx, s[0], s[1], 0, 0);
    ctx.movement_counter = 4;
    const bool reference = state.range(0) != 0;
    for (auto _ : state) {
        if (reference)
            gesture_reference::correlate_pair(&ctx, 0);
        else
            correlate_pair(&ctx, 0);
        benchmark::DoNotOptimize(ctx.peak_correlation[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_correlate_pair_after_swipe)->ArgName("reference")->Arg(0)->Arg(1);

// A quiet sample on settled trackers: tracker steps and 33 history pushes.
void BM_gesture_detector_step_quiet(benchmark::State &state)
{
    static gesture_context ctx;
    gesture_detector_reset(&ctx);
    ctx.direction_table_index = 1;
    for (int32_t i = 0; i < 20; i++)
        gesture_detector_step(&ctx, 100, 33, 0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(gesture_detector_step(&ctx, 100, 33, 0, 0));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_gesture_detector_step_quiet);

} // namespace
