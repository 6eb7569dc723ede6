#pragma once

#include "update/Durum.h"
#include "update/UpdateLaunch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace bramo
{

// What the start-up asks of the update client. The update client fills these in;
// until then the defaults say: no update window open elsewhere (unless one holds
// the lock), no reply from the service, nothing started.
struct UpdateClient
{
    std::function<bool()> isUpdateWindowOpen;
    std::function<guncelleme::Durum()> checkNow;
    std::function<bool (bool fromTray)> openUpdateWindow;
    // The update window for an update-window start's command line; null when
    // another process holds the update-window lock.
    std::function<std::unique_ptr<juce::DocumentWindow> (const juce::String& commandLine)> makeUpdateWindow;
};

UpdateClient& updateClient();

// The name of the lock that the one update window holds.
constexpr const char* updateWindowLockName = guncelleme::updateWindowLockName;

// True when another process holds the update-window lock.
bool isUpdateWindowLockHeld();

} // namespace bramo
