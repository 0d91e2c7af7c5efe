#include "platform/Application.h"

#include <QCloseEvent>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <clocale>

#include "platform/Dialogs.h"
#include "platform/ProcessExit.h"
#include "platform/X11.h"

void WakeMessagePump();  // Messages.cpp

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The toolkit has just taken the user's locale for everything; numbers the C library
    // reads and writes as text keep the point whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    // Only the main form's closing ends the loop (the preview form may close alone).
    setQuitOnLastWindowClosed(false);
    FIdleTimer = new QTimer(this);
    FIdleTimer->setInterval(0);
    QObject::connect(FIdleTimer, &QTimer::timeout, this, [this] { RunIdle(); });
    Application = this;
    X11UseDetectableAutoRepeat();
}

TApplication::~TApplication()
{
    // The toolkit closes the X display next, and the GL driver is unloaded with it.
    KeepLibrariesForLeakCheck();
    if (Application == this)
        Application = nullptr;
}

bool TApplication::notify(QObject* Receiver, QEvent* Event)
{
    // Any event but the idle timer's own wakes a waiting idle handler, as a new message
    // does for the class library's loop.
    if (FIdleWaiting && FOnIdle && Receiver != FIdleTimer) {
        FIdleWaiting = false;
        FIdleTimer->start();
    }
    try {
        const bool result = QApplication::notify(Receiver, Event);
        if (Event->type() == QEvent::Close && Receiver == MainForm && MainForm &&
            Event->isAccepted() && Receiver->isWidgetType())
            Terminate();
        return result;
    } catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

void TApplication::HandleException(std::exception_ptr E)
{
    if (OnException) {
        // A handler that fails itself must not escape into Qt.
        try {
            OnException(E);
        } catch (...) {
        }
        return;
    }
    ShowException(E);
}

void TApplication::ShowException(std::exception_ptr E)
{
    std::string text = "Unknown exception";
    try {
        if (E)
            std::rethrow_exception(E);
    } catch (const std::exception& ex) {
        text = ex.what();
    } catch (...) {
    }
    MessageBox(text, applicationName().toStdString(), MB_OK | MB_ICONERROR);
}

void TApplication::SetOnIdle(std::function<void(bool& Done)> Handler)
{
    FOnIdle = std::move(Handler);
    FIdleWaiting = false;
    if (FOnIdle)
        FIdleTimer->start();
    else
        FIdleTimer->stop();
}

void TApplication::RunIdle()
{
    if (!FOnIdle) {
        FIdleTimer->stop();
        return;
    }
    bool done = true;
    // Copy: the handler may remove or replace itself.
    auto handler = FOnIdle;
    handler(done);
    if (done && FOnIdle) {
        FIdleTimer->stop();
        FIdleWaiting = true;
    }
}

QWidget* TApplication::CreateForm(QWidget* Form)
{
    if (!MainForm)
        MainForm = Form;
    return Form;
}

void TApplication::Run()
{
    if (FTerminated)
        return;
    if (MainForm && !MainForm->isVisible())
        MainForm->show();
    WakeMessagePump();
    exec();
    FTerminated = true;
}

void TApplication::Terminate()
{
    FTerminated = true;
    quit();
}

void TApplication::ProcessMessages()
{
    processEvents(QEventLoop::AllEvents);
}

void TApplication::CloseModalWindows(std::function<void()> Then)
{
    if (QWidget* popup = activePopupWidget())
        popup->close();
    if (QWidget* modal = activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    // A closed dialog's loop ends only once control is back in it.
    if (QThread::currentThread()->loopLevel() <= 1 && !activeModalWidget() && !activePopupWidget()) {
        Then();
        return;
    }
    QTimer::singleShot(10, this, [this, Then = std::move(Then)] { CloseModalWindows(Then); });
}
