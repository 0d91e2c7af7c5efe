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
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/ProcessExit.h"
#include "platform/Signals.h"
#include "platform/X11.h"
// Last: Xlib defines names (Bool, Status, None) that other headers use.
#include <X11/Xlib.h>

namespace {

// How long a fault, or the toolkit's last words while it connects, waits for the server's
// hang-up to reach the connection kept for the queries: a server that ends closes its
// clients one after another (slowly on a busy machine), and a fault with the server alive
// is reported that much later.
constexpr int FaultHangUpWaitMilliseconds = 1000;
constexpr int MessageHangUpWaitMilliseconds = 250;

std::function<void()> gOnLost;
std::atomic<bool> gWatching{false};
// The toolkit's connection, once it has connected.
std::atomic<xcb_connection_t*> gConnection{nullptr};
// The two lines, whole, made while nothing has gone wrong (a fault's handler writes one).
std::string gNoServerLine;
std::string gLostLine;
QtMessageHandler gPreviousMessageHandler = nullptr;
std::atomic<bool> gEnding{false};
std::atomic<pthread_t> gEndingThread{};

// The read and the write end of the pipe the termination signals wait in.
int gSignalPipe[2] = {-1, -1};

// Safe in a signal handler.
bool DisplayGone(int WaitMilliseconds = 0)
{
    return gWatching && (X11ConnectionEnded(gConnection, 0) || X11ServerGone(WaitMilliseconds));
}

const std::string& LineForNow()
{
    return gConnection ? gLostLine : gNoServerLine;
}

[[noreturn]] void EndForLostDisplay(const std::string& Line)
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
    // Not through stdio, whose lock the faulting code may hold.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, Line.data(), Line.size());
    if (gOnLost) {
        try {
            gOnLost();
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    // While the toolkit still connects, what it has made of its connection is in no
    // object of ours yet.
    if (!gConnection)
        ExitProcessUnchecked(1);
    ExitProcess(1);
}

// The fatal signals' filter: a fault (or an abort) while the display is gone.
void EndIfFaultOfLostDisplay()
{
    if (!gWatching)
        return;
    if (gEnding || DisplayGone(FaultHangUpWaitMilliseconds))
        EndForLostDisplay(LineForNow());
}

// Xlib's, where the GL driver (or the toolkit, while it connects) meets the dead
// connection first; Xlib would write its own words and exit() when it returned.
int OnIOError(Display*)
{
    EndForLostDisplay(LineForNow());
}

bool SaysTheConnectionBroke(const QString& Text)
{
    return Text.contains(QLatin1String("X11 connection"));
}

// The toolkit warns before it exit()s on a dead connection, and before it aborts when it
// cannot connect.
void OnMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text)
{
    if (!gEnding) {
        const bool broke = SaysTheConnectionBroke(Text);
        // While it connects, its platform's words may come a moment before the server's
        // hang-up reaches us.
        const bool connecting =
            !gConnection && (broke || Type == QtFatalMsg ||
                             (Context.category && std::strncmp(Context.category, "qt.qpa", 6) == 0));
        if (DisplayGone(connecting ? MessageHangUpWaitMilliseconds : 0))
            EndForLostDisplay(LineForNow());
    }
    // The line of our own says it.
    if (gEnding && SaysTheConnectionBroke(Text))
        return;
    gPreviousMessageHandler(Type, Context, Text);
}

void EndAtExitIfDisplayLost()
{
    if (DisplayGone())
        EndForLostDisplay(LineForNow());
}

std::string LostLine(const char* Display)
{
    return "sskvs3: lost the connection to the X display \"" + std::string(Display ? Display : "") +
           "\"\n";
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

void WatchDisplay(std::function<void()> OnLost)
{
    if (gWatching)
        return;
    gOnLost = std::move(OnLost);
    gNoServerLine = "sskvs3: " + X11NoServerProblem() + "\n";
    gLostLine = LostLine(std::getenv("DISPLAY"));
    gPreviousMessageHandler = qInstallMessageHandler(OnMessage);
    XSetIOErrorHandler(OnIOError);
    SetFatalSignalFilter(EndIfFaultOfLostDisplay);
    // Whatever exit()s on the dead display: before the destructors that were registered
    // until now.
    std::atexit(EndAtExitIfDisplayLost);
    gWatching = true;
}

void WatchDisplayConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!gWatching || !x11 || !x11->connection())
        return;
    // The toolkit may have been given a display of its own on the command line.
    if (x11->display())
        gLostLine = LostLine(XDisplayString(x11->display()));
    gConnection = x11->connection();
    // Again: the toolkit has set its own.
    XSetIOErrorHandler(OnIOError);
    std::atexit(EndAtExitIfDisplayLost);
}

bool DisplayLost()
{
    return gEnding || DisplayGone();
}

void EndIfDisplayLost()
{
    // The end under way goes on.
    if (gEnding)
        return;
    // A mode that ended by itself, its window seemingly gone, may have met a server that
    // is ending: that one answers nobody any more.
    if (DisplayGone() || (gWatching && !X11ServerAnswers()))
        EndForLostDisplay(LineForNow());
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
