#pragma once
// Pictures a hostile pack brings: huge pictures of one colour written row by row (so
// that the generator never holds their pixels), and pictures padded with zero bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

// A PNG of width x height pixels, all of one colour: with OneBit a 1-bit palette picture
// whose pixels use the fully transparent entry 0 (an empty font page), otherwise 32-bit
// RGBA opaque white. Deflated as runs, so 8192 x 8192 takes a few kilobytes.
std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, bool oneBit);

// The bytes followed by zero bytes up to `size` (a picture decoder stops at its end).
std::vector<uint8_t> PaddedTo(std::vector<uint8_t> bytes, size_t size);
