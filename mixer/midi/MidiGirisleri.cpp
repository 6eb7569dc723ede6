/*
 * Moves MIDI messages from the drivers' threads to the message thread and keeps the open inputs in
 * step with the switched-on devices. A message passes the filter, is queued and stamped under the
 * lock, and leaves through takePendingEvents. The lock guards only the queue and the activity
 * times; the device lists and open inputs are used without it and so belong to the message thread.
 * setInputEnabled applies a change at once, whereas readJson needs a later updateOpenInputs to
 * take effect.
 */
#include "MidiGirisleri.h"
#include "MidiDeviceList.h"

#include "JuceMidiPortSystem.h"

namespace bramo::midi
{

MidiGirisleri::MidiGirisleri() : MidiGirisleri (std::make_unique<JuceMidiPortSystem>()) {}

MidiGirisleri::MidiGirisleri (std::unique_ptr<MidiPortSystem> ports) : portSystem (std::move (ports))
{
    jassert (portSystem != nullptr);
}

MidiGirisleri::~MidiGirisleri()
{
    // The lock and queue are declared after openInputs and would be destroyed before them, so the
    // inputs must stop delivering here.
    closeAll();
}

void MidiGirisleri::setPortSystem (std::unique_ptr<MidiPortSystem> ports)
{
    jassert (ports != nullptr);
    // The old inputs are closed while the system that opened them still exists.
    closeAll();
    available.clear();
    portSystem = std::move (ports);
}

void MidiGirisleri::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (source == nullptr)
        handleIncomingMessage ({}, {}, message);
    else
        handleIncomingMessage (source->getIdentifier(), source->getName(), message);
}

void MidiGirisleri::handleIncomingMessage (const juce::String& identifier, const juce::String& name,
                                           const juce::MidiMessage& message)
{
    // An empty message has no first byte for the filter below to read.
    if (message.getRawDataSize() <= 0)
        return;

    // Clock, sensing, SysEx and sequencer start/stop/continue never count as
    // activity; they are dropped before the lock is taken.
    switch (message.getRawData()[0])
    {
        case 0xF8:
        case 0xFE:
        case 0xF0:
        case 0xFA:
        case 0xFC:
        case 0xFB: return;
        default: break;
    }
    queueEvent (identifier, name, message);
}

void MidiGirisleri::queueEvent (const juce::String& identifier, const juce::String& name,
                                const juce::MidiMessage& message)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const juce::ScopedLock sl (lock);
    // With 4096 events waiting, a new one is dropped and the older ones stay. The activity time is
    // still updated, so the device shows as active.
    if (queue.size() < maxQueuedEvents)
        queue.push_back ({ identifier, name, message });
    lastActivity[identifier] = now;
}

std::vector<MidiEvent> MidiGirisleri::takePendingEvents()
{
    // Asked every tick, nearly always of an empty queue: a deque made for
    // nothing costs two allocations each time.
    std::optional<std::deque<MidiEvent>> taken;
    {
        const juce::ScopedLock sl (lock);
        if (queue.empty())
            return {};
        // Only the swap happens under the lock; the events are moved into the vector after it is
        // released, so a driver's thread waits briefly at most.
        taken.emplace().swap (queue);
    }
    return { std::make_move_iterator (taken->begin()), std::make_move_iterator (taken->end()) };
}

bool MidiGirisleri::standsFor (const juce::MidiDeviceInfo& entry, const juce::MidiDeviceInfo& device) const
{
    // The name also counts, so a device stays switched on when its identifier changes.
    return entry.identifier == device.identifier || entry.name == device.name;
}

bool MidiGirisleri::isInputEnabled (const juce::MidiDeviceInfo& device) const
{
    for (const auto& e : enabled)
        if (standsFor (e, device))
            return true;
    return false;
}

bool MidiGirisleri::isOpen (const juce::String& identifier) const
{
    for (const auto& in : openInputs)
        if (in->getIdentifier() == identifier)
            return true;
    return false;
}

std::vector<InputChoice> MidiGirisleri::listInputs() const
{
    // Held for the activity map, which drivers' threads write at any time.
    const juce::ScopedLock sl (lock);
    std::vector<InputChoice> rows;

    auto activityOf = [this] (const juce::String& id) {
        const auto it = lastActivity.find (id);
        // Zero stands for a device that has sent nothing since this object was made.
        return it != lastActivity.end() ? it->second : 0.0;
    };

    for (const auto& d : available)
        rows.push_back ({ d.identifier, d.name, isInputEnabled (d), isOpen (d.identifier), activityOf (d.identifier) });

    // Switched-on devices that are not plugged in come after the present ones.
    for (const auto& e : enabled)
    {
        const bool listed = std::any_of (rows.begin(), rows.end(), [&] (const InputChoice& r) {
            return r.identifier == e.identifier || r.name == e.name;
        });
        if (! listed)
            rows.push_back ({ e.identifier, e.name, true, false, 0.0 });
    }
    return rows;
}

void MidiGirisleri::updateOpenInputs()
{
    available = portSystem->getAvailableInputs();

    for (int i = (int) openInputs.size(); --i >= 0;)
    {
        const auto id = openInputs[(size_t) i]->getIdentifier();
        bool keep = false;
        // The identifier must still be present and its device still switched on; failing either
        // closes the input.
        for (const auto& d : available)
            if (d.identifier == id && isInputEnabled (d))
                keep = true;
        if (! keep)
        {
            // Stopped before it is destroyed, and visited from the end so that erasing leaves the
            // remaining indices valid.
            openInputs[(size_t) i]->stop();
            openInputs.erase (openInputs.begin() + i);
        }
    }

    for (const auto& d : available)
    {
        // An input that is already open is left running, so repeated refreshes do not interrupt
        // it.
        if (! isInputEnabled (d) || isOpen (d.identifier))
            continue;
        // A device that fails to open is tried again at the next refresh.
        if (auto input = portSystem->openInput (d.identifier, *this))
        {
            input->start();
            openInputs.push_back (std::move (input));
        }
    }
}

void MidiGirisleri::setInputEnabled (const juce::MidiDeviceInfo& device, bool on)
{
    // Removing matching entries first keeps one entry per device and stores its current identifier
    // and name.
    enabled.removeIf ([&] (const juce::MidiDeviceInfo& e) { return standsFor (e, device); });
    if (on)
        enabled.add (juce::MidiDeviceInfo (device.name, device.identifier));
    updateOpenInputs();
}

void MidiGirisleri::closeAll()
{
    for (auto& in : openInputs)
        in->stop();
    // Only once every input is inactive: deleted from the last to the first.
    while (! openInputs.empty())
        openInputs.pop_back();
}

void MidiGirisleri::readJson (const juce::var& value)
{
    enabled = readDeviceList (value);
}

juce::var MidiGirisleri::writeJson() const
{
    return writeDeviceList (enabled);
}

} // namespace bramo::midi
