#include "platform/SessionEnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/ProcessExit.h"
// Last: Xlib defines names (Bool, Status, None) that other headers use.
#include <X11/Xlib.h>

namespace {

std::function<void()> gOnLost;
xcb_connection_t* gConnection = nullptr;
std::string gDisplayName;
QtMessageHandler gPreviousMessageHandler = nullptr;
std::atomic<bool> gEnding{false};
std::atomic<pthread_t> gEndingThread{};

// The read and the write end of the pipe the termination signals wait in.
int gSignalPipe[2] = {-1, -1};

bool ConnectionBroken()
{
    return gConnection && xcb_connection_has_error(gConnection) != 0;
}

[[noreturn]] void EndForLostDisplay()
{
    bool first = false;
    if (!gEnding.compare_exchange_strong(first, true)) {
        // The end itself met the dead connection: it cannot go on past that. Another
        // thread waits here for the end to finish.
        if (pthread_equal(gEndingThread.load(), pthread_self()))
            ExitProcess(1);
        for (;;)
            pause();
    }
    gEndingThread = pthread_self();
    std::fprintf(stderr, "sskvs3: lost the connection to the X display \"%s\"\n", gDisplayName.c_str());
    std::fflush(stderr);
    if (gOnLost) {
        try {
            gOnLost();
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    ExitProcess(1);
}

// Xlib's, where the GL driver meets the dead connection first; Xlib would exit() when it
// returned.
int OnIOError(Display*)
{
    EndForLostDisplay();
}

// The toolkit warns before it exit()s on a dead connection.
void OnMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
{
    if (ConnectionBroken()) {
        if (!gEnding)
            EndForLostDisplay();
        // The line of our own says it.
        if (Text.contains(QLatin1String("X11 connection")))
            return;
    }
    gPreviousMessageHandler(Type, Context, Text);
}

void OnTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe holds a signal already: one is as good as many.
    [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void WatchDisplayConnection(std::function<void()> OnLost)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    gOnLost = std::move(OnLost);
    gConnection = x11->connection();
    const char* name = x11->display() ? XDisplayString(x11->display()) : std::getenv("DISPLAY");
    gDisplayName = name ? name : "";
    // After the toolkit's own handlers, which they replace.
    XSetIOErrorHandler(OnIOError);
    gPreviousMessageHandler = qInstallMessageHandler(OnMessage);
    // Whatever else exit()s on the dead connection: before the destructors that were
    // registered until now.
    std::atexit([] {
        if (ConnectionBroken())
            EndForLostDisplay();
    });
}

bool DisplayLost()
{
    return gEnding || ConnectionBroken();
}

void EndIfDisplayLost()
{
    if (ConnectionBroken())
        EndForLostDisplay();
}

void HoldTerminationSignals()
{
    if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void TakeTerminationSignals(std::function<void()> OnSignal)
{
    if (gSignalPipe[0] < 0 || !QCoreApplication::instance())
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [OnSignal = std::move(OnSignal)] {
        char bytes[64];
        while (read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        OnSignal();
    });
}
