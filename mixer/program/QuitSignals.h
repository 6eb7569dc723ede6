#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace bramo
{

// SIGTERM and SIGINT (a logout, a service manager, Ctrl+C) become the system's
// request to quit, delivered on the message thread, so the program ends through
// its normal shut-down and keeps its state. A second signal of the same kind,
// while that shut-down hangs, ends the process at once as it would have without us.
class QuitSignals
{
public:
    // Installs the handlers; onQuit runs on the message thread once per signal.
    explicit QuitSignals (std::function<void()> onQuit);
    // Restores the handlers there were.
    ~QuitSignals();

    bool isInstalled() const noexcept { return installed; }

private:
    std::function<void()> onQuit;
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};

// Losing the X display (a logout, a crashed server) makes Xlib call its I/O error
// handler, after which the connection is dead and Xlib would end the process
// through exit(), with the message loop and the audio threads still running.
// The handler installed here runs onLost once, on the thread that met the loss,
// and then ends the process itself without returning into Xlib. A second
// thread that meets the loss meanwhile waits for that end.
void installDisplayLossHandler (std::function<void()> onLost);

} // namespace bramo
