/*
 * Draws the title screen in two stages. DrawPanoramaPasses averages 64 jittered views of a
 * textured cube into a small corner square of the framebuffer, and DrawBlurPasses copies that
 * square into BlurTexture and smooths it. Draw then stretches the texture over the window, lays a
 * gradient on it and leaves logo, splash and labels to DrawOverlay. The static functions work out
 * positions, sizes and angles. Init makes the GL objects all these steps use, so it must run
 * before them; Unload drops them through Release.
 */
#include <epoxy/gl.h>

#include "scenes/KVS3_TitleScreen.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "assets/KVS3_Image.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Font.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Timer.h"

namespace {

// x, y, z, u, v; face slot k is vertices 4k to 4k+3, laid out clockwise as seen from
// inside the cube so the context's front-face culling keeps them.
const float CubeData[24 * 5] = {
    // slot 0: z = +0.5
    0.5f, -0.5f, 0.5f, 1, 0,   0.5f, 0.5f, 0.5f, 1, 1,
    -0.5f, 0.5f, 0.5f, 0, 1,   -0.5f, -0.5f, 0.5f, 0, 0,
    // slot 1: z = -0.5
    -0.5f, -0.5f, -0.5f, 1, 0, -0.5f, 0.5f, -0.5f, 1, 1,
    0.5f, 0.5f, -0.5f, 0, 1,   0.5f, -0.5f, -0.5f, 0, 0,
    // slot 2: x = +0.5
    0.5f, 0.5f, -0.5f, 1, 1,   0.5f, 0.5f, 0.5f, 0, 1,
    0.5f, -0.5f, 0.5f, 0, 0,   0.5f, -0.5f, -0.5f, 1, 0,
    // slot 3: x = -0.5
    -0.5f, -0.5f, -0.5f, 0, 0, -0.5f, -0.5f, 0.5f, 1, 0,
    -0.5f, 0.5f, 0.5f, 1, 1,   -0.5f, 0.5f, -0.5f, 0, 1,
    // slot 4: y = +0.5
    -0.5f, 0.5f, -0.5f, 1, 0,  -0.5f, 0.5f, 0.5f, 1, 1,
    0.5f, 0.5f, 0.5f, 0, 1,    0.5f, 0.5f, -0.5f, 0, 0,
    // slot 5: y = -0.5
    0.5f, -0.5f, -0.5f, 0, 1,  0.5f, -0.5f, 0.5f, 0, 0,
    -0.5f, -0.5f, 0.5f, 1, 0,  -0.5f, -0.5f, -0.5f, 1, 1,
};

// The unit square with u, v equal to x, y.
const float QuadData[4 * 5] = {
    0, 0, 0, 0, 0,
    0, 1, 0, 0, 1,
    1, 1, 0, 1, 1,
    1, 0, 0, 1, 0,
};

// x, y, z, r, g, b, a: white at the top, dark grey at the bottom.
const float GradientData[4 * 7] = {
    0, 1, 0, 1, 1, 1, 0.6f,
    1, 1, 0, 1, 1, 1, 0.6f,
    1, 0, 0, 0.1f, 0.1f, 0.1f, 0.3f,
    0, 0, 0, 0.1f, 0.1f, 0.1f, 0.3f,
};

const char* const PanoramaPrefix = "assets/kelvaro/textures/gui/title/background/panorama_";
const char* const LogoFile = "assets/kelvaro/textures/gui/title/kelvaro.png";
const char16_t* const SplashReferenceLine = u"This is a very long line to test the";
const char16_t* const Alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::u16string Utf8To16(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).toStdU16String();
}

float FrameTime()
{
    return Z8Timer ? static_cast<float>(Z8Timer->GetFrameTime()) : 0.0f;
}

// Gives -1 when there is no linked program. GL silently ignores glUniform calls on location -1, so
// callers need no check of their own.
int32_t UniformLocation(const TGLSL_Program* Program, const char* UniformName)
{
    if (!Program || Program->ProgramID <= 0)
        return -1;
    return glGetUniformLocation(static_cast<GLuint>(Program->ProgramID), UniformName);
}

// GL names made in a context that is gone must not reach GL: the context took its
// objects with it, and a GL call without a current context is not safe.
template <class T>
void Release(std::unique_ptr<T>& Object)
{
    if (Object && !OGLReady()) {
        if constexpr (std::is_same_v<T, TKVS_Image>) {
            Object->TexName = 0;
        } else if constexpr (std::is_same_v<T, TOGL_VBO>) {
            Object->Buffer = 0;
            Object->VAO = 0;
        } else {
            // Programs and shaders mark "no object" with -1, while textures and buffers use 0.
            Object->ProgramID = -1;
            if (Object->VS)
                Object->VS->ShaderID = -1;
            if (Object->FS)
                Object->FS->ShaderID = -1;
        }
    }
    Object.reset();
}

std::unique_ptr<TGLSL_Program> LoadProgram(const char* Base)
{
    auto Program = std::make_unique<TGLSL_Program>(nullptr, nullptr);
    Program->LoadFromFiles(ExecutableDir() + "shaders/" + Base);
    return Program;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout without GL

uint8_t TKVS3_SM_TitleScreen::PanoramaFaceSlot(uint8_t F)
{
    // Picture 0 goes to the z = -0.5 face, 1 to x = -0.5, 2 to z = +0.5, 3 to x = +0.5, and 4 and
    // 5 to the top and bottom. Each slot occurs once, so six pictures fill all of Faces; the slot
    // number also selects the vertices, from 4k on, in CubeData.
    static const uint8_t Slots[6] = {1, 3, 0, 2, 4, 5};
    return F < 6 ? Slots[F] : 0;
}

int32_t TKVS3_SM_TitleScreen::RoundUpToInt(float X)
{
    // Out-of-range values (and NaN) would make the conversion undefined.
    if (!(std::fabs(X) < 2147483520.0f))
        return std::isnan(X) ? 0 : (X > 0 ? INT32_MAX : INT32_MIN);
    int32_t Result = static_cast<int32_t>(X);  // truncates toward zero
    // 38.75 becomes 39 and 39.0 stays 39. Below zero this is not a ceiling: -2.5 is cut to -2 and
    // then raised to -1.
    if (static_cast<float>(Result) != X)
        ++Result;
    return Result;
}

float TKVS3_SM_TitleScreen::SplashFitScale(const TKVS_Font_Glyph& AFont, const std::string& Text)
{
    const float W = AFont.TextWidth(Utf8To16(Text), 1.0f);
    const float R = AFont.TextWidth(SplashReferenceLine, 1.0f);
    // Short texts are never enlarged. The test also covers an empty text of width 0, so the
    // division below always has a positive divisor. A text twice as wide as the reference gets
    // 0.5.
    if (R >= W)
        return 1.0f;
    return R / W;
}

float TKVS3_SM_TitleScreen::SplashFitScale(const std::string& Text)
{
    return Font ? SplashFitScale(*Font, Text) : 1.0f;
}

// For a 1920 x 960 window K is 1: the pieces are 310 and 238 wide and 88 high, LogoY is 792 and
// LogoX is 960 - 274 = 686. The splash centre is then at 686 + 548 - 100 = 1134 across and 44 +
// 792 = 836 up, with a base size of 2. Piece widths are whole pixels, so the right piece can start
// exactly where the left one ends.
TKVS3_TitleLayout TKVS3_SM_TitleScreen::Layout(int32_t W, int32_t H)
{
    TKVS3_TitleLayout L;
    L.K = static_cast<float>(H) / 480.0f / 2.0f;
    L.LeftWidth = RoundUpToInt(310.0f * L.K);
    L.RightWidth = RoundUpToInt(238.0f * L.K);
    L.LogoHeight = RoundUpToInt(88.0f * L.K);
    L.LogoY = RoundUpToInt(static_cast<float>(H) - 168.0f * L.K);
    L.LogoX = W / 2 - (L.LeftWidth + L.RightWidth) / 2;
    L.SplashX = static_cast<float>(L.LogoX + L.LeftWidth + L.RightWidth) - 100.0f * L.K;
    L.SplashY = static_cast<float>(
        RoundUpToInt(static_cast<float>(L.LogoHeight) / 2.0f) + L.LogoY);
    L.SplashBaseSize = static_cast<float>(H) / 240.0f * 0.5f;
    return L;
}

TKVS3_StretchRect TKVS3_SM_TitleScreen::StretchRect(int32_t W, int32_t H)
{
    // A zero-width (minimised) window would give an infinite window of the texture.
    const double Width = std::max(W, 1);
    const float Eu = 120.0f / 256.0f;
    // At 1920 x 1080 Eu is 0.469 and Ev 0.264, so the window shows 0.9375 of the square's width
    // and about 0.527 of its height. For windows clearly taller than wide Ev exceeds 0.5 and the
    // range runs past the square, where the texture's repeat mode applies.
    const float Ev = static_cast<float>(120.0 * H / Width / 256.0);
    return {0.5f - Eu, 0.5f - Ev, 2.0f * Eu, 2.0f * Ev};
}

float TKVS3_SM_TitleScreen::LabelSize(const TKVS_Font_Glyph& AFont, int32_t H)
{
    float S = static_cast<float>(H) / 480.0f;
    if (S <= 1.0f)
        return S;
    // Snap to an even line height, then to whole pixels of letter width, so the labels'
    // glyphs land on whole pixels. A font without measurable glyphs keeps the plain size.
    int32_t Lines = RoundUpToInt(AFont.LineHeight(S));
    // Example with a font whose line height is 9 at size 1 and grows in proportion: H = 1080 gives
    // S = 2.25 and a height of 20.25, rounded up to 21 and made even at 22, so S becomes 22 / 9,
    // about 2.44. The alphabet's width at that size is then cut to whole pixels and sets the final
    // S.
    if (Lines % 2 != 0)
        ++Lines;
    const float LineUnit = std::trunc(AFont.LineHeight(1.0f));
    if (LineUnit > 0)
        S = static_cast<float>(Lines) / LineUnit;
    const float WidthUnit = std::trunc(AFont.TextWidth(Alphabet, 1.0f));
    if (WidthUnit > 0)
        S = std::trunc(AFont.TextWidth(Alphabet, S)) / WidthUnit;
    return S;
}

TKVS3_TitleLabels TKVS3_SM_TitleScreen::Labels(float S, int32_t W)
{
    TKVS3_TitleLabels L;
    L.Size = S;
    // The margins grow with the label size but stay whole pixels: a size of 2.44 gives 13 from the
    // sides, since 12.2 is rounded up, and 10 for RightY.
    L.LeftX = RoundUpToInt(5.0f * S);
    L.LeftY = RoundUpToInt(5.0f * S);
    L.RightX = W - RoundUpToInt(5.0f * S);
    L.RightY = RoundUpToInt(4.0f * S);
    return L;
}

// The square is rendered in the window's own framebuffer and copied from there, so it must not be
// larger than the window. 1920 x 1080 gives 256, 200 x 150 gives 150, and 0 x 0 gives 1.
uint16_t TKVS3_SM_TitleScreen::BlurSizeFor(int32_t W, int32_t H)
{
    // At least one pixel: the blur offsets divide by the size.
    return static_cast<uint16_t>(std::clamp(std::min({256, W, H}), 1, 256));
}

// Swings between -5 and 45 degrees around 20; the sine's argument grows by 0.075 a second, so one
// swing there and back takes about 84 seconds.
float TKVS3_SM_TitleScreen::PanoramaTilt(double Clock)
{
    return static_cast<float>(std::sin(Clock * 30.0 / 400.0) * 25.0 + 20.0);
}

// Three degrees a second for each unit of LeftRight, a full turn in 120 seconds at 1 or -1. The
// sign sets the direction and 0 holds the panorama still.
float TKVS3_SM_TitleScreen::PanoramaTurn(double Clock, int32_t LeftRight)
{
    return static_cast<float>(LeftRight * Clock * 30.0 * 0.1);
}

// ---------------------------------------------------------------------------
// The scene

TKVS3_SM_TitleScreen::TKVS3_SM_TitleScreen() : TKVS3_BasicRenderer("TKVS3_SM_TitleScreen")
{
    Name = "Title Screen";
    FSettingsPage = 0;
    AddSetting("FSplashChangeTime", SL_Binary, &FSplashChangeTime, 4);
    AddSetting("FBlur", SL_Binary, &FBlur, 4);
    AddSetting("FLeftRight", SL_Binary, &FLeftRight, 4);
}

TKVS3_SM_TitleScreen::~TKVS3_SM_TitleScreen()
{
    Unload();
}

// Call FreePictures first, as Init and Reload do: assigning over a live picture would destroy it
// directly and bypass the context check in Release.
void TKVS3_SM_TitleScreen::LoadPictures()
{
    for (uint8_t f = 0; f < 6; ++f) {
        const std::string File = PanoramaPrefix + std::to_string(f) + ".png";
        Faces[PanoramaFaceSlot(f)] = LoadArchiveImage(File, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
                                                      true, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                                                      PanoramaLimits);
    }
    LogoTexture = LoadArchiveImage(LogoFile, GL_NEAREST, GL_NEAREST, false, GL_REPEAT, GL_REPEAT,
                                   TitleLogoLimits);
}

void TKVS3_SM_TitleScreen::FreePictures()
{
    for (auto& Face : Faces)
        Release(Face);
    Release(LogoTexture);
}

void TKVS3_SM_TitleScreen::Init()
{
    FreePictures();
    LoadPictures();

    CubeBuffer.reset(CreateVBO(vlV | vlT1, sizeof(CubeData), CubeData, GL_STATIC_DRAW));
    PanoramaProgram = LoadProgram("panorama");
    PanoramaAlphaLoc = UniformLocation(PanoramaProgram.get(), "alpha");

    QuadBuffer.reset(CreateVBO(vlV | vlT1, sizeof(QuadData), QuadData, GL_STATIC_DRAW));
    BlurProgram = LoadProgram("blur");
    BlurAlphaLoc = UniformLocation(BlurProgram.get(), "alpha");
    BlurTCINLoc = UniformLocation(BlurProgram.get(), "TCIN");

    BlurSize = BlurSizeFor(OGL->Width, OGL->Height);
    // Created without pixels; the first copy in DrawBlurPasses fills it. Texture, viewport,
    // projection and copies all take their side from BlurSize and have to agree.
    BlurTexture = std::make_unique<TKVS_Image>(nullptr, BlurSize, BlurSize, 24, GL_RGB, GL_RGB,
                                               GL_UNSIGNED_BYTE, GL_REPEAT, GL_REPEAT, GL_LINEAR,
                                               GL_LINEAR, false);

    GradientBuffer.reset(
        CreateVBO(vlV | vlC4, sizeof(GradientData), GradientData, GL_STATIC_DRAW));
    GradientProgram = LoadProgram("gradient");
    GradientQSLoc = UniformLocation(GradientProgram.get(), "QS");

    PanoramaClock = 0;
    SplashClock = 0;
    SplashIndex = -1;
    if (Renderer)
        Renderer->GetSplash(SplashIndex, SplashText);

    TKVS3_BasicRenderer::Init();
}

void TKVS3_SM_TitleScreen::Reset()
{
    TKVS3_BasicRenderer::Reset();
    PanoramaClock = 0;
    SplashClock = 0;
    SplashIndex = -1;
    FSplashChangeTime = 10.0f;
    if (Renderer)
        Renderer->GetSplash(SplashIndex, SplashText);
}

void TKVS3_SM_TitleScreen::Unload()
{
    TKVS3_BasicRenderer::Unload();
    Release(PanoramaProgram);
    Release(CubeBuffer);
    Release(GradientBuffer);
    Release(GradientProgram);
    Release(BlurProgram);
    Release(QuadBuffer);
    FreePictures();
    Release(BlurTexture);
}

// Only the pictures depend on the pack. Buffers, programs and both clocks are kept, so the
// panorama goes on from its current angle.
void TKVS3_SM_TitleScreen::Reload()
{
    FreePictures();
    LoadPictures();
    if (Renderer)
        Renderer->GetSplash(SplashIndex, SplashText);
}

// Needs the panorama in the lower-left square, a projection of one unit per pixel, and blending
// on. Each pass draws from the texture into the square and copies the square back, so the next
// pass blurs an already blurred picture and the last copy leaves the result for Draw to stretch.
void TKVS3_SM_TitleScreen::DrawBlurPasses(uint8_t Passes)
{
    if (Passes < 1)
        Passes = 1;
    BlurTexture->Bind();
    OGL->ResetModelMatrix();
    const float Side = BlurSize;
    OGL->Scale(Side, Side, Side);
    QuadBuffer->Bind();
    BlurProgram->Use();
    BlurProgram->UploadMatrices();

    // Three shifted copies; with the blend function the weights 1, 1/2, 1/3 average
    // them evenly.
    const float Alphas[3] = {1.0f, 0.5f, 0.33333334f};
    // The three copies lie one texel apart, at -1.5, -0.5 and 0.5 texels. Dividing by the side
    // keeps that distance for every square size.
    const float Offsets[3] = {-1.5f / Side, -0.5f / Side, 0.5f / Side};

    // Captures the fresh panorama before anything is drawn over it. The copies write to the bound
    // texture, so BlurTexture must stay bound through the loop.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, BlurSize, BlurSize);
    for (int p = 0; p < Passes; ++p) {
        for (int d = 0; d < 3; ++d) {
            glUniform1f(BlurAlphaLoc, Alphas[d]);
            glUniform1f(BlurTCINLoc, Offsets[d]);
            glDrawArrays(GL_POLYGON, 0, 4);
        }
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, BlurSize, BlurSize);
    }
}

void TKVS3_SM_TitleScreen::DrawPanoramaPasses()
{
    const bool Coverage = OGL->Multisample && GFX_SEMITRANSPARENT;

    // The panorama, 64 jittered passes into the lower-left blur square.
    glViewport(0, 0, BlurSize, BlurSize);
    OGL->SetPerspective(false, true, 120.0, 1.0, 0.05, 5.0);
    CubeBuffer->Bind();
    PanoramaProgram->Use();
    glDepthMask(GL_FALSE);
    // Alpha carries the weight of a pass here, not opacity. Coverage or the alpha test could drop
    // fragments of the late passes, whose weight falls to 1/64, so whichever of the two is in use
    // is switched off.
    if (Coverage)
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);

    const float Tilt = PanoramaTilt(PanoramaClock);
    const float Turn = PanoramaTurn(PanoramaClock, FLeftRight);
    OGL->ResetModelMatrix();
    for (int i = 0; i < 64; ++i) {
        OGL->PushMatrix();
        // Pass i gets weight 1/(i+1) over the i passes before: an even average.
        glUniform1f(PanoramaAlphaLoc, (255.0f / static_cast<float>(i + 1)) / 255.0f);
        // x repeats eight steps while y rises a little with every pass, both from -1/128 to just
        // under 1/128. Pass 9, for example, is shifted by (1/8 - 1/2) / 64 = -0.0059 in x and
        // (9/64 - 1/2) / 64 = -0.0056 in y.
        OGL->Translate((static_cast<float>(i % 8) / 8.0f - 0.5f) / 64.0f,
                       (static_cast<float>(i) / 64.0f - 0.5f) / 64.0f, 0.0f);
        OGL->Rotate(1.0f, 0.0f, 0.0f, Tilt);
        OGL->Rotate(0.0f, 1.0f, 0.0f, Turn);
        PanoramaProgram->UploadMatrices();
        for (int k = 0; k < 6; ++k) {
            if (Faces[k])
                Faces[k]->Bind();
            glDrawArrays(GL_POLYGON, 4 * k, 4);
        }
        OGL->PopMatrix();
    }
}

void TKVS3_SM_TitleScreen::Draw()
{
    // Has to come first: after an Unload this is where the scene is initialised again, and the
    // passes below use its objects without checking them.
    TKVS3_BasicRenderer::Draw();

    DrawPanoramaPasses();
    // The viewport is still the square, so this makes one unit one pixel and the quad scaled to
    // BlurSize covers it exactly.
    OGL->SetOrtho(BlurSize, BlurSize);
    // Only the low byte counts: 256 becomes 0, which DrawBlurPasses raises to one pass.
    DrawBlurPasses(static_cast<uint8_t>(FBlur & 0xFF));

    OGL->RestorePerspective();
    OGL->Resize(OGL->Width, OGL->Height);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);

    // Advanced after the panorama is drawn, so the first frame shows the angles of clock 0.
    PanoramaClock += FrameTime();

    const int32_t W = OGL->Width;
    const int32_t H = OGL->Height;
    OGL->Begin2D(0, 0);

    // The blur square over the whole window, keeping the panorama's proportions.
    BlurTexture->Bind();
    const TKVS3_StretchRect Rect = StretchRect(W, H);
    OGL->DrawQuad(0, 0, static_cast<float>(W), static_cast<float>(H), Rect.U0, Rect.V0, Rect.US,
                  Rect.VS);

    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    GradientBuffer->Bind();
    GradientProgram->Use();
    GradientProgram->UploadMatrices();
    glUniform4f(GradientQSLoc, 0, 0, static_cast<float>(W), static_cast<float>(H));
    glDrawArrays(GL_POLYGON, 0, 4);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);

    DrawOverlay();
}

// Runs inside the 2D mode that Draw opened with Begin2D and closes it itself with End2D.
void TKVS3_SM_TitleScreen::DrawOverlay()
{
    const int32_t W = OGL->Width;
    const int32_t H = OGL->Height;
    const TKVS3_TitleLayout L = Layout(W, H);

    // The logo in two pieces, addressed in units of a 256 x 256 reference picture. A
    // picture that did not load is left out; everything else is placed without it.
    OGL->BindQuad();
    if (LogoTexture && LogoTexture->TexName != 0 && LogoTexture->Width > 0 &&
        LogoTexture->Height > 0) {
        LogoTexture->Bind();
        const float TW = static_cast<float>(LogoTexture->Width);
        const float TH = static_cast<float>(LogoTexture->Height);
        const float Sx = TW / 256.0f;
        const float Sy = TH / 256.0f;
        // In a 1024-pixel-wide and high picture a unit is 4 pixels: this piece is the top strip,
        // 620 x 176 from row 848, and the right piece is 476 x 176 from row 668, one unit below
        // the strip's lower neighbour edge. On screen a unit is 2K pixels, which gives the 310,
        // 238 and 88 in Layout.
        OGL->DrawQuadPx(static_cast<float>(L.LogoX), static_cast<float>(L.LogoY),
                        static_cast<float>(L.LeftWidth), static_cast<float>(L.LogoHeight), 0,
                        TH - 44.0f * Sy, 155.0f * Sx, 44.0f * Sy, TW, TH);
        OGL->DrawQuadPx(static_cast<float>(L.LogoX + L.LeftWidth), static_cast<float>(L.LogoY),
                        static_cast<float>(L.RightWidth), static_cast<float>(L.LogoHeight), 0,
                        TH - 88.0f * Sy - Sy, 119.0f * Sx, 44.0f * Sy, TW, TH);
    }

    // The index is no longer valid after the splash list shrank (a pack change).
    if (Renderer && static_cast<int64_t>(Renderer->Splashes.size()) <= SplashIndex)
        Renderer->GetSplash(SplashIndex, SplashText);

    if (OGL->Multisample)
        glDisable(GL_MULTISAMPLE);

    if (Font) {
        // -1 is what Init and Reset store before asking for a splash; while it stays, no splash is
        // drawn but the labels still are.
        if (SplashIndex != -1) {
            OGL->PushMatrix();
            // Moving to the splash's centre before turning lets the text be drawn at 0, 0 and tilt
            // about its own middle.
            OGL->Translate(L.SplashX, L.SplashY, 0.0f);
            OGL->Rotate(0.0f, 0.0f, 1.0f, 20.0f);
            OGL->UploadQuadMatrices();
            Font->DrawSplash(Utf8To16(SplashText), 0.0f, 0.0f,
                             SplashFitScale(*Font, SplashText) * L.SplashBaseSize);
            OGL->PopMatrix();
            // Popping alone does not reach the shader; without this second upload the labels would
            // be drawn with the splash's tilt.
            OGL->UploadQuadMatrices();
        }

        const TKVS3_TitleLabels Lab = Labels(LabelSize(*Font, H), W);
        Font->SetTextColour(1.0f, 1.0f, 1.0f, 1.0f);
        Font->SetShadowColour(0.2f, 0.2f, 0.2f);
        Font->DrawTextShadow(u"Kelvaro " + Utf8To16(CurrentVersionFolder), false,
                             static_cast<float>(Lab.LeftX), static_cast<float>(Lab.LeftY),
                             Lab.Size);
        Font->DrawTextShadowRight(u"Do not distribute", static_cast<float>(Lab.RightX),
                                  static_cast<float>(Lab.RightY), Lab.Size);
        Font->ResetColours();
    }

    OGL->End2D();

    // Counted after drawing, so a new splash first shows in the next frame. The clock restarts at
    // 0 and drops the overrun, unlike a clock that subtracts its period.
    SplashClock += FrameTime();
    if (SplashClock > FSplashChangeTime) {
        if (Renderer)
            Renderer->GetSplash(SplashIndex, SplashText);
        SplashClock = 0;
    }

    // Back to what the frame procedure set before the scene.
    if (OGL->Multisample)
        glEnable(GL_MULTISAMPLE);
    // In the other case the state Draw set before the overlay, blending off and alpha test on, is
    // left as it is.
    if (OGL->Multisample && GFX_SEMITRANSPARENT) {
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
}
