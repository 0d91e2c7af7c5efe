#pragma once
// The game's title screen: the six panorama pictures on a cube seen from inside, turning
// and swaying, rendered 64 times with sub-pixel jitter into a small square, blurred,
// stretched over the window and covered with a gradient; over it the title logo in two
// pieces, a tilted pulsing splash text and two labels in the bottom corners.
//
// The layout numbers are plain functions so they can be checked without a GPU.
//
// This header pulls in no GL header.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "scene/KVS3_Renderer.h"

class TKVS_Font_Glyph;
class TKVS_Image;
class TOGL_VBO;
class TGLSL_Program;

// Where the overlay goes in a W x H window (2D pixels, origin bottom-left).
struct TKVS3_TitleLayout {
    float K = 0;              // H / 960
    int32_t LeftWidth = 0;    // the logo's left piece
    int32_t RightWidth = 0;   // the logo's right piece
    int32_t LogoHeight = 0;   // both pieces
    int32_t LogoX = 0;        // left edge of the left piece
    int32_t LogoY = 0;        // bottom edge of both pieces
    float SplashX = 0;        // the splash's centre, before the 20-degree tilt
    float SplashY = 0;
    float SplashBaseSize = 0; // H / 240 x 0.5; times the splash's fit factor
};

// The texture window the blur square is stretched with, as TOGL::DrawQuad takes it: a
// window of the square centred on its middle whose proportions are the window's.
struct TKVS3_StretchRect {
    float U0 = 0, V0 = 0, US = 0, VS = 0;
};

// Both labels at a label size (2D pixels).
struct TKVS3_TitleLabels {
    float Size = 1;
    int32_t LeftX = 0, LeftY = 0;    // "Kelvaro <version>" starts here
    int32_t RightX = 0, RightY = 0;  // "Do not distribute" ends here
};

class TKVS3_SM_TitleScreen : public TKVS3_BasicRenderer {
public:
    TKVS3_SM_TitleScreen();
    ~TKVS3_SM_TitleScreen() override;

    void Init() override;
    void Reset() override;
    void Draw() override;
    // Frees every GL object of the scene; the next Draw initialises it again.
    void Unload() override;
    // The panorama and the logo from the now current pack, and a new splash.
    void Reload() override;

    // Cube face slot of panorama picture F (0 for an unknown number).
    static uint8_t PanoramaFaceSlot(uint8_t F);
    // Truncates toward zero and adds 1 when that changed the value.
    static int32_t RoundUpToInt(float X);
    // 1.0, or the factor that brings Text (UTF-8) down to the width of the reference line
    // "This is a very long line to test the" at the same size. The second form measures
    // with the global font (1.0 without one).
    static float SplashFitScale(const TKVS_Font_Glyph& AFont, const std::string& Text);
    static float SplashFitScale(const std::string& Text);

    static TKVS3_TitleLayout Layout(int32_t W, int32_t H);
    static TKVS3_StretchRect StretchRect(int32_t W, int32_t H);
    // H / 480, snapped to the font's line height and letter widths above 1.0.
    static float LabelSize(const TKVS_Font_Glyph& AFont, int32_t H);
    static TKVS3_TitleLabels Labels(float S, int32_t W);
    // Side of the blur square for a context of W x H.
    static uint16_t BlurSizeFor(int32_t W, int32_t H);
    // The panorama rotation at a clock: tilt about x and turn about y, in degrees.
    static float PanoramaTilt(double Clock);
    static float PanoramaTurn(double Clock, int32_t LeftRight);

    // The panorama, 64 jittered passes into the lower-left blur square, leaving the state
    // for the blur passes (blending on, depth writes and the alpha test off).
    void DrawPanoramaPasses();
    // Renders the panorama square through the blur program Passes times (at least once).
    void DrawBlurPasses(uint8_t Passes);

    std::array<std::unique_ptr<TKVS_Image>, 6> Faces;  // nil when the picture is missing
    std::unique_ptr<TKVS_Image> LogoTexture;
    std::unique_ptr<TKVS_Image> BlurTexture;
    std::unique_ptr<TOGL_VBO> CubeBuffer;
    std::unique_ptr<TGLSL_Program> PanoramaProgram;
    int32_t PanoramaAlphaLoc = -1;
    std::unique_ptr<TOGL_VBO> QuadBuffer;
    std::unique_ptr<TGLSL_Program> BlurProgram;
    int32_t BlurAlphaLoc = -1;
    int32_t BlurTCINLoc = -1;
    std::unique_ptr<TOGL_VBO> GradientBuffer;
    std::unique_ptr<TGLSL_Program> GradientProgram;
    int32_t GradientQSLoc = -1;
    double PanoramaClock = 0;
    float SplashClock = 0;
    float FSplashChangeTime = 10.0f;
    int32_t SplashIndex = -1;
    std::string SplashText;
    uint16_t BlurSize = 0;
    int32_t FBlur = 2;
    int32_t FLeftRight = -1;

private:
    void LoadPictures();
    void FreePictures();
    void DrawOverlay();
};
