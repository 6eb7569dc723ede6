/*
 * Runs MidiGirisleri against a fake driver, so devices can appear, vanish, refuse to open and send
 * without hardware. A test edits the device list in FakeDriver; MidiGirisleri sees it through
 * FakeSystem and opens a FakePort, which puts a sender into the driver's map when started. Calling
 * that sender takes the message to handleIncomingMessage, and takePendingEvents gives back what
 * was queued. The driver is shared by pointer, so its counters and log can still be read after the
 * ports are gone. The last test uses the JUCE driver instead.
 */
#include "midi/MidiGirisleri.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

using namespace bramo::midi;

namespace
{
// A stand-in for the system's MIDI driver: a device list that the test edits,
// devices that refuse to open, and opened ports that deliver messages to their
// receiver the way a driver thread does.
struct FakeDriver
{
    juce::Array<juce::MidiDeviceInfo> devices;
    std::set<juce::String> failing;
    int opens = 0;
    int stops = 0;
    std::vector<juce::String> log; // "stop id" and "delete id", in order
    // Holds started ports by identifier. Each function captures its port, so the entry must go
    // before the port does.
    std::map<juce::String, std::function<void (const juce::MidiMessage&)>> senders;
};

// Shares ownership of the driver but holds the receiver by plain reference, so the MidiGirisleri
// must outlive the port.
class FakePort : public MidiInputPort
{
public:
    FakePort (std::shared_ptr<FakeDriver> d, juce::MidiDeviceInfo info, MidiGirisleri& r)
        : driver (std::move (d)), device (std::move (info)), receiver (r)
    {
    }

    // After stop the erase finds nothing. For a port deleted while running it removes a function
    // that would otherwise point to freed memory.
    ~FakePort() override
    {
        driver->senders.erase (device.identifier);
        driver->log.push_back ("delete " + device.identifier);
    }

    juce::String getIdentifier() const override { return device.identifier; }

    void start() override
    {
        driver->senders[device.identifier] = [this] (const juce::MidiMessage& m) {
            receiver.handleIncomingMessage (device.identifier, device.name, m);
        };
    }

    void stop() override
    {
        driver->senders.erase (device.identifier);
        ++driver->stops;
        driver->log.push_back ("stop " + device.identifier);
    }

private:
    std::shared_ptr<FakeDriver> driver;
    juce::MidiDeviceInfo device;
    MidiGirisleri& receiver;
};

class FakeSystem : public MidiPortSystem
{
public:
    explicit FakeSystem (std::shared_ptr<FakeDriver> d) : driver (std::move (d)) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return driver->devices; }

    // The port is returned unstarted and delivers nothing until start is called. The count goes up
    // before the checks, so a refused open counts as an attempt. An identifier that is not in the
    // device list gives null.
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, MidiGirisleri& receiver) override
    {
        ++driver->opens;
        if (driver->failing.count (identifier) != 0)
            return nullptr;
        for (const auto& d : driver->devices)
            if (d.identifier == identifier)
                return std::make_unique<FakePort> (driver, d, receiver);
        return nullptr;
    }

private:
    std::shared_ptr<FakeDriver> driver;
};

// Members are built in the order of declaration, so driver must stand before inputs, which needs
// it. On the way out inputs is destroyed first, while the fixture still holds the driver.
struct Inputs : ::testing::Test
{
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    MidiGirisleri inputs { std::make_unique<FakeSystem> (driver) };

    const juce::MidiDeviceInfo padA { "Pad A", "usb-1" };
    const juce::MidiDeviceInfo knobs { "Knobs", "usb-2" };

    // A failed ASSERT leaves this helper but not the calling test. It stands before operator[],
    // which would add an empty function for an unknown id, and calling that throws.
    void send (const juce::String& id, const juce::MidiMessage& m)
    {
        ASSERT_EQ (driver->senders.count (id), 1u) << id << " is not open";
        driver->senders[id](m);
    }

    // The -1 means that no such row exists, as opposed to the 0.0 of a listed device that has not
    // sent anything yet.
    double activityOf (const juce::String& id)
    {
        for (const auto& row : inputs.listInputs())
            if (row.identifier == id)
                return row.lastActivity;
        return -1.0;
    }
};

juce::MidiMessage rawMessage (std::initializer_list<juce::uint8> bytes)
{
    const std::vector<juce::uint8> v (bytes);
    return juce::MidiMessage (v.data(), (int) v.size());
}
} // namespace

// A dropped message must leave no trace: nothing in the queue and the activity time unchanged. The
// queue is drained for each row, so an event found there belongs to that row's message. Song
// position passes although it is a system message, so the filter does not refuse that group as a
// whole.
TEST_F (Inputs, ClockSensingSysExAndSequencerMessagesAreDroppedUnseen)
{
    driver->devices = { padA };
    inputs.setInputEnabled (padA, true);

    struct Case
    {
        juce::MidiMessage message;
        bool queued;
        const char* what;
    };
    const Case cases[] = {
        { rawMessage ({ 0xF8 }), false, "timing clock" },
        { rawMessage ({ 0xFE }), false, "active sensing" },
        { rawMessage ({ 0xFA }), false, "start" },
        { rawMessage ({ 0xFB }), false, "continue" },
        { rawMessage ({ 0xFC }), false, "stop" },
        { juce::MidiMessage::createSysExMessage ("\x7E\x01\x02\x03", 4), false, "system exclusive" },
        { rawMessage ({ 0xF2, 0x10, 0x20 }), true, "song position" },
        { juce::MidiMessage::controllerEvent (3, 7, 100), true, "control change" },
        { juce::MidiMessage::noteOff (1, 60), true, "note off" },
        { juce::MidiMessage::aftertouchChange (1, 60, 5), true, "aftertouch" },
    };
    for (const auto& c : cases)
    {
        const double before = activityOf ("usb-1");
        juce::Thread::sleep (2); // lets the millisecond clock move
        send ("usb-1", c.message);
        const auto events = inputs.takePendingEvents();
        ASSERT_EQ (events.size(), c.queued ? 1u : 0u) << c.what;
        if (c.queued)
        {
            EXPECT_EQ (events[0].deviceId, "usb-1");
            EXPECT_EQ (events[0].deviceName, "Pad A");
            EXPECT_EQ (events[0].message.getRawDataSize(), c.message.getRawDataSize()) << c.what;
            EXPECT_EQ (std::memcmp (events[0].message.getRawData(), c.message.getRawData(),
                                    (size_t) c.message.getRawDataSize()),
                       0)
                << c.what;
            EXPECT_GT (activityOf ("usb-1"), before) << c.what;
        }
        else
        {
            EXPECT_EQ (activityOf ("usb-1"), before) << c.what << " must not count as activity";
        }
    }
}

TEST_F (Inputs, FullQueueKeepsTheOldestAndDropsTheRestButStampsActivity)
{
    driver->devices = { padA };
    inputs.setInputEnabled (padA, true);
    EXPECT_TRUE (inputs.takePendingEvents().empty());

    // The channel changes fastest, then the controller, then the value, so messages differ for 16
    // * 128 * 128 indexes. Index 2049, for example, gives channel 2, controller 0, value 1. A lost
    // or swapped message therefore shows up at its index.
    auto nth = [] (int i) { return juce::MidiMessage::controllerEvent (1 + i % 16, (i / 16) % 128, (i / 2048) % 128); };
    for (int i = 0; i < (int) MidiGirisleri::maxQueuedEvents; ++i)
        send ("usb-1", nth (i));
    const double full = activityOf ("usb-1");
    juce::Thread::sleep (2);
    // These ten find the queue full. They are notes, so they could not pass for the controllers
    // already waiting, and the activity time still has to move although they are dropped.
    for (int i = 0; i < 10; ++i)
        send ("usb-1", juce::MidiMessage::noteOn (16, 1, (juce::uint8) 99));
    EXPECT_GT (activityOf ("usb-1"), full);

    const auto events = inputs.takePendingEvents();
    ASSERT_EQ (events.size(), MidiGirisleri::maxQueuedEvents);
    for (int i = 0; i < (int) events.size(); ++i)
    {
        const auto expected = nth (i);
        ASSERT_EQ (events[(size_t) i].message.getChannel(), expected.getChannel()) << i;
        ASSERT_EQ (events[(size_t) i].message.getControllerNumber(), expected.getControllerNumber()) << i;
        ASSERT_EQ (events[(size_t) i].message.getControllerValue(), expected.getControllerValue()) << i;
    }

    // after the drain the queue takes messages again
    EXPECT_TRUE (inputs.takePendingEvents().empty());
    send ("usb-1", juce::MidiMessage::programChange (2, 5));
    const auto next = inputs.takePendingEvents();
    ASSERT_EQ (next.size(), 1u);
    EXPECT_TRUE (next[0].message.isProgramChange());
}

TEST_F (Inputs, DriverThreadAndDrainingThreadHandOverEveryMessageInOrder)
{
    driver->devices = { padA };
    inputs.setInputEnabled (padA, true);
    // Copied on this thread, so the producer neither reads the driver's map nor runs the
    // assertions in send. The port has to stay open while the copy is in use.
    auto sender = driver->senders["usb-1"];
    constexpr int count = 4000; // below the bound, so nothing may be dropped however slow the drain
    std::atomic<bool> done { false };

    std::thread producer ([&] {
        for (int i = 0; i < count; ++i)
            sender (juce::MidiMessage::controllerEvent (1 + i % 16, (i / 16) % 128, (i / 2048) % 128));
        done = true;
    });

    std::vector<MidiEvent> received;
    for (;;)
    {
        // The flag is read before the drain. If it is true, the last send has already happened and
        // this drain collects it. Read after the drain, it could turn true for messages queued in
        // between, and the loop would end without them.
        const bool finished = done.load();
        auto batch = inputs.takePendingEvents();
        received.insert (received.end(), batch.begin(), batch.end());
        if (finished)
            break;
        std::this_thread::yield();
    }
    producer.join();
    const auto rest = inputs.takePendingEvents();
    received.insert (received.end(), rest.begin(), rest.end());

    ASSERT_EQ ((int) received.size(), count);
    for (int i = 0; i < count; ++i)
    {
        const auto& m = received[(size_t) i].message;
        ASSERT_EQ (m.getChannel(), 1 + i % 16) << i;
        ASSERT_EQ (m.getControllerNumber(), (i / 16) % 128) << i;
    }
}

// No device has the saved identifier, so the entry matches by its name. The row shows the device's
// present identifier, usb-1, and old-id gets no row of its own.
TEST_F (Inputs, EntryMatchingByNameOpensTheDeviceAndListsOneRow)
{
    driver->devices = { padA, knobs };
    inputs.readJson (juce::JSON::parse (R"([{"kimlik":"old-id","ad":"Pad A"}])"));
    inputs.updateOpenInputs();

    EXPECT_TRUE (inputs.isOpen ("usb-1"));
    EXPECT_FALSE (inputs.isOpen ("usb-2"));
    const auto rows = inputs.listInputs();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].identifier, "usb-1");
    EXPECT_TRUE (rows[0].enabled);
    EXPECT_TRUE (rows[0].open);
    EXPECT_EQ (rows[1].identifier, "usb-2");
    EXPECT_FALSE (rows[1].enabled);
    EXPECT_FALSE (rows[1].open);
    EXPECT_EQ (rows[1].lastActivity, 0.0);
}

// Switching on opens a present device at once and is remembered for an absent one. Present devices
// come first, so Knobs leads although Pad A was switched on earlier.
TEST_F (Inputs, SwitchedOnDevicesThatAreAbsentAreListedLast)
{
    driver->devices = { knobs };
    inputs.setInputEnabled (padA, true);
    inputs.setInputEnabled (knobs, true);

    const auto rows = inputs.listInputs();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].name, "Knobs");
    EXPECT_TRUE (rows[0].open);
    EXPECT_EQ (rows[1].name, "Pad A");
    EXPECT_EQ (rows[1].identifier, "usb-1");
    EXPECT_TRUE (rows[1].enabled);
    EXPECT_FALSE (rows[1].open);
    EXPECT_EQ (rows[1].lastActivity, 0.0);

    // plugged in later: the next refresh opens it
    driver->devices.add (padA);
    inputs.updateOpenInputs();
    EXPECT_TRUE (inputs.isOpen ("usb-1"));
    // unplugged: the next refresh closes it
    driver->devices.remove (0);
    inputs.updateOpenInputs();
    EXPECT_FALSE (inputs.isOpen ("usb-2"));
    EXPECT_TRUE (inputs.isOpen ("usb-1"));
    EXPECT_EQ (driver->stops, 1);
}

TEST_F (Inputs, SwitchingOnTwiceKeepsOneEntryAndOffRemovesEveryMatch)
{
    driver->devices = { padA };
    inputs.setInputEnabled (padA, true);
    // The device is already open, so this adds neither an entry nor a second open.
    inputs.setInputEnabled (padA, true);
    ASSERT_EQ (inputs.getEnabledDevices().size(), 1);
    EXPECT_EQ (driver->opens, 1);

    // The first entry matches Pad A by identifier and the third by name, so switching it off
    // removes both. The middle one matches in neither way and stays.
    inputs.readJson (juce::JSON::parse (R"([{"kimlik":"usb-1","ad":"x"},{"kimlik":"k","ad":"Knobs"},
                                            {"kimlik":"other","ad":"Pad A"}])"));
    inputs.setInputEnabled (padA, false);
    ASSERT_EQ (inputs.getEnabledDevices().size(), 1);
    EXPECT_EQ (inputs.getEnabledDevices()[0].name, "Knobs");
    EXPECT_FALSE (inputs.isOpen ("usb-1"));
    EXPECT_FALSE (inputs.isInputEnabled (padA));
}

// Both entries stay in the saved list, but they match one device, so it gets one port and one row.
// The second refresh finds it open and leaves it alone.
TEST_F (Inputs, DuplicateSavedEntriesOpenTheDeviceOnce)
{
    driver->devices = { padA };
    inputs.readJson (juce::JSON::parse (R"([{"kimlik":"usb-1","ad":"Pad A"},{"kimlik":"usb-1","ad":"Pad A"}])"));
    EXPECT_EQ (inputs.getEnabledDevices().size(), 2);
    inputs.updateOpenInputs();
    inputs.updateOpenInputs();
    EXPECT_EQ (driver->opens, 1);
    EXPECT_EQ (inputs.listInputs().size(), 1u);
}

// A failed open does not switch the device off. The count is 1 after switching on, 2 after the
// refresh that fails again, and 3 after the one that succeeds.
TEST_F (Inputs, DeviceThatFailsToOpenIsRetriedAtTheNextRefresh)
{
    driver->devices = { padA };
    driver->failing = { "usb-1" };
    inputs.setInputEnabled (padA, true);
    EXPECT_FALSE (inputs.isOpen ("usb-1"));
    inputs.updateOpenInputs();
    EXPECT_EQ (driver->opens, 2);
    driver->failing.clear();
    inputs.updateOpenInputs();
    EXPECT_TRUE (inputs.isOpen ("usb-1"));
    EXPECT_EQ (driver->opens, 3);
}

TEST_F (Inputs, ClosingStopsEveryInput)
{
    driver->devices = { padA, knobs };
    inputs.setInputEnabled (padA, true);
    inputs.setInputEnabled (knobs, true);
    driver->log.clear();
    inputs.closeAll();
    EXPECT_EQ (driver->stops, 2);
    EXPECT_TRUE (driver->senders.empty());
    EXPECT_FALSE (inputs.isOpen ("usb-1"));

    // No input hands on a message while the set is torn down: every one is
    // stopped before the first is deleted, and they go from the last to the first.
    const std::vector<juce::String> expected { "stop usb-1", "stop usb-2", "delete usb-2", "delete usb-1" };
    EXPECT_EQ (driver->log, expected);
}

TEST (InputsJson, SavedListReadsBackEqualAndDamageReadsAsEmptyTexts)
{
    MidiGirisleri a (std::make_unique<FakeSystem> (std::make_shared<FakeDriver>()));
    a.readJson (juce::JSON::parse (R"([{"kimlik":"id-1","ad":"Pad"},{"ad":"Only a name"},{"kimlik":"id-3"}])"));
    // The second argument puts the JSON on one line for the exact comparison. Keys missing from
    // the input are written as empty texts.
    const auto saved = juce::JSON::toString (a.writeJson(), true);
    EXPECT_EQ (
        saved,
        R"([{"kimlik": "id-1", "ad": "Pad"}, {"kimlik": "", "ad": "Only a name"}, {"kimlik": "id-3", "ad": ""}])");

    MidiGirisleri b (std::make_unique<FakeSystem> (std::make_shared<FakeDriver>()));
    b.readJson (juce::JSON::parse (saved));
    EXPECT_EQ (b.getEnabledDevices(), a.getEnabledDevices());

    struct Case
    {
        const char* json;
        int entries;
    };
    // Anything but an array empties the list, while each element of an array gives an entry, even
    // a number or null. The row with five elements must stay last, because the checks after the
    // loop read what it left in b.
    const Case cases[] = {
        { R"({"kimlik":"x","ad":"y"})", 0 },
        { R"("cihaz")", 0 },
        { "null", 0 },
        { "[]", 0 },
        { R"([5, "text", null, [1,2], {"kimlik": 12, "ad": true}])", 5 },
    };
    for (const auto& c : cases)
    {
        b.readJson (juce::JSON::parse (c.json));
        EXPECT_EQ (b.getEnabledDevices().size(), c.entries) << c.json;
    }
    EXPECT_EQ (b.getEnabledDevices()[0].identifier, "");
    // Plain values are turned into text: 12 gives "12" and true gives "1".
    EXPECT_EQ (b.getEnabledDevices()[4].identifier, "12");
    EXPECT_EQ (b.getEnabledDevices()[4].name, "1");

    // A list or an object in place of a text reads as a missing key.
    b.readJson (juce::JSON::parse (R"([{"kimlik": {"a": 1}, "ad": ["Pad"]}])"));
    ASSERT_EQ (b.getEnabledDevices().size(), 1);
    EXPECT_EQ (b.getEnabledDevices()[0].identifier, "");
    EXPECT_EQ (b.getEnabledDevices()[0].name, "");

    std::string huge ("[");
    for (int i = 0; i < 20000; ++i)
        huge += (i > 0 ? "," : "") + std::string (R"({"kimlik":"d)") + std::to_string (i) + R"(","ad":"n"})";
    b.readJson (juce::JSON::parse (juce::String (huge + "]")));
    EXPECT_EQ (b.getEnabledDevices().size(), 20000);
}

TEST (InputsOnThisMachine, JuceDriverWithoutPortsListsNothingAndOpensNothing)
{
    // The default constructor goes to the machine's own MIDI ports, whose number can vary. The
    // test therefore looks at the last row, where a device that is switched on but absent is
    // listed.
    MidiGirisleri inputs;
    inputs.readJson (juce::JSON::parse (R"([{"kimlik":"missing","ad":"Missing"}])"));
    inputs.updateOpenInputs();
    const auto rows = inputs.listInputs();
    ASSERT_FALSE (rows.empty());
    EXPECT_EQ (rows.back().identifier, "missing");
    EXPECT_FALSE (inputs.isOpen ("missing"));
}
