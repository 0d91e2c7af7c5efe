/*
 * Ties an OpenGL context to a window and keeps what drawing on it needs: the projection and model
 * matrices, the view settings and a unit quad for 2D work. CreateOGL makes the one global object,
 * but GL calls work only after Init has found the window, made the context current and set Ready.
 * InitQuad comes after Init, since it creates GL objects. A frame then starts with Clear, may draw
 * 2D between Begin2D and End2D, and finishes with SwapBuffers. Release runs the other way: the
 * quad objects go while a context can still be made current, then DeInit drops the context.
 */
#include <epoxy/gl.h>

#include "z8/Z8_OpenGL.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/Exception.h"
#include "platform/PlatformWindow.h"
#include "platform/SystemInfo.h"
#include "z8/Z8_Timer.h"

std::unique_ptr<TOGL> OGL;

static void SetSwapInterval(int Interval);

// ---------------------------------------------------------------- pixel formats

void FillPixelFormatDescriptor(uint32_t Flags, uint8_t ColorBits, uint8_t DepthBits,
                               uint8_t StencilBits, TPixelFormatDescriptor& Descriptor)
{
    // Clears whatever an earlier use left in the descriptor, so the fields not set below are back
    // at their defaults.
    Descriptor = TPixelFormatDescriptor{};
    Descriptor.nSize = sizeof(TPixelFormatDescriptor);
    Descriptor.nVersion = 1;
    Descriptor.dwFlags = Flags;
    Descriptor.iPixelType = PFD_TYPE_RGBA;
    Descriptor.cColorBits = ColorBits;
    Descriptor.cDepthBits = DepthBits;
    Descriptor.cStencilBits = StencilBits;
}

QSurfaceFormat SurfaceFormatFromDescriptor(const TPixelFormatDescriptor& Descriptor,
                                           int Samples)
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    // No version: the driver's highest compatibility context.
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    // A depth of 24 or 32 asks for 8 bits per channel and 15 or 16 for 5-6-5; below 15 the channel
    // sizes stay unset and the choice is left to Qt.
    if (Descriptor.cColorBits >= 24) {
        f.setRedBufferSize(8);
        f.setGreenBufferSize(8);
        f.setBlueBufferSize(8);
    } else if (Descriptor.cColorBits >= 15) {
        f.setRedBufferSize(5);
        f.setGreenBufferSize(6);
        f.setBlueBufferSize(5);
    }
    // Destination alpha only on request: an alpha visual would let a compositor show
    // the desktop through blended pixels.
    f.setAlphaBufferSize(Descriptor.cAlphaBits);
    f.setDepthBufferSize(Descriptor.cDepthBits);
    f.setStencilBufferSize(Descriptor.cStencilBits);
    f.setSwapBehavior((Descriptor.dwFlags & PFD_DOUBLEBUFFER) ? QSurfaceFormat::DoubleBuffer
                                                              : QSurfaceFormat::SingleBuffer);
    // Qt reads -1 as no request for multisampling, so zero and negative counts both end up there.
    f.setSamples(Samples > 0 ? Samples : -1);
    // The swap interval is ours (SetVSync); Qt leaves a negative one alone.
    f.setSwapInterval(-1);
    return f;
}

int SearchMultisampleCount(int Samples, const std::function<int(int)>& ProbeSamples)
{
    // Halves the count until a probe gets between 2 and n samples. Starting from 8, a probe
    // reporting 0 leads to 4, and a report of 4 there returns 4. The result is the count to ask
    // for, not the count reported. A start below 2 returns -1 without a probe.
    int n = Samples;
    while (n >= 2) {
        const int reported = ProbeSamples(n);
        if (reported >= 2 && reported <= n)
            return n;
        n /= 2;
    }
    return -1;
}

QWindow* CreatePFDummyWindow(const QSurfaceFormat& Format)
{
    // create() makes the native window without showing it, which is enough to make a context
    // current on. The caller owns the result.
    auto* w = new QWindow();
    w->setSurfaceType(QSurface::OpenGLSurface);
    w->setFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setGeometry(0, 0, 1, 1);
    w->setFormat(Format);
    w->create();
    return w;
}

int FindMultisamplePixelFormat(uint8_t Samples)
{
    // Windows and contexts cannot be made before the application object exists, so the answer is
    // the same as for no multisampling.
    if (!QGuiApplication::instance())
        return -1;
    TPixelFormatDescriptor pfd;
    FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32,
                              16, 0, pfd);
    // The probe asks for more depth and a stencil buffer than the plain path.
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    // The probes make their own contexts current, so the caller's context and surface are
    // remembered here and put back after the search.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;

    // Each probe uses a fresh window, because the format is fixed once the native window exists.
    // The context is declared after the window and is therefore destroyed before it. A context
    // that cannot be created or made current reports -1, which the search treats as a refusal.
    auto probe = [&pfd](int n) {
        const QSurfaceFormat format = SurfaceFormatFromDescriptor(pfd, n);
        std::unique_ptr<QWindow> window(CreatePFDummyWindow(format));
        QOpenGLContext context;
        context.setFormat(format);
        int reported = -1;
        if (context.create() && context.makeCurrent(window.get())) {
            reported = context.format().samples();
            context.doneCurrent();
        }
        return reported;
    };
    const int result = SearchMultisampleCount(Samples, probe);
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    return result;
}

void SetTexParams(uint32_t Target, int32_t WrapS, int32_t WrapT, int32_t MinFilter,
                  int32_t MagFilter, int32_t GenerateMipmap)
{
    glTexParameteri(Target, GL_TEXTURE_WRAP_S, WrapS);
    glTexParameteri(Target, GL_TEXTURE_WRAP_T, WrapT);
    glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, MinFilter);
    glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, MagFilter);
    // A legacy parameter that makes the driver rebuild the mipmaps on upload. It takes effect for
    // uploads that follow, so call this before glTexImage2D when mipmaps are wanted.
    glTexParameteri(Target, GL_GENERATE_MIPMAP, GenerateMipmap);
}

int32_t GetGLInteger(uint32_t Name)
{
    // A failed query leaves the variable untouched, so the caller gets 0 and not a random value.
    GLint value = 0;
    glGetIntegerv(Name, &value);
    return value;
}

// ---------------------------------------------------------------- version text

std::string KeepVersionChars(const std::string& Text)
{
    // Trims blanks and control characters at both ends, then keeps the leading run of digits and
    // dots: " 4.6.0 Compatibility" gives "4.6.0". Text that starts with a letter gives an empty
    // string.
    size_t first = 0;
    size_t last = Text.size();
    while (first < last && static_cast<unsigned char>(Text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ')
        --last;
    size_t end = first;
    while (end < last && (std::isdigit(static_cast<unsigned char>(Text[end])) || Text[end] == '.'))
        ++end;
    return Text.substr(first, end - first);
}

// A decimal integer, or 0 when the text is not one (empty, other characters, too large).
static int32_t DecimalOrZero(const std::string& Text)
{
    if (Text.empty())
        return 0;
    // The limit is checked after each digit, so the 64-bit value cannot overflow however long the
    // text is.
    int64_t v = 0;
    for (char ch : Text) {
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            return 0;
        v = v * 10 + (ch - '0');
        if (v > INT32_MAX)
            return 0;
    }
    return static_cast<int32_t>(v);
}

std::array<uint8_t, 4> ParseVersionText(const std::string& Text)
{
    // Parts that are absent stay 0, and a fifth part or later is ignored: "4.6" gives 4, 6, 0, 0.
    // A part that is not a number counts as 0, and a larger one keeps only its low byte, so 300
    // becomes 44.
    std::array<uint8_t, 4> version{};
    std::string rest = Text;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = rest.find('.');
        if (dot == std::string::npos) {
            version[i] = static_cast<uint8_t>(DecimalOrZero(rest) & 0xFF);
            break;
        }
        version[i] = static_cast<uint8_t>(DecimalOrZero(rest.substr(0, dot)) & 0xFF);
        rest.erase(0, dot + 1);
    }
    return version;
}

// ---------------------------------------------------------------- TOGL

// Our own windows by handle, else a window of this process by its X11 id.
static QWindow* WindowForHandle(HWND Wnd)
{
    if (Wnd == 0)
        return nullptr;
    if (PlatformWindow* own = PlatformWindowFromHandle(Wnd))
        return own;
    if (!QGuiApplication::instance())
        return nullptr;
    // The handle is tested first because winId() would create a native window for a QWindow that
    // has none yet.
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && static_cast<HWND>(w->winId()) == Wnd)
            return w;
    return nullptr;
}

TOGL::TOGL(double AZNear, double AZFar, double AFOV)
    : FOV(AFOV), ZFar(AZFar), ZNear(AZNear), MatrixStack(new TZ8_Stack())
{
}

TOGL::~TOGL()
{
    // The quad objects belong to the context, so it must be current before they are deleted, and
    // this has to happen before DeInit deletes it.
    if (QuadVBO || QuadProgram) {
        if (!MakeCurrentForRelease()) {
            // Another context is current: its objects must not be deleted by our names.
            // Ours go with our context.
            if (QuadVBO)
                QuadVBO->Buffer = QuadVBO->VAO = 0;
            if (QuadProgram) {
                QuadProgram->ProgramID = -1;
                QuadProgram->VS->ShaderID = QuadProgram->FS->ShaderID = -1;
            }
            if (QuadBatchProgram) {
                QuadBatchProgram->ProgramID = -1;
                QuadBatchProgram->VS->ShaderID = QuadBatchProgram->FS->ShaderID = -1;
            }
            // With zero names FreeQuadBatch skips its GL deletes and only frees the program
            // object.
            QuadBatchVAO = QuadBatchBuffer = 0;
        }
    }
    delete QuadVBO;
    QuadVBO = nullptr;
    delete QuadProgram;
    QuadProgram = nullptr;
    FreeQuadBatch();
    DeInit();
    delete MatrixStack;
    MatrixStack = nullptr;
    // DeInit does nothing unless Ready was set, so a context left by an Init that threw part way
    // is freed here. After a full DeInit the pointer is already null.
    delete RC;
    RC = nullptr;
}

bool TOGL::MakeCurrentForRelease()
{
    // Tries the cheapest way first: the context may already be current, else its window is used,
    // and if that window is gone an offscreen surface stands in, so GL objects can still be
    // deleted. False tells the caller to issue no GL deletes.
    if (!RC || !QGuiApplication::instance())
        return false;
    if (QOpenGLContext::currentContext() == RC)
        return true;
    if (WindowStillThere())
        return RC->makeCurrent(DC);
    // Made at most once and kept until DeInit. It takes the context's own format, since a context
    // can be made current only on a compatible surface.
    if (!FReleaseSurface) {
        FReleaseSurface = std::make_unique<QOffscreenSurface>();
        FReleaseSurface->setFormat(RC->format());
        FReleaseSurface->create();
    }
    return RC->makeCurrent(FReleaseSurface.get());
}

void TOGL::ApplyWindowFormat(const QSurfaceFormat& Format)
{
    // X11 fixes the visual when a window is made, so a changed format remakes the window.
    if (DC->requestedFormat() == Format)
        return;
    // A window of our own can be remade with the new format. Another QWindow can take it only
    // before its native window exists; after that it keeps the format it has.
    if (auto* own = dynamic_cast<PlatformWindow*>(DC.data()))
        own->SetSurfaceFormat(Format);
    else if (!DC->handle())
        DC->setFormat(Format);
}

void TOGL::SetPF(const TPixelFormatDescriptor& Descriptor)
{
    ApplyWindowFormat(SurfaceFormatFromDescriptor(Descriptor, 0));
}

bool TOGL::CreateContext()
{
    // A second attempt replaces the failed context. The format comes from the window, so both
    // agree. When create() fails RC is still set, and Init deletes it.
    delete RC;
    RC = new QOpenGLContext();
    RC->setFormat(DC->requestedFormat());
    return RC->create();
}

void TOGL::Init(HWND AWnd, TPixelFormatDescriptor Descriptor, int32_t AWidth, int32_t AHeight,
                uint8_t Samples)
{
    const TPixelFormatDescriptor copy = Descriptor;
    Wnd = AWnd;
    DC = WindowForHandle(AWnd);
    Width = AWidth;
    Height = AHeight;
    if (!DC)
        throw Exception("ActivateRenderingContext: no device context");
    // The surface type counts only when the native window is created, so it is set before that and
    // left alone afterwards.
    if (DC->surfaceType() != QSurface::OpenGLSurface && !DC->handle())
        DC->setSurfaceType(QSurface::OpenGLSurface);

    // Holds a sample count, not a format index; -1 means that multisampling was not asked for or
    // that no probe succeeded.
    int pf = -1;
    if (Samples > 0)
        pf = FindMultisamplePixelFormat(Samples);
    if (pf > -1) {
        Multisample = true;
        TPixelFormatDescriptor probe;
        // Must ask for the same colour, depth and stencil sizes as the probe did, because the
        // count was found to work for that combination only.
        FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                  32, 24, 8, probe);
        ApplyWindowFormat(SurfaceFormatFromDescriptor(probe, pf));
    } else {
        SetPF(copy);
    }
    if (!DC->handle())
        DC->create();

    // No context for the requested format: fall back to the basic one, as choosing a
    // pixel format does, and give up only when that fails too.
    if (!CreateContext()) {
        TPixelFormatDescriptor basic;
        FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
                                  32, 16, 0, basic);
        // The basic format has no samples, so the flag set above has to be withdrawn before the
        // retry.
        Multisample = false;
        SetPF(basic);
        if (!CreateContext()) {
            delete RC;
            RC = nullptr;
            throw Exception("TOGL.SetPF: PF = 0");
        }
    }
    // Not made current on a window that is gone: the driver would take a size from its
    // failed query. Asked again after: the window may go in between.
    if (!WindowStillThere())
        throw Exception("ActivateRenderingContext: the window is gone");
    if (!RC->makeCurrent(DC))
        throw Exception("ActivateRenderingContext: the rendering context cannot be made current");
    if (!WindowStillThere())
        throw Exception("ActivateRenderingContext: the window is gone");

    // Needs the current context, as do the GL calls from here to the end of Init.
    ReadGLVersion();

    glEnable(GL_TEXTURE_2D);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Removes front faces once culling is enabled. With GL's default winding those are the
    // counter-clockwise ones, so geometry meant to be seen is wound clockwise.
    glCullFace(GL_FRONT);

    // Set before Resize, which would otherwise only store the size and leave the viewport and
    // projection unset.
    Ready = true;
    Resize(Width, Height);
    glClearColor(155.0f / 255.0f, 147.0f / 255.0f, 206.0f / 255.0f, 1.0f);
    Clear();
    SwapBuffers();
    // Rows are packed without padding. The 2 x 2 RGB white texture made below has 6 bytes a row;
    // with GL's default alignment of 4 the second row would be sought at byte 8 and reading would
    // run past the 12 bytes given.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    SetVSync(false);
    CreateDefaultTextures();
    if (Z8Timer)
        Z8Timer->Reset();
}

void TOGL::ReadGLVersion()
{
    const GLubyte* text = glGetString(GL_VERSION);
    // A null answer becomes an empty string and then version 0.0.0.0.
    const std::string s = text ? reinterpret_cast<const char*>(text) : "";
    GLVersion = ParseVersionText(KeepVersionChars(s));
    // The integer queries exist from GL 3.0 on, so older contexts keep the numbers parsed from the
    // text. The third and fourth parts come from the text in either case.
    if (GLVersion[0] >= 3) {
        GLVersion[0] = static_cast<uint8_t>(GetGLInteger(GL_MAJOR_VERSION) & 0xFF);
        GLVersion[1] = static_cast<uint8_t>(GetGLInteger(GL_MINOR_VERSION) & 0xFF);
    }
}

void TOGL::CreateDefaultTextures()
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    WhiteTexture = tex;
    glBindTexture(GL_TEXTURE_2D, WhiteTexture);
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0);
    static const uint8_t white[12] = {255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
}

void TOGL::DeInit()
{
    if (!Ready)
        return;
    // Without a current context the texture is not deleted by name, as that could hit another
    // context's texture; it goes when RC is deleted.
    const bool current = MakeCurrentForRelease();
    if (WhiteTexture != 0) {
        GLuint tex = WhiteTexture;
        if (current)
            glDeleteTextures(1, &tex);
        WhiteTexture = 0;
    }
    if (RC) {
        if (current)
            RC->doneCurrent();
        delete RC;
        RC = nullptr;
    }
    // Freed after the context, which may have been current on this surface until now. Clearing
    // Ready below makes a second call return at once.
    FReleaseSurface.reset();
    DC = nullptr;
    Ready = false;
}

void TOGL::Resize(int32_t AWidth, int32_t AHeight)
{
    Width = AWidth;
    // A height of 0 becomes 1, since the aspect divides by it. Before Init has set Ready only the
    // size is kept. Afterwards the projection is rebuilt from the stored view settings: 1920 by
    // 1080 gives an aspect of about 1.778.
    Height = AHeight == 0 ? 1 : AHeight;
    if (!Ready)
        return;
    glViewport(0, 0, Width, Height);
    // A zero width (a minimised window) would make the frustum degenerate.
    const long double aspect =
        static_cast<long double>(std::max(Width, 1)) / static_cast<long double>(Height);
    ProjMatrix = CreatePerspectiveMatrix(static_cast<float>(FOV), static_cast<float>(aspect),
                                         static_cast<float>(ZNear), static_cast<float>(ZFar));
    ModelMatrix = IdentityHmgMatrix;
}

void TOGL::SetPerspective(bool Store, bool Force, double AFOV, double Aspect, double AZNear,
                          double AZFar)
{
    // Aspect is not compared, and neither is the matrix in use. A caller that changes only the
    // aspect, or comes from SetOrtho with unchanged view values, must pass Force.
    if (!Force && AFOV == FOV && AZNear == ZNear && AZFar == ZFar)
        return;
    // Without Store the new view is temporary: the next Resize or RestorePerspective returns to
    // the stored one.
    if (Store) {
        FOV = AFOV;
        ZNear = AZNear;
        ZFar = AZFar;
    }
    ProjMatrix = CreatePerspectiveMatrix(static_cast<float>(AFOV), static_cast<float>(Aspect),
                                         static_cast<float>(AZNear), static_cast<float>(AZFar));
    ModelMatrix = IdentityHmgMatrix;
}

void TOGL::SetOrtho(int32_t AWidth, int32_t AHeight)
{
    // A size below 1 means the window's own. The origin is the lower left corner with y up, one
    // unit per pixel when the size is the window's.
    if (AWidth < 1)
        AWidth = Width;
    if (AHeight < 1)
        AHeight = Height;
    // Later 2D draws cover earlier ones whatever their depth. The test stays off until
    // RestorePerspective turns it on again.
    glDisable(GL_DEPTH_TEST);
    ProjMatrix = CreateOrthoMatrix(0.0f, static_cast<float>(AWidth), 0.0f,
                                   static_cast<float>(AHeight), -1.0f, 1.0f);
    ModelMatrix = IdentityHmgMatrix;
}

void TOGL::RestorePerspective()
{
    const long double aspect =
        static_cast<long double>(std::max(Width, 1)) / static_cast<long double>(std::max(Height, 1));
    ProjMatrix = CreatePerspectiveMatrix(static_cast<float>(FOV), static_cast<float>(aspect),
                                         static_cast<float>(ZNear), static_cast<float>(ZFar));
    glEnable(GL_DEPTH_TEST);
    ModelMatrix = IdentityHmgMatrix;
}

void TOGL::Clear()
{
    // Advances the timer as well as clearing the buffers, so call this once per frame; Init calls
    // it too, for the first picture.
    if (Z8Timer)
        Z8Timer->Update();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    MatrixStack->Clear(false);
    ModelMatrix = IdentityHmgMatrix;
}

void TOGL::SwapBuffers()
{
    // Does nothing when the context or the native window is gone, so a caller need not check
    // first.
    if (RC && DC && DC->handle())
        RC->swapBuffers(DC);
}

bool TOGL::TakeWindowSize()
{
    // Returns false when there is nothing left to draw on, which a frame loop can use as its end.
    // The window is checked again after the context is made current, because it may vanish in
    // between.
    if (!RC || !WindowStillThere())
        return false;
    // The same context made current on the same window again changes nothing in the
    // driver: it is let go first.
    RC->doneCurrent();
    return RC->makeCurrent(DC) && WindowStillThere();
}

bool TOGL::WindowStillThere() const
{
    // Asked after the driver took the window's size: a window there now was there then.
    return DC && DC->handle() && IsWindow(static_cast<HWND>(DC->winId()));
}

void TOGL::ResetModelMatrix() { ModelMatrix = IdentityHmgMatrix; }

void TOGL::Translate(float X, float Y, float Z)
{
    // The new matrix goes on the left, so it acts on a point before the transforms already there.
    // Translate(5, 0, 0) followed by Scale(2, 2, 2) takes x = 1 to 2 and then to 7. Rotate and
    // Scale follow the same order.
    ModelMatrix = MatrixMultiply(CreateTranslationMatrix(AffineVectorMake(X, Y, Z)), ModelMatrix);
}

void TOGL::Rotate(float X, float Y, float Z, float Angle)
{
    // The negated angle cancels the backward turn of CreateRotationMatrix: Rotate(0, 0, 1, 90)
    // takes the x axis to the y axis. Angle is in degrees and comes last, unlike in glRotatef.
    ModelMatrix = MatrixMultiply(CreateRotationMatrix(AffineVectorMake(X, Y, Z), -DegToRad(Angle)),
                                 ModelMatrix);
}

void TOGL::Scale(float X, float Y, float Z)
{
    ModelMatrix = MatrixMultiply(CreateScaleMatrix(AffineVectorMake(X, Y, Z)), ModelMatrix);
}

void TOGL::PushMatrix() { MatrixStack->Push(ModelMatrix); }

void TOGL::PopMatrix() { MatrixStack->Pop(ModelMatrix); }

void TOGL::SetVSync(bool Enabled) { SetSwapInterval(Enabled ? 1 : 0); }

// ---------------------------------------------------------------- 2D drawing

// The unit quad: clockwise with y up, so it survives culling of counter-clockwise faces;
// the texture coordinate equals the position.
static const float UnitQuad[20] = {
    0, 0, 0, 0, 0,
    0, 1, 0, 0, 1,
    1, 1, 0, 1, 1,
    1, 0, 0, 1, 0,
};

void TOGL::InitQuad()
{
    // Needs the current context. A repeated call replaces the earlier buffer and program.
    delete QuadVBO;
    QuadVBO = CreateVBO(vlV | vlT1, sizeof(UnitQuad), UnitQuad, GL_STATIC_DRAW);
    delete QuadProgram;
    QuadProgram = new TGLSL_Program(nullptr, nullptr);
    // The executable's folder as the system names it: the toolkit's would decode its
    // bytes as UTF-8 and lose any that are not.
    const std::string base = ExecutableDir() + "shaders/quad";
    QuadProgram->LoadFromFiles(base);
    const GLuint id = static_cast<GLuint>(QuadProgram->ProgramID);
    // After a failed load the locations are -1, and the drawing methods then skip their uniforms.
    const bool linked = QuadProgram->ErrorText.empty();
    LocTO = linked ? glGetUniformLocation(id, "TO") : -1;
    LocQS = linked ? glGetUniformLocation(id, "QS") : -1;
    LocCol = linked ? glGetUniformLocation(id, "col") : -1;
    // The old batch must go even when the new program failed, because its vertex array refers to
    // the quad buffer deleted above.
    FreeQuadBatch();
    if (linked)
        InitQuadBatch(base);
}

void TOGL::InitQuadBatch(const std::string& Base)
{
    // The order of the names must match the attribute numbers used below: the quad's rectangle is
    // read at 2 and its texture window at 3. On failure QuadBatchProgram stays null and
    // DrawQuadsPx draws the quads one by one.
    std::unique_ptr<TGLSL_Program> program = MakeInstancedProgram(Base, {"v", "t1", "QS", "TO"});
    if (!program)
        return;
    BatchLocCol = glGetUniformLocation(static_cast<GLuint>(program->ProgramID), "col");
    // The unit quad's vertices as the quad program reads them, and per quad its
    // rectangle and texture window.
    glGenVertexArrays(1, &QuadBatchVAO);
    glGenBuffers(1, &QuadBatchBuffer);
    glBindVertexArray(QuadBatchVAO);
    // A vertex attribute remembers the buffer bound when it is set up, so the shared corners are
    // bound for the first two attributes and the per-quad buffer for the others.
    glBindBuffer(GL_ARRAY_BUFFER, QuadVBO->Buffer);
    SetupVertexAttribs(vlV | vlT1);
    glBindBuffer(GL_ARRAY_BUFFER, QuadBatchBuffer);
    // Each quad takes 8 floats, 32 bytes: attribute 2 starts at byte 0 and attribute 3 at byte 16.
    // The divisor of 1 moves them on once per quad instead of once per corner.
    for (GLuint index = 2; index <= 3; ++index) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, 4, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<const void*>((index - 2) * 4 * sizeof(float)));
        glVertexAttribDivisor(index, 1);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    QuadBatchProgram = program.release();
    // Leaves the single-quad program and buffer bound, as DrawQuad expects; DrawQuadsPx ends the
    // same way.
    QuadProgram->Use();
    QuadVBO->Bind();
}

void TOGL::FreeQuadBatch()
{
    // Needs the owning context current unless the names are already 0. Clearing them makes a
    // repeated call harmless.
    if (QuadBatchVAO)
        glDeleteVertexArrays(1, &QuadBatchVAO);
    if (QuadBatchBuffer)
        glDeleteBuffers(1, &QuadBatchBuffer);
    QuadBatchVAO = QuadBatchBuffer = 0;
    delete QuadBatchProgram;
    QuadBatchProgram = nullptr;
}

void TOGL::DrawQuadsPx(const std::vector<TQuadPx>& Quads)
{
    if (Quads.empty())
        return;
    // The single path draws with the matrices last sent by UploadQuadMatrices, while the batch
    // below sends the current ones. After changing a matrix, upload it first so that both paths
    // draw alike.
    if (!QuadBatchProgram || SingleQuads) {
        for (const TQuadPx& q : Quads)
            DrawQuadPx(q.X, q.Y, q.W, q.H, q.U, q.V, q.UW, q.VH, q.TexW, q.TexH);
        return;
    }
    // The same divisions as DrawQuadPx, so the windows are the same to the bit.
    std::vector<float> data;
    data.reserve(Quads.size() * 8);
    for (const TQuadPx& q : Quads) {
        const float window[8] = {q.X, q.Y, q.W, q.H, q.U / q.TexW, q.V / q.TexH,
                                 q.UW / q.TexW, q.VH / q.TexH};
        data.insert(data.end(), window, window + 8);
    }
    QuadBatchProgram->Use();
    QuadBatchProgram->SetMatrices(ModelMatrix, ProjMatrix);
    // The colour lives in each program separately, so the one remembered by SetColor4 is passed on
    // here.
    glUniform4f(BatchLocCol, QuadColour[0], QuadColour[1], QuadColour[2], QuadColour[3]);
    glBindVertexArray(QuadBatchVAO);
    glBindBuffer(GL_ARRAY_BUFFER, QuadBatchBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                 data.data(), GL_STREAM_DRAW);
    // Instances are drawn in list order, so overlapping quads blend as they would when drawn
    // singly.
    glDrawArraysInstanced(GL_POLYGON, 0, 4, static_cast<GLsizei>(Quads.size()));
    QuadProgram->Use();
    QuadVBO->Bind();
}

void TOGL::Begin2D(int32_t AWidth, int32_t AHeight)
{
    SetOrtho(AWidth, AHeight);
    BindQuad();
}

void TOGL::BindQuad()
{
    // The program must be in use before the matrices and colour are sent, as uniforms go to the
    // current program. The colour returns to opaque white, so set another one after this call.
    if (QuadProgram)
        QuadProgram->Use();
    if (QuadVBO)
        QuadVBO->Bind();
    UploadQuadMatrices();
    SetColor4(1, 1, 1, 1);
}

void TOGL::UploadQuadMatrices()
{
    if (QuadProgram)
        QuadProgram->UploadMatrices();
}

void TOGL::End2D() { RestorePerspective(); }

void TOGL::SetColor(float R, float G, float B) { SetColor4(R, G, B, 1.0f); }

void TOGL::SetColor4(float R, float G, float B, float A)
{
    // Kept even when there is no uniform, because DrawQuadsPx reads it. The quad program must be
    // the current one here, or the value would go to another program.
    QuadColour = {R, G, B, A};
    if (LocCol > -1)
        glUniform4f(LocCol, R, G, B, A);
}

void TOGL::DrawQuad(float X, float Y, float W, float H, float U0, float V0, float US, float VS)
{
    // Binds nothing itself: BindQuad or Begin2D must have run, and no other program or vertex
    // array may have been bound since. U0 and V0 are the corner of the texture window, US and VS
    // its size.
    if (LocTO > -1)
        glUniform4f(LocTO, U0, V0, US, VS);
    if (LocQS > -1)
        glUniform4f(LocQS, X, Y, W, H);
    glDrawArrays(GL_POLYGON, 0, 4);
}

void TOGL::DrawQuadPx(float X, float Y, float W, float H, float U, float V, float UW, float VH,
                      float TexW, float TexH)
{
    // Turns texels into fractions of the texture: in one 256 wide, U = 64 and UW = 32 become 0.25
    // and 0.125. TexW and TexH must not be 0.
    DrawQuad(X, Y, W, H, U / TexW, V / TexH, UW / TexW, VH / TexH);
}

// ---------------------------------------------------------------- globals

void CreateOGL(double ZNear, double ZFar, double FOV)
{
    // The old object is destroyed before the new one is built; the assignment alone would let both
    // exist for a moment.
    OGL.reset();
    OGL = std::make_unique<TOGL>(ZNear, ZFar, FOV);
}

void FreeOGL() { OGL.reset(); }

bool OGLReady() { return OGL && OGL->Ready; }

void ResizeOGL(int32_t Width, int32_t Height)
{
    if (OGLReady())
        OGL->Resize(Width, Height);
}

TOGL_VBO* CreateVBO(TVertexLayout Format, int32_t Size, const void* Data, uint32_t Usage)
{
    // The caller owns the buffer object and must delete it while its context is current.
    return new TOGL_VBO(Format, Size, Data, Usage);
}

// ---------------------------------------------------------------- swap interval
// Last in the file: the GLX header brings Xlib's macros, which must not meet Qt's headers.

#include <epoxy/glx.h>

static void SetSwapInterval(int Interval)
{
    // The interval applies to what is current on this thread, so without a current GLX context
    // nothing is set.
    Display* dpy = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!dpy || !drawable)
        return;
    const int screen = DefaultScreen(dpy);
    // The first extension sets the interval for the drawable, the second for the current context.
    // With neither present the driver's own setting stays.
    if (epoxy_has_glx_extension(dpy, screen, "GLX_EXT_swap_control"))
        glXSwapIntervalEXT(dpy, drawable, Interval);
    else if (epoxy_has_glx_extension(dpy, screen, "GLX_MESA_swap_control"))
        glXSwapIntervalMESA(static_cast<unsigned>(Interval));
}
