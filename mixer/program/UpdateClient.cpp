/*
 * Binds the update functions into one shared UpdateClient and tests whether an update window is
 * open by trying its lock.
 */
#include "UpdateClient.h"

#include "platform/NamedLock.h"
#include "ui/update/UpdateWindow.h"
#include "update/UpdateLaunch.h"

namespace bramo
{

bool isUpdateWindowLockHeld()
{
    platform::NamedLock probe (updateWindowLockName);
    if (probe.tryEnter())
    {
        // Released at once, or the probe itself would keep a real update window from taking the
        // lock.
        probe.exit();
        return false;
    }
    return true;
}

UpdateClient& updateClient()
{
    // Built on the first call; callers share this one object by reference, so a replaced function
    // is seen by all of them.
    static UpdateClient client {
        [] { return isUpdateWindowLockHeld(); },
        [] { return guncelleme::checkNow(); },
        [] (bool fromTray) { return guncelleme::openUpdateWindow (fromTray); },
        [] (const juce::String& commandLine) -> std::unique_ptr<juce::DocumentWindow> {
            return guncelleme::createUpdateWindow (commandLine);
        },
    };
    return client;
}

} // namespace bramo
