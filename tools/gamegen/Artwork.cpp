/*
 * Paints block textures, panorama faces, a title logo and pack icons pixel by pixel from formulas
 * and random numbers. SeedFor sets the shared random generator, and the painters then draw from it
 * in loop order, so a picture repeats only if the seed, the key and the sequence of draws are the
 * same. Adding, removing or reordering a single draw changes everything painted after it.
 * BlockTextureSpecs supplies names and sizes, and PaintBlockTexture uses the name to pick a
 * painter or falls back to a random framed colour.
 */
#include "Artwork.h"

#include <algorithm>
#include <cmath>

#include "BitmapFont.h"
#include "platform/Random.h"

namespace {

// One random factor serves the whole colour, so brightness varies but the hue holds. An amount of
// 0.12 gives factors from 0.88 to 1.12.
Rgba Jitter(Rgba c, double amount)
{
    return Shade(c, 1.0 + (RandomFloat() * 2.0 - 1.0) * amount);
}

Rgba ApplyLook(Rgba c, const Look& look)
{
    // Brightness comes first, then each channel is scaled by its tint: 255 leaves it alone, and
    // 128 turns 200 into 100. The products are computed as int, so they do not overflow a byte.
    Rgba out = Shade(c, look.Brightness);
    out.R = static_cast<uint8_t>(out.R * look.Tint.R / 255);
    out.G = static_cast<uint8_t>(out.G * look.Tint.G / 255);
    out.B = static_cast<uint8_t>(out.B * look.Tint.B / 255);
    return out;
}

std::string BaseName(const std::string& name)
{
    // Without a slash, find_last_of returns npos and adding 1 wraps to 0, which keeps the whole
    // name. "extra/glowstone.png" becomes "glowstone".
    std::string base = name.substr(name.find_last_of('/') + 1);
    return base.substr(0, base.find_last_of('.'));
}

const Rgba kDirt{134, 96, 67, 255};
const Rgba kStone{125, 125, 125, 255};
const Rgba kGrass{95, 159, 53, 255};
const Rgba kBark{102, 81, 51, 255};
const Rgba kLeaves{58, 128, 38, 255};

// Each painter fills one 16 x 16 design, addressed through u, v in 0..15, so larger
// textures show the same design at a finer grain.
using Painter = Rgba (*)(int u, int v, int frame);

Rgba PaintNoise(Rgba base, double amount) { return Jitter(base, amount); }

Rgba Dirt(int, int, int)
{
    Rgba c = PaintNoise(kDirt, 0.12);
    if (Random(12) == 0)
        c = Shade(c, Random(2) ? 0.7 : 1.25);
    return c;
}

Rgba Stone(int, int v, int)
{
    Rgba c = PaintNoise(kStone, 0.08);
    // The row test comes first, so a random number is drawn for the cracks on rows 5 and 11 only.
    if ((v == 5 || v == 11) && Random(3) == 0)
        c = Shade(c, 0.8);
    return c;
}

Rgba GrassSide(int u, int v, int)
{
    // A ragged green edge over dirt.
    const int edge = 3 + ((u * 7 + 3) % 5 == 0 ? 1 : 0) + (u % 4 == 1 ? 1 : 0);
    // The edge is 3 to 5 rows deep and depends on the column alone: 3 at u = 0, 5 at u = 1, 4 at u
    // = 5.
    return v < edge ? PaintNoise(kGrass, 0.12) : Dirt(u, v, 0);
}

Rgba Log(int u, int, int)
{
    Rgba c = PaintNoise(kBark, 0.08);
    if (u % 4 == 0)
        c = Shade(c, 0.75);
    return c;
}

Rgba LogTop(int u, int v, int)
{
    if (u == 0 || v == 0 || u == 15 || v == 15)
        return PaintNoise(kBark, 0.08);
    // Rings come from the whole part of the distance to the centre. At (7, 7) it is 0.7, an even
    // ring and dark; at (9, 7) it is 1.58, an odd ring and light.
    const double r = std::hypot(u - 7.5, v - 7.5);
    Rgba wood{180, 144, 90, 255};
    return PaintNoise(static_cast<int>(r) % 2 ? wood : Shade(wood, 0.85), 0.05);
}

Rgba Leaves(int, int, int)
{
    // About a quarter of the pixels are holes with alpha 0, which PaintBlockTexture leaves
    // untinted.
    if (Random(4) == 0)
        return {0, 0, 0, 0};
    return PaintNoise(kLeaves, 0.25);
}

Rgba GrassTop(int, int, int) { return PaintNoise(kGrass, 0.15); }

Rgba Cobble(int u, int v, int)
{
    // Each course of five rows shifts its upright joints by 3: columns 5 and 11 in the first
    // course, then 2, 8 and 14 in the second.
    const bool mortar = (v % 5 == 4) || ((u + (v / 5) * 3) % 6 == 5);
    return PaintNoise(mortar ? Shade(kStone, 0.6) : Shade(kStone, 1.05), 0.1);
}

Rgba Planks(int u, int v, int)
{
    Rgba wood{162, 130, 78, 255};
    // Boards are four rows high with a dark seam on the last. The end joint alternates between
    // columns 11 and 3 so that neighbouring boards do not line up.
    if (v % 4 == 3 || (u == (v / 4 % 2 ? 3 : 11)))
        return Shade(wood, 0.7);
    return PaintNoise(wood, 0.05);
}

Rgba Water(int u, int v, int frame)
{
    const double wave = std::sin((u + v * 0.5 + frame * 1.5) * 0.8);
    Rgba c = Shade(Rgba{47, 67, 200, 200}, 1.0 + wave * 0.12);
    // Set again after shading, so the wave changes the colour but never the transparency.
    c.A = 200;
    return c;
}

Rgba Lava(int u, int v, int frame)
{
    // The product lies in -1..1 and is mapped to a mixing weight of 0..1 below. No random numbers
    // are used, so the frames differ only by the movement of the pattern.
    const double heat = std::sin((u * 0.9 + frame) * 0.7) * std::cos((v * 0.8 - frame) * 0.6);
    return Mix(Rgba{207, 92, 20, 255}, Rgba{252, 200, 60, 255}, 0.5 + heat * 0.5);
}

Rgba Sand(int, int, int) { return PaintNoise(Rgba{219, 207, 163, 255}, 0.06); }

Rgba Brick(int u, int v, int)
{
    // Odd courses are shifted by half a brick: joints fall at columns 7 and 15, then at 3 and 11.
    const bool mortar = (v % 4 == 3) || ((u + (v / 4 % 2) * 4) % 8 == 7);
    return mortar ? PaintNoise(Rgba{170, 160, 150, 255}, 0.05)
                  : PaintNoise(Rgba{150, 74, 60, 255}, 0.1);
}

Rgba Gravel(int, int, int)
{
    const Rgba choices[] = {{131, 127, 126, 255}, {96, 90, 88, 255}, {160, 150, 140, 255}};
    return PaintNoise(choices[Random(3)], 0.08);
}

Rgba Glass(int u, int v, int)
{
    if (u == 0 || v == 0 || u == 15 || v == 15 || (u == v + 3 && u < 9))
        return {218, 240, 244, 255};
    return {0, 0, 0, 0};
}

// The outer border is tested first, so it wins at the corners. The light line runs along the top
// and left only, which makes the block look raised.
Rgba Framed(Rgba base, int u, int v)
{
    if (u == 0 || v == 0 || u == 15 || v == 15)
        return Shade(base, 0.75);
    if (u == 1 || v == 1)
        return Shade(base, 1.15);
    return PaintNoise(base, 0.04);
}

Rgba Gold(int u, int v, int) { return Framed({249, 236, 78, 255}, u, v); }
Rgba Iron(int u, int v, int) { return Framed({220, 220, 220, 255}, u, v); }

Rgba Ore(Rgba speck, int u, int v)
{
    // Specks depend on position alone, so different ores share one pattern and differ in colour;
    // the rest is ordinary stone.
    const bool inSpeck = ((u * 5 + v * 3) % 11 == 0) || ((u * 3 + v * 7) % 13 == 1);
    return inSpeck ? PaintNoise(speck, 0.1) : Stone(u, v, 0);
}

Rgba DiamondOre(int u, int v, int) { return Ore({93, 236, 245, 255}, u, v); }
Rgba CoalOre(int u, int v, int) { return Ore({30, 30, 30, 255}, u, v); }

Rgba Bedrock(int, int, int)
{
    return PaintNoise(Random(2) ? Rgba{85, 85, 85, 255} : Rgba{40, 40, 40, 255}, 0.1);
}

Rgba WoolRed(int, int, int) { return PaintNoise({160, 39, 34, 255}, 0.06); }
Rgba WoolBlue(int, int, int) { return PaintNoise({46, 56, 141, 255}, 0.06); }
Rgba Glowstone(int, int, int)
{
    return PaintNoise(Random(3) ? Rgba{250, 210, 120, 255} : Rgba{170, 120, 50, 255}, 0.1);
}

struct NamedTexture {
    const char* Name;
    int Width;
    int Height;
    Painter Paint;
};

// The fixed part of the block list, in archive order.
const NamedTexture kTextures[] = {
    {"dirt.png", 16, 16, Dirt},
    {"grass_side.png", 16, 16, GrassSide},
    {"stone.png", 16, 16, Stone},
    {"log_oak.png", 16, 16, Log},
    {"leaves_oak.png", 16, 16, Leaves},
    {"grass_top.png", 16, 16, GrassTop},
    {"cobblestone.png", 32, 32, Cobble},
    {"planks_oak.png", 16, 16, Planks},
    {"water_still.png", 16, 256, Water},
    {"sand.jpg", 16, 16, Sand},
    {"brick.bmp", 16, 16, Brick},
    {"log_oak_top.png", 16, 16, LogTop},
    {"gravel.png", 16, 16, Gravel},
    {"lava_still.png", 32, 512, Lava},
    {"glass.png", 16, 16, Glass},
    {"gold_block.png", 16, 16, Gold},
    {"iron_block.png", 32, 32, Iron},
    {"diamond_ore.png", 16, 16, DiamondOre},
    {"coal_ore.png", 16, 16, CoalOre},
    {"bedrock.bmp", 16, 16, Bedrock},
    {"wool_colored_red.png", 16, 16, WoolRed},
    {"wool_colored_blue.jpg", 32, 32, WoolBlue},
    {"extra/glowstone.png", 16, 16, Glowstone},
};

// Folder and extension are ignored, so a texture keeps its design under another path or image
// format. Returns null for names outside the table, such as the numbered blocks.
const NamedTexture* FindTexture(const std::string& name)
{
    for (const NamedTexture& t : kTextures)
        if (BaseName(t.Name) == BaseName(name))
            return &t;
    return nullptr;
}

}  // namespace

void SeedFor(uint32_t seed, const std::string& key)
{
    // FNV-1a over the seed's bytes and the key.
    uint32_t h = 2166136261u;
    auto mix = [&](uint8_t b) { h = (h ^ b) * 16777619u; };
    // Shifting takes the lowest byte first on any machine, so the hash does not depend on byte
    // order.
    for (int i = 0; i < 4; ++i)
        mix(static_cast<uint8_t>(seed >> (8 * i)));
    for (char c : key)
        mix(static_cast<uint8_t>(c));
    SetRandSeed(h);
}

std::vector<TextureSpec> BlockTextureSpecs(int count)
{
    std::vector<TextureSpec> specs;
    const int fixed = static_cast<int>(std::size(kTextures));
    // A count below the table size cuts the list short, and zero gives an empty one. With 23 fixed
    // entries, index 23 becomes block_001.png.
    for (int i = 0; i < count; ++i) {
        if (i < fixed) {
            specs.push_back({kTextures[i].Name, kTextures[i].Width, kTextures[i].Height});
        } else {
            char name[32];
            std::snprintf(name, sizeof name, "block_%03d.png", i - fixed + 1);
            specs.push_back({name, 16, 16});
        }
    }
    return specs;
}

Pixmap PaintBlockTexture(const TextureSpec& spec, const Look& look)
{
    const NamedTexture* known = FindTexture(spec.Name);
    Rgba randomBase{};
    if (!known) {
        // Numbered blocks get a random colour of their own.
        randomBase = {static_cast<uint8_t>(40 + Random(200)), static_cast<uint8_t>(40 + Random(200)),
                      static_cast<uint8_t>(40 + Random(200)), 255};
    }
    Pixmap out(spec.Width, spec.Height);
    // A tall texture is a strip of square frames. In a 32 x 512 one, row 40 is in frame 1 with v =
    // 8 * 16 / 32 = 4. Painters still run once per pixel, so noise stays fine where the design is
    // enlarged.
    const int frameHeight = std::min(spec.Width, spec.Height);
    for (int y = 0; y < spec.Height; ++y)
        for (int x = 0; x < spec.Width; ++x) {
            const int u = x * 16 / spec.Width;
            const int v = (y % frameHeight) * 16 / frameHeight;
            const int frame = y / frameHeight;
            Rgba c = known ? known->Paint(u, v, frame) : Framed(randomBase, u, v);
            if (c.A != 0)
                c = ApplyLook(c, look);
            out.Set(x, y, c);
        }
    return out;
}

Pixmap PaintPanorama(int face, int size)
{
    Pixmap out(size, size);
    const Rgba skyTop{100, 150, 235, 255};
    const Rgba skyLow{190, 215, 245, 255};
    auto sky = [&](int y, int span) { return Mix(skyTop, skyLow, std::min(1.0, double(y) / span)); };
    // At least 1, because the loops below step by it and would never end with 0.
    const int cell = std::max(1, size / 32);  // the landscape's block size

    auto clouds = [&]() {
        // Clouds: flat white slabs.
        for (int i = 0; i < 4; ++i) {
            const int w = (3 + Random(6)) * cell * 2;
            const int x = Random(size);
            const int y = Random(face == 4 ? size : size / 3);
            out.FillRect(x, y, w, cell * 2, Rgba{250, 250, 252, 255});
            out.FillRect(x - w / 2, y, w / 3, cell * 2, Rgba{250, 250, 252, 255});
        }
        if (face == 0) {  // the sun
            const int s = size / 8;
            out.FillRect(size * 3 / 4 - s / 2, size / 8, s, s, Rgba{255, 244, 180, 255});
        }
    };
    if (face == 4) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // The corners lie about 0.707 * size from the centre, just past the divisor, so
                // the clamp makes them exactly the low sky colour.
                const double d = std::hypot(x - size / 2.0, y - size / 2.0) / (size * 0.7);
                out.Set(x, y, Mix(skyTop, skyLow, std::min(1.0, d)));
            }
        clouds();
    } else if (face == 5) {
        for (int y = 0; y < size; y += cell)
            for (int x = 0; x < size; x += cell)
                out.FillRect(x, y, cell, cell, Jitter(Random(5) ? kGrass : kDirt, 0.1));
        return out;
    } else {
        const int horizon = size * 9 / 16;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                out.Set(x, y, sky(y, horizon));
        // Drawn before the hills so that the ground covers any overlap.
        clouds();
        // Rolling hills made of blocks: grass on top, dirt and stone below.
        const double phase = face * 1.7;
        for (int x = 0; x < size; x += cell) {
            const double t = double(x) / size * 6.2831853;
            // For face 0 at size 512, the column at x = 16 rises 45 above the horizon at 288,
            // giving 243. Snapping to the 16-pixel grid then makes it 240.
            int top = horizon - static_cast<int>((std::sin(t + phase) * 0.5 + 0.5) * size / 8 +
                                                 std::sin(t * 3 + phase) * size / 40);
            top -= top % cell;
            for (int y = top; y < size; y += cell) {
                const Rgba ground = y == top ? kGrass : (y < top + 4 * cell ? kDirt : kStone);
                out.FillRect(x, y, cell, cell, Jitter(ground, 0.08));
            }
            // A few trees on the hills.
            if (Random(9) == 0 && x + 3 * cell < size) {
                // The trunk fills four cells above the ground and meets the three-cell crown,
                // whose right edge the test above keeps inside the picture.
                for (int k = 1; k <= 4; ++k)
                    out.FillRect(x + cell, top - k * cell, cell, cell, Jitter(kBark, 0.05));
                out.FillRect(x, top - 7 * cell, 3 * cell, 3 * cell, Jitter(kLeaves, 0.1));
            }
        }
    }
    return out;
}

Pixmap PaintTitleLogo(int size)
{
    Pixmap out(size, size);
    // Whole-number scaling keeps the font pixels square. Sizes below 256 would make it 0, leaving
    // letters with no extent.
    const int k = size / 256;  // reference pixels to picture pixels
    const int scale = 6 * k;   // font pixels of the letters
    auto drawWord = [&](const char* word, int width, int top) {
        const int n = static_cast<int>(std::char_traits<char>::length(word));
        const int letter = kGlyphColumns * scale;
        const int letter6 = letter + scale;  // one font pixel wider: the letters are bold
        const int gap = 2 * k;
        int x = (width * k - (n * letter6 + (n - 1) * gap)) / 2;
        for (int i = 0; i < n; ++i, x += letter6 + gap) {
            // A dark drop shadow, then the letter in stone with a lighter top edge.
            auto bold = [&](int gx, int gy) {
                // A pixel is also set when its left neighbour is, which thickens strokes by one.
                // This reads columns and rows just outside the glyph, so GlyphPixel has to report
                // those as unset.
                return GlyphPixel(word[i], gx, gy) || GlyphPixel(word[i], gx - 1, gy);
            };
            // The whole shadow is laid down first; in a shared pass, a cell's shadow would cover
            // parts of the letter already painted.
            for (int gy = 0; gy < kGlyphRows; ++gy)
                for (int gx = 0; gx <= kGlyphColumns; ++gx)
                    if (bold(gx, gy))
                        out.FillRect(x + gx * scale + 2 * k, top + gy * scale + 2 * k, scale, scale,
                                     Rgba{30, 30, 30, 255});
            for (int gy = 0; gy < kGlyphRows; ++gy)
                for (int gx = 0; gx <= kGlyphColumns; ++gx) {
                    if (!bold(gx, gy))
                        continue;
                    for (int py = 0; py < scale; ++py)
                        for (int px = 0; px < scale; ++px) {
                            Rgba c = Jitter(kStone, 0.12);
                            // Only the top k picture rows of a font pixel with nothing set above
                            // it are lightened, so no line appears inside a stroke.
                            if (py < k && !bold(gx, gy - 1))
                                c = Rgba{200, 200, 200, 255};
                            out.Set(x + gx * scale + px, top + gy * scale + py, c);
                        }
                }
        }
    };
    drawWord("KELV", 155, 0);
    drawWord("ARO", 119, 45 * k);
    return out;
}

Pixmap PaintPackIcon(int size, char letter, const Look& look)
{
    Pixmap out(size, size);
    const int cell = std::max(1, size / 16);
    for (int y = 0; y < size; y += cell)
        for (int x = 0; x < size; x += cell) {
            // Grass covers the top quarter and hangs one cell lower in every third column: at size
            // 64, 16 pixels and 20 pixels.
            const Rgba base = y < size / 4 + ((x / cell) % 3 == 0 ? cell : 0) ? kGrass : kDirt;
            out.FillRect(x, y, cell, cell, ApplyLook(Jitter(base, 0.1), look));
        }
    const int scale = std::max(1, size / 12);
    const int gx = (size - kGlyphColumns * scale) / 2;
    const int gy = size / 3;
    // The shadow goes first, offset by half a font pixel. Neither glyph passes through the look,
    // so the letter stays white on any tint.
    DrawGlyph(out, letter, gx + scale / 2, gy + scale / 2, scale, Rgba{20, 20, 20, 255});
    DrawGlyph(out, letter, gx, gy, scale, Rgba{255, 255, 255, 255});
    return out;
}
