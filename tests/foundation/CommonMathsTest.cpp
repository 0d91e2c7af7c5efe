/*
 * Pins RoundUp to truncation toward zero plus one for any fraction, so -1.5 gives 0 and -0.5 gives
 * 1, with clamping at the int limits and 0 for NaN.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "foundation/CommonMaths.h"

TEST(RoundUp, TruncatesAndAddsOneForAFraction)
{
    const struct {
        long double x;
        int expected;
    } cases[] = {
        {2.0L, 2},    {2.01L, 3},  {0.0L, 0},  {0.0001L, 1}, {-1.5L, 0},
        {-2.0L, -2},  {-0.5L, 1},  {19.999L, 20}, {1e20L, INT_MAX}, {-1e20L, INT_MIN},
        {NAN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundUp(c.x), c.expected) << static_cast<double>(c.x);
}
