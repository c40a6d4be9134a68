// Sample sequences shared by the detector and mode tests: a quiet baseline
// that lets both trackers settle, and short hand swipes over it.
#pragma once

#include <cstdint>
#include <vector>

struct gesture_sample {
    int32_t first;  // channel 0
    int32_t second; // channel 1 is three times this value
    int32_t third;  // shown in the diagnostic line only
};

enum : int32_t {
    trace_base0 = 100,
    trace_base1 = 33,
    trace_settle_samples = 17, // the trackers settle on the 17th sample
};

inline void trace_quiet(std::vector<gesture_sample> &trace, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        trace.push_back({trace_base0, trace_base1, 7});
}

// A swipe in which channel 0 rises and falls a sample or two ahead of
// channel 1 (up), or behind it (down), followed by one quiet sample.
inline void trace_swipe(std::vector<gesture_sample> &trace, bool up)
{
    static const int32_t lead[] = {150, 300, 150, 30, 0};
    static const int32_t trail[] = {20, 100, 200, 100, 0};
    const int32_t *d0 = up ? lead : trail;
    const int32_t *d1 = up ? trail : lead;
    for (int32_t i = 0; i < 4; i++)
        trace.push_back({trace_base0 + d0[i], trace_base1 + d1[i], 7});
    trace_quiet(trace, 1);
}
