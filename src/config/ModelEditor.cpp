#include "config/ModelEditor.h"

#include <QImage>
#include <algorithm>

TSideGridHit SideGridHitAt(int X, int Y)
{
    if (Y >= 0 && Y <= 81)
        return X >= 0 && X <= 81 ? TSideGridHit::Texel : TSideGridHit::None;
    if (Y >= DepthBarTop && Y <= SideGridHeight && X >= 0 && X <= SideGridWidth)
        return TSideGridHit::Depth;
    return TSideGridHit::None;
}

int GridCellAt(int P)
{
    // C++ division truncates toward zero, so P = 0 gives column 0 like P = 1.
    return std::clamp((P - 1) / 5, 0, 15);
}

int DepthAt(int X)
{
    return std::clamp((X - 1) / 5, 0, 16) - 8;
}

void SetSideCornerAt(TKVS_ModelSide& Side, bool LeftButton, int X, int Y)
{
    if (LeftButton) {
        Side.U1 = GridCellAt(X);
        Side.V1 = GridCellAt(Y);
    } else {
        Side.U2 = GridCellAt(X);
        Side.V2 = GridCellAt(Y);
    }
}

void OrderSideCorners(TKVS_ModelSide& Side)
{
    if (Side.U1 > Side.U2)
        std::swap(Side.U1, Side.U2);
    if (Side.V1 > Side.V2)
        std::swap(Side.V1, Side.V2);
}

QColor BlendColours(const QColor& C1, const QColor& C2, int Percent)
{
    auto mix = [Percent](int a, int b) {
        const int first = std::clamp(a * (100 - Percent) / 100, 0, 255);
        const int second = std::clamp(b * Percent / 100, 0, 255);
        return std::min(first + second, 255);
    };
    return QColor(mix(C1.red(), C2.red()), mix(C1.green(), C2.green()), mix(C1.blue(), C2.blue()));
}

QColor TexelColour(const QColor& Base, const TKVS_ModelSide& Side, int X, int Y,
                   const QImage& Atlas, int TilesPerRow, const int32_t* SlotTextures)
{
    if (TilesPerRow <= 0 || Side.TextureSlot >= KVS_SlotCount || Atlas.isNull())
        return Base;
    const int64_t tile = SlotTextures[Side.TextureSlot];
    // Tile arithmetic in 64 bits: offsets and tile indexes come from files.
    const int64_t ox = (tile % TilesPerRow) * 20 + 2 + Side.TexOffsetU;
    const int64_t oy = (tile / TilesPerRow) * 20 + 2 + Side.TexOffsetV;
    const int64_t h = Atlas.height();
    const int64_t w = Atlas.width();
    const int64_t r = h - oy + Y - 16;
    const int64_t c = ox + X;
    if (r < 0 || r >= h || c < 0 || c >= w)
        return Base;
    const QRgb p = Atlas.pixel(static_cast<int>(c), static_cast<int>(r));
    const int weight = qAlpha(p) * 70 / 255;
    return BlendColours(QColor(qRed(p), qGreen(p), qBlue(p)), Base, 100 - weight);
}

uint8_t FlipFromBoxes(bool FlipX, bool FlipY)
{
    return static_cast<uint8_t>((FlipX ? 1 : 0) + (FlipY ? 2 : 0));
}
