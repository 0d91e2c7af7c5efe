/*
 * Truncates and steps up by one when a fraction was cut off, after filtering out values that an
 * int cannot hold.
 */
#include "foundation/CommonMaths.h"

#include <cmath>
#include <limits>

int RoundUp(long double X)
{
    if (std::isnan(X))
        return 0;
    constexpr long double lowest = std::numeric_limits<int>::min();
    constexpr long double highest = std::numeric_limits<int>::max();
    if (X <= lowest)
        return std::numeric_limits<int>::min();
    // 2147483646.5 already rounds up to the highest int, so the increment below cannot overflow.
    if (X > highest - 1)
        return std::numeric_limits<int>::max();
    const long double whole = std::trunc(X);
    int result = static_cast<int>(whole);
    if (X != whole)
        ++result;
    return result;
}
