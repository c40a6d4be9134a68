// The committed scenario traces, run through the detector as gesture mode
// feeds it, so the end-to-end runs rest on traces known to work.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gesture/gesture_detector.h"

// CMake passes the source tree's scenario folder; other builds run the test
// from the top of the source tree.
#ifndef GESTURE_SCENARIO_DIR
#define GESTURE_SCENARIO_DIR "scenarios"
#endif

namespace {

std::vector<int32_t> trace_codes(const char *name)
{
    std::string path = std::string(GESTURE_SCENARIO_DIR) + "/" + name;
    FILE *in = fopen(path.c_str(), "r");
    EXPECT_NE(in, nullptr) << path;
    std::vector<int32_t> codes;
    if (in == nullptr)
        return codes;
    static gesture_context ctx;
    ctx = gesture_context{};
    gesture_detector_reset(&ctx);
    ctx.direction_table_index = 1;
    char line[128];
    while (fgets(line, sizeof line, in) != nullptr) {
        int32_t s[3];
        if (line[0] == '#' || sscanf(line, "%d,%d,%d", &s[0], &s[1], &s[2]) != 3)
            continue;
        if (s[0] == 65535 && s[1] == 65535)
            continue;
        int32_t code = gesture_detector_step(&ctx, s[0], s[1], 0, 0);
        if (code != 0)
            codes.push_back(code);
    }
    fclose(in);
    return codes;
}

TEST(ScenarioTraces, SwipesGiveUpAndDown)
{
    EXPECT_EQ(trace_codes("gesture_swipes.trace"), (std::vector<int32_t>{1, 2, 1, 2}));
}

TEST(ScenarioTraces, HeldHandGivesHoverOnce)
{
    EXPECT_EQ(trace_codes("gesture_hold.trace"), (std::vector<int32_t>{4}));
}

} // namespace
