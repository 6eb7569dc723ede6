/*
 * Keeps the open MIDI output ports in step with the devices that are present and switched on, and
 * sends LED messages and logo frames through them. rescan closes unwanted ports, opens missing
 * ones and starts logos for newly arrived devices. LED traffic passes through send, which drops a
 * message whose value the port's lit map already holds. Feedback and logo frames share that map,
 * so feedback is held back while a logo runs and the map is cleared after it. Shows advance and
 * end only through updateLogoAnimations, whose time must come from the same clock as their start.
 */
#include "MidiCikislari.h"

#include "JuceMidiPortSystem.h"
#include "LogoFrames.h"
#include "MidiDeviceList.h"

namespace bramo::midi
{

namespace
{
// Either match is enough, so a saved device is still recognised when its identifier has changed
// but its name has not. Devices with the same name therefore share one switch.
bool standsFor (const juce::MidiDeviceInfo& entry, const juce::String& identifier, const juce::String& name)
{
    return entry.identifier == identifier || entry.name == name;
}

bool isInList (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier, const juce::String& name)
{
    for (const auto& e : list)
        if (standsFor (e, identifier, name))
            return true;
    return false;
}

constexpr int pitchBendStatus = 0xE0;
} // namespace

//==============================================================================
void MidiOutputPort::startOrQueueLogo (double nowMs, int kind)
{
    // A negative start time means that no show is running. Only one kind can wait: a later request
    // of another kind replaces it.
    if (logoStartMs < 0.0 || logoKind == kind)
    {
        logoStartMs = nowMs;
        logoKind = kind;
    }
    else
    {
        queuedLogoKind = kind;
    }
}

// Packs the status and first data byte into one number: note 36 on channel 1 gives 0x90 * 256 + 36
// = 36900. In a pitch bend both data bytes are value, so the status alone is the key. Other
// messages need at least two bytes, which send checks beforehand.
int MidiOutputPort::messageKey (const juce::MidiMessage& message)
{
    const auto* d = message.getRawData();
    const int status = d[0];
    if ((status & 0xF0) == pitchBendStatus)
        return status * 256;
    return status * 256 + d[1];
}

int MidiOutputPort::messageValue (const juce::MidiMessage& message)
{
    const auto* d = message.getRawData();
    const int size = message.getRawDataSize();
    // The low seven bits come first: data bytes 0 and 64 give 0 + 128 * 64 = 8192, the centre of
    // the bend range.
    if ((d[0] & 0xF0) == pitchBendStatus)
        return d[1] + 128 * (size > 2 ? d[2] : 0);
    return size > 2 ? d[2] : 0;
}

//==============================================================================
MidiCikislari::MidiCikislari() : MidiCikislari (std::make_unique<JuceMidiPortSystem>()) {}

MidiCikislari::MidiCikislari (std::unique_ptr<MidiPortSystem> system)
    : clock ([] { return juce::Time::getMillisecondCounterHiRes(); }), portSystem (std::move (system))
{
    jassert (portSystem != nullptr);
}

MidiCikislari::~MidiCikislari()
{
    releaseAll();
    // portSystem is declared after ports and would be destroyed before them, so the ports are
    // closed here while it still exists.
    ports.clear();
}

void MidiCikislari::setPortSystem (std::unique_ptr<MidiPortSystem> system)
{
    jassert (system != nullptr);
    // The exit messages need the old ports, so they go out before the ports are destroyed.
    releaseAll();
    ports.clear();
    available.clear();
    // Devices of the new system count as new at the next rescan. The enabled list and the start of
    // the logo window stay as they were.
    seenIdentifiers.clear();
    portSystem = std::move (system);
}

bool MidiCikislari::isIgnoredOutput (const juce::String& name)
{
    return name.contains ("Microsoft GS Wavetable");
}

void MidiCikislari::readJson (const juce::var& value)
{
    // Open ports do not change until the next rescan.
    enabled = readDeviceList (value, [] (const juce::String& name) { return ! isIgnoredOutput (name); });
}

juce::var MidiCikislari::writeJson() const
{
    return writeDeviceList (enabled);
}

juce::Array<juce::MidiDeviceInfo> MidiCikislari::availableOutputs()
{
    juce::Array<juce::MidiDeviceInfo> list;
    for (const auto& d : portSystem->getAvailableOutputs())
        if (! isIgnoredOutput (d.name))
            list.add (d);
    return list;
}

MidiOutputPort* MidiCikislari::lastPortWithIdentifier (const juce::String& identifier) const
{
    for (auto it = ports.rbegin(); it != ports.rend(); ++it)
        if ((*it)->identifier == identifier)
            return it->get();
    return nullptr;
}

void MidiCikislari::rescan()
{
    available = availableOutputs();

    // Runs backwards so that erasing a port does not shift the ones still to be visited.
    for (int i = (int) ports.size(); --i >= 0;)
    {
        auto& port = *ports[(size_t) i];
        bool present = false;
        for (const auto& d : available)
            present = present || d.identifier == port.identifier;
        // A port opened for a logo may stay without being enabled, but only while its show runs.
        const bool keep = isInList (enabled, port.identifier, port.name) || (port.temporary && port.logoStartMs >= 0.0);
        if (present && keep)
            continue;
        if (present)
            releasePort (port);
        ports.erase (ports.begin() + i); // a device that is gone gets no message
    }

    const double now = clock();
    if (firstRescanMs < 0.0)
        firstRescanMs = now;

    for (const auto& d : available)
    {
        const bool isNew = ! seenIdentifiers.contains (d.identifier);
        // A temporary port whose device has been switched on meanwhile is taken over instead of
        // opened twice, and then outlives its show.
        if (auto* port = lastPortWithIdentifier (d.identifier))
        {
            if (port->temporary && isInList (enabled, d.identifier, d.name))
                port->temporary = false;
        }
        else if (isInList (enabled, d.identifier, d.name))
        {
            // A failed open leaves no port behind, so the next rescan tries again.
            openPort (d);
        }

        // The window is counted from the first rescan: a device first seen after 59999 ms gets a
        // logo, one after 60000 ms does not.
        if (isNew && logoEnabled && now - firstRescanMs < 60000.0)
            startLogo (d, now, productLogo);
    }

    // Rebuilt rather than extended, so a device that was absent from one rescan counts as new when
    // it returns.
    seenIdentifiers.clear();
    for (const auto& d : available)
        seenIdentifiers.add (d.identifier);
}

// Returns null and adds nothing when the device cannot be opened. The enter message goes out
// before the port joins the list, ahead of any LED message. The returned pointer survives growth
// of the vector, since the port lives on the heap, but not the erasing of that port.
MidiOutputPort* MidiCikislari::openPort (const juce::MidiDeviceInfo& device)
{
    auto output = portSystem->openOutput (device.identifier);
    if (output == nullptr)
        return nullptr;

    auto port = std::make_unique<MidiOutputPort>();
    port->output = std::move (output);
    port->identifier = device.identifier;
    port->name = device.name;
    port->profile = detectControllerProfile (device.name);
    if (! port->profile.enterSysEx.isEmpty())
        sendSysEx (*port, port->profile.enterSysEx, true);

    ports.push_back (std::move (port));
    return ports.back().get();
}

void MidiCikislari::sendSysEx (MidiOutputPort& port, const juce::MemoryBlock& body, bool now)
{
    // createSysExMessage puts 0xF0 and 0xF7 around the body.
    const auto message = juce::MidiMessage::createSysExMessage (body.getData(), (int) body.getSize());
    if (now)
        port.output->sendMessageNow (message);
    else
        send (port, message);
}

void MidiCikislari::send (MidiOutputPort& port, const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size <= 0)
        return;
    // SysEx has no single value to compare, so it bypasses the map and is sent every time.
    if (message.getRawData()[0] == 0xF0)
    {
        port.output->sendMessageNow (message);
        return;
    }
    // messageKey reads the second byte, so shorter messages stop here.
    if (size < 2)
        return;

    const int key = MidiOutputPort::messageKey (message);
    const int value = MidiOutputPort::messageValue (message);
    // Note 36 at velocity 5 goes out once, however often it is repeated, until its velocity
    // changes or the map is cleared.
    if (auto it = port.lit.find (key); it != port.lit.end() && it->second == value)
        return;
    port.lit[key] = value;
    port.output->sendMessageNow (message);
}

bool MidiCikislari::portMatches (const MidiOutputPort& port, const juce::String& deviceName)
{
    return deviceName.isEmpty() || port.name == deviceName || sameMidiDevice (port.name, deviceName);
}

void MidiCikislari::sendFeedback (const juce::String& deviceName, const juce::MidiMessage& message)
{
    // Feedback for a port with a running logo is dropped, not queued; the caller has to send it
    // again after the show.
    for (auto& port : ports)
        if (! port->temporary && port->logoStartMs < 0.0 && portMatches (*port, deviceName))
            send (*port, message);
}

bool MidiCikislari::hasOutputFor (const juce::String& deviceName) const
{
    for (const auto& port : ports)
        if (portMatches (*port, deviceName))
            return true;
    return false;
}

void MidiCikislari::lightsOff (MidiOutputPort& port)
{
    // Copied first: send writes the zeros into the map it walks.
    std::vector<int> keys;
    // Entries at zero are already dark. Pitch bend is left out because zero is its lowest
    // position, not a light that is off.
    for (const auto& [key, value] : port.lit)
        if (value != 0 && (key & 0xF000) != 0xE000)
            keys.push_back (key);
    // Division and remainder undo messageKey: 36900 gives status 144 (0x90) and note 36.
    for (const int key : keys)
        send (port, juce::MidiMessage (key / 256, key % 256, 0));
}

void MidiCikislari::releasePort (MidiOutputPort& port)
{
    lightsOff (port);
    if (! port.profile.exitSysEx.isEmpty())
        sendSysEx (port, port.profile.exitSysEx, false);
}

void MidiCikislari::releaseAll()
{
    for (auto& port : ports)
        releasePort (*port);
}

void MidiCikislari::darkenAll()
{
    // lightsOff finds the lit LEDs in the map, so the map may be emptied only afterwards.
    for (auto& port : ports)
        lightsOff (*port);
    forgetShownValues();
}

void MidiCikislari::forgetShownValues()
{
    for (auto& port : ports)
        port->lit.clear();
}

std::vector<OutputChoice> MidiCikislari::listOutputs() const
{
    std::vector<OutputChoice> rows;
    for (const auto& d : available)
        rows.push_back ({ d.identifier, d.name, isInList (enabled, d.identifier, d.name),
                          lastPortWithIdentifier (d.identifier) != nullptr });

    for (const auto& e : enabled)
    {
        bool listed = false;
        // The rows added by this loop are searched too, so enabled entries sharing an identifier
        // or a name give one row.
        for (const auto& row : rows)
            listed = listed || row.identifier == e.identifier || row.name == e.name;
        if (! listed)
            rows.push_back ({ e.identifier, e.name, true, false });
    }
    return rows;
}

bool MidiCikislari::isOutputEnabled (const juce::MidiDeviceInfo& device) const
{
    return isInList (enabled, device.identifier, device.name);
}

void MidiCikislari::setOutputEnabled (const juce::MidiDeviceInfo& device, bool on)
{
    // Old entries for the device go first, so switching it on twice leaves a single entry with its
    // current identifier and name.
    for (int i = enabled.size(); --i >= 0;)
        if (standsFor (enabled.getReference (i), device.identifier, device.name))
            enabled.remove (i);
    if (on)
        enabled.add (device);
    rescan();
}

//==============================================================================
void MidiCikislari::startLogo (const juce::MidiDeviceInfo& device, double nowMs, int kind)
{
    const auto profile = detectControllerProfile (device.name);
    // Checked before any port is opened, so an unsuitable device is not opened for a show.
    if (profile.layout == ControllerProfile::noGrid || profile.secondaryPort)
        return;

    auto* port = lastPortWithIdentifier (device.identifier);
    if (port == nullptr)
    {
        port = openPort (device);
        if (port == nullptr)
            return;
        port->temporary = ! isInList (enabled, device.identifier, device.name);
    }
    port->startOrQueueLogo (nowMs, kind);
}

void MidiCikislari::playLogoOnAll (double nowMs, int kind)
{
    available = availableOutputs();
    for (const auto& d : available)
        startLogo (d, nowMs, kind);
}

void MidiCikislari::onCompanionLinked (double nowMs)
{
    // Links at 0, 20000 and 30000 ms play at the first and the last. The very low initial time
    // lets the first link through.
    if (! logoEnabled || nowMs - lastCompanionLogoMs < 30000.0)
        return;
    lastCompanionLogoMs = nowMs;
    playLogoOnAll (nowMs, companionLogo);
}

void MidiCikislari::updateLogoAnimations (double nowMs)
{
    for (int i = (int) ports.size(); --i >= 0;)
    {
        auto& port = *ports[(size_t) i];
        if (port.logoStartMs < 0.0)
            continue;

        const double elapsed = nowMs - port.logoStartMs;
        if (elapsed < logoDurationMs (port.logoKind))
        {
            drawLogoFrame (port, elapsed);
            continue;
        }

        // Drawn before the kind changes, because drawLogoFrame picks the frame function by
        // logoKind.
        drawLogoFrame (port, -1.0);
        port.logoStartMs = -1.0;
        if (port.queuedLogoKind >= 0)
        {
            // The waiting show starts from now at its full length, and a temporary port stays open
            // for it.
            port.logoStartMs = nowMs;
            port.logoKind = port.queuedLogoKind;
            port.queuedLogoKind = -1;
        }
        else if (port.temporary)
        {
            releasePort (port);
            ports.erase (ports.begin() + i);
        }
        else
        {
            // The map now holds logo values; emptying it lets the next feedback reach every LED.
            port.lit.clear();
        }
    }
}

void MidiCikislari::drawLogoFrame (MidiOutputPort& port, double t)
{
    const int layout = port.profile.layout;
    for (int r = 1; r <= 8; ++r)
    {
        for (int c = 1; c <= 8; ++c)
        {
            const auto pad = port.logoKind == companionLogo ? companionLogoFrame (t, r, c) : productLogoFrame (t, r, c);
            const int velocity = logoPadVelocity (layout, pad.code, pad.intensity);
            const int note = padNote (layout, r, c);
            // A negative note means that the layout has no pad at this place.
            if (note < 0)
                continue;
            // Because send compares with the last value, a frame transmits only the pads that
            // changed.
            send (port, juce::MidiMessage (0x90, note & 0x7F, juce::jmin (velocity, 127)));
        }
    }
}

} // namespace bramo::midi
