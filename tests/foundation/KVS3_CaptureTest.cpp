#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <cstdlib>

#include "foundation/KVS3_Capture.h"
#include "support/TestSupport.h"

namespace {

struct SizeCase {
    int W, H, OutW, OutH;
};

TEST(CaptureScaledSizeTest, LongSideBecomes1024)
{
    const SizeCase cases[] = {
        {1920, 1080, 1024, 576}, {1280, 1024, 1024, 819}, {1080, 1920, 576, 1024},
        {768, 1366, 575, 1024},  {500, 500, 1024, 1024},  {300, 200, 1024, 682},
        {1024, 1024, 1024, 1024}, {4000, 1, 1024, 0},
    };
    for (const SizeCase& c : cases) {
        int32_t w = -1, h = -1;
        CaptureScaledSize(c.W, c.H, w, h);
        EXPECT_EQ(w, c.OutW) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.OutH) << c.W << "x" << c.H;
    }
}

const uint8_t* PixelAt(int x, int y)
{
    return DesktopPixels.get() + (static_cast<size_t>(y) * DesktopW + x) * 3;
}

// A portrait picture: the top half red, the bottom half blue, with a green ramp from
// left to right, so the order of rows, of colour bytes and the row length all show.
TEST(StoreDesktopImageTest, PortraitPictureIsStoredBottomUpBgrWithoutGaps)
{
    QImage picture(768, 1366, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(y < 683 ? 255 : 0, x * 255 / 767, y < 683 ? 0 : 255));
    StoreDesktopImage(picture);
    ASSERT_NE(DesktopPixels, nullptr);
    ASSERT_EQ(DesktopW, 575);
    ASSERT_EQ(DesktopH, 1024);

    // Row 0 is the bottom of the picture (blue), the last row its top (red).
    for (int y : {0, 100, 300, 500}) {
        const uint8_t* p = PixelAt(10, y);
        EXPECT_GE(p[0], 250) << "row " << y;
        EXPECT_LE(p[2], 5) << "row " << y;
    }
    for (int y : {600, 900, 1023}) {
        const uint8_t* p = PixelAt(10, y);
        EXPECT_LE(p[0], 5) << "row " << y;
        EXPECT_GE(p[2], 250) << "row " << y;
    }
    // Rows of 1,725 bytes: the green ramp lines up at the same column in every row.
    for (int y : {1, 300, 700, 1022})
        for (int x : {0, 100, 287, 450, 574}) {
            const int expected = x * 255 / 574;
            EXPECT_NEAR(PixelAt(x, y)[1], expected, 4) << x << "," << y;
        }
    FreeDesktopImage();
    EXPECT_EQ(DesktopPixels, nullptr);
}

TEST(StoreDesktopImageTest, NullPictureLeavesNoCapture)
{
    StoreDesktopImage(QImage(640, 480, QImage::Format_RGB32));
    ASSERT_NE(DesktopPixels, nullptr);
    StoreDesktopImage(QImage());
    EXPECT_EQ(DesktopPixels, nullptr);
}

class SolidWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(255, 128, 0));
        Painted = true;
    }

public:
    bool Painted = false;
};

// The real screen: a window filling the primary screen in one colour is captured at
// the screen's size scaled to a long side of 1,024.
TEST(CaptureDesktopImageTest, CapturesThePrimaryScreen)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    testsupport::EnsureApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    SolidWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(screen->geometry());
    window.show();
    QElapsedTimer clock;
    clock.start();
    while (!(window.isExposed() && window.Painted) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Let the X server finish drawing what was painted.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    CaptureDesktopImage();
    EXPECT_EQ(DesktopPixels, nullptr) << "converted before a background needs it";
    ASSERT_TRUE(EnsureDesktopImage());
    ASSERT_NE(DesktopPixels, nullptr);
    int32_t w = 0, h = 0;
    const QSize size = screen->size() * screen->devicePixelRatio();
    CaptureScaledSize(size.width(), size.height(), w, h);
    EXPECT_EQ(DesktopW, w);
    EXPECT_EQ(DesktopH, h);
    const uint8_t* centre = PixelAt(DesktopW / 2, DesktopH / 2);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 128);
    EXPECT_EQ(centre[2], 255);
    FreeDesktopImage();
}

}  // namespace
