#pragma once
// Conversion between Qt pictures and FreeImage bitmaps, through an encoded picture in
// memory so each side reads a format it knows. The caller owns what is returned; null
// when the conversion fails.
#include <memory>
#include <string>

class QImage;
class fipImage;

// The picture encodes itself (PNG) and FreeImage decodes it.
std::unique_ptr<fipImage> GraphicToFreeBitmap(const QImage& picture);
// The bitmap encoded as PNG in memory and loaded into a new picture.
std::unique_ptr<QImage> FreeBitmapToPNG(fipImage& bitmap);
// The same through BMP.
std::unique_ptr<QImage> FreeBitmapToBitmap(fipImage& bitmap);

// A picture file decoded as every picture of the program is (same formats, same size
// limits), scaled to fit the box keeping its proportions; a null picture when it does
// not decode.
QImage PicturePreview(const std::string& fileName, int boxWidth, int boxHeight);
