// A double becomes an int by truncation toward zero. Out of range the plain
// conversion is undefined, so it saturates at the int32 limits instead; a NaN
// has no sensible int and gives 0.
#include "common/common.h"

#include <climits>
#include <cmath>

int32_t common_double_to_int(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return INT32_MAX;
    if (value <= -2147483649.0)
        return INT32_MIN;
    return (int32_t)value;
}
