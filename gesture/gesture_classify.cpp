// Direction of an ended movement: the two pairs' delays are read as the two
// components of a vector, an integer arctangent gives its angle, and the
// chosen direction table maps the angle to a gesture code.
#include "gesture/gesture_detector.h"

enum : int32_t {
    angle_right_angle = 512,
    angle_half_turn = 1024,
    atan_ratio_one = 1024, // tangent 1 in units of 1/1024
    classify_min_peak = 1000,
};

// Row i: tangent 0.05 i in 1/1024 units and its arctangent, both rounded.
constexpr atan_row atan_table[atan_table_rows] = {
    {0, 0},      {51, 16},    {102, 32},   {154, 49},   {205, 64},   {256, 80},   {307, 95},
    {358, 110},  {410, 124},  {461, 138},  {512, 151},  {563, 164},  {614, 176},  {666, 188},
    {717, 199},  {768, 210},  {819, 220},  {870, 230},  {922, 239},  {973, 248},  {1024, 256},
};

// Unlisted rows are {0, 0, 0}: they match angle 0 only, which an earlier row
// of every table already covers.
constexpr direction_row direction_table[direction_table_count][direction_table_rows] = {
    // 0: nothing
    {{-1024, 1024, gesture_none}},
    // 1: up and down
    {{-512, 512, gesture_up}, {-1024, -512, gesture_down}, {512, 1024, gesture_down}},
    // 2: left and right
    {{-1024, 0, gesture_left}, {0, 1024, gesture_right}},
    // 3: the four main directions
    {{-1024, -768, gesture_down},
     {-768, -256, gesture_left},
     {-256, 256, gesture_up},
     {256, 768, gesture_right},
     {768, 1024, gesture_down}},
    // 4: the four diagonals
    {{-1024, -512, gesture_left | gesture_down},
     {-512, 0, gesture_left | gesture_up},
     {0, 512, gesture_right | gesture_up},
     {512, 1024, gesture_right | gesture_down}},
    // 5: up, down and the diagonals
    {{-1024, -896, gesture_down},
     {-896, -512, gesture_left | gesture_down},
     {-512, -128, gesture_left | gesture_up},
     {-128, 128, gesture_up},
     {128, 512, gesture_right | gesture_up},
     {512, 896, gesture_right | gesture_down},
     {896, 1024, gesture_down}},
    // 6: left, right and the diagonals
    {{-1024, -640, gesture_left | gesture_down},
     {-640, -384, gesture_left},
     {-384, 0, gesture_left | gesture_up},
     {0, 384, gesture_right | gesture_up},
     {384, 640, gesture_right},
     {640, 1024, gesture_right | gesture_down}},
    // 7: all eight directions
    {{-1024, -896, gesture_down},
     {-896, -640, gesture_left | gesture_down},
     {-640, -384, gesture_left},
     {-384, -128, gesture_left | gesture_up},
     {-128, 128, gesture_up},
     {128, 384, gesture_right | gesture_up},
     {384, 640, gesture_right},
     {640, 896, gesture_right | gesture_down},
     {896, 1024, gesture_down}},
};

int32_t atan_ratio_lookup(int32_t ratio)
{
    // No interpolation: the next table point at or above the ratio.
    for (const atan_row &row : atan_table) {
        if (row.ratio >= ratio)
            return row.angle;
    }
    return atan_table[atan_table_rows - 1].angle;
}

int32_t atan_quadrant(int32_t x, int32_t y)
{
    // The smaller component over the larger keeps the ratio within 0..1024;
    // 64-bit products keep it exact for any 32-bit components.
    if (y > x)
        return atan_ratio_lookup((int32_t)((int64_t)x * atan_ratio_one / y));
    return angle_right_angle - atan_ratio_lookup((int32_t)((int64_t)y * atan_ratio_one / x));
}

int32_t angle_atan2(int32_t a, int32_t b)
{
    if (b == 0) {
        if (a > 0)
            return angle_right_angle;
        if (a < 0)
            return -angle_right_angle;
        return angle_undefined;
    }
    if (b > 0)
        return a >= 0 ? atan_quadrant(a, b) : -atan_quadrant(-a, b);
    return a >= 0 ? angle_half_turn - atan_quadrant(a, -b) : atan_quadrant(-a, -b) - angle_half_turn;
}

int32_t gesture_classify(const gesture_context *context)
{
    if (context->peak_correlation[0] < classify_min_peak)
        return gesture_none;
    int32_t lag0 = context->best_lag[0] - correlation_no_delay;
    int32_t lag1 = context->best_lag[1] - correlation_no_delay;
    if (lag0 == 0 && lag1 == 0)
        return gesture_hover;
    int32_t table = context->direction_table_index;
    if (table < 0 || table >= direction_table_count)
        return gesture_none;
    int32_t angle = angle_atan2(lag1, lag0);
    for (const direction_row &row : direction_table[table]) {
        if (row.low <= angle && angle <= row.high)
            return row.code;
    }
    return gesture_none;
}
