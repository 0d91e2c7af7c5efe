#pragma once
// Formats whose FreeImage loader is not safe on damaged data are decoded with Qt's
// image reader and handed to FreeImage as pixels, in the very bitmap FreeImage's own
// loader makes of a well-formed file (size, bit depth, palette and transparency), so
// everything after decoding sees no difference.
#include <cstddef>
#include <cstdint>

class fipImage;
struct TPictureHeader;

// The first frame of a GIF: the frame's size (not the screen's); 1, 4 or 8 bits by the
// size of its colour table, that table as the palette (a grey ramp without one); the
// transparent index of its graphic control as the transparency table. The bytes must
// have passed the picture gate.
bool DecodeGifThroughQt(const uint8_t* data, size_t size, fipImage& picture);

// A JPEG: 8-bit grey with a grey ramp for one component, else 24 bits (CMYK turned into
// RGB). Qt's reader is asked for FreeImage's speed settings (fast DCT, plain
// upsampling), so the pixels are FreeImage's to the byte. The header is the gate's.
bool DecodeJpegThroughQt(const uint8_t* data, size_t size, const TPictureHeader& header,
                         fipImage& picture);
