/*
 * Composes the window's backdrop from block textures and compiled-in pictures, and keeps the
 * finished picture in a cache file. BuildConfigBackground looks for a cache entry of the right
 * size and stamp first; on a miss ComposeConfigBackground paints sky, stone, grass, dirt, shading,
 * logo, trunk and leaves in that order, later layers covering earlier ones. Textures go from the
 * archive to a fipImage, are rescaled there and then become a QImage that the drawing helpers
 * change in place. A texture that cannot be loaded is skipped, so what lies beneath it stays
 * visible.
 */
#include "config/ConfigBackground.h"

#include <FreeImagePlus.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "assets/KVS3_Cache.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_ImgHelper.h"
#include "assets/PictureFormats.h"
#include "foundation/KVS3_GlobalVars.h"

namespace {

// The picture as a BMP file, as the cache stores it.
void EncodeBitmapFile(const QImage& Picture, TMemoryStream& stream)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Picture.save(&buffer, "BMP");
    // A picture that could not be encoded leaves the stream empty.
    if (!bytes.isEmpty())
        stream.WriteBuffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Rewound, so the next reader starts at the file's first byte.
    stream.SetPosition(0);
}

// A cached picture of exactly the wanted size; anything else is a miss. The size is
// checked before decoding, by the picture gate's header reading, so a damaged entry
// never decides what is allocated nor reaches a reader as anything but a BMP.
bool DecodeBitmapFile(TMemoryStream& Stream, int Width, int Height, QImage& Picture)
{
    TPictureHeader header;
    if (!ReadPictureHeader(MemoryPictureReader(static_cast<const uint8_t*>(Stream.Memory()),
                                               static_cast<size_t>(Stream.Size())),
                           header) ||
        header.Format != TPictureFormat::Bmp || header.Width != static_cast<uint32_t>(Width) ||
        header.Height != static_cast<uint32_t>(Height))
        return false;
    // fromRawData copies nothing: the array points into Stream, which must stay unchanged until
    // the read below is done. The decoded picture has pixels of its own.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Stream.Memory()),
                                               static_cast<qsizetype>(Stream.Size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    if (reader.size() != QSize(Width, Height))
        return false;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.size() != QSize(Width, Height))
        return false;
    Picture = decoded.convertToFormat(QImage::Format_RGB32);
    return true;
}

// A missing resource gives a null picture, and drawing a null picture does nothing.
QImage LoadResourcePicture(const char* Name)
{
    return QImage(QString::fromLatin1(Name));
}

}  // namespace

void PaintSkyGradient(QImage& Bitmap, uint8_t StartRed, uint8_t StartGreen, uint8_t StartBlue,
                      uint8_t EndRed, uint8_t EndGreen, uint8_t EndBlue, int Width, int Rows)
{
    if (Rows <= 0)
        return;
    float red = StartRed, green = StartGreen, blue = StartBlue;
    // One row has no steps to take.
    const float steps = Rows > 1 ? static_cast<float>(Rows - 1) : 1.0f;
    // The differences are taken as int, so a channel may fall as well as rise. Red from 70 to 166
    // over 95 rows gives 96 / 94, about 1.02 a row.
    const float stepRed = static_cast<float>(EndRed - StartRed) / steps;
    const float stepGreen = static_cast<float>(EndGreen - StartGreen) / steps;
    const float stepBlue = static_cast<float>(EndBlue - StartBlue) / steps;
    QPainter canvas(&Bitmap);
    for (int r = 0; r < Rows; ++r) {
        const QColor colour(static_cast<int>(red) & 0xFF, static_cast<int>(green) & 0xFF,
                            static_cast<int>(blue) & 0xFF);
        canvas.fillRect(QRect(0, r, Width, 1), colour);
        red = red + stepRed;
        green = green + stepGreen;
        blue = blue + stepBlue;
    }
}

std::unique_ptr<fipImage> LoadArchiveBitmap(const std::string& FileName, uint16_t ArchiveIndex,
                                            const TPictureLimits& Limits, TPictureBudget* Budget)
{
    std::unique_ptr<TMemoryStream> stream;
    // An empty file counts as a missing one, so the decoder gets at least one byte.
    if (ReadArchivePicture(FileName, ArchiveIndex, Limits, Budget, stream) != TArchivePictureRead::Read ||
        stream->Size() == 0)
        return nullptr;
    auto bitmap = std::make_unique<fipImage>();
    if (!DecodePictureStream(*stream, *bitmap, Limits, Budget) || !bitmap->convertTo32Bits())
        return nullptr;
    return bitmap;
}

std::unique_ptr<fipImage> LoadBlockTextureImage(const std::string& Name)
{
    // No budget is passed, so the limits for block pictures are the only bound here.
    return LoadArchiveBitmap(std::string(BlockTextureFolder) + Name,
                             static_cast<uint16_t>(CurrTexturePackIndex), BlockPictureLimits);
}

namespace {

// The texture at its size, handed over as a picture in the given format.
std::unique_ptr<QImage> LoadSizedTexture(const std::string& Name, int Size,
                                         std::unique_ptr<QImage> (*Convert)(fipImage&),
                                         QImage::Format Format)
{
    // Both public loaders end here and differ only in the converter and the final format.
    // Rescaling is done before the conversion, on the fipImage.
    std::unique_ptr<fipImage> bitmap = LoadBlockTextureImage(Name);
    if (!bitmap ||
        (Size != 0 && !bitmap->rescale(static_cast<unsigned>(Size), static_cast<unsigned>(Size), FILTER_BOX)))
        return nullptr;
    std::unique_ptr<QImage> picture = Convert(*bitmap);
    // Fixes the pixel layout whatever the converter returned, as the callers depend on 32-bit
    // pixels.
    if (picture)
        *picture = picture->convertToFormat(Format);
    return picture;
}

}  // namespace

std::unique_ptr<QImage> LoadBlockTexturePNG(const std::string& Name, int Size)
{
    return LoadSizedTexture(Name, Size, FreeBitmapToPNG, QImage::Format_ARGB32);
}

std::unique_ptr<QImage> LoadBlockTextureBitmap(const std::string& Name, int Size)
{
    return LoadSizedTexture(Name, Size, FreeBitmapToBitmap, QImage::Format_RGB32);
}

void DarkenBitmap(QImage& Bitmap, int Percentage)
{
    const float factor = static_cast<float>(100 - Percentage) / 100.0f;
    // The product is taken at double precision: with factor 0.48f (just below 0.48)
    // 100 must give 47, where a single-precision product would round up to 48.
    auto darken = [factor](int channel) {
        return std::clamp(static_cast<int>(channel * static_cast<double>(factor)), 0, 255);
    };
    // The loop treats each pixel as one QRgb word, which fits only the 32-bit formats. Anything
    // else becomes RGB32 first and loses its transparency.
    if (Bitmap.format() != QImage::Format_RGB32 && Bitmap.format() != QImage::Format_ARGB32)
        Bitmap = Bitmap.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < Bitmap.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(Bitmap.scanLine(y));
        for (int x = 0; x < Bitmap.width(); ++x)
            line[x] = qRgba(darken(qRed(line[x])), darken(qGreen(line[x])), darken(qBlue(line[x])),
                            qAlpha(line[x]));
    }
}

void TileGraphic(QImage& Target, const QImage& Picture, int X, int Y, int TotalWidth, int TotalHeight)
{
    // An empty picture would make the divisions below divide by zero.
    const int w = Picture.width(), h = Picture.height();
    if (w <= 0 || h <= 0 || TotalWidth <= 0 || TotalHeight <= 0)
        return;
    // Rounds up: 610 pixels with 32-pixel tiles give 641 / 32 = 20 columns, 640 pixels wide. The
    // overhang is cut only at the target's edge, not at TotalWidth, so an area inside the target
    // needs a multiple of the tile size.
    const int columns = (TotalWidth + w - 1) / w;
    const int rows = (TotalHeight + h - 1) / h;
    QPainter canvas(&Target);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            canvas.drawImage(X + c * w, Y + r * h, Picture);
}

void DrawTiled(QImage& Target, const std::string& Name, int X, int Y, int TotalWidth, int TotalHeight,
               int Percentage)
{
    std::unique_ptr<QImage> texture = LoadBlockTextureBitmap(Name, 32);
    if (!texture || texture->isNull())
        return;
    if (Percentage > 0)
        DarkenBitmap(*texture, Percentage);
    TileGraphic(Target, *texture, X, Y, TotalWidth, TotalHeight);
}

// White leaves a colour as it is and black makes it black; 200 times 128 gives 100.39, so 100.
QRgb MultiplyColours(QRgb A, QRgb B)
{
    auto multiply = [](int a, int b) {
        return std::clamp(static_cast<int>(static_cast<double>(a) * b / 255.0), 0, 255);
    };
    return qRgb(multiply(qRed(A), qRed(B)), multiply(qGreen(A), qGreen(B)), multiply(qBlue(A), qBlue(B)));
}

void TintWithGradient(QImage& Target, int X, int Y, int Width)
{
    // One column is enough, since the shade changes only from row to row. The white ground means
    // that a missing ramp picture multiplies by 255 and changes nothing.
    QImage ramp(1, 64, QImage::Format_RGB32);
    ramp.fill(Qt::white);
    {
        QPainter canvas(&ramp);
        canvas.drawImage(0, 0, LoadResourcePicture(GradientPicture));
    }
    for (int y = 0; y < ramp.height(); ++y) {
        // Rows above or below the target are skipped, so Y may be negative or near the bottom
        // edge.
        const int ty = Y + y;
        if (ty < 0 || ty >= Target.height())
            continue;
        const QRgb shade = ramp.pixel(0, y);
        // Target must have 32-bit pixels, and the products written back are opaque.
        QRgb* line = reinterpret_cast<QRgb*>(Target.scanLine(ty));
        // With X = -5 the loop starts at x = 5, which is the target's column 0.
        for (int x = std::max(0, -X); x < Width && X + x < Target.width(); ++x)
            line[X + x] = MultiplyColours(line[X + x], shade);
    }
}

void TintPNG(QImage& Png, QRgb Colour)
{
    // The mask in the loop takes the top byte as plain alpha, and the colour bytes must not be
    // premultiplied by it; ARGB32 gives both.
    if (Png.format() != QImage::Format_ARGB32)
        Png = Png.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < Png.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(Png.scanLine(y));
        for (int x = 0; x < Png.width(); ++x)
            line[x] = (MultiplyColours(line[x], Colour) & 0x00FFFFFFu) | (line[x] & 0xFF000000u);
    }
}

void DrawLeaves(QImage& Target)
{
    std::unique_ptr<QImage> leaves = LoadBlockTexturePNG("leaves_oak.png", 32);
    if (!leaves || leaves->isNull())
        return;
    // Pure green keeps the green channel and sets red and blue to 0.
    TintPNG(*leaves, qRgb(0, 255, 0));
    QPainter canvas(&Target);
    // Three cells above two. The cells at (0, 0) and (0, 32) cover the upper two thirds of the
    // trunk, so its last 32 rows show.
    for (const QPoint& cell : {QPoint(0, 0), QPoint(32, 0), QPoint(64, 0), QPoint(0, 32), QPoint(32, 32)})
        canvas.drawImage(cell, *leaves);
}

QImage ComposeConfigBackground(int Width, int Height)
{
    // A negative size becomes 0, which gives an empty picture.
    QImage picture(std::max(Width, 0), std::max(Height, 0), QImage::Format_RGB32);
    picture.fill(Qt::white);
    const int w = picture.width(), h = picture.height();
    // The bands join without gaps: sky in rows 0 to 94, grass 95 to 126, dirt 127 to 158, stone
    // from 159 down. In a picture of 159 rows or fewer the stone's height is not positive and
    // nothing is tiled for it.
    PaintSkyGradient(picture, 70, 128, 188, 166, 192, 220, w, 95);
    DrawTiled(picture, "stone.png", 0, 159, w, h - 159, 52);
    DrawTiled(picture, "grass_side.png", 0, 95, w, 32, 0);
    DrawTiled(picture, "dirt.png", 0, 127, w, 32, 0);
    // The ramp's 64 rows are exactly the grass and dirt strips, so it must follow them.
    TintWithGradient(picture, 0, 95, w);
    {
        // The block ends this painter before DrawTiled opens its own; a picture takes one active
        // painter at a time.
        QPainter canvas(&picture);
        canvas.drawImage(0, 0, LoadResourcePicture(LogoPicture));
    }
    // The trunk comes before the leaves, which must lie over it.
    DrawTiled(picture, "log_oak.png", 0, 0, 32, 96, 0);
    DrawLeaves(picture);
    return picture;
}

QImage BuildConfigBackground(int Width, int Height)
{
    std::string cacheFile;
    TCacheStamp stamp;
    const bool mounted = FileSystem && CurrTexturePackIndex >= 0 &&
                         CurrTexturePackIndex < FileSystem->ArchiveCount();
    if (mounted) {
        cacheFile = ArchiveCacheDir(CurrTexturePackIndex) + ConfigBackgroundCacheName;
        // The stamp is taken once, before composing, and used for both reading and saving. An
        // archive that changes meanwhile leaves an entry with the earlier stamp.
        ArchiveStamp(CurrTexturePackIndex, stamp);
        std::unique_ptr<TMemoryStream> payload;
        // For 610 x 599 the limit below is 365390 * 4 + 4096 = 1465656 bytes. It is worked out in
        // 64 bits, so large sizes do not overflow int.
        QImage cached;
        // A BMP of the picture at 32 bits per pixel with its headers is the most we read.
        const int64_t maxPayload = int64_t(Width) * Height * 4 + 4096;
        if (LoadCacheFile(cacheFile, stamp, payload, maxPayload) && payload &&
            DecodeBitmapFile(*payload, Width, Height, cached))
            return cached;
    }
    QImage picture = ComposeConfigBackground(Width, Height);
    // Without a mounted archive there is neither a cache path nor a stamp to save under.
    if (mounted) {
        TMemoryStream payload;
        EncodeBitmapFile(picture, payload);
        SaveCacheFileOrWarn(cacheFile, stamp, payload);
    }
    return picture;
}
