/*
 * Connects the capture code to the machine and works out which programs can be captured.
 * RealSystem implements CaptureSystem with the platform layer and the standard clock, and
 * realSystem() hands out one shared instance. An activation reports its end through a
 * CompletionHandler, on which the capture thread waits. The program list joins the process
 * snapshot with the audio sessions by process id, while the search for a target uses the snapshot
 * alone; both compare names through folded().
 */
#include "AppCaptureSystem.h"

#include "platform/Process.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <map>
#include <set>
#include <thread>

namespace bramo
{

// The capture thread recognizes the whole-system choice by comparing with these texts. If the
// current one is reworded, the old wording has to stay recognized, or stored settings would be
// taken for a program name.
const char* const wholeSystemName = "Tüm sistem sesi (Kalvor Tessel hariç)";
const char* const legacyWholeSystemName = "Tüm sistem sesi (Bramo hariç)";

namespace
{
// Program names fold to lower case letter by letter, whatever the process
// locale (JUCE's own folding follows it, and the program runs in "C").
juce::String folded (const juce::String& name)
{
    // Created once and kept for the life of the program. Where this locale does not exist the
    // handle is null, and the folding below follows the process locale.
    static const locale_t unicode = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
    juce::String result;
    result.preallocateBytes (name.getNumBytesAsUTF8());
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (wint_t) p.getAndAdvance();
        result += (juce::juce_wchar) (unicode != (locale_t) 0 ? towlower_l (c, unicode) : towlower (c));
    }
    return result;
}

// Listing runs on the message thread: a server that does not answer may hold
// it this long at most.
constexpr int sessionListTimeoutMs = 1000;

class RealSystem : public appcap::CaptureSystem
{
public:
    bool loopbackAvailable() override { return loadActivateAudioInterfaceAsync() != nullptr; }
    std::vector<ProcessRecord> listProcesses() override { return bramo::listProcesses(); }
    std::uint32_t ownProcessId() override { return (std::uint32_t) platform::Process::currentPid(); }

    bool listSessionProcessIds (std::vector<std::uint32_t>& processIds) override
    {
        return platform::ProcessLoopback::listSessionProcessIds (processIds, sessionListTimeoutMs);
    }

    platform::loopback::Result activateAsync (std::uint32_t processId, platform::loopback::Mode mode,
                                              std::shared_ptr<appcap::CompletionHandler> handler,
                                              std::unique_ptr<platform::LoopbackActivation>& operation) override
    {
        auto activate = loadActivateAudioInterfaceAsync();
        if (activate == nullptr)
            return platform::loopback::fail;
        // The lambda holds its own reference, so the handler can outlive the capture session that
        // asked for it.
        return activate (
            platform::loopback::devicePath, processId, mode, [handler] { handler->activateCompleted(); }, operation);
    }

    bool waitForCompletion (appcap::CompletionHandler& handler, int timeoutMs) override
    {
        return handler.wait (timeoutMs);
    }

    std::unique_ptr<platform::ProcessWatch> openProcess (std::uint32_t processId) override
    {
        return platform::ProcessWatch::open (processId);
    }

    double now() override
    {
        // Only differences of this value mean anything. The steady clock does not jump when the
        // system time is set, so timeouts and silence lengths stay right.
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void sleepMs (int milliseconds) override { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }
};
} // namespace

namespace appcap
{
void CompletionHandler::activateCompleted()
{
    {
        // Set under the lock so that a waiter between its test and its sleep cannot miss the
        // signal. The notification follows after unlocking, so the woken thread finds the mutex
        // free.
        const std::lock_guard<std::mutex> guard (lock);
        signalled = true;
    }
    changed.notify_all();
}

bool CompletionHandler::wait (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // Returns at once if the completion came earlier, and the predicate ignores spurious wake-ups.
    // A negative timeout counts as 0. Nothing clears the flag, so each activation needs a new
    // handler.
    return changed.wait_for (guard, std::chrono::milliseconds (std::max (timeoutMs, 0)), [this] { return signalled; });
}

bool CompletionHandler::isCompleted()
{
    const std::lock_guard<std::mutex> guard (lock);
    return signalled;
}

CaptureSystem& realSystem()
{
    static RealSystem system;
    return system;
}
} // namespace appcap

std::vector<ProcessRecord> listProcesses()
{
    std::vector<ProcessRecord> list;
    for (const auto& p : platform::processSnapshot())
        list.push_back ({ p.processId, p.parentProcessId, juce::String::fromUTF8 (p.fileName.c_str()) });
    return list;
}

std::uint32_t findProcessByName (const juce::String& fileName)
{
    return findProcessByName (fileName, listProcesses());
}

std::uint32_t findProcessByName (const juce::String& fileName, const std::vector<ProcessRecord>& processes)
{
    // All names are collected first, because a parent may come after its child in the list.
    std::map<std::uint32_t, juce::String> names;
    for (const auto& p : processes)
        names[p.processId] = folded (p.fileName);
    const auto wanted = folded (fileName);

    std::uint32_t first = 0;
    for (const auto& p : processes)
    {
        if (names[p.processId] != wanted)
            continue;
        // Remembered in case no match turns out to be a root.
        if (first == 0)
            first = p.processId;
        const auto parent = names.find (p.parentProcessId);
        // If player.exe 20 with parent 10 is listed before player.exe 10 with parent 1, a shell,
        // then 20 is passed over and 10 is returned. A parent absent from the snapshot also makes
        // the process a root.
        if (parent == names.end() || parent->second != wanted)
            return p.processId;
    }
    // Still 0 when no name matched. Otherwise each match had a parent of the same name, as with a
    // process recorded as its own parent.
    return first;
}

std::vector<std::string> listAudioPrograms()
{
    return listAudioPrograms (appcap::realSystem());
}

std::vector<std::string> listAudioPrograms (appcap::CaptureSystem& system)
{
    std::map<std::uint32_t, juce::String> names;
    for (const auto& p : system.listProcesses())
        names[p.processId] = p.fileName;

    std::vector<std::uint32_t> sessions;
    // Differs from having no sessions, which still gives the whole-system entry.
    if (! system.listSessionProcessIds (sessions))
        return {};

    const auto own = system.ownProcessId();
    std::set<juce::String> seen;
    std::vector<std::pair<juce::String, juce::String>> programs; // folded, as spelled
    for (const auto pid : sessions)
    {
        // The id 0 means "not found" elsewhere, and the mixer does not offer itself as a source.
        if (pid == 0 || pid == own)
            continue;
        const auto name = names.find (pid);
        // The snapshot was taken before the sessions, so a program started in between has no name
        // yet and is left out until the next scan.
        if (name == names.end() || name->second.isEmpty())
            continue;
        const auto lower = folded (name->second);
        // Several processes of one program give one entry: "Player.exe" and "player.exe" fold
        // alike, and the spelling met first is shown.
        if (seen.insert (lower).second)
            programs.emplace_back (lower, name->second);
    }
    std::stable_sort (programs.begin(), programs.end(),
                      [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });

    // Stays at index 0, which AppCaptureType gives as its default device.
    std::vector<std::string> result { wholeSystemName };
    for (const auto& p : programs)
        result.push_back (p.second.toStdString());
    return result;
}

ActivateFunction loadActivateAudioInterfaceAsync()
{
    // Linked in here; a backend loaded at run time would be looked up once.
    return &platform::ProcessLoopback::activateAsync;
}

bool isAppCaptureSupported()
{
    return loadActivateAudioInterfaceAsync() != nullptr;
}

} // namespace bramo
