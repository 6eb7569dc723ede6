// The device operations of the application state: apply with a visible error,
// open with fallback, the missing-device retry, the drift watchdog with the
// start-up status lines, the recorder settings, the bus device menu and the
// source texts.

#include "AppState.h"

#include "DeviceMenu.h"
#include "engine/DeviceNames.h"
#include "platform/Folders.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace bramo::ui
{

namespace
{
constexpr double firstRetryIntervalMs = 3000.0;
// Repeated failed openings double the wait from 3 s through 6, 12, 24 and 48 s until this cap
// holds it at 60 s.
constexpr double longestRetryIntervalMs = 60000.0;
constexpr double problemDriftPpm = 4000.0;
// The count must exceed this, so the third problem pass in a row is the first that can ask for a
// resync.
constexpr int problemPassesBeforeResync = 2;
constexpr double leastResyncGapMs = 8000.0;
constexpr double resyncWindowMs = 20000.0;
constexpr double lateResyncWindowMs = 120000.0;
// A device that has already had this many resyncs waits for the 120 s window instead of the 20 s
// one, so one that keeps drifting is disturbed less often.
constexpr int resyncsBeforeLateWindow = 5;
constexpr double streakGapMs = 60000.0;
constexpr int restartStreak = 1; // a streak above this (the third request in a row)
constexpr double leastRestartGapMs = 180000.0;
constexpr int mostRestarts = 3;
constexpr double earlySeconds = 300.0;
constexpr double statusLogSeconds[] = { 10.0, 30.0, 60.0, 120.0, 300.0 };

juce::String format (const char* pattern, ...)
{
    // Text past 255 characters is cut off. Device names are therefore joined on as juce::String
    // outside the pattern, and only numbers go through the variable arguments, which cannot carry
    // a String object.
    char buffer[256];
    va_list args;
    va_start (args, pattern);
    std::vsnprintf (buffer, sizeof (buffer), pattern, args);
    va_end (args);
    return juce::String (buffer);
}

bool lists (juce::AudioIODeviceType* type, bool inputs, const juce::String& name)
{
    if (type == nullptr)
        return false;
    // JUCE fills the name list during a scan, so without this call a device plugged in since the
    // last scan would not be found.
    type->scanForDevices();
    return type->getDeviceNames (inputs).contains (name);
}

// Used when A1 is left without an input side: a source still pointing at the master device would
// have nothing to read. Sources on other devices keep their settings.
void clearMasterSources (EngineSetup& setup)
{
    for (auto& source : setup.sources)
    {
        if (source.device == EngineSetup::masterDeviceName)
        {
            source.type = {};
            source.device = {};
            source.channel = 0;
            source.stereo = true;
            source.dawMix = -1;
        }
    }
}

juce::String fallbackText (const juce::String& asked, const juce::String& opened)
{
    return fromUtf8 ("; A1 olarak istenen \"") + asked + fromUtf8 ("\" yerine varsayılan \"") + opened
           + fromUtf8 ("\" açıldı");
}

juce::String dawText (int dawMix)
{
    // Two consecutive dawMix values share one number: 0 and 1 give "DAW 1", 2 and 3 give "DAW 2".
    // Callers test for a negative value first, because -1 / 2 is 0 and would also read "DAW 1".
    return "DAW " + juce::String (dawMix / 2 + 1);
}
} // namespace

void AppState::log (const juce::String& line) const
{
    if (writeLog)
        writeLog (line);
}

//==============================================================================
void AppState::applyEngineSetup (const EngineSetup& setup)
{
    // The choice is stored before the opening is tried and stays stored if that fails, so
    // retryMissingDevices can keep looking for the device the user asked for.
    storedSetup = setup;
    setupStored = true;
    onDefaultDevice = false;
    retryIntervalMs = firstRetryIntervalMs;

    const auto error = engine->openDevices (setup);
    if (error.isNotEmpty())
    {
        if (showDeviceError)
            showDeviceError (error);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kalvor Tessel", error);
    }

    // This comes after the opening because the recorder is configured with the sample rate the
    // engine is now running at.
    applyRetroSettings();
    publishTrackNames();
}

juce::String AppState::openEngineWithFallback()
{
    // The stored setup is tried first on every call, which is how a retry gets back from the
    // default device to the chosen one. storedSetup itself is not changed here.
    auto error = engine->openDevices (storedSetup);
    onDefaultDevice = false;

    if (error.isNotEmpty())
    {
        const auto fallback = makeDefaultEngineSetup();
        // With the same A1 in both setups there is no other main device to fall back to, so the
        // first error is returned as it is.
        if (fallback.masterOutput != storedSetup.masterOutput)
        {
            const auto fallbackError = engine->openDevices (fallback);
            onDefaultDevice = fallbackError.isEmpty();
            // Running on another device than the one asked for is no success:
            // the user is told which one it is, and the stored choice stays.
            error = onDefaultDevice ? error + fallbackText (storedSetup.masterOutput, fallback.masterOutput)
                                    : fallbackError;
        }
    }
    return error;
}

//==============================================================================
void AppState::retryMissingDevices()
{
    if (! setupStored)
        return;

    // Running on the default device counts as A1 missing even though sound is playing, so the
    // search for the stored device goes on.
    const bool checkA1 = onDefaultDevice || engine->master == nullptr || ! engine->master->isOpen();
    const auto missingIn = engine->getClosedSecondaryDevices (true);
    const auto missingOut = engine->getClosedSecondaryDevices (false);

    if (! checkA1 && missingIn.isEmpty() && missingOut.isEmpty())
    {
        // With everything open the back-off and the outage start are cleared, so the next outage
        // begins with the short interval and its own start time.
        retryIntervalMs = firstRetryIntervalMs;
        firstFailureMs = 0.0;
        return;
    }

    const double now = millisecondCounter();
    // Zero means that no outage is being timed. The value set here stays until a tick finds all
    // devices open, and the log line measures from it.
    if (firstFailureMs == 0.0)
        firstFailureMs = now;
    if (nextRetryMs > now)
        return;
    // The next time is set before the search, so a search that finds nothing also waits. Such a
    // search leaves the interval as it was; only an opening that did not bring everything back
    // doubles it.
    nextRetryMs = now + retryIntervalMs;

    // Collects the missing devices that are listed again. An empty result avoids re-opening the
    // engine, and interrupting what still plays, for a device that is not there.
    juce::String found;
    for (const auto& d : missingIn)
        if (lists (engine->findDeviceType (d.type), true, d.name))
            found << " giris:" << d.name;
    for (const auto& d : missingOut)
        if (lists (engine->findDeviceType (d.type), false, d.name))
            found << " cikis:" << d.name;

    if (checkA1)
    {
        // ASIO drivers are not listed without opening them.
        if (storedSetup.masterType != "ASIO")
        {
            if (lists (engine->findDeviceType (storedSetup.masterType), false, storedSetup.masterOutput))
                found << " A1:" << storedSetup.masterOutput;
        }
        else
        {
            // An ASIO A1 is taken as found without a check, so each due retry really tries to open
            // it, and the growing interval limits how often that happens.
            found << " A1:" << storedSetup.masterOutput;
        }
    }

    if (found.isEmpty())
        return;

    const auto error = openEngineWithFallback();
    // An empty error covers only the main opening; secondary devices can still be closed after it,
    // so both directions are asked again.
    const bool allBack = error.isEmpty() && engine->getClosedSecondaryDevices (true).isEmpty()
                         && engine->getClosedSecondaryDevices (false).isEmpty();
    const auto result = allBack ? juce::String ("tamam") : error.isNotEmpty() ? error : "bazi cihazlar hala acilmadi";

    // Each entry in found starts with a space, and substring (1) drops the first one.
    log ("yeniden deneme (" + found.substring (1) + "): " + result
         + format (", ilk denemeden %.0f sn sonra", (now - firstFailureMs) / 1000.0));

    retryIntervalMs = allBack ? firstRetryIntervalMs : juce::jmin (2.0 * retryIntervalMs, longestRetryIntervalMs);
    publishTrackNames();
}

//==============================================================================
bool AppState::watchDevice (int index, const EngineStatus::DeviceStatus& d, double now, double elapsed, bool early)
{
    // The watch is kept by label, while the resync request below uses the index in the current
    // status list. A label seen for the first time gets a fresh entry with lastDropouts at -1.
    auto& w = deviceWatches[d.label];

    if (early && d.statusText.isNotEmpty() && d.statusText != w.lastStatusText)
        log (format ("cihaz %.0f sn: ", elapsed) + d.label + " -> " + d.statusText);
    w.lastStatusText = d.statusText;

    const auto drops = d.underruns + d.overruns;

    if (w.lastDropouts < 0 || drops < w.lastDropouts)
    {
        // A first pass, or counters that started over with a re-opened device.
        const bool keepResyncs = w.lastDropouts >= 0;
        DeviceWatch fresh;
        fresh.lastStatusText = w.lastStatusText;
        // The resync count survives a counter restart, so a device already on the long window does
        // not return to the short one. The streak and the last window time do start over.
        if (keepResyncs)
            fresh.resyncs = w.resyncs;
        fresh.lastDropouts = drops;
        // The baseline time counts like a resync, which gives a newly opened device more than 8 s
        // to settle before its first request.
        fresh.lastResyncMs = now;
        w = fresh;
        return false;
    }

    const auto previous = w.lastDropouts;
    w.lastDropouts = drops;
    // Counts problem passes in a row: strong drift in either direction or new dropouts add one,
    // and a single good pass sets it to zero. Dropouts of 10, 12, 12 at low drift give one
    // incident and then none.
    if (std::abs (d.driftPpm) >= problemDriftPpm || drops > previous)
        ++w.incidents;
    else
        w.incidents = 0;

    // Once a resync has been made, the window is the longer wait of the two. The 8 s gap matters
    // after a new baseline, when lastWindowMs still lies far in the past and the window test
    // passes at once.
    const double window = w.resyncs < resyncsBeforeLateWindow ? resyncWindowMs : lateResyncWindowMs;
    if (! (w.incidents > problemPassesBeforeResync && now - w.lastResyncMs > leastResyncGapMs
           && now - w.lastWindowMs > window))
        return false;

    // Requests at 0, 25 and 50 s give streaks of 0, 1 and 2, and the third one returns true. A gap
    // of 60 s or more since the last request starts again at 0.
    w.resyncStreak = now - w.lastWindowMs >= streakGapMs ? 0 : w.resyncStreak + 1;

    // The virtual devices' own running states: their trouble is not the clock's.
    const bool healthy = d.statusText.isEmpty() || d.statusText.contains ("ses geliyor")
                         || d.statusText.contains ("dinliyor");

    // The resync is requested whatever the status text says; healthy only decides whether the
    // device may also cause an engine restart.
    engine->requestResync (index);
    ++w.resyncs;

    log (format ("kayma bekcisi (%.0f sn): ", elapsed) + d.label
         + format (" yeniden olculdu, duzeltme %+.0f ppm, kopma %d, gecikme %.0f ms", d.driftPpm, (int) drops,
                   d.latencyMs));

    // Problem passes are counted anew after a request, so its effect is judged by later passes
    // only.
    w.incidents = 0;
    w.lastResyncMs = now;
    w.lastWindowMs = now;
    return w.resyncStreak > restartStreak && healthy;
}

void AppState::restartEngineForDrift (const juce::String& deviceLabel, double elapsed)
{
    log (format ("kayma bekcisi (%.0f sn): ", elapsed) + deviceLabel
         + " yeniden olcumle duzelmedi, motor yeniden baslatiliyor");

    engine->scanAllDeviceTypes();
    // Without a stored setup there is no user choice to return to, so the engine's current setup
    // is opened again.
    if (setupStored)
        openEngineWithFallback();
    else if (const auto error = engine->openDevices (engine->setup); error.isNotEmpty())
        log ("motor yeniden baslatilamadi: " + error);
    // The re-opened devices get new baselines on the next pass, and their resync counts start at
    // zero again, which brings back the short window.
    deviceWatches.clear();
    publishTrackNames();
}

void AppState::logStartupStatus (const EngineStatus& status, double elapsed)
{
    // At most one line is written per pass, headed with the planned time rather than the real one.
    // If the first pass that gets here comes at 35 s, it writes the 10 s line and the next pass
    // the 30 s line.
    if (nextStatusLog >= 0 && nextStatusLog < (int) std::size (statusLogSeconds)
        && elapsed >= statusLogSeconds[nextStatusLog])
    {
        auto line = format ("durum %.0f sn: A1 ", statusLogSeconds[nextStatusLog]) + status.masterName
                    + format (" %.0f Hz/%d, cpu %%%.0f", status.sampleRate, (int) status.bufferSize,
                              100.0 * (double) status.dspLoad);
        for (const auto& d : status.devices)
            if (d.ok)
                line << " | " << d.label
                     << format (" %+.0fppm k%d %.0fms", d.driftPpm, (int) (d.underruns + d.overruns), d.latencyMs);
        log (line);
        ++nextStatusLog;
    }
}

void AppState::superviseEngine()
{
    const double now = millisecondCounter();
    const auto status = engine->getStatus();

    if (! status.masterRunning)
    {
        // With the main device stopped the old counters mean nothing. Clearing them and the start
        // time makes the next run count its elapsed time and status lines from zero.
        deviceWatches.clear();
        watchStartMs = 0.0;
        return;
    }

    if (watchStartMs == 0.0)
    {
        watchStartMs = now;
        nextStatusLog = 0;
    }
    const double elapsed = (now - watchStartMs) / 1000.0;
    const bool early = elapsed < earlySeconds;

    juce::String restartReason;
    for (int i = 0; i < status.devices.size(); ++i)
    {
        const auto& d = status.devices.getReference (i);
        // watchDevice stands before the restartReason test so that each working device still gets
        // its pass after one has asked for a restart. The first label that asked is kept.
        if (d.ok && watchDevice (i, d, now, elapsed, early) && restartReason.isEmpty())
            restartReason = d.label;
    }

    // A refused restart is not remembered: the device must build up a new request later. The start
    // value of lastWatchdogRestartMs lies so far back that the first restart is not held up by the
    // gap.
    if (restartReason.isNotEmpty() && now - lastWatchdogRestartMs > leastRestartGapMs
        && watchdogRestarts < mostRestarts)
    {
        lastWatchdogRestartMs = now;
        ++watchdogRestarts;
        restartEngineForDrift (restartReason, elapsed);
        // The status was read before the restart, so no start-up line is written from it.
        return;
    }

    logStartupStatus (status, elapsed);
}

//==============================================================================
void AppState::applyRetroSettings()
{
    int bus = retroBus;
    if (bus < 0)
    {
        bus = recordBus;
        retroBus = bus;
    }
    // The bus index is held to 0 to 3, so 7 becomes 3. It is handed over before the early returns
    // below, so a changed bus reaches the engine even when the recorder needs no new
    // configuration.
    engine->geriKayitBus.exchange (bus < 0 ? 0 : bus > 3 ? 3 : bus);

    auto& recorder = engine->geriKayit;
    if (! retroEnabled)
    {
        if (recorder.active.load())
            recorder.stop();
        return;
    }

    // Used while the engine is not running or reports no rate. applyEngineSetup calls this method
    // again after opening, and the real rate is taken then.
    double rate = 48000.0;
    if (const auto status = engine->getStatus(); status.masterRunning && status.sampleRate > 0.0)
        rate = status.sampleRate;

    // A running recorder with the same length and rate is left alone. A change from 44100 to 48000
    // Hz, or another length, goes on to configure.
    if (recorder.active.load() && recorder.seconds == retroSeconds && std::abs (recorder.sampleRate - rate) < 1.0)
        return;

    recorder.configure (rate, retroSeconds, getRetroTempFolder());
}

juce::File AppState::getRetroTempFolder()
{
    // The user's own temporary files: /tmp is shared by every account, so the
    // parts go to the user's cache folder.
    return juce::File (juce::String (platform::cacheDir())).getChildFile ("Kalvor Tessel geri kayit");
}

//==============================================================================
void AppState::buildBusDeviceMenu (int bus, juce::PopupMenu& menu, std::vector<DeviceChoice>& choices) const
{
    const auto& setup = engine->setup;
    juce::String currentType, currentName;

    if (bus == 0)
    {
        menu.addSectionHeader (fromUtf8 ("A1 ana çıkış: tüm motorun saatini bu cihaz belirler"));
        currentType = setup.masterType;
        currentName = setup.masterOutput;
    }
    else if (bus >= 1 && bus <= 3)
    {
        const auto b = (size_t) bus;
        // Item numbers are shared with handleBusDeviceMenuResult: 1 removes the device, 2 opens
        // the ASIO panel, and 100 upwards are places in choices. A new fixed item must stay below
        // 100.
        menu.addItem (1, "Cihaz yok", true, setup.busDevices[b].isEmpty());
        currentName = setup.busDevices[b];
        // A bus without a type of its own uses the common secondary type, so the current device is
        // looked for under the type it really has.
        currentType = setup.busTypes[b].isNotEmpty() ? setup.busTypes[b] : setup.secondaryType;
    }
    else
    {
        return;
    }

    buildDeviceMenu (menu, *engine, false, bus == 0, currentType, currentName, choices, 100);

    if (bus == 0 && setup.masterType == "ASIO")
    {
        menu.addSeparator();
        menu.addItem (2, fromUtf8 ("ASIO sürücü paneli..."));
    }
}

void AppState::handleBusDeviceMenuResult (int bus, int result, const std::vector<DeviceChoice>& choices)
{
    // JUCE reports 0 when the menu is closed without a choice.
    if (result == 0 || bus < 0 || bus > 3)
        return;

    if (result == 2)
    {
        engine->showMasterControlPanel();
        publishTrackNames();
        return;
    }

    // The changes are made on a copy, which applyEngineSetup then stores and opens as a whole.
    auto setup = engine->setup;
    const auto b = (size_t) bus;

    if (result == 1)
    {
        setup.busDevices[b] = {};
        setup.busTypes[b] = {};
    }
    else if (result >= 100 && result - 100 < (int) choices.size())
    {
        // Result 100 is the first choice and 103 the fourth, so choices must be the list that was
        // filled together with this menu.
        const auto& c = choices[(size_t) (result - 100)];
        if (bus > 0)
        {
            setup.busDevices[b] = c.name;
            setup.busTypes[b] = c.type;
        }
        else
        {
            setup.masterType = c.type;
            setup.masterOutput = c.name;
            auto* type = engine->findDeviceType (c.type);
            // An ASIO driver is one device for both directions.
            setup.masterInput = type != nullptr && type->hasSeparateInputsAndOutputs() ? juce::String() : c.name;

            // Moving away from ASIO raises a small buffer, for example 128 to 480, while 256 and
            // above stay. Moving to ASIO lowers 480 to 256 and leaves 128 as it is.
            if (c.type != "ASIO" && setup.bufferSize < 256)
                setup.bufferSize = 480;
            else if (c.type == "ASIO" && setup.bufferSize >= 256)
                setup.bufferSize = 256;

            // This must follow the choice of masterInput above, since an empty input is what makes
            // the master sources unusable.
            if (setup.masterInput.isEmpty())
                clearMasterSources (setup);
        }
    }

    applyEngineSetup (setup);
}

void AppState::showBusDeviceMenu (int bus, juce::Component* attachTo, juce::Rectangle<int> screenArea)
{
    // The menu answers after this function has returned, so the list is shared with the callback
    // and lives until the choice is handled.
    auto choices = std::make_shared<std::vector<DeviceChoice>>();
    juce::PopupMenu menu;
    buildBusDeviceMenu (bus, menu, *choices);

    auto options = juce::PopupMenu::Options().withTargetScreenArea (screenArea);
    // The screen area is set again because withTargetComponent replaces it with the component's
    // own bounds.
    if (attachTo != nullptr)
        options = options.withTargetComponent (attachTo).withTargetScreenArea (screenArea);

    juce::WeakReference<AppState> self (this);
    menu.showMenuAsync (options, [self, bus, choices] (int result) {
        if (auto* state = self.get())
            state->handleBusDeviceMenuResult (bus, result, *choices);
    });
}

//==============================================================================
juce::String AppState::describeSource (int channel) const
{
    if (channel < 0 || channel >= (int) engine->setup.sources.size())
        return fromUtf8 ("Giriş yok");

    const auto& setup = engine->setup;
    const auto& source = setup.sources[(size_t) channel];

    // A channel without a device can still be fed by a DAW mix, and then that mix alone is the
    // text.
    if (source.device.isEmpty())
        return source.dawMix < 0 ? fromUtf8 ("Giriş yok") : dawText (source.dawMix);

    // Channels are stored from 0 and shown from 1, so a stereo source at channel 2 reads "3 + 4".
    if (source.device == EngineSetup::masterDeviceName)
        return "A1 " + deviceTypeShortName (setup.masterType) + fromUtf8 (" giriş (")
               + juce::String (source.channel + 1) + " + " + juce::String (source.channel + 1 + (source.stereo ? 1 : 0))
               + ")";

    auto text =
        deviceTypeShortName (source.type.isNotEmpty() ? source.type : setup.secondaryType) + ": " + source.device;
    if (source.dawMix >= 0)
        text << "  + " << dawText (source.dawMix);
    return text;
}

int AppState::getSourceKind (int channel) const
{
    if (channel < 0 || channel >= (int) engine->setup.sources.size())
        return 1;

    const auto& source = engine->setup.sources[(size_t) channel];
    // Only the device is looked at, so a channel fed by a DAW mix alone gives the same result as
    // one with no source.
    if (source.device.isEmpty())
        return 1;
    if (source.device == EngineSetup::masterDeviceName)
        return 0;
    if (source.type == "Application")
        return 3;
    if (source.type == "Bramo")
        return 9;
    return 0;
}

} // namespace bramo::ui
