#pragma once
// The preview window of the configuration dialog: a frameless, always-on-top form with
// one GL child window on which the graphics start-up creates the rendering context. It
// draws on a 1 ms timer and whenever the application is idle, shows the frame rate and
// a close picture, moves when dragged, toggles full screen on a double-click and
// releases all graphics when it closes. On the model and block editor pages it spins the
// model or block being edited instead of the scenes.
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Messages.h"

class QTimer;
class TKVS_Block;
class TKVS_Model;

class TFrmPreview : public QWidget {
public:
    explicit TFrmPreview(QWidget* Parent = nullptr);
    ~TFrmPreview() override;

    // Draws one frame (nothing while the context is not ready).
    void RenderTimerTimer();
    // The client area in device pixels: the child window's and the context's size.
    QSize DeviceClientSize() const;
    // Sizes the child window and the context to the client area.
    void FormResize();
    // The close sequence: hides the form and releases every graphics object in order.
    void FormCloseQuery();
    void FormDblClick();
    // Dragging and the close corner, in the child window's (device) pixels.
    void FormMouseDown(int X, int Y);
    void FormMouseMove(bool LeftHeld, int X, int Y);
    void FormMouseUp(int X, int Y);

    QTimer* RenderTimer = nullptr;
    HWND ChildWnd = 0;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
};

// The form (owned by the entry), or null outside the configuration mode.
extern TFrmPreview* FrmPreview;

// Registers "OGLPreviewWND" (once) and makes the child window into Form->ChildWnd.
void CreatePreviewWindow(TFrmPreview* Form);
void DestroyPreviewWindow(TFrmPreview* Form);
// The close picture as a texture of the current context.
void CreatePreviewTextures();

// State the configuration form and its editors write and the preview reads.
extern uint8_t ConfigPageIndex;  // the form's active page: 4 models, 5 blocks
extern TKVS_Model* PreviewModel;
extern TKVS_Block* PreviewBlock;
extern std::array<int32_t, 6> ModelSlotTextures;
// The close picture: 4 bytes a pixel, blue, green, red, alpha, bottom row first.
extern std::vector<uint8_t> CloseImagePixels;
extern int32_t CloseImageWidth;
extern int32_t CloseImageHeight;

// The frame rate text colour (red, green, blue, alpha).
std::array<float, 4> FPSColour(int FPS);
// True when (X, Y) of a form Width wide lies on the close picture.
bool InCloseCorner(int X, int Y, int Width);
