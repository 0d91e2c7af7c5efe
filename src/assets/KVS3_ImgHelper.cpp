/*
 * Moves pictures between Qt and FreeImage by encoding on one side and decoding on the other, so
 * neither library has to know the other's pixel layout. Both bitmap-to-picture functions share one
 * helper and differ only in the format they pass, while the opposite direction goes through
 * DecodePicture. The preview takes another path: it wraps raw decoded rows in a QImage, flips them
 * and scales the result.
 */
#include "assets/KVS3_ImgHelper.h"

#include <FreeImagePlus.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "assets/KVS3_Image.h"

namespace {

std::unique_ptr<QImage> EncodeAndLoad(fipImage& bitmap, FREE_IMAGE_FORMAT format,
                                      const char* qtFormat)
{
    if (!bitmap.isValid())
        return nullptr;
    fipMemoryIO memory;
    if (!bitmap.saveToMemory(format, memory))
        return nullptr;
    // The buffer belongs to memory, so data is good only while memory lives; loadFromData decodes
    // into the picture's own storage before that ends.
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!memory.acquire(&data, &size) || data == nullptr)
        return nullptr;
    auto picture = std::make_unique<QImage>();
    if (!picture->loadFromData(data, static_cast<int>(size), qtFormat))
        return nullptr;
    return picture;
}

}  // namespace

std::unique_ptr<fipImage> GraphicToFreeBitmap(const QImage& picture)
{
    if (picture.isNull())
        return nullptr;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return nullptr;
    auto bitmap = std::make_unique<fipImage>();
    if (!DecodePicture(reinterpret_cast<const uint8_t*>(encoded.constData()),
                       static_cast<size_t>(encoded.size()), *bitmap))
        return nullptr;
    return bitmap;
}

std::unique_ptr<QImage> FreeBitmapToPNG(fipImage& bitmap)
{
    return EncodeAndLoad(bitmap, FIF_PNG, "PNG");
}

std::unique_ptr<QImage> FreeBitmapToBitmap(fipImage& bitmap)
{
    return EncodeAndLoad(bitmap, FIF_BMP, "BMP");
}

QImage PicturePreview(const std::string& fileName, int boxWidth, int boxHeight)
{
    TRawPicture raw;
    if (boxWidth <= 0 || boxHeight <= 0 ||
        !DecodePictureFileInBox(fileName, boxWidth, boxHeight, raw))
        return QImage();
    // Blue, green, red (and alpha) bytes; ARGB32 keeps them in that order in memory.
    const QImage::Format format =
        raw.BytesPerPixel == 4 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
    // The rows carry no padding, so the stride is given: 5 pixels of 3 bytes take 15 bytes, where
    // QImage would otherwise assume 16. This view borrows raw's bytes.
    const QImage rows(raw.Pixels.data(), raw.Width, raw.Height,
                      static_cast<qsizetype>(raw.Width) * raw.BytesPerPixel, format);
    // Bottom row first: flipping also copies the pixels out of raw.
    return rows.mirrored(false, true).scaled(boxWidth, boxHeight, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation);
}
