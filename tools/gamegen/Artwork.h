#pragma once
// The procedural pictures of a generated game: block textures, panorama, title logo and
// pack icons. Every painter seeds the program's random generator from the key it is
// given, so a picture depends only on the seed and its own key, not on what else the
// run generates.
#include <cstdint>
#include <string>
#include <vector>

#include "Pixmap.h"

// Seeds the random generator from the run's seed and a text key.
void SeedFor(uint32_t seed, const std::string& key);

// A colour change applied to a whole set of textures (a resource pack's look).
struct Look {
    double Brightness = 1.0;
    Rgba Tint{255, 255, 255, 255};  // multiplied in; white leaves colours alone
};

struct TextureSpec {
    std::string Name;  // relative to the block folder, with its extension
    int Width = 16;
    int Height = 16;
};

// The first `count` block textures: dirt, grass_side, stone, log_oak and leaves_oak
// first, then a fixed list of other blocks in several sizes and formats, then numbered
// extra blocks.
std::vector<TextureSpec> BlockTextureSpecs(int count);

// Paints the block texture named `name` (its base name decides the pattern).
Pixmap PaintBlockTexture(const TextureSpec& spec, const Look& look);

// Panorama face f (0..5): four sides of a landscape, the sky (4) and the ground (5).
Pixmap PaintPanorama(int face, int size);

// The title logo on a size x size picture, laid out in units of a 256-pixel reference:
// "KELV" in the top 44 rows (first 155 columns), "ARO" in rows 45 to 88 (first 119
// columns), transparent elsewhere.
Pixmap PaintTitleLogo(int size);

// A square pack icon: a grass block front with the given letter on it.
Pixmap PaintPackIcon(int size, char letter, const Look& look);
