#pragma once
// The configuration dialog of the dialog fixture, with what the page tests add: the
// colour and picture dialogs answered by the test, and clicks and keys as a user gives
// them through Qt Test.
#include "config/DialogFixture.h"

#include <QColor>
#include <QComboBox>
#include <QListWidget>
#include <QTabBar>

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
