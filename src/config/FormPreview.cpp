/*
 * Runs the preview: a frameless window covered by a child window on which OpenGL draws. The
 * Preview button creates the child, starts the GL scene on it, uploads the close picture and then
 * shows the form; showing starts the render timer and installs the idle handler, hiding stops
 * both. A frame holds the whole scene or, on pages 4 and 5, the edited model or block, with the
 * frame rate and close picture on top. Mouse messages reach the child's window procedure, which
 * passes them to the form for dragging, closing and full screen. Closing frees the scene and the
 * child, but the form object stays for the next opening.
 */
#include <epoxy/gl.h>

#include "config/FormPreview.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "assets/KVS3_Image.h"
#include "audio/KVS3_SoundSystem.h"
#include "config/FormConfig.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/PlatformWindow.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Font.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

TFrmPreview* FrmPreview = nullptr;
uint8_t ConfigPageIndex = 0;
TKVS_Model* PreviewModel = nullptr;
TKVS_Block* PreviewBlock = nullptr;
// Texture for each slot of the edited model, indexed by the slot number that a quad carries;
// DrawEditedObject hands the value to the shader.
std::array<int32_t, 6> ModelSlotTextures{};
std::vector<uint8_t> CloseImagePixels;
int32_t CloseImageWidth = 0;
int32_t CloseImageHeight = 0;

namespace {

constexpr const char* PreviewWindowClass = "OGLPreviewWND";

// Zero while there is no close picture. The name belongs to one opening of the preview and is made
// again at the next.
GLuint CloseTexture = 0;
float PreviewAngle = 0.0f;
bool PreviewFullScreen = false;
QRect SavedBounds;        // left, top, width, height before full screen
QPoint DragStart;         // cursor position when a button went down (logical pixels)
QPoint DragOrigin;        // form position then
bool PreviewLeftDown = false;
// False while FormDblClick changes the bounds, so that resizeEvent does not resize the GL scene
// for each size in between.
bool ResizeAttached = true;

// The form is placed and sized in logical pixels; its child window, the context drawn
// on it and the child's mouse messages count in device pixels.
int ToDevice(const QWidget* Form, int Logical)
{
    return DevicePixels(Logical, Form->devicePixelRatio());
}

int ToLogical(const QWidget* Form, int Device)
{
    return LogicalPixels(Device, Form->devicePixelRatio());
}

void UpdatePreviewCursor()
{
    if (!FrmPreview)
        return;
    const Qt::CursorShape shape = PreviewFullScreen ? Qt::ArrowCursor : Qt::SizeAllCursor;
    FrmPreview->setCursor(shape);
    if (PlatformWindow* child = PlatformWindowFromHandle(FrmPreview->ChildWnd))
        child->setCursor(shape);
}

// Hidden while the bounds change, so rendering stops and starts again with the form.
void SetFormClientBounds(TFrmPreview* Form, int Top, int Left, int ClientWidth, int ClientHeight)
{
    // This only hides the form. The GL scene and the child window survive, since they are torn
    // down in FormCloseQuery, which runs on closing.
    Form->hide();
    const int extraW = Form->frameGeometry().width() - Form->width();
    const int extraH = Form->frameGeometry().height() - Form->height();
    Form->setGeometry(Left, Top, ClientWidth + extraW, ClientHeight + extraH);
    Form->show();
}

void MoveFormTo(TFrmPreview* Form, int Top, int Left) { Form->move(Left, Top); }

LRESULT PreviewWndProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    const int x = LOWORD(static_cast<uintptr_t>(lParam));
    const int y = HIWORD(static_cast<uintptr_t>(lParam));
    switch (Msg) {
    case WM_MOUSEMOVE:
        if (FrmPreview)
            FrmPreview->FormMouseMove(PreviewLeftDown, x, y);
        UpdatePreviewCursor();
        return 0;
    case WM_LBUTTONDOWN:
        if (FrmPreview)
            FrmPreview->FormMouseDown(x, y);
        PreviewLeftDown = true;
        return 0;
    case WM_LBUTTONUP:
        // The flag first: the release may close the form.
        PreviewLeftDown = false;
        if (FrmPreview)
            FrmPreview->FormMouseUp(x, y);
        return 0;
    case WM_LBUTTONDBLCLK:
        // The second press of a double click arrives here and not as WM_LBUTTONDOWN, so it neither
        // sets PreviewLeftDown nor starts a drag.
        if (FrmPreview)
            FrmPreview->FormDblClick();
        return 0;
    default:
        return DefWindowProc(Wnd, Msg, wParam, lParam);
    }
}

// The running timer is the switch for idle drawing too: while it is active each idle call draws a
// frame and leaves Done false; once the form is hidden or gone, Done becomes true.
void PreviewIdle(bool& Done)
{
    Done = !(FrmPreview && FrmPreview->RenderTimer->isActive());
    if (!Done)
        FrmPreview->RenderTimerTimer();
}

void DrawEditedObject()
{
    if (!Models || !Models->VBO() || !Renderer || !Renderer->CubeShader)
        return;
    if (BlockAtlas)
        BlockAtlas->Bind();
    Renderer->BeginCubeDraw();

    // The step grows with the frame time, so the turning speed does not depend on the frame rate.
    // Past 359 a full turn is taken off: 359.5 becomes -0.5, which is the same orientation, so the
    // motion shows no jump.
    PreviewAngle += static_cast<float>(Z8Timer->GetFrameTime()) * 60.0f;
    if (PreviewAngle > 359.0f)
        PreviewAngle -= 360.0f;

    OGL->ResetModelMatrix();
    OGL->Translate(0, 0, -60);
    OGL->Rotate(0, 1, 0, -PreviewAngle);
    OGL->Rotate(0, 0, 1, -45);
    OGL->Scale(16, 16, 16);
    Renderer->CubeShader->UploadMatrices();

    if (ConfigPageIndex == 5) {
        if (PreviewBlock)
            PreviewBlock->Draw(*Renderer->CubeShader);
        return;
    }
    if (!PreviewModel)
        return;
    // GetRange wants an index while PreviewModel is a pointer, hence the search. A model that is
    // no longer in the list draws nothing.
    for (int i = 0; i < Models->Count(); ++i) {
        if (Models->GetModel(i) != PreviewModel)
            continue;
        TKVS_ModelRange range;
        if (!Models->GetRange(i, range))
            return;
        // Range counts quads, and each quad has four vertices in the buffer. First 10 and Count 6
        // give quads 10 to 15, that is vertices 40 to 63. The texture is a uniform and may differ
        // between quads, so each quad needs a draw call of its own.
        for (int q = range.First; q < range.First + range.Count; ++q) {
            const uint8_t slot = Models->QuadTextureSlot(q);
            if (slot >= ModelSlotTextures.size())
                continue;  // a collapsed quad draws nothing
            glUniform1i(Renderer->IDLocation, ModelSlotTextures[slot]);
            glDrawArrays(GL_POLYGON, 4 * q, 4);
        }
        return;
    }
}

}  // namespace

// Green from 50 frames per second, yellow from 30 to 49, red below 30.
std::array<float, 4> FPSColour(int FPS)
{
    if (FPS > 49)
        return {0, 1, 0, 1};
    if (FPS > 29)
        return {1, 1, 0, 1};
    return {1, 0, 0, 1};
}

// Takes device pixels of the child window with Y counted from the top; the borders belong to the
// corner. With a width of 474 and a 16 x 16 picture it covers X 453 to 469 and Y 5 to 21. The
// margin of 5 must match the one used to draw the picture in RenderTimerTimer.
bool InCloseCorner(int X, int Y, int Width)
{
    return X >= Width - 5 - CloseImageWidth && X <= Width - 5 && Y >= 5 &&
           Y <= CloseImageHeight + 5;
}

// ---------------------------------------------------------------------------

TFrmPreview::TFrmPreview(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(" ");
    resize(474, 447);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(155, 147, 206));
    setPalette(palette);
    setAutoFillBackground(true);
    setCursor(Qt::SizeAllCursor);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    setFont(font);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->geometry();
        move(desktop.left() + (desktop.width() - width()) / 2,
             desktop.top() + (desktop.height() - height()) / 2);
    }
    RenderTimer = new QTimer(this);
    RenderTimer->setInterval(1);
    QObject::connect(RenderTimer, &QTimer::timeout, this, [this] { RenderTimerTimer(); });
}

TFrmPreview::~TFrmPreview()
{
    // An active timer means that the idle handler is still the one set by showEvent; after a hide
    // it has already been removed. RenderTimer can still be read here because Qt deletes child
    // objects later, in the base class destructor.
    if (Application && Application->HasOnIdle() && RenderTimer->isActive())
        Application->SetOnIdle({});
    if (FrmPreview == this)
        FrmPreview = nullptr;
}

void TFrmPreview::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (Application)
        Application->SetOnIdle(PreviewIdle);
    // Showing a form activates it; a window manager may not tell us so.
    RenderTimer->start();
    raise();
    activateWindow();
}

void TFrmPreview::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        RenderTimer->start();
}

void TFrmPreview::hideEvent(QHideEvent* Event)
{
    QWidget::hideEvent(Event);
    RenderTimer->stop();
    if (Application)
        Application->SetOnIdle({});
}

void TFrmPreview::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    if (ResizeAttached)
        FormResize();
}

// Measures the native window once there is one. Before that the logical size is scaled: 474
// logical pixels at a ratio of 1.5 are 711 device pixels.
QSize TFrmPreview::DeviceClientSize() const
{
    if (const QWindow* window = windowHandle())
        return WindowDeviceSize(*window);
    return {ToDevice(this, width()), ToDevice(this, height())};
}

void TFrmPreview::FormResize()
{
    const QSize client = DeviceClientSize();
    if (ChildWnd != 0)
        MoveWindow(ChildWnd, 0, 0, client.width(), client.height());
    ResizeOGL(client.width(), client.height());
    if (Z8Timer)
        Z8Timer->Update();
}

void TFrmPreview::closeEvent(QCloseEvent* Event)
{
    FormCloseQuery();
    Event->accept();
}

// The order matters. Hiding first stops the timer and the idle handler, so no frame is drawn
// during the teardown. The last clear and swap need the living context, and the scene goes before
// the child window it draws on.
void TFrmPreview::FormCloseQuery()
{
    hide();
    if (OGLReady()) {
        OGL->Clear();
        OGL->SwapBuffers();
    }
    FreeGLScene();
    // Without this a later opening that has no close picture would bind a name from the freed
    // scene.
    CloseTexture = 0;
    DestroyPreviewWindow(this);
    SoundSystem.reset();
}

void TFrmPreview::RenderTimerTimer()
{
    // The timer and the idle handler may call before a scene exists or after it is gone.
    if (!OGLReady())
        return;
    BeginFrameState();

    if (ConfigPageIndex != 4 && ConfigPageIndex != 5) {
        if (Renderer)
            Renderer->Draw();
    } else {
        DrawEditedObject();
    }

    if (OGL->Multisample)
        glDisable(GL_MULTISAMPLE);

    OGL->Begin2D(0, 0);
    const int fps = Z8Timer ? Z8Timer->GetFPS() : 0;
    if (Font) {
        const std::array<float, 4> colour = FPSColour(fps);
        Font->SetTextColour(colour[0], colour[1], colour[2], colour[3]);
        // The text is plain ASCII, so copying it char by char gives valid UTF-16.
        const std::string text = "FPS: " + std::to_string(fps);
        Font->DrawTextShadow(std::u16string(text.begin(), text.end()), false, 4,
                             static_cast<float>(OGL->Height) - Font->LineHeight(1) - 1, 1);
    }
    OGL->BindQuad();
    OGL->SetColor4(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, CloseTexture);
    // The 2D origin is at the bottom, unlike that of the mouse coordinates. With a height of 447
    // and a picture 16 high, y is 426 and the upper edge lies 5 pixels below the top, where
    // InCloseCorner expects it.
    OGL->DrawQuad(static_cast<float>(OGL->Width - 5 - CloseImageWidth),
                  static_cast<float>(OGL->Height - 5 - CloseImageHeight),
                  static_cast<float>(CloseImageWidth), static_cast<float>(CloseImageHeight), 0, 0,
                  1, 1);
    OGL->End2D();

    EndFrameBlending();
    OGL->SwapBuffers();
}

void TFrmPreview::FormMouseDown(int X, int Y)
{
    // Where the press was, not where the pointer is by the time it is handled: a motion
    // that came with the press may be there already, and would be missing from the drag.
    // The form has not moved since the press, so the child's point maps as it did then.
    const qreal ratio = devicePixelRatio();
    DragStart = mapToGlobal(QPointF(X / ratio, Y / ratio)).toPoint();
    DragOrigin = pos();
}

// The child's coordinates are ignored, as they shift with the form while it moves. The new place
// is the origin plus the whole way since the press, so no rounding adds up: a form at (100, 100),
// pressed at (500, 300) with the cursor now at (520, 290), goes to (120, 90).
void TFrmPreview::FormMouseMove(bool LeftHeld, int, int)
{
    if (!LeftHeld || PreviewFullScreen)
        return;
    const QPoint to = DragOrigin + (QCursor::pos() - DragStart);
    MoveFormTo(this, to.y(), to.x());
}

void TFrmPreview::FormMouseUp(int X, int Y)
{
    if (InCloseCorner(X, Y, DeviceClientSize().width()))
        close();
}

void TFrmPreview::FormDblClick()
{
    PreviewFullScreen = !PreviewFullScreen;
    ResizeAttached = false;
    if (PreviewFullScreen) {
        SavedBounds = QRect(x(), y(), width(), height());
        // The screen is measured in device pixels but the form is placed in logical ones. At a
        // ratio of 1.5 a width of 1366 would be 910.67 logical pixels, which no whole number
        // meets, so the exact size is set on the native window afterwards.
        const QSize screen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        SetFormClientBounds(this, 0, 0, ToLogical(this, screen.width()), ToLogical(this, screen.height()));
        // Whole logical pixels may come a pixel short of the screen, or over it.
        if (QWindow* window = windowHandle())
            SetWindowDeviceSize(*window, screen);
        raise();
        activateWindow();
    } else {
        SetFormClientBounds(this, SavedBounds.top(), SavedBounds.left(), SavedBounds.width(),
                            SavedBounds.height());
    }
    ResizeAttached = true;
    // One resize for the final bounds makes up for those held back while ResizeAttached was false.
    FormResize();
    UpdatePreviewCursor();
}

// ---------------------------------------------------------------------------

void CreatePreviewWindow(TFrmPreview* Form)
{
    WNDCLASS cls;
    // CS_DBLCLKS is what makes Windows-style double click messages arrive, and CS_OWNDC gives the
    // window a device context of its own, as an OpenGL window needs.
    cls.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_OWNDC;
    cls.lpfnWndProc = &PreviewWndProc;
    cls.lpszClassName = PreviewWindowClass;
    RegisterClass(cls);  // already there from an earlier opening: kept
    // winId creates the form's native window if there is none yet, so the child gets a parent
    // before the first show and DeviceClientSize can measure the real window.
    const auto parent = static_cast<HWND>(Form->winId());
    const QSize client = Form->DeviceClientSize();
    Form->ChildWnd = CreateWindowEx(0, PreviewWindowClass, "", WS_CHILD | WS_VISIBLE, 0, 0,
                                    client.width(), client.height(), parent);
}

void DestroyPreviewWindow(TFrmPreview* Form)
{
    if (Form->ChildWnd != 0)
        DestroyWindow(Form->ChildWnd);
    Form->ChildWnd = 0;
}

// Needs the current GL context, so it runs after InitGLScene. Without pixels CloseTexture stays 0.
void CreatePreviewTextures()
{
    if (CloseImagePixels.empty())
        return;
    glGenTextures(1, &CloseTexture);
    glBindTexture(GL_TEXTURE_2D, CloseTexture);
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, CloseImageWidth, CloseImageHeight, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, CloseImagePixels.data());
}

// The Preview button of the configuration form.
void TFrmConfig::GradientButton1Click()
{
    // Closing runs FormCloseQuery at once, so the old scene and child are gone before new ones are
    // made.
    if (FrmPreview->isVisible())
        FrmPreview->close();
    if (Renderer) {
        // The dialog saves again when it closes: a change is not lost yet.
        const TInterimSaves interim;
        Renderer->SaveSettings();
    }
    CreatePreviewWindow(FrmPreview);
    GLTooOld = false;  // this attempt's own verdict
    const QSize client = FrmPreview->DeviceClientSize();
    InitGLScene(FrmPreview->ChildWnd, client.width(), client.height());
    if (GLTooOld) {
        // Built before FreeOGL, because it reads the version from OGL.
        const std::string message = GLTooOldMessage(OGL->GLVersion);
        // What the attempt made goes; the next press starts afresh.
        FreeOGL();
        DestroyPreviewWindow(FrmPreview);
        MessageBox(message, "Error", MB_OK);
        return;
    }
    CreatePreviewTextures();
    Z8Timer->Reset();
    Z8Timer->Update();
    // Shown last: showEvent starts the drawing, which needs the scene and the textures ready.
    FrmPreview->show();
    UpdateCacheSizeLabel(this);
}
