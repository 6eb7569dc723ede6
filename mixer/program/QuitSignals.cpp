#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace bramo
{

namespace
{
// The write end of the pipe that carries a signal to the message loop. A signal
// handler may do no more than write to it.
volatile sig_atomic_t signalPipeWrite = -1;
int signalPipeRead = -1;

constexpr int quitSignals[] = { SIGTERM, SIGINT };
struct sigaction previous[std::size (quitSignals)];

extern "C" void onQuitSignal (int)
{
    const int saved = errno;
    const char byte = 1;
    if (signalPipeWrite >= 0)
    {
        const auto written = ::write (signalPipeWrite, &byte, 1);
        (void) written; // a full pipe already holds a quit request
    }
    errno = saved;
}
std::function<void()> displayLost;
std::atomic<bool> displayLossSeen { false };

extern "C" int onDisplayIOError (Display*)
{
    if (displayLossSeen.exchange (true))
        for (;;)
            ::pause(); // the first thread is saving and ends the process

    if (displayLost)
        displayLost();
    ::_exit (0);
}
} // namespace

void installDisplayLossHandler (std::function<void()> onLost)
{
    displayLost = std::move (onLost);
    XSetIOErrorHandler (onDisplayIOError);
}

QuitSignals::QuitSignals (std::function<void()> callback) : onQuit (std::move (callback))
{
    if (signalPipeRead >= 0)
        return; // one set of handlers per process

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalPipeRead = fds[0];
    signalPipeWrite = fds[1];

    juce::LinuxEventLoop::registerFdCallback (signalPipeRead, [this] (int fd) {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
            if (onQuit)
                onQuit();
    });

    for (size_t i = 0; i < std::size (quitSignals); ++i)
    {
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        // The handler goes after its first signal: a second one ends the process.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction (quitSignals[i], &action, &previous[i]);
        // A shell starts background jobs with SIGINT ignored; that choice stays.
        if (quitSignals[i] == SIGINT && previous[i].sa_handler == SIG_IGN)
            ::sigaction (SIGINT, &previous[i], nullptr);
    }

    // A parent may have blocked them (a signal mask is inherited).
    sigset_t set;
    sigemptyset (&set);
    for (int s : quitSignals)
        sigaddset (&set, s);
    ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
    installed = true;
}

QuitSignals::~QuitSignals()
{
    if (! installed)
        return;
    for (size_t i = 0; i < std::size (quitSignals); ++i)
        ::sigaction (quitSignals[i], &previous[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (signalPipeRead);
    const int writeEnd = signalPipeWrite;
    signalPipeWrite = -1;
    ::close (writeEnd);
    ::close (signalPipeRead);
    signalPipeRead = -1;
}

} // namespace bramo
