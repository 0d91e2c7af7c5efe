/*
 * Puts messages and open requests on the desktop, or on standard error when no box can be shown or
 * the run is unattended. MessageBox frees the held screen and input, then tries the hook, then the
 * standard-error path, and only after those builds a QMessageBox. ShowMessage and FatalAppExit go
 * through it, so a hook or an unattended run covers them too. ShellOpen makes its own checks and
 * does not consult the hook.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "platform/ProcessExit.h"
#include "platform/ScreenHold.h"
#include "platform/SessionEnd.h"

namespace {

TMessageBoxHook& Hook()
{
    // A function-local static is built on first use, so a hook set during another file's static
    // initialization is kept.
    static TMessageBoxHook hook;
    return hook;
}

int AffirmativeResult(uint32_t Type)
{
    // The low four bits hold the button kind: MB_YESNO | MB_ICONERROR is 0x14, which masks to 0x4
    // and gives IDYES.
    switch (Type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
    }
}

bool HasWidgetApplication()
{
    // The cast also fails for a plain QCoreApplication, under which creating a widget would abort
    // the process.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

bool IsUnattended()
{
    const char* v = std::getenv("SSKVS3_UNATTENDED");
    return v && std::string(v) == "1";
}

void SetMessageBoxHook(TMessageBoxHook NewHook)
{
    Hook() = std::move(NewHook);
}

int MessageBox(const std::string& Text, const std::string& Caption, uint32_t Type,
               QWidget* Owner)
{
    // The screensaver's hold would keep the box under its window and its keys away.
    ReleaseScreenAndInput();
    // Tested before the unattended check, so an installed hook decides the answer even in an
    // unattended run.
    if (Hook())
        return Hook()(Text, Caption, Type);
    // Without a widget application, or without its display, there is nothing to show a
    // box with either.
    if (IsUnattended() || !HasWidgetApplication() || DisplayLost()) {
        std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
        std::fflush(stderr);
        return AffirmativeResult(Type);
    }

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (Type & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (Type & 0xF) {
    case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MB_YESNOCANCEL: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
    default: break;
    }
    QMessageBox box(icon, QString::fromStdString(Caption), QString::fromStdString(Text), buttons,
                    Owner);
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return (Type & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
}

void ShowMessage(const std::string& Text)
{
    std::string title = "sskvs3";
    if (QCoreApplication::instance())
        title = QCoreApplication::applicationName().toStdString();
    MessageBox(Text, title, MB_OK);
}

void FatalAppExit(const std::string& Text)
{
    MessageBox(Text, FatalAppExitCaption, MB_OK | MB_ICONERROR);
    // ExitProcess runs no atexit handlers, so output still buffered here would be lost without
    // these flushes.
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(1);
}

bool ShellOpen(const std::string& FileOrUrl)
{
    ReleaseScreenAndInput();
    // The desktop that would open it has gone with the display.
    if (DisplayLost())
        return false;
    if (IsUnattended()) {
        // Unattended runs show what would have been opened instead of opening it.
        std::fprintf(stderr, "open: %s\n", FileOrUrl.c_str());
        std::fflush(stderr);
        return false;
    }
    if (FileOrUrl.empty() || !HasWidgetApplication())
        return false;
    const QString text = QString::fromStdString(FileOrUrl);
    // An existing path wins over a URL reading: a file named "a:b" would otherwise parse as a URL
    // with scheme "a".
    const QUrl url = QFileInfo::exists(text) ? QUrl::fromLocalFile(text) : QUrl(text);
    return QDesktopServices::openUrl(url);
}
