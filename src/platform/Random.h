#pragma once
// The program's pseudo-random generator: one global linear congruential generator, so a
// seeded run is repeatable and tests can drive it.
#include <cstdint>

void Randomize();                 // seeds from the clock
void SetRandSeed(uint32_t seed);
uint32_t GetRandSeed();
int Random(int range);            // an integer in [0, range); 0 when range <= 0
double RandomFloat();             // a number in [0, 1)
