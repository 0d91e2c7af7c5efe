#include "assets/QtPictureReader.h"

#include <FreeImagePlus.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "assets/KVS3_Image.h"
#include "assets/PictureFormats.h"

namespace {

// Qt refuses pictures above its own allocation limit; the picture gate has already
// bounded this one, so the limit is raised to fit it for this read alone.
class AllocationLimitFor {
public:
    explicit AllocationLimitFor(uint64_t bytes) : FSaved(QImageReader::allocationLimit())
    {
        const int needed = static_cast<int>(std::min<uint64_t>(bytes / (1024 * 1024) + 1, 1 << 20));
        if (FSaved != 0 && FSaved < needed)
            QImageReader::setAllocationLimit(needed);
    }
    ~AllocationLimitFor() { QImageReader::setAllocationLimit(FSaved); }
    AllocationLimitFor(const AllocationLimitFor&) = delete;
    AllocationLimitFor& operator=(const AllocationLimitFor&) = delete;

private:
    int FSaved;
};

// Below 50 Qt's JPEG reader takes libjpeg's fast settings, which FreeImage uses too.
constexpr int FreeImageJpegQuality = 49;

bool ReadWithQt(const uint8_t* data, size_t size, const char* format, uint64_t pixels,
                QImage& image, int quality = -1)
{
    const AllocationLimitFor limit(pixels * 4);
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                               static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    reader.setQuality(quality);
    if (!reader.read(&image) || image.isNull())
        return false;
    if (image.format() != QImage::Format_Grayscale8)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return !image.isNull();
}

}  // namespace

bool DecodeGifThroughQt(const uint8_t* data, size_t size, fipImage& picture)
{
    picture.clear();
    const TPictureReadAt read = MemoryPictureReader(data, size);
    TGifFirstFrame frame;
    if (!ReadGifFirstFrame(read, frame) || frame.Width == 0 || frame.Height == 0)
        return false;

    // The bit depth and palette FreeImage gives the frame: its colour table over a new
    // bitmap's palette, or a grey ramp without one.
    const bool haveTable = frame.TableOffset != 0;
    const unsigned bpp = !haveTable ? 8 : frame.TableSize <= 2 ? 1 : frame.TableSize <= 16 ? 4 : 8;
    const unsigned entries = 1u << bpp;
    const unsigned used = haveTable ? frame.TableSize : 256;
    uint8_t rgb[3 * 256];
    if (haveTable && !read(frame.TableOffset, rgb, 3 * frame.TableSize))
        return false;
    const bool transparent = frame.HasTransparency && frame.TransparentIndex <= entries;

    // Qt reads the first frame alone, its data cut where its pixels are complete: no LZW
    // bomb decodes past the frame, no stream of later frames is walked. Its colours come
    // as a full table (the grey ramp FreeImage uses when there is none), so that Qt
    // never looks up an entry the file did not give and every colour is told apart.
    uint8_t fullTable[3 * 256] = {};
    for (unsigned i = 0; i < used; ++i) {
        for (unsigned c = 0; c < 3; ++c)
            fullTable[3 * i + c] = haveTable ? rgb[3 * i + c] : static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> firstFrame;
    if (!GifWithFirstFrameOnly(data, size, frame, fullTable, firstFrame))
        return false;
    data = firstFrame.data();
    size = firstFrame.size();

    QImage screen;
    if (!ReadWithQt(data, size, "gif",
                    static_cast<uint64_t>(std::max(frame.ScreenWidth, frame.Width)) *
                        std::max(frame.ScreenHeight, frame.Height),
                    screen))
        return false;

    if (!picture.setSize(FIT_BITMAP, frame.Width, frame.Height, bpp))
        return false;
    // FreeImage's own bitmaps start with a grey ramp at 8 bits and black below.
    RGBQUAD* palette = picture.getPalette();
    if (bpp < 8)
        std::memset(palette, 0, entries * sizeof(RGBQUAD));
    for (unsigned i = 0; i < used; ++i) {
        palette[i] = haveTable ? RGBQUAD{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0}
                               : RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
    if (transparent) {
        BYTE table[256];
        std::memset(table, 0xFF, sizeof table);
        if (frame.TransparentIndex < 256)
            table[frame.TransparentIndex] = 0;
        picture.setTransparencyTable(table, static_cast<int>(entries));
    }

    // Qt gives colours; each goes back to the first palette index of that colour (the
    // transparent one only where Qt made the pixel transparent).
    std::unordered_map<QRgb, BYTE> indexOf;
    for (unsigned i = used; i-- > 0;)
        if (!(transparent && i == frame.TransparentIndex))
            indexOf[palette[i].rgbRed << 16 | palette[i].rgbGreen << 8 | palette[i].rgbBlue] = static_cast<BYTE>(i);
    const BYTE transparentIndex = static_cast<BYTE>(transparent ? frame.TransparentIndex & (entries - 1) : 0);
    QRgb lastColour = 0xFF000000;  // no colour of the table
    BYTE lastIndex = 0;
    for (unsigned y = 0; y < frame.Height; ++y) {
        const int sy = static_cast<int>(frame.Top + y);
        const QRgb* line = sy < screen.height() ? reinterpret_cast<const QRgb*>(screen.constScanLine(sy)) : nullptr;
        BYTE* target = picture.getScanLine(frame.Height - 1 - y);
        for (unsigned x = 0; x < frame.Width; ++x) {
            const int sx = static_cast<int>(frame.Left + x);
            BYTE index = 0;
            if (line && sx < screen.width()) {
                const QRgb colour = line[sx];
                if (transparent && qAlpha(colour) == 0) {
                    index = transparentIndex;
                } else if ((colour & 0xFFFFFF) == lastColour) {
                    index = lastIndex;  // runs of one colour are the rule
                } else {
                    const auto found = indexOf.find(colour & 0xFFFFFF);
                    index = found != indexOf.end() ? found->second : 0;
                    lastColour = colour & 0xFFFFFF;
                    lastIndex = index;
                }
            }
            if (bpp == 8)
                target[x] = index;
            else if (bpp == 4)
                target[x >> 1] |= static_cast<BYTE>(index << ((x & 1) ? 0 : 4));
            else
                target[x >> 3] |= static_cast<BYTE>((index & 1) << (7 - (x & 7)));
        }
    }
    return true;
}

bool DecodeJpegThroughQt(const uint8_t* data, size_t size, const TPictureHeader& header,
                         fipImage& picture)
{
    picture.clear();
    QImage image;
    const uint64_t pixels = static_cast<uint64_t>(header.Width) * header.Height;
    if (!ReadWithQt(data, size, "jpeg", pixels, image, FreeImageJpegQuality) ||
        static_cast<uint32_t>(image.width()) != header.Width ||
        static_cast<uint32_t>(image.height()) != header.Height)
        return false;
    const bool grey = header.BitsPerPixel == 8;
    if (grey != (image.format() == QImage::Format_Grayscale8))
        return false;
    if (!picture.setSize(FIT_BITMAP, header.Width, header.Height, grey ? 8 : 24))
        return false;
    if (grey) {
        RGBQUAD* palette = picture.getPalette();
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }
    for (uint32_t y = 0; y < header.Height; ++y) {
        const uchar* source = image.constScanLine(static_cast<int>(y));
        BYTE* target = picture.getScanLine(header.Height - 1 - y);
        if (grey) {
            std::memcpy(target, source, header.Width);
            continue;
        }
        // ARGB32 is blue, green, red, alpha in memory: FreeImage's order less the alpha.
        for (uint32_t x = 0; x < header.Width; ++x)
            std::memcpy(target + 3 * x, source + 4 * x, 3);
    }
    return true;
}
