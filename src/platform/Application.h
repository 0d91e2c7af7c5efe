#pragma once
// The application object: a QApplication whose event delivery catches exceptions raised
// by event handlers (timers, forms, controls) and hands them to an installable handler,
// with an installable idle handler and the class library's message loop.
#include <QApplication>
#include <exception>
#include <functional>

class QTimer;
class QWidget;

class TApplication : public QApplication {
public:
    // Sets the global Application, and puts the C library's numbers back in the C locale
    // (the toolkit sets the user's).
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Delivers the event; an exception escaping a handler is caught here and passed to
    // HandleException, and the event counts as handled.
    bool notify(QObject* Receiver, QEvent* Event) override;

    // Called inside the catch block with the exception being handled (so
    // std::current_exception() is it too). Empty: HandleException shows the message.
    std::function<void(std::exception_ptr E)> OnException;
    void HandleException(std::exception_ptr E);
    // Shows the exception's message in a message box titled with the application name.
    void ShowException(std::exception_ptr E);

    // Installs (or, with an empty function, removes) the idle handler. It runs whenever
    // the event loop has nothing else to do; when it sets Done to true it is not called
    // again until the next event arrives. Done starts as true for every call.
    void SetOnIdle(std::function<void(bool& Done)> Handler);
    bool HasOnIdle() const { return static_cast<bool>(FOnIdle); }

    // The main form: the first form handed to CreateForm. Closing it ends Run.
    QWidget* MainForm = nullptr;
    // Registers a form; the first one becomes the main form. Returns Form.
    QWidget* CreateForm(QWidget* Form);

    // The message loop: shows the main form when it is hidden and runs until the main
    // form closes, WM_QUIT is taken or Terminate is called.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Lets Qt deliver every pending event, without waiting.
    void ProcessMessages();
    // Closes what runs a loop of its own over the message loop, as a session's end asks
    // every window to close: a popup, a modal dialog (rejected, as its close button does).
    // Once only the message loop runs, Then runs from it.
    void CloseModalWindows(std::function<void()> Then);

private:
    void RunIdle();

    std::function<void(bool&)> FOnIdle;
    QTimer* FIdleTimer = nullptr;
    bool FIdleWaiting = false;  // the handler said Done; wait for the next event
    bool FTerminated = false;
};

// The application object, or nullptr before it is made (not owned here).
extern TApplication* Application;
