#pragma once
// Rounding used by the atlas packer and the dialog background.

// The integer part of X (toward zero), plus 1 when X has a fraction: the ceiling for
// positive values, RoundUp(-1.5) = 0. Values beyond the int range are clamped; NaN is 0.
int RoundUp(long double X);
