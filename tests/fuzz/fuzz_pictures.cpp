// Pictures from packs and picture files: any bytes go through the same gates as in the
// program (the header and its size first, then the decoder of the recognised format)
// and then through the normalisation every picture gets. Nothing may crash, read or
// write out of bounds, or hang.
#include <FreeImagePlus.h>

#include <cstdint>
#include <cstdlib>

#include "assets/KVS3_Image.h"

// Qt's readers say why each damaged picture fails; at thousands a second that is noise.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_LOGGING_RULES", "qt.gui.imageio*=false", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fipImage picture;
    if (!DecodePicture(data, size, picture))
        return 0;
    NormalizeBitmap(picture);
    const TRawPicture raw = BitmapPixels(picture);
    // What decodes is a 24- or 32-bit picture with every row there.
    if (raw.Pixels.empty() ||
        raw.Pixels.size() != static_cast<size_t>(raw.Width) * raw.Height * raw.BytesPerPixel)
        __builtin_trap();
    // The atlas path: 32 bits and a scale to a tile.
    if (picture.convertTo32Bits())
        picture.rescale(16, 16, FILTER_BILINEAR);
    return 0;
}
