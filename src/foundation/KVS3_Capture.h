#pragma once
// The desktop capture: one picture of the primary screen taken at start-up, scaled so
// that its longer side is 1,024 pixels, kept as 24-bit pixels (blue, green, red), rows
// without gaps, bottom row first - the layout of a GL_BGR upload with 1-byte alignment.
#include <cstdint>
#include <memory>

class QImage;

// Null when there is no capture.
extern std::unique_ptr<uint8_t[]> DesktopPixels;
extern int32_t DesktopW;
extern int32_t DesktopH;

// The size a W x H picture is scaled to: the long side becomes 1,024 (the other side
// truncated toward zero); a square goes to 1,024 x 1,024.
void CaptureScaledSize(int32_t W, int32_t H, int32_t& OutW, int32_t& OutH);

// Copies the primary screen into Image (Image stays null when there is no screen).
void CaptureDesktopToBitmap(QImage& Image);

// Scales Picture (top row first, any format) with the bicubic filter and stores it in
// DesktopPixels, DesktopW and DesktopH; leaves DesktopPixels null on any failure.
void StoreDesktopImage(const QImage& Picture);

// Grabs the primary screen now and keeps the shot; its conversion into DesktopPixels
// waits for EnsureDesktopImage, so start-up does not pay for it when no background shows
// the capture. Never raises (a failure only leaves DesktopPixels null).
void CaptureDesktopImage();

// Converts a shot kept by CaptureDesktopImage into DesktopPixels, once; true when there
// are pixels.
bool EnsureDesktopImage();

// Frees the capture, and a shot not converted yet.
void FreeDesktopImage();
