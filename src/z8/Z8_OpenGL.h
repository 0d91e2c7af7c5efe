#pragma once
// The rendering context of one window (TOGL) with its matrices, matrix stack, default
// texture and the unit quad of 2D drawing, plus the pixel-format helpers.
//
// Matrices follow VectorGeometry's row-vector convention. The model operations set
// ModelMatrix := O x ModelMatrix, so the operation called last acts on the vertices
// first, as glTranslate, glRotate and glScale do.
//
// The context is a compatibility-profile QOpenGLContext of the driver's highest version;
// the program relies on compatibility features (GL_POLYGON, the fixed alpha test,
// GL_GENERATE_MIPMAP, enabling GL_TEXTURE_2D). Every GL entry point comes from libepoxy.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "z8/VectorGeometry.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Stack.h"
#include "z8/Z8_Window.h"

#include <QPointer>
#include <QWindow>

class QOffscreenSurface;
class QOpenGLContext;
class QSurfaceFormat;

// A pixel format request, laid out as the Windows descriptor is (40 bytes). It is turned
// into the QSurfaceFormat of the window the context draws to.
struct TPixelFormatDescriptor {
    uint16_t nSize;
    uint16_t nVersion;
    uint32_t dwFlags;
    uint8_t iPixelType;
    uint8_t cColorBits;
    uint8_t cRedBits;
    uint8_t cRedShift;
    uint8_t cGreenBits;
    uint8_t cGreenShift;
    uint8_t cBlueBits;
    uint8_t cBlueShift;
    uint8_t cAlphaBits;
    uint8_t cAlphaShift;
    uint8_t cAccumBits;
    uint8_t cAccumRedBits;
    uint8_t cAccumGreenBits;
    uint8_t cAccumBlueBits;
    uint8_t cAccumAlphaBits;
    uint8_t cDepthBits;
    uint8_t cStencilBits;
    uint8_t cAuxBuffers;
    uint8_t iLayerType;
    uint8_t bReserved;
    uint32_t dwLayerMask;
    uint32_t dwVisibleMask;
    uint32_t dwDamageMask;
};
static_assert(sizeof(TPixelFormatDescriptor) == 40, "descriptor layout");

constexpr uint32_t PFD_DOUBLEBUFFER = 0x00000001;
constexpr uint32_t PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr uint32_t PFD_SUPPORT_OPENGL = 0x00000020;
constexpr uint8_t PFD_TYPE_RGBA = 0;

// Size 40, version 1, the flags, RGBA and the bit counts; every other member 0.
void FillPixelFormatDescriptor(uint32_t Flags, uint8_t ColorBits, uint8_t DepthBits,
                               uint8_t StencilBits, TPixelFormatDescriptor& Descriptor);
// The surface format a descriptor asks for, with Samples samples (0: none).
QSurfaceFormat SurfaceFormatFromDescriptor(const TPixelFormatDescriptor& Descriptor,
                                           int Samples);

// The halving search for a multisample format: tries Samples, Samples div 2, ... while at
// least 2; a count n is taken when a probe made with n samples reports between 2 and n.
// ProbeSamples returns what a probe context reports (-1 when none can be made). Returns
// the count found or -1.
int SearchMultisampleCount(int Samples, const std::function<int(int)>& ProbeSamples);
// The sample count of a multisample format the driver offers for up to Samples samples,
// found with hidden probe windows; -1 when there is none.
int FindMultisamplePixelFormat(uint8_t Samples);
// A hidden window with an OpenGL surface in the basic probe format; the caller owns it.
QWindow* CreatePFDummyWindow(const QSurfaceFormat& Format);

// On the texture bound to Target: wrap S, wrap T, min filter, mag filter and automatic
// mipmap generation (0 or 1), in this order.
void SetTexParams(uint32_t Target, int32_t WrapS, int32_t WrapT, int32_t MinFilter,
                  int32_t MagFilter, int32_t GenerateMipmap);
int32_t GetGLInteger(uint32_t Name);

// GL_VERSION text handling: trim, then keep the leading run of digits and dots.
std::string KeepVersionChars(const std::string& Text);
// Up to four dot-separated decimal parts, 0 for a part that does not convert, each kept
// in its low eight bits.
std::array<uint8_t, 4> ParseVersionText(const std::string& Text);

class TOGL {
public:
    // No GL call: handles, size and version zero, both matrices identity, not ready.
    TOGL(double AZNear, double AZFar, double AFOV);
    virtual ~TOGL();
    TOGL(const TOGL&) = delete;
    TOGL& operator=(const TOGL&) = delete;

    // Creates the context on Wnd and makes it current; Samples 0 asks for no
    // multisampling. Throws when no pixel format can be set, and when the window is gone
    // once the context is current.
    void Init(HWND AWnd, TPixelFormatDescriptor Descriptor, int32_t AWidth, int32_t AHeight,
              uint8_t Samples);
    bool IsReady() const { return Ready; }
    void SetPF(const TPixelFormatDescriptor& Descriptor);
    void ReadGLVersion();
    void CreateDefaultTextures();
    // Release of the context and the default texture; only when ready.
    void DeInit();

    // Stores the size (a height of 0 as 1); when ready also sets the viewport and the
    // perspective from the stored values, and resets the model matrix.
    void Resize(int32_t AWidth, int32_t AHeight);
    // Nothing when Force is false and FOV, ZNear and ZFar equal the stored ones.
    void SetPerspective(bool Store, bool Force, double AFOV, double Aspect, double AZNear,
                        double AZFar);
    // Origin bottom-left, one unit a pixel over Width x Height (below 1: the stored size);
    // turns the depth test off. The viewport is not touched.
    void SetOrtho(int32_t AWidth, int32_t AHeight);
    void RestorePerspective();
    // Start of a frame: timer update, colour and depth cleared, stack emptied (its block
    // kept), model matrix identity.
    void Clear();
    void SwapBuffers();
    // Another client may destroy a child window's parent, and the child with it, at any
    // moment. The software driver takes the window's size when the context is made
    // current, and at the first drawing after each swap; of a window that is gone it
    // makes buffers of no size, and then draws past them. This makes the context current
    // again, so that the size is taken now, and answers whether the window was still
    // there then: after false nothing may be drawn, and the next drawing after a swap
    // needs this first.
    bool TakeWindowSize();
    void ResetModelMatrix();
    void Translate(float X, float Y, float Z);
    // The axis first, the angle in degrees last; counter-clockwise when the axis points
    // at the viewer, as glRotate.
    void Rotate(float X, float Y, float Z, float Angle);
    void Scale(float X, float Y, float Z);
    void PushMatrix();
    // An empty stack gives the identity.
    void PopMatrix();
    void SetVSync(bool Enabled);

    // 2D drawing through the unit quad and the quad program.
    void InitQuad();
    // Orthographic projection over Width x Height (0, 0: the window), then BindQuad.
    void Begin2D(int32_t AWidth, int32_t AHeight);
    // The quad program and buffer, the current matrices, colour opaque white.
    void BindQuad();
    void UploadQuadMatrices();
    // Back to the stored perspective with the depth test on; the quad stays bound.
    void End2D();
    void SetColor(float R, float G, float B);
    void SetColor4(float R, float G, float B, float A);
    // Rectangle (X, Y, W, H) in the current projection's units, texture window (U0, V0)
    // of size (US, VS) in texture coordinates; draws with the texture on unit 0.
    void DrawQuad(float X, float Y, float W, float H, float U0, float V0, float US, float VS);
    // The same with the texture window in texels of a TexW x TexH texture.
    void DrawQuadPx(float X, float Y, float W, float H, float U, float V, float UW, float VH,
                    float TexW, float TexH);
    // Quads of one texture, each as DrawQuadPx's arguments, in the current colour and the
    // quad program's matrices: one instanced draw call where the driver has it (and
    // SingleQuads is off), else one DrawQuadPx each. Pixels are the same either way.
    struct TQuadPx {
        float X, Y, W, H, U, V, UW, VH, TexW, TexH;
    };
    void DrawQuadsPx(const std::vector<TQuadPx>& Quads);
    static inline bool SingleQuads = false;  // for comparing the two ways

    HWND Wnd = 0;
    QPointer<QWindow> DC;           // the surface drawn to; null once that window is gone
    QOpenGLContext* RC = nullptr;   // owned
    int32_t Width = 0;
    int32_t Height = 0;
    double FOV = 0;
    double ZFar = 0;
    double ZNear = 0;
    TMatrix ProjMatrix = IdentityHmgMatrix;
    TMatrix ModelMatrix = IdentityHmgMatrix;
    TZ8_Stack* MatrixStack = nullptr;  // owned
    uint32_t WhiteTexture = 0;
    std::array<uint8_t, 4> GLVersion{};  // major, minor, release, build
    bool Ready = false;
    TOGL_VBO* QuadVBO = nullptr;        // owned
    TGLSL_Program* QuadProgram = nullptr;  // owned
    int32_t LocTO = -1;
    int32_t LocQS = -1;
    int32_t LocCol = -1;
    bool Multisample = false;
    std::array<float, 4> QuadColour{1.0f, 1.0f, 1.0f, 1.0f};  // as last set by SetColor4
    TGLSL_Program* QuadBatchProgram = nullptr;  // owned; null without instanced drawing
    uint32_t QuadBatchVAO = 0;
    uint32_t QuadBatchBuffer = 0;
    int32_t BatchLocCol = -1;

private:
    // Makes this context current to delete its objects (on a stand-in surface when the
    // window is gone); false when that is impossible.
    bool MakeCurrentForRelease();
    // The window drawn into exists on the X server.
    bool WindowStillThere() const;
    void ApplyWindowFormat(const QSurfaceFormat& Format);
    bool CreateContext();
    void InitQuadBatch(const std::string& Base);
    void FreeQuadBatch();

    std::unique_ptr<QOffscreenSurface> FReleaseSurface;
};

// The rendering context, or null.
extern std::unique_ptr<TOGL> OGL;

// Replaces any existing context object with a new, uninitialised one.
void CreateOGL(double ZNear, double ZFar, double FOV);
void FreeOGL();
bool OGLReady();
// Resizes only a ready context.
void ResizeOGL(int32_t Width, int32_t Height);
TOGL_VBO* CreateVBO(TVertexLayout Format, int32_t Size, const void* Data, uint32_t Usage);
