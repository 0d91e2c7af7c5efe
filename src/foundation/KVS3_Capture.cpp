/*
 * Grabs the primary screen first and turns it into packed pixels later. CaptureDesktopImage leaves
 * the shot in PendingShot; EnsureDesktopImage passes it to StoreDesktopImage, which scales it and
 * fills DesktopPixels, DesktopW and DesktopH. FreeDesktopImage clears both stages, and both
 * storing steps call it before they keep anything new, so old pixels never stand beside a newer
 * shot.
 */
#include "foundation/KVS3_Capture.h"

#include <FreeImagePlus.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstring>
#include <new>

std::unique_ptr<uint8_t[]> DesktopPixels;
int32_t DesktopW = 0;
int32_t DesktopH = 0;

namespace {
std::unique_ptr<QImage> PendingShot;  // grabbed, not converted yet
}  // namespace

void CaptureScaledSize(int32_t W, int32_t H, int32_t& OutW, int32_t& OutH)
{
    // The product is taken in 64 bits so a large side cannot overflow. 1366 x 768 gives 768 * 1024
    // / 1366 = 575, so 1024 x 575.
    if (W > H) {
        OutW = 1024;
        OutH = static_cast<int32_t>(static_cast<int64_t>(H) * 1024 / W);
    } else {
        // A height of 0 would divide by zero; the width 0 given instead makes StoreDesktopImage
        // give up.
        OutW = H > 0 ? static_cast<int32_t>(static_cast<int64_t>(W) * 1024 / H) : 0;
        OutH = 1024;
    }
}

void CaptureDesktopToBitmap(QImage& Image)
{
    Image = QImage();
    if (!qGuiApp) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Window 0 is the whole virtual desktop, and the grab counts from the screen's own
    // top-left corner: the primary screen wherever it stands among the monitors.
    const QRect geometry = screen->geometry();
    QPixmap shot = screen->grabWindow(0, 0, 0, geometry.width(), geometry.height());
    Image = shot.toImage();
}

void StoreDesktopImage(const QImage& Picture)
{
    // Cleared first, so that each early return below leaves no capture.
    FreeDesktopImage();
    try {
        if (Picture.isNull()) return;
        const QImage rgb = Picture.convertToFormat(QImage::Format_RGB888);
        const int w = rgb.width();
        const int h = rgb.height();
        fipImage bitmap(FIT_BITMAP, static_cast<unsigned>(w), static_cast<unsigned>(h), 24);
        if (!bitmap.isValid()) return;
        // FreeImage keeps its rows bottom-up, in blue-green-red order.
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = rgb.constScanLine(y);
            BYTE* dst = bitmap.getScanLine(static_cast<unsigned>(h - 1 - y));
            if (!dst) return;
            for (int x = 0; x < w; ++x) {
                dst[x * 3 + FI_RGBA_BLUE] = src[x * 3 + 2];
                dst[x * 3 + FI_RGBA_GREEN] = src[x * 3 + 1];
                dst[x * 3 + FI_RGBA_RED] = src[x * 3 + 0];
            }
        }
        int32_t sw = 0, sh = 0;
        CaptureScaledSize(w, h, sw, sh);
        // A very flat picture can truncate to nothing: 3000 x 2 gives a height of 2 * 1024 / 3000
        // = 0.
        if (sw <= 0 || sh <= 0) return;
        if (!bitmap.rescale(static_cast<unsigned>(sw), static_cast<unsigned>(sh), FILTER_BICUBIC))
            return;
        const int outW = static_cast<int>(bitmap.getWidth());
        const int outH = static_cast<int>(bitmap.getHeight());
        const size_t row = static_cast<size_t>(outW) * 3;
        // A row 575 pixels wide takes 1725 bytes here, against 1728 in FreeImage.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[row * static_cast<size_t>(outH)]);
        // FreeImage pads its rows to 4 bytes; ours follow each other without gaps.
        for (int y = 0; y < outH; ++y) {
            const BYTE* src = bitmap.getScanLine(static_cast<unsigned>(y));
            if (!src) return;
            std::memcpy(pixels.get() + row * static_cast<size_t>(y), src, row);
        }
        // Published only once all rows are copied, so a failure halfway never shows a partial
        // picture.
        DesktopPixels = std::move(pixels);
        DesktopW = outW;
        DesktopH = outH;
    } catch (...) {
        FreeDesktopImage();
    }
}

void CaptureDesktopImage()
{
    try {
        QImage shot;
        CaptureDesktopToBitmap(shot);
        FreeDesktopImage();
        if (!shot.isNull())
            PendingShot = std::make_unique<QImage>(std::move(shot));
    } catch (...) {
        FreeDesktopImage();
    }
}

bool EnsureDesktopImage()
{
    if (PendingShot) {
        // Moved out before the call because StoreDesktopImage frees PendingShot at its start,
        // which would destroy the picture it is about to read. It also means a failed conversion
        // is not tried again.
        const std::unique_ptr<QImage> shot = std::move(PendingShot);
        StoreDesktopImage(*shot);
    }
    return DesktopPixels != nullptr;
}

void FreeDesktopImage()
{
    PendingShot.reset();
    DesktopPixels.reset();
    DesktopW = 0;
    DesktopH = 0;
}
