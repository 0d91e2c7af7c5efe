#pragma once
// The configuration form's background, composed from the selected pack's block textures
// (the game's archive filling in what the pack lacks): sky, a grass and dirt strip, stone
// below, the title artwork and a small tree. Kept as "configbg" in the pack's cache
// folder, so it is composed once per archive and archive state.
#include <QImage>
#include <QRgb>
#include <cstdint>
#include <memory>
#include <string>

#include "assets/KVS3_PictureLimits.h"

class fipImage;

inline constexpr int ConfigBackgroundWidth = 610;
inline constexpr int ConfigBackgroundHeight = 599;
inline constexpr const char* ConfigBackgroundCacheName = "configbg";

// The background of the given size for the archive CurrTexturePackIndex: read from its
// cache entry, or composed and stored there (a cache that cannot be written costs one
// line on stderr). Without a mounted archive the picture is composed and not stored.
QImage BuildConfigBackground(int Width = ConfigBackgroundWidth, int Height = ConfigBackgroundHeight);
// The composition itself, without the cache.
QImage ComposeConfigBackground(int Width, int Height);

// Rows 0 to Rows - 1, columns 0 to Width - 1: from the start to the end colour with
// single-precision steps, so the last row stays just below the end colour.
void PaintSkyGradient(QImage& Bitmap, uint8_t StartRed, uint8_t StartGreen, uint8_t StartBlue,
                      uint8_t EndRed, uint8_t EndGreen, uint8_t EndBlue, int Width, int Rows);

// The file from that archive, else from the game's archive, decoded and converted to 32
// bits per pixel; null when it is in neither, is empty, is no picture or is over the
// limits of its kind or the budget (when given, what it takes is taken from it).
std::unique_ptr<fipImage> LoadArchiveBitmap(const std::string& FileName, uint16_t ArchiveIndex,
                                            const TPictureLimits& Limits,
                                            TPictureBudget* Budget = nullptr);
// A block texture (a name such as "dirt.png") of the selected pack.
std::unique_ptr<fipImage> LoadBlockTextureImage(const std::string& Name);
// The same rescaled to Size x Size with the box filter (Size 0 keeps it), as a picture
// with transparency (ARGB32) or as an opaque bitmap (RGB32); null when missing.
std::unique_ptr<QImage> LoadBlockTexturePNG(const std::string& Name, int Size);
std::unique_ptr<QImage> LoadBlockTextureBitmap(const std::string& Name, int Size);

// Every channel times (100 - Percentage) / 100 held as a single-precision float,
// truncated (52 percent: 100 -> 47, 25 -> 11).
void DarkenBitmap(QImage& Bitmap, int Percentage);
// Copies of Picture across ceil(TotalWidth / width) columns and down ceil(TotalHeight /
// height) rows from (X, Y); what falls outside the target is clipped.
void TileGraphic(QImage& Target, const QImage& Picture, int X, int Y, int TotalWidth, int TotalHeight);
// A block texture at 32 x 32, darkened when Percentage is above 0, tiled over the area;
// nothing when the texture is missing.
void DrawTiled(QImage& Target, const std::string& Name, int X, int Y, int TotalWidth, int TotalHeight,
               int Percentage);
// Each channel a * b / 255, truncated and kept in 0..255; the result is opaque.
QRgb MultiplyColours(QRgb A, QRgb B);
// Multiplies the 64 rows from Y over Width columns from X by the rows of the dialog's
// grey ramp.
void TintWithGradient(QImage& Target, int X, int Y, int Width);
// Multiplies the colour of every pixel by Colour; the transparency stays.
void TintPNG(QImage& Png, QRgb Colour);
// The tree's crown: the oak leaves tinted green in five cells over the trunk.
void DrawLeaves(QImage& Target);

// The dialog's pictures, compiled in.
inline constexpr const char* LogoPicture = ":/config/logo.png";
inline constexpr const char* GradientPicture = ":/config/gradient.png";
inline constexpr const char* ClosePicture = ":/config/close.png";
