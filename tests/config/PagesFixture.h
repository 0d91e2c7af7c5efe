#pragma once
// The configuration dialog of the dialog fixture, with what the page tests add: the
// colour and picture dialogs answered by the test, and clicks and keys as a user gives
// them through Qt Test.
#include "config/DialogFixture.h"

#include <QColor>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QScreen>
#include <QTabBar>

#include "config/GradientButton.h"

#include <functional>

#include "config/BGComboBox.h"

namespace pagestest {

class PagesTest : public dialogtest::DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        FrmConfig->AskColour = [this](QColor& Colour) {
            ++ColourQuestions;
            ColourDialogStart = Colour;
            if (!AnswerColour.isValid())
                return false;
            Colour = AnswerColour;
            return true;
        };
        FrmConfig->AskPictureFile = [this](std::string& Path, const QString& Filter) {
            PictureDialogStart = Path;
            PictureDialogFilter = Filter;
            if (AnswerPicture.empty())
                return false;
            Path = AnswerPicture;
            return true;
        };
    }

    // Clicks the tab of the form's page Index.
    static void OpenPage(int Index)
    {
        QTabBar* Tabs = FrmConfig->SettingTabs;
        QTest::mouseClick(Tabs, Qt::LeftButton, {}, Tabs->tabRect(Index).center());
        QApplication::processEvents();
    }

    // Clicks row Row of a list.
    static void ClickRow(QListWidget* List, int Row)
    {
        const QRect R = List->visualItemRect(List->item(Row));
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, R.center());
        QApplication::processEvents();
    }

    // Picks item Index of a closed combo box with the keyboard, as a user does.
    static void ChooseItem(QComboBox* Combo, int Index)
    {
        Combo->setFocus();
        QTest::keyClick(Combo, Qt::Key_Home);
        for (int i = 0; i < Index; ++i)
            QTest::keyClick(Combo, Qt::Key_Down);
        QApplication::processEvents();
    }

    // Opens the preview with the Preview button and lets it draw a few frames.
    static void OpenPreview()
    {
        QTest::mouseClick(FrmConfig->GradientButton1, Qt::LeftButton);
        ASSERT_TRUE(FrmPreview->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmPreview));
        Settle(300);
    }

    // What the screen shows of the preview form.
    static QImage GrabPreview()
    {
        Settle(200);
        const QRect G = FrmPreview->geometry();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, G.x(), G.y(), G.width(), G.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Grabs the preview until it shows what Shows accepts (frames reach the screen later
    // under load), for at most ten seconds; the last picture grabbed.
    static QImage WaitForPreview(const std::function<bool(const QImage&)>& Shows)
    {
        QElapsedTimer Clock;
        Clock.start();
        QImage Last;
        do {
            Last = GrabPreview();
            if (Shows(Last))
                break;
        } while (Clock.elapsed() < 10000);
        return Last;
    }

    // Mean of the three channels over a rectangle of a picture.
    static double MeanLevel(const QImage& Picture, const QRect& Area)
    {
        double Sum = 0;
        for (int Y = Area.top(); Y <= Area.bottom(); ++Y)
            for (int X = Area.left(); X <= Area.right(); ++X) {
                const QRgb P = Picture.pixel(X, Y);
                Sum += qRed(P) + qGreen(P) + qBlue(P);
            }
        return Sum / (3.0 * Area.width() * Area.height());
    }

    static int SceneRow(const TKVS3_BasicRenderer* Scene)
    {
        for (int i = 0; i < Renderer->ModeCount(); ++i)
            if (Renderer->Modes[static_cast<size_t>(i)] == Scene)
                return i;
        return -1;
    }

    QColor AnswerColour;  // invalid: the colour dialog is cancelled
    QColor ColourDialogStart;
    int ColourQuestions = 0;
    std::string AnswerPicture;  // empty: the picture dialog is cancelled
    std::string PictureDialogStart;
    QString PictureDialogFilter;
};

}  // namespace pagestest
