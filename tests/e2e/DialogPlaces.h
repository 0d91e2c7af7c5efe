#pragma once
// Driving the real configuration dialog as a person does: where its controls stand, taken
// from a form of the test's own that is never shown, and real clicks and keys from
// xdotool on the program's window.
#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/BGPageControl.h"
#include "config/FormConfig.h"
#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace e2e {

// Where the controls of the dialog stand, in the form's client pixels (Developer Mode on,
// so the Models and Blocks pages have their tabs).
class Places {
public:
    Places()
    {
        testsupport::EnsureApplication();
        FForm = std::make_unique<TFrmConfig>();
        FForm->setAttribute(Qt::WA_DontShowOnScreen);
        FForm->DevMode->setChecked(true);
        FForm->DevModeClick();
        FForm->show();
        QApplication::processEvents();
    }
    TFrmConfig& Form() { return *FForm; }
    QPoint Centre(QWidget* W) const { return At(W, W->width() / 2, W->height() / 2); }
    // A page is only laid out inside the page control while it is the current one.
    QPoint At(QWidget* W, int X, int Y) const
    {
        for (int i = 0; i < FForm->PageControl->count(); ++i) {
            QWidget* page = FForm->PageControl->widget(i);
            if (page->isAncestorOf(W) && FForm->SettingTabs->currentIndex() != i) {
                FForm->SettingTabs->setCurrentIndex(i);
                QApplication::processEvents();
            }
        }
        return W->mapTo(FForm.get(), QPoint(X, Y));
    }
    QPoint Tab(int Index) const
    {
        return FForm->SettingTabs->mapTo(FForm.get(), FForm->SettingTabs->tabRect(Index).center());
    }

private:
    std::unique_ptr<TFrmConfig> FForm;
};

class Dialog {
public:
    explicit Dialog(const std::string& Window) : FWindow(Window) {}
    void Click(QPoint P, const char* Button = "1")
    {
        X("xdotool", {"mousemove", "--window", FWindow, std::to_string(P.x()), std::to_string(P.y())});
        X("xdotool", {"click", Button});
        Settle();
    }
    void Keys(const std::vector<std::string>& Keys)
    {
        std::vector<std::string> args = {"key", "--delay", "60"};
        args.insert(args.end(), Keys.begin(), Keys.end());
        X("xdotool", args);
        Settle();
    }
    void Type(const std::string& Text)
    {
        X("xdotool", {"type", "--delay", "30", Text});
        Settle();
    }
    // Gives a combo box the focus without opening its list (only the left button opens
    // it), then moves its selection down Steps items, each a choice the box reports.
    void ComboDown(QPoint P, int Steps)
    {
        Click(P, "3");
        for (int i = 0; i < Steps; ++i)
            Keys({"Down"});
    }

private:
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }
    std::string FWindow;
};

// The dialog's window once the form is on screen: input sent while the toolkit still
// settles a new window can be dropped. "" when none appeared. Search: xdotool's terms
// that find it (the process id too, where another dialog runs).
inline std::string WaitForDialog(ProgramRun& Run, const std::vector<std::string>& Search = {"--name", "^ $"})
{
    const std::string window = Run.WaitForWindow(Search);
    if (window.empty())
        return "";
    const std::string geometry = X("xdotool", {"getwindowgeometry", "--shell", window}).Stdout;
    const auto value = [&geometry](const std::string& key) {
        const size_t at = geometry.find(key + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    if (!WaitForDrawing(value("X") + 200, value("Y") + 250, 200, 100, {RootBlack}).empty())
        return "";
    X("xdotool", {"windowfocus", window});
    return window;
}

// Waits until the program shows Count windows of the dialog (the form, its preview, the
// About box: each titled " ").
inline bool WaitForDialogWindows(ProgramRun& Run, int Count)
{
    for (int i = 0; i < 200 && Run.StillRunning(0.05); ++i) {
        std::istringstream ids(X("xdotool", {"search", "--onlyvisible", "--name", "^ $"}).Stdout);
        int windows = 0;
        for (std::string id; std::getline(ids, id);) ++windows;
        if (windows >= Count) return true;
    }
    return false;
}

}  // namespace e2e
