// The MIDI page's frame, device cards, monitor and shared pieces, on stand-in
// MIDI ports.
#include "UiTestSupport.h"

#include "midi/MidiInputFake.h"
#include "midi/MidiOutputFake.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "midi/LedFeedback.h"
#include "midi/MidiTargets.h"
#include "ui/pages/midi/MidiSayfasi.h"
#include "ui/pages/midi/RenkSecici.h"

#include <set>

using namespace bramo;
using namespace bramo::ui;
using bramo::ui::test::mouseAt;

namespace
{
// The expected texts hold Turkish letters and signs as UTF-8 bytes, while juce::String's plain
// const char* constructor is meant for ASCII.
juce::String utf8 (const char* s)
{
    return fromUtf8 (s);
}

// A page of its own size on stand-in input and output ports.
class MidiPage : public bramo::ui::test::WidgetTest
{
protected:
    // The fake port systems share the port lists with the fixture, so a test can add ports, make
    // them fail and read what was sent after the state has taken the systems over. The pixel
    // positions in the tests below hold for the page size set here.
    MidiPage()
    {
        state.midiInputs.setPortSystem (std::make_unique<midi::test::FakeInputSystem> (inputs));
        state.midiOutputs.setPortSystem (std::make_unique<midi::test::FakeOutputSystem> (outputs));
        // The outputs and the page read the same variable, so adding to now moves both clocks
        // together.
        state.midiOutputs.clock = [this] { return now; };
        page.clock = [this] { return now; };
        page.setBounds (0, 0, 1517, 740);
    }

    // Brings the state in line with the fake ports. Tests call it after adding ports, and after
    // enabling an output that should be opened.
    void rescan()
    {
        state.midiInputs.updateOpenInputs();
        state.midiOutputs.rescan();
    }

    // n devices with an input and a matching output each.
    void plugDevices (int n)
    {
        // The numbering starts at 1 on each call, so calling this repeatedly with n = 1 adds "Kutu
        // 1" again, not "Kutu 2".
        for (int i = 0; i < n; ++i)
        {
            inputs->add ("Kutu " + juce::String (i + 1), "in-" + juce::String (i + 1));
            outputs->add ("Kutu " + juce::String (i + 1), "out-" + juce::String (i + 1));
        }
        rescan();
    }

    // Names the page's visible controls in the order of the table. It reads each control's own
    // visible flag, which needs no window, so the page can be tested off screen. The search box is
    // held by pointer and is skipped while null. A new control must be added to the table before
    // the layout test can notice it.
    juce::StringArray visibleChildren()
    {
        const std::pair<juce::Component*, const char*> named[] = {
            { &page.tabs, "tabs" },
            { page.searchBox.get(), "search" },
            { &page.learnButton, "learn" },
            { &page.newMacroButton, "newMacro" },
            { &page.launchpadLayoutButton, "launchpad" },
            { &page.newMeterButton, "newMeter" },
            { &page.refreshDevicesButton, "refresh" },
            { &page.logoSwitch, "logo" },
            { &page.macroNameLabel, "macroName" },
            { &page.macroEnableSwitch, "macroOn" },
            { &page.sourceLearnButton, "sourceLearn" },
            { &page.modeSegment, "mode" },
            { &page.lightSegment, "light" },
            { &page.blinkButton, "blink" },
            { &page.addTargetButton, "addTarget" },
            { &page.deleteMacroButton, "deleteMacro" },
            { &page.meterNameLabel, "meterName" },
            { &page.meterEnableSwitch, "meterOn" },
            { &page.meterSubTabs, "meterTabs" },
            { &page.deleteMeterButton, "deleteMeter" },
            { &page.meterSourceBox, "source" },
            { &page.meterDeviceBox, "device" },
            { &page.meterChannelBox, "channel" },
            { &page.learnKeysButton, "learnKeys" },
            { &page.clearKeysButton, "clearKeys" },
            { &page.formatSegment, "format" },
            { &page.sensitivitySegment, "sensitivity" },
            { &page.fallSegment, "fall" },
            { &page.peakHoldSwitch, "peakHold" },
            { &page.applyToAllButton, "applyAll" },
        };
        juce::StringArray out;
        for (const auto& [c, name] : named)
            if (c != nullptr && c->isVisible())
                out.add (name);
        return out;
    }

    // The order of these members matters: the state takes a pointer to the engine and the page
    // refers to the state. Destruction runs in reverse, so the page goes first and the engine
    // last.
    Engine engine;
    AppState state { &engine };
    std::shared_ptr<midi::test::FakeInputs> inputs = std::make_shared<midi::test::FakeInputs>();
    std::shared_ptr<midi::test::FakeOutputs> outputs = std::make_shared<midi::test::FakeOutputs>();
    // Fake time in milliseconds. It stands still until a test adds to it, which lets tests compare
    // times for equality.
    double now = 100000.0;
    MidiSayfasi page { state };

    // One look of the tick at the page: the areas it asked to be repainted.
    std::vector<juce::Rectangle<int>> lookAt (bramo::ui::test::Watched& watched)
    {
        // take() hands over the repaints gathered since it was last called, so a second look at an
        // unchanged page gives an empty list.
        EXPECT_TRUE (page.showChanges());
        return watched.take();
    }
};

// Builds a macro with just the fields the light and layout rules depend on. Source kind 1 is a CC,
// 2 a note and 3 pitch bend. An empty target leaves the target list empty instead of adding a
// target without a name.
midi::Macro macroWith (int lightMode, int sourceKind, const juce::String& target, const juce::String& device = {})
{
    midi::Macro m;
    m.isik.kip = lightMode;
    m.source.tur = sourceKind;
    m.source.cihazAdi = device;
    if (target.isNotEmpty())
        m.hedefler.push_back ({ target });
    return m;
}
} // namespace

// From one to three devices the height is 174 + 110 * (n - 1), so 174, 284 and 394. From the
// fourth on it stays at 418, which is 24 more than three cards take. The logo switch sits 30 below
// that height in each case, for example 138 + 30 = 168 with no devices.
TEST_F (MidiPage, DeviceColumnHeightPlacesTheLogoSwitch)
{
    const std::pair<float, int> expected[] = { { 138.0f, 168 }, { 174.0f, 204 }, { 284.0f, 314 },
                                               { 394.0f, 424 }, { 418.0f, 448 }, { 418.0f, 448 } };
    for (int n = 0; n < 6; ++n)
    {
        // Devices pile up over the rounds, so round n looks at n of them on the same page.
        if (n > 0)
            plugDevices (1);
        page.refresh();
        EXPECT_EQ (page.deviceCardsHeight(), expected[n].first) << n << " devices";
        EXPECT_EQ (page.logoSwitch.getY(), expected[n].second) << n << " devices";
        EXPECT_EQ (page.logoSwitch.getBounds().withY (0), juce::Rectangle<int> (296, 0, 44, 24));
    }
}

// The list holds the plugged inputs first, then inputs that are enabled but gone, then the outputs
// that found no input. Names are matched without regard to case, to the MIDIIN2 and midiOut2
// prefixes, or to the client name and port numbers around an ALSA name. An output is used for one
// input at most: "Kontrol" takes out-k1, and out-k2 gets a row of its own.
TEST_F (MidiPage, InputsAndOutputsPairByDevice)
{
    inputs->add ("MIDIIN2 (LPX MIDI)", "in-lpx2");
    inputs->add ("Kontrol", "in-k");
    inputs->add ("Launchpad X:Launchpad X MIDI 1 24:0", "in-alsa");
    outputs->add ("midiOut2 (lpx midi)", "out-lpx2"); // another case, same device
    outputs->add ("Kontrol", "out-k1");
    outputs->add ("KONTROL", "out-k2"); // a second output for one input
    outputs->add ("Launchpad X MIDI 1", "out-alsa");
    outputs->add ("Volca", "out-volca");
    rescan();
    // This input has no port, so its row comes from the stored setting alone. It still counts as
    // having an input, but it is not open and its last message time is 0.
    state.midiInputs.setInputEnabled ({ "Kablosuz", "in-gone" }, true); // enabled, not plugged in

    const auto list = page.listDevices();
    ASSERT_EQ (list.size(), 6u);
    struct Row
    {
        const char* name;
        const char* input;
        const char* output;
    };
    const Row rows[] = {
        { "MIDIIN2 (LPX MIDI)", "in-lpx2", "out-lpx2" },
        { "Kontrol", "in-k", "out-k1" },
        { "Launchpad X:Launchpad X MIDI 1 24:0", "in-alsa", "out-alsa" },
        { "Kablosuz", "in-gone", "" },
        { "KONTROL", "", "out-k2" },
        { "Volca", "", "out-volca" },
    };
    // An empty identifier in a row stands for a missing side, and the expected hasInput and
    // hasOutput are derived from it.
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (list[i].name, rows[i].name) << i;
        EXPECT_EQ (list[i].inputIdentifier, rows[i].input) << i;
        EXPECT_EQ (list[i].outputIdentifier, rows[i].output) << i;
        EXPECT_EQ (list[i].hasInput, juce::String (rows[i].input).isNotEmpty()) << i;
        EXPECT_EQ (list[i].hasOutput, juce::String (rows[i].output).isNotEmpty()) << i;
    }
    EXPECT_TRUE (list[3].inputEnabled);
    EXPECT_FALSE (list[3].inputOpen);
    EXPECT_EQ (list[3].lastMessageMs, 0.0);
}

TEST_F (MidiPage, LayoutShowsWhatTheTabAndSelectionNeed)
{
    // The first macro has light mode 0 and the second mode 2. That is the difference that brings
    // up the blink button and moves the targets down.
    state.macros = { macroWith (0, 1, "s1.gain"), macroWith (2, 1, "s1.gain") };
    midi::LedMeter plain, grid;
    grid.cihazAdi = "LPX MIDI";
    grid.noktalar = { { 2, 11 } };
    state.ledMeters = { plain, grid };

    const juce::String header = "tabs search learn newMacro refresh logo";
    const juce::String macroEditor = " macroName macroOn sourceLearn mode light addTarget deleteMacro";
    const juce::String meterEditor = " meterName meterOn meterTabs deleteMeter";
    struct Case
    {
        int tab, macro, meter, editorTab;
        juce::String visible;
    };
    // A selection on the other tab must not bring its editor up: the first row has meter 0
    // selected but shows the header alone, and the meter rows keep macro 0 selected. An index of
    // -1 means nothing is selected.
    const Case cases[] = {
        { 0, -1, 0, 0, header },
        { 0, 0, 0, 0, header + macroEditor },
        { 0, 1, 0, 0,
          "tabs search learn newMacro refresh logo macroName macroOn sourceLearn mode light blink "
          "addTarget deleteMacro" },
        { 1, 0, -1, 0, "tabs launchpad newMeter" },
        { 1, 0, 0, 0, "tabs launchpad newMeter" + meterEditor + " source device channel learnKeys clearKeys" },
        { 1, 0, 0, 1, "tabs launchpad newMeter" + meterEditor + " format sensitivity fall peakHold applyAll" },
        { 1, 5, 7, 0, "tabs launchpad newMeter" }, // out of range selections
    };
    for (const auto& c : cases)
    {
        page.tab = c.tab;
        page.selectedMacroIndex = c.macro;
        page.selectedMeterIndex = c.meter;
        page.meterEditorTab = c.editorTab;
        page.refresh();
        auto visible = visibleChildren();
        // Both lists are sorted before they are compared, so the order of the names in the cases
        // has no meaning.
        visible.sort (false);
        auto expected = juce::StringArray::fromTokens (c.visible, " ", "");
        expected.sort (false);
        EXPECT_EQ (visible.joinIntoString (" "), expected.joinIntoString (" "))
            << "tab " << c.tab << " macro " << c.macro << " meter " << c.meter;
    }

    // Targets' header under the colour boxes, and the tabs' place per tab.
    page.tab = 0;
    page.selectedMacroIndex = 0;
    page.refresh();
    EXPECT_EQ (page.addTargetButton.getBounds(), juce::Rectangle<int> (1373, 396, 110, 28));
    EXPECT_EQ (page.tabs.getX(), 372);
    // The tabs' width cancels out on the right side: right + 44 + 797 - right - 64 = 777. The
    // search box therefore ends at x 777 however wide the tabs are, and only its left edge follows
    // them.
    EXPECT_EQ (page.searchBox->getBounds(),
               juce::Rectangle<int> (page.tabs.getRight() + 44, 16, 797 - page.tabs.getRight() - 64, 40));
    page.selectedMacroIndex = 1;
    page.refresh();
    // Light mode 2 puts the header 50 px lower than mode 0, at 446 instead of 396.
    EXPECT_EQ (page.addTargetButton.getY(), 446);

    // The place of the learn button depends on the meter. Meter 1, on the "LPX MIDI" device, has
    // it 150 px wide at the right; meter 0, without device or keys, has it 200 px wide and further
    // left.
    page.tab = 1;
    page.selectedMeterIndex = 1;
    page.refresh();
    EXPECT_EQ (page.tabs.getX(), 16);
    EXPECT_EQ (page.learnKeysButton.getBounds(), juce::Rectangle<int> (1333, 430, 150, 32));
    page.selectedMeterIndex = 0;
    page.refresh();
    EXPECT_EQ (page.learnKeysButton.getBounds(), juce::Rectangle<int> (1061, 458, 200, 32));
}

// Toggling a key adds it at the end or, if the meter already has it, removes it. The limit of 32
// holds back adding but not removing. A key is told apart by kind and number together.
TEST_F (MidiPage, MeterKeysToggleUpTo32AndDarkenTheLeds)
{
    outputs->add ("LPX MIDI", "lpx");
    // The output is enabled before the rescan, which is what opens it; otherwise there would be no
    // port to fetch below.
    state.midiOutputs.setOutputEnabled ({ "LPX MIDI", "lpx" }, true);
    rescan();
    auto* port = state.midiOutputs.ports.empty() ? nullptr : state.midiOutputs.ports.front().get();
    ASSERT_NE (port, nullptr);

    state.ledMeters.resize (1);
    auto& meter = state.ledMeters[0];
    for (int i = 0; i < 32; ++i)
        page.toggleMeterKey (0, midi::LedMeterKey::note, i);
    ASSERT_EQ (meter.noktalar.size(), 32u);
    EXPECT_EQ (meter.noktalar.back(), (midi::LedMeterKey { midi::LedMeterKey::note, 31 }));

    page.toggleMeterKey (meter, { midi::LedMeterKey::note, 100 });
    EXPECT_EQ (meter.noktalar.size(), 32u) << "a full meter takes no new key";

    // The map's key is the status byte shifted up by eight bits with the note number below it:
    // 0x90 and 5 give 0x9005. Shifts bind tighter than the bitwise or, so no brackets are needed.
    port->lit[0x90 << 8 | 5] = 21; // a lit LED
    // Empties the record of sent messages, so that what is found after the toggle was sent by the
    // toggle.
    outputs->take ("lpx");
    page.toggleMeterKey (meter, { midi::LedMeterKey::note, 5 });
    EXPECT_EQ (meter.noktalar.size(), 31u) << "a pressed key is still removed";
    // The keys behind the removed one move up and keep their order, so note 6 is now at index 5.
    EXPECT_EQ (meter.noktalar[5], (midi::LedMeterKey { midi::LedMeterKey::note, 6 }));
    EXPECT_TRUE (port->lit.empty());
    EXPECT_FALSE (outputs->take ("lpx").empty()) << "the lit LED was sent dark";

    // Same number, other kind: a different key.
    page.toggleMeterKey (meter, { midi::LedMeterKey::controlChange, 6 });
    // Note 6 is already in the list, yet controller 6 is added beside it: 31 + 1 = 32.
    EXPECT_EQ (meter.noktalar.size(), 32u);
    EXPECT_EQ (meter.noktalar.back().kind, midi::LedMeterKey::controlChange);
}

// The result is 0 for an open output, 1 for one that is enabled but not open, 2 for one that is
// plugged in but not enabled, and 3 for a name that is unknown or empty. A refused port and an
// unplugged one both give 1. Case in the name does not matter.
TEST_F (MidiPage, LightOutputStateByOutputs)
{
    outputs->add ("LPX MIDI", "lpx");
    outputs->add ("Kontrol", "k");
    outputs->add ("Ayrik", "a");
    // This has to be set before the rescan, because the rescan is where the port is opened.
    outputs->failing.insert ("a"); // plugged in but refuses to open
    state.midiOutputs.setOutputEnabled ({ "LPX MIDI", "lpx" }, true);
    state.midiOutputs.setOutputEnabled ({ "Eski", "eski" }, true); // enabled but not plugged in
    state.midiOutputs.setOutputEnabled ({ "Ayrik", "a" }, true);
    rescan();

    const std::pair<const char*, int> cases[] = {
        { "LPX MIDI", 0 }, { "lpx midi", 0 }, { "Ayrik", 1 }, { "Eski", 1 },
        { "Kontrol", 2 },  { "kontrol", 2 },  { "Yok", 3 },   { "", 3 },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (page.lightOutputState (name), expected) << name;
}

// The stored fall time may lie between the three choices, and the segment then marks the nearest.
// The first choice gives way to the second between 1.05 and 1.06 seconds, and a time far past the
// last choice, such as 9.0, still marks the last.
TEST_F (MidiPage, RefreshPicksTheNearestFallTimeAndPreset)
{
    state.ledMeters.resize (1);
    page.tab = 1;
    page.selectedMeterIndex = 0;
    const std::tuple<float, int> falls[] = { { 2.25f, 1 }, { 0.5f, 0 }, { 1.05f, 0 }, { 1.06f, 1 }, { 9.0f, 2 } };
    for (const auto& [seconds, index] : falls)
    {
        state.ledMeters[0].dusus = seconds;
        page.refresh();
        EXPECT_EQ (page.fallSegment.selectedIndex, index) << seconds;
        EXPECT_EQ (page.fallSegment.items[page.fallSegment.selectedIndex], index == 0   ? utf8 ("Hızlı")
                                                                           : index == 1 ? "Normal"
                                                                                        : utf8 ("Yavaş"));
    }

    // A preset is matched with a little room at both ends: -48.4 to 0.4 still counts as preset 1.
    // At -48.5 the lower end is too far off, and the result is 3, the index for a range that fits
    // no preset. Sharing one end is not enough, as -20 to 0 shows.
    const std::tuple<float, float, int> ranges[] = {
        { -36.0f, 0.0f, 0 }, { -48.4f, 0.4f, 1 }, { -60.0f, -6.0f, 2 }, { -48.5f, 0.0f, 3 }, { -20.0f, 0.0f, 3 }
    };
    for (const auto& [alt, ust, preset] : ranges)
    {
        state.ledMeters[0].altDb = alt;
        state.ledMeters[0].ustDb = ust;
        page.refresh();
        EXPECT_EQ (page.sensitivitySegment.selectedIndex, preset) << alt << " " << ust;
    }
}

// A side that is enabled but not open makes the whole device read as not plugged in, as the first
// two rows show for input and output. With nothing enabled it is connected but unused. Otherwise
// the sides in use are listed, input first.
TEST (MidiDeviceCard, StatusTexts)
{
    // The flags come in the order present, enabled, open, first for the input and then for the
    // output.
    auto entry =
        [] (bool in, bool inOn, bool inOpen, bool out, bool outOn, bool outOpen, const char* outName = "Kutu") {
        MidiDeviceEntry e;
        e.name = "Kutu";
        e.hasInput = in;
        e.inputEnabled = inOn;
        e.inputOpen = inOpen;
        e.hasOutput = out;
        e.outputName = outName;
        e.outputEnabled = outOn;
        e.outputOpen = outOpen;
        return e;
    };
    // The model in brackets depends on the output's name. "APC MINI" is recognised in capitals,
    // while "APC mini mk2" is another device and gets no model.
    const std::pair<MidiDeviceEntry, const char*> cases[] = {
        { entry (true, true, false, false, false, false), "Takılı değil" },
        { entry (true, false, false, true, true, false), "Takılı değil" },
        { entry (true, false, false, true, false, false), "Bağlı · kullanılmıyor" },
        { entry (true, true, true, false, false, false), "Bağlı · dinleniyor" },
        { entry (false, false, false, true, true, true), "Bağlı · ışıklar açık" },
        { entry (true, true, true, true, true, true, "LPX MIDI"), "Bağlı · dinleniyor · ışıklar açık (Launchpad X)" },
        { entry (false, false, false, true, true, true, "APC MINI"), "Bağlı · ışıklar açık (APC mini)" },
        { entry (false, false, false, true, true, true, "APC mini mk2"), "Bağlı · ışıklar açık" },
    };
    for (const auto& [e, text] : cases)
        EXPECT_EQ (midipage::deviceStatusText (e), utf8 (text)) << text;
}

// Three cards fit, so with five devices the scroll can reach 5 - 3 = 2 at most. The footer counts
// from one: scroll 2 shows devices 3 to 5. With three devices there is nothing to scroll and the
// footer is empty.
TEST_F (MidiPage, FiveDevicesScrolledPastTheEndShowTheLastThree)
{
    plugDevices (5);
    page.deviceScroll = 4;
    page.refresh();
    bramo::ui::test::render (page);
    EXPECT_EQ (page.deviceScroll, 2);
    EXPECT_EQ (midipage::deviceFooterText (page.deviceScroll, 5), utf8 ("3–5 / 5 cihaz · tekerlekle kaydır"));
    EXPECT_EQ (midipage::deviceFooterText (0, 3), juce::String());

    // Nothing but a paint follows this assignment, so it is the painter that corrects the scroll
    // and writes it back into the page.
    page.deviceScroll = -3;
    bramo::ui::test::render (page);
    EXPECT_EQ (page.deviceScroll, 0);
}

// The card starts at y 16. With no devices its height is 138 + 58 = 196, so it ends before y 212
// and its border is the pixel row at 211.
TEST_F (MidiPage, EmptyDeviceCardIs196High)
{
    page.refresh();
    const auto image = bramo::ui::test::render (page);
    const auto raised = pc (pal::raised).getARGB();
    const auto pageFill = pc (pal::well).getARGB();
    EXPECT_EQ (bramo::ui::test::argb (image, 200, 209), raised);
    EXPECT_EQ (bramo::ui::test::argb (image, 200, 211), pc (pal::border).getARGB()) << "the card's lower edge";
    EXPECT_EQ (bramo::ui::test::argb (image, 200, 213), pageFill);
    EXPECT_EQ (bramo::ui::test::argb (image, 200, 150), pc (pal::border).getARGB()) << "the logo row's line";
    // No count pill without devices: the title's line right of "CİHAZLAR" stays plain card.
    EXPECT_EQ (bramo::ui::test::countColour (image, pc (pal::accent), { 100, 38, 150, 18 }), 0);
    EXPECT_EQ (bramo::ui::test::countColour (image, pc (pal::border), { 100, 38, 150, 18 }), 0);
}

TEST (MidiMonitor, CapacityFadeAndTagRoles)
{
    // A monitor line is 24 px high. The lines start at H + 138 and must end by y 714. For H = 418
    // that leaves 714 - 556 = 158 px, which is six lines; for H = 138 it leaves 438 px, which is
    // eighteen.
    const std::pair<float, int> capacity[] = { { 138, 18 }, { 174, 16 }, { 284, 12 }, { 394, 7 }, { 418, 6 } };
    for (const auto& [h, lines] : capacity)
        EXPECT_EQ (midipage::monitorLineCapacity (h), lines) << h;

    EXPECT_FLOAT_EQ (midipage::monitorLineAlpha (0), 1.0f);
    EXPECT_FLOAT_EQ (midipage::monitorLineAlpha (6), 0.4f);
    EXPECT_FLOAT_EQ (midipage::monitorLineAlpha (7), 0.3f);
    EXPECT_FLOAT_EQ (midipage::monitorLineAlpha (15), 0.3f);

    EXPECT_EQ (midipage::monitorTagRoles ("CC").pill, pal::accentTint);
    EXPECT_EQ (midipage::monitorTagRoles ("CC").text, pal::accent);
    EXPECT_EQ (midipage::monitorTagRoles ("NOTA").pill, pal::buttonHover);
    EXPECT_EQ (midipage::monitorTagRoles ("NOTA").text, pal::text);
}

// The tick looks at the page three times a second: a page at rest asks for no
// repaint, a change in its own drawing repaints it, a child whose drawing
// changed repaints alone.
TEST_F (MidiPage, TheTicksLookRepaintsOnlyWhatChanged)
{
    plugDevices (2);
    page.refresh();
    bramo::ui::test::Watched watched (page);
    const auto look = [&] { return lookAt (watched); };
    EXPECT_FALSE (look().empty()) << "the first look";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (look().empty()) << "at rest " << i;

    // The line is put straight into the list and nothing asks for a repaint, so the look has to
    // find the change by itself.
    page.monitorLines.push_front ({ "CC", "CC 1 = 2", "Kutu 1" });
    page.lastMonitorTime = now;
    auto areas = look();
    ASSERT_EQ (areas.size(), 1u) << "a new monitor line";
    EXPECT_TRUE (areas.front().contains (page.getLocalBounds())) << "the whole page";
    EXPECT_TRUE (look().empty());
    // Time alone changes the drawing here. The next look is quiet again because now stands still
    // between the two.
    now += 300.0; // the monitor's dot fades
    EXPECT_EQ (look().size(), 1u) << "the dot fades";
    EXPECT_TRUE (look().empty());

    page.logoSwitch.on = ! page.logoSwitch.on; // a child's state, with no repaint of its own
    areas = look();
    ASSERT_EQ (areas.size(), 1u);
    EXPECT_EQ (areas.front(), page.logoSwitch.getBounds()) << "the switch alone";
    EXPECT_TRUE (look().empty());

    // The look has to compare colours as well as state: here no field of the page changes, just
    // one palette entry that its own paint uses.
    auto theme = palette();
    theme[pal::well] = juce::Colour (0xFF203040);
    bramo::ui::test::PaletteScope other (theme);
    EXPECT_EQ (look().size(), 1u) << "a colour of the page's own drawing";
}

// A paint between looks (a hover, an expose) can show a state that is gone
// again by the next look: the look repaints the page rather than leave it.
TEST_F (MidiPage, ALookRepaintsWhatAPaintBetweenLooksShowed)
{
    plugDevices (2);
    page.refresh();
    bramo::ui::test::Watched watched (page);
    const auto look = [&] { return lookAt (watched); };
    look();
    // This paint answers the repaint the first look asked for, so the next look does not count it
    // as one that came in between.
    bramo::ui::test::render (page); // what the first look asked for
    EXPECT_TRUE (look().empty()) << "at rest";

    page.monitorLines.push_front ({ "CC", "CC 1 = 2", "Kutu 1" });
    page.lastMonitorTime = now;
    bramo::ui::test::render (page); // painted before the look saw the line
    // The list is now as it was at the last look, so comparing states would find no difference.
    // The page must also remember that a paint took place in between and what it showed.
    page.monitorLines.clear();
    const auto areas = look();
    ASSERT_EQ (areas.size(), 1u) << "the line would stay on screen";
    EXPECT_TRUE (areas.front().contains (page.getLocalBounds())) << "where the paint went";
    bramo::ui::test::render (page);
    EXPECT_TRUE (look().empty());

    // A child's own repaint paints the page behind it: only that part is looked at again.
    const auto corner = juce::Rectangle<int> (10, 10, 40, 20);
    // Paints the page through a clip of the corner, so the page can tell that no other part of the
    // screen was touched.
    const auto paintCorner = [&] {
        juce::Image part (juce::Image::RGB, page.getWidth(), page.getHeight(), true);
        juce::Graphics g (part);
        g.reduceClipRegion (corner);
        page.paintEntireComponent (g, true);
    };
    page.monitorLines.push_front ({ "CC", "CC 1 = 2", "Kutu 1" });
    paintCorner();
    page.monitorLines.clear();
    // The rest of the page still shows what the last look knew, so the repaint covers the corner
    // and no more.
    EXPECT_EQ (look(), std::vector<juce::Rectangle<int>> { corner });
    paintCorner();
    EXPECT_TRUE (look().empty()) << "the look's own repaint is no stray paint";
}

TEST_F (MidiPage, MonitorPaintsFadingLinesWithTheirTagColours)
{
    plugDevices (4); // H 418: the card starts at 508, six lines fit
    // Sixteen lines are more than fit. Even ones are CC and odd ones NOTA, so the two tag colours
    // alternate.
    for (int i = 0; i < 16; ++i)
        page.monitorLines.push_back (i % 2 == 0 ? MidiMonitorLine { "CC", "CC 1 = 2", "Kutu 1" }
                                                : MidiMonitorLine { "NOTA", "N 1 bas 2", "Kutu 1" });
    page.refresh();
    const auto image = bramo::ui::test::render (page);
    const int top = 418 + 90 + 48;
    auto pillPixel = [&] (int line) { return juce::Colour (bramo::ui::test::argb (image, 35, top + 24 * line + 11)); };

    EXPECT_TRUE (bramo::ui::test::near (pillPixel (0), pc (pal::accentTint)));
    EXPECT_TRUE (
        bramo::ui::test::near (pillPixel (1), pc (pal::raised).interpolatedWith (pc (pal::buttonHover), 0.9f)));
    EXPECT_TRUE (bramo::ui::test::near (pillPixel (4), pc (pal::raised).interpolatedWith (pc (pal::accentTint), 0.6f)));
    EXPECT_EQ (juce::Colour (bramo::ui::test::argb (image, 35, top + 24 * 6 + 11)), pc (pal::raised))
        << "a seventh line would end inside the card's last 10 px";
}

// Stored mode 1 is worked out from the macro; the other stored modes tested here, 0 and 3, come
// back unchanged. Mode 1 becomes 3 when a CC or pitch bend drives a continuous target, except for
// a CC on an RGB device, which gets 2. Notes, on/off targets and a macro without targets also give
// 2.
TEST (MidiPageLight, EffectiveLightMode)
{
    struct Case
    {
        midi::Macro macro;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        { macroWith (1, 1, "s1.gain", "LPX MIDI"), 2, "CC on a continuous target, RGB" },
        { macroWith (1, 1, "s1.gain", "nanoKONTROL2"), 3, "CC on a continuous target, one colour" },
        { macroWith (1, 3, "s1.pan", "Kontrol"), 3, "pitch bend on a continuous target" },
        { macroWith (1, 2, "s1.gain", "Kontrol"), 2, "a note" },
        { macroWith (1, 1, "s1.mute", "Kontrol"), 2, "CC on an on/off target" },
        { macroWith (1, 1, ""), 2, "no targets" },
        { macroWith (0, 1, "s1.gain"), 0, "stored off" },
        { macroWith (0, 1, ""), 0, "stored off without targets" },
        { macroWith (3, 2, "s1.mute"), 3, "stored value" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiSayfasi::effectiveLightMode (c.macro), c.expected) << c.what;
}

TEST_F (MidiPage, ColourCallOutPointsAtTheBoxInTheTopLevelComponent)
{
    juce::Component top, holder;
    top.setSize (1800, 1000);
    holder.setBounds (20, 30, 1700, 950);
    top.addAndMakeVisible (holder);
    holder.addAndMakeVisible (page);
    page.setTopLeftPosition (137, 157);

    const juce::Rectangle<int> off (1245, 390, 118, 40);
    // The offset is the sum of both parents' positions: 137 + 20 = 157 across and 157 + 30 = 187
    // down.
    EXPECT_EQ (page.colourPickerTarget (off), off.translated (157, 187));

    std::vector<int> picked;
    // The 7 arrives as the picker's selected colour and the false as showAutomatic. The callback
    // is kept as onPick, which is called by hand below in place of a click.
    page.openColourPicker (off, 7, false, [&] (int v) { picked.push_back (v); });
    juce::CallOutBox* box = nullptr;
    for (auto* c : top.getChildren())
        if (auto* b = dynamic_cast<juce::CallOutBox*> (c))
            box = b;
    ASSERT_NE (box, nullptr) << "the call-out opens on the top-level component";
    midiui::RenkSecici* picker = nullptr;
    for (auto* c : box->getChildren())
        if (auto* p = dynamic_cast<midiui::RenkSecici*> (c))
            picker = p;
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->selected, 7);
    EXPECT_EQ (picker->hovered, -1);
    EXPECT_FALSE (picker->showAutomatic);
    EXPECT_EQ (picker->getWidth(), 472);
    EXPECT_EQ (picker->getHeight(), 316);
    ASSERT_TRUE (picker->onPick);
    picker->onPick (12);
    EXPECT_EQ (picked, std::vector<int> { 12 });

    // The box points at the box's area: it lies above or below it, overlapping it horizontally.
    const auto target = off.translated (157, 187);
    const auto bounds = box->getBounds();
    // Both sides are checked because the box may open in either direction: its middle must lie
    // below the target's bottom edge or above its top edge.
    EXPECT_TRUE (bounds.getX() < target.getRight() && bounds.getRight() > target.getX()) << bounds.toString();
    EXPECT_TRUE (bounds.getCentreY() > target.getBottom() || bounds.getCentreY() < target.getY()) << bounds.toString();

    // The call-out is taken down by a posted message, so the message loop has to run briefly while
    // the top component still exists.
    box->dismiss();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The page belongs to the fixture and outlives the two local components, so it leaves its
    // parent before that is destroyed.
    holder.removeChildComponent (&page);
}

TEST (MidiPageText, TargetValueTexts)
{
    const auto gain = midi::describeTarget ("s1.gain");
    const auto pan = midi::describeTarget ("s1.pan");
    const auto lowCut = midi::describeTarget ("s1.fx.lowcut_hz");
    ASSERT_TRUE (gain.isValid() && pan.isValid() && lowCut.isValid());
    // The expected texts depend on these scales. Checking them first makes a changed target
    // definition fail here rather than as a puzzling text below.
    ASSERT_TRUE (gain.scale == midi::TargetScale::faderLaw || gain.scale == midi::TargetScale::centredLevel);
    ASSERT_EQ (lowCut.scale, midi::TargetScale::frequencyWithOff);

    // Values go through the normalized range and back, as a controller's position would, so the
    // texts also depend on that round trip being accurate.
    auto text = [] (const midi::TargetInfo& info, float value) {
        return targetValueText (info, midi::normalizedFromValue (info, value));
    };
    struct Case
    {
        const midi::TargetInfo& info;
        float value;
        const char* expected;
    };
    // Texts follow the rounded value: 0.04 dB loses its sign and reads 0.0, 0.06 reads +0.1. A pan
    // of -0.005 counts as centre, and otherwise pan is shown in percent with its side. A low cut
    // of 19.4 Hz still reads as off.
    const Case cases[] = {
        { gain, -60.0f, "-∞ dB" },   { gain, -59.4f, "-59.4 dB" }, { gain, 0.04f, "0.0 dB" },
        { gain, 0.06f, "+0.1 dB" },  { gain, 6.0f, "+6.0 dB" },    { lowCut, 0.0f, "kapalı" },
        { lowCut, 19.4f, "kapalı" }, { lowCut, 120.0f, "120 Hz" }, { pan, -0.005f, "C" },
        { pan, -0.5f, "L50" },       { pan, 1.0f, "R100" },        { pan, -1.0f, "L100" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (c.info, c.value), utf8 (c.expected)) << c.expected;

    midi::TargetInfo plain;
    plain.id = "x.size";
    plain.min = 0.0f;
    plain.max = 200.0f;
    // A target without a special text shows its plain number. 0.25 * 200 is shown with one
    // decimal, as 50.0, and 0.75 * 200 without, as 150.
    EXPECT_EQ (targetValueText (plain, 0.25f), "50.0");
    EXPECT_EQ (targetValueText (plain, 0.75f), "150");
}

// The accessors do more than read: an index outside the list is set to -1 before null is returned.
// Callers must therefore check the pointer, and the index may have changed after the call.
TEST_F (MidiPage, AccessorsResetInvalidIndices)
{
    state.macros.resize (2);
    state.ledMeters.resize (1);
    const std::tuple<int, bool, int> macroCases[] = {
        { 1, true, 1 }, { 2, false, -1 }, { -1, false, -1 }, { -5, false, -1 }
    };
    for (const auto& [index, found, after] : macroCases)
    {
        page.selectedMacroIndex = index;
        EXPECT_EQ (page.selectedMacro() != nullptr, found) << index;
        EXPECT_EQ (page.selectedMacroIndex, after) << index;
    }
    page.selectedMacroIndex = 1;
    // The pointer leads to the element in the state's own list, not to a copy.
    EXPECT_EQ (page.selectedMacro(), &state.macros[1]);

    page.selectedMeterIndex = 0;
    EXPECT_EQ (page.selectedMeter(), &state.ledMeters[0]);
    state.ledMeters.clear(); // the meter was deleted
    EXPECT_EQ (page.selectedMeter(), nullptr);
    EXPECT_EQ (page.selectedMeterIndex, -1);

    // Asking for the header's position goes through the same check. Without a valid macro it gives
    // 396, the place used for light mode 0.
    page.selectedMacroIndex = 7;
    EXPECT_EQ (page.targetsHeaderY(), 396.0f);
    EXPECT_EQ (page.selectedMacroIndex, -1);
}

// addGroupSubMenu moves the collected items into the parent under the group's name and leaves the
// collecting menu empty, so one menu can serve group after group. A group without a name, or with
// nothing but a separator, adds no entry to the parent but is emptied all the same.
TEST (MidiPageMenu, GroupsBecomeNamedSubMenus)
{
    juce::PopupMenu parent, sub;
    sub.addItem (1, "Fader");
    sub.addItem (2, "Pan");
    addGroupSubMenu ("TRACK 1", sub, parent);
    EXPECT_EQ (sub.getNumItems(), 0) << "emptied for the next group";

    sub.addItem (3, "Sahne");
    addGroupSubMenu ("", sub, parent);
    EXPECT_EQ (sub.getNumItems(), 0);
    sub.addSeparator();
    addGroupSubMenu ("Yalnız ayraç", sub, parent);
    // getNumItems does not count separators, so the proof that this group was left out is the list
    // of names below.
    EXPECT_EQ (sub.getNumItems(), 0);

    juce::StringArray names;
    for (juce::PopupMenu::MenuItemIterator it (parent); it.next();)
    {
        names.add (it.getItem().text);
        ASSERT_NE (it.getItem().subMenu, nullptr);
        EXPECT_EQ (it.getItem().subMenu->getNumItems(), 2);
    }
    EXPECT_EQ (names.joinIntoString ("|"), "TRACK 1");
}

TEST_F (MidiPage, TabsCancelTheOtherTabsLearning)
{
    state.macros.resize (3);
    state.ledMeters.resize (4);
    page.refresh();
    page.learnMacro = 2;
    page.learnMeter = 3;

    // The click goes through the tabs' own mouse handler, so the hit test and the page's reaction
    // are both covered.
    auto clickTab = [&] (int i) { page.tabs.mouseUp (mouseAt (page.tabs, page.tabs.itemBounds (i).getCentre())); };
    clickTab (1);
    EXPECT_EQ (page.tab, 1);
    // Going to the meter tab ends the macro's learning, but a meter that is learning stays as it
    // is. Going back does the reverse.
    EXPECT_EQ (page.learnMacro, -1);
    EXPECT_EQ (page.learnMeter, 3);
    EXPECT_TRUE (page.newMeterButton.isVisible());

    page.learnMacro = 1;
    clickTab (0);
    EXPECT_EQ (page.tab, 0);
    EXPECT_EQ (page.learnMeter, -1);
    EXPECT_EQ (page.learnMacro, 1);
    // The badges are the lengths of the lists: three macros and four meters.
    EXPECT_EQ (page.tabs.badges, (juce::Array<int> { 3, 4 }));
}

TEST_F (MidiPage, SearchResetsTheListAndEscapeClearsIt)
{
    page.refresh();
    page.macroScroll = 5;
    page.searchBox->setText ("gain", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the editor tells its changes later
    EXPECT_EQ (page.macroScroll, 0);

    page.searchBox->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (page.searchBox->getText(), juce::String());
    // Clearing the text alone would leave an undo step that holds "gain"; Escape has to drop the
    // undo history too.
    page.searchBox->undo();
    EXPECT_EQ (page.searchBox->getText(), juce::String()) << "the cleared text cannot be brought back";
}

TEST_F (MidiPage, LearnButtonEntersLearnMode)
{
    page.refresh();
    // Calling an empty std::function throws, so the page has to check the handler before it uses
    // it.
    page.learnButton.mouseUp (mouseAt (page.learnButton, { 10.0f, 10.0f })); // no entry set: nothing
    int entered = 0;
    page.onLearnMode = [&] { ++entered; };
    page.learnButton.mouseUp (mouseAt (page.learnButton, { 10.0f, 10.0f }));
    EXPECT_EQ (entered, 1);
}

TEST_F (MidiPage, LogoSwitchFlipsTheOptionAndShowsTheLogoOnce)
{
    outputs->add ("LPX MIDI", "lpx");
    rescan();
    page.refresh();
    ASSERT_TRUE (page.logoSwitch.on);
    now += 60000.0; // long after any start-up show
    // The start time is compared for equality, which works because the outputs read the same now
    // and it does not move during a click.
    auto showsNow = [&] {
        for (const auto& port : state.midiOutputs.ports)
            if (port->name == "LPX MIDI" && port->logoStartMs == now)
                return true;
        return false;
    };

    page.logoSwitch.mouseUp (mouseAt (page.logoSwitch, { 10.0f, 10.0f }));
    EXPECT_FALSE (state.midiOutputs.logoEnabled);
    EXPECT_FALSE (page.logoSwitch.on);
    EXPECT_FALSE (showsNow()) << "switching off shows nothing";

    page.logoSwitch.mouseUp (mouseAt (page.logoSwitch, { 10.0f, 10.0f }));
    EXPECT_TRUE (state.midiOutputs.logoEnabled);
    EXPECT_TRUE (page.logoSwitch.on);
    EXPECT_TRUE (showsNow()) << "the logo starts at once on the grid controller";
}

// Each switch is 138 px wide and 30 high. On the first card the listening switch covers x 44 to
// 181 and the light switch x 190 to 327, both from y 132 to 161. The next card's switches lie 110
// px lower, from y 242.
TEST_F (MidiPage, DeviceSwitchesListenAndLight)
{
    inputs->add ("LPX MIDI", "in-lpx");
    outputs->add ("LPX MIDI", "out-lpx");
    inputs->add ("Klavye", "in-key"); // input only
    rescan();
    page.refresh();

    page.mouseUp (mouseAt (page, { 44.0f, 132.0f })); // DİNLE of card 1, its top-left corner
    EXPECT_TRUE (state.midiInputs.isOpen ("in-lpx"));
    EXPECT_TRUE (page.listDevices()[0].inputEnabled);
    EXPECT_EQ (inputs->senders.count ("in-lpx"), 1u) << "the opened input was started";

    page.mouseUp (mouseAt (page, { 327.0f, 161.0f })); // IŞIK, its last pixel
    EXPECT_TRUE (page.listDevices()[0].outputEnabled);
    EXPECT_TRUE (state.midiOutputs.hasOutputFor ("LPX MIDI"));

    // Neither click may change anything: x 182 is the first pixel past the left switch, and the
    // second card has no output to switch.
    page.mouseUp (mouseAt (page, { 182.0f, 150.0f })); // between the switches
    page.mouseUp (mouseAt (page, { 200.0f, 260.0f })); // IŞIK of the input-only card
    EXPECT_TRUE (page.listDevices()[0].inputEnabled);
    EXPECT_FALSE (page.listDevices()[1].outputEnabled);
    EXPECT_FALSE (page.listDevices()[1].hasOutput);

    page.mouseUp (mouseAt (page, { 100.0f, 150.0f })); // DİNLE again: off
    EXPECT_FALSE (state.midiInputs.isOpen ("in-lpx"));
    EXPECT_EQ (state.midiInputs.getEnabledDevices().size(), 0);

    // The tab is set without a refresh, so the mouse handler itself must look at the tab. The same
    // point switched listening off just before.
    page.tab = 1;
    page.mouseUp (mouseAt (page, { 100.0f, 150.0f })); // no device cards on the meter tab
    EXPECT_FALSE (page.listDevices()[0].inputEnabled);
}

TEST (MidiPagePointer, HitMapping)
{
    using midipage::DeviceSwitchHit;
    struct Case
    {
        juce::Point<float> p;
        int scroll, count;
        std::optional<DeviceSwitchHit> hit;
    };
    // Left and top edges belong to a switch, right and bottom edges do not. In the row with scroll
    // 4, y 352 is 132 + 2 * 110, the third visible card; the scroll is held to 5 - 3 = 2, so the
    // device is 2 + 2 = 4. The flag is true for the light switch.
    const Case cases[] = {
        { { 44, 132 }, 0, 1, DeviceSwitchHit { 0, false } },
        { { 181.9f, 161.9f }, 0, 1, DeviceSwitchHit { 0, false } },
        { { 182, 140 }, 0, 1, std::nullopt },
        { { 190, 162 }, 0, 1, std::nullopt },
        { { 190, 242 }, 0, 1, std::nullopt }, // no second device
        { { 190, 242 }, 0, 2, DeviceSwitchHit { 1, true } },
        { { 100, 352 }, 4, 5, DeviceSwitchHit { 4, false } }, // scroll clamped to 2
        { { 100, 131.9f }, 0, 1, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (midipage::deviceSwitchAt (c.p, c.scroll, c.count), c.hit) << c.p.x << ", " << c.p.y;

    using W = midipage::WheelArea;
    // The height moves the lower end of the device area to 16 + H + 58. At 138 this is 212, so y
    // 211 is inside and y 212 is not; at 418 it is 492, so y 400 is still inside. On tab 1 the
    // same left side belongs to the meter grid.
    const std::tuple<juce::Point<float>, int, float, W> wheel[] = {
        { { 16, 16 }, 0, 138.0f, W::devices },    { { 355, 211 }, 0, 138.0f, W::devices },
        { { 100, 212 }, 0, 138.0f, W::none },     { { 100, 400 }, 0, 418.0f, W::devices },
        { { 372, 70 }, 0, 138.0f, W::macroList }, { { 1085, 100 }, 0, 138.0f, W::none },
        { { 1101, 16 }, 0, 138.0f, W::targets },  { { 1500, 723 }, 0, 138.0f, W::targets },
        { { 100, 100 }, 1, 0.0f, W::meterGrid },  { { 1014, 723 }, 1, 0.0f, W::meterGrid },
        { { 1200, 300 }, 1, 0.0f, W::none },      { { 100, 60 }, 1, 0.0f, W::none },
    };
    for (const auto& [p, tab, h, area] : wheel)
        EXPECT_EQ (midipage::wheelAreaAt (p, tab, h), area) << p.x << ", " << p.y << " tab " << tab;
}

TEST_F (MidiPage, WheelStepsTheScrollUnderThePointer)
{
    page.refresh();
    auto wheel = [&] (float x, float y, float dy) {
        juce::MouseWheelDetails d {};
        d.deltaY = dy;
        page.mouseWheelMove (mouseAt (page, { x, y }), d);
    };
    // A wheel event moves the list by one step whatever its size: 0.5 here and 1.0 on the meter
    // tab both count as one.
    wheel (100, 100, 0.5f);
    EXPECT_EQ (page.deviceScroll, -1) << "up over the cards; the painter clamps it";
    wheel (500, 300, 0.5f);
    EXPECT_EQ (page.macroScroll, -1);
    wheel (1200, 300, -0.5f);
    wheel (1200, 300, 0.0f);
    EXPECT_EQ (page.targetScroll, 2) << "down, and no vertical movement counts as down";
    page.tab = 1;
    wheel (500, 300, -1.0f);
    EXPECT_EQ (page.meterScroll, 1);
}

TEST_F (MidiPage, MeterKeyPreviewColours)
{
    midi::LedMeter value;
    value.bicim = 1;
    value.noktalar = { { 2, 11 } };
    // With bicim 1 a silent meter still shows its key, as a faint accent colour at 0.12 opacity,
    // while the bar below falls back to the plain well colour.
    const auto dim = page.meterKeyPreviewColour (value, 0);
    EXPECT_TRUE (bramo::ui::test::near (dim, pc (pal::accent).withAlpha (0.12f), 1));

    midi::LedMeter bar;
    bar.noktalar = { { 2, 11 }, { 2, 12 } };
    EXPECT_EQ (page.meterKeyPreviewColour (bar, 1), wellColour()) << "silent: the empty colour";
    bar.level = 1.0f; // full: every key lit
    const int lit = midi::meterKeyColour (bar, 1);
    // If the lit colour equalled the empty one, the comparison below could not tell a lit key from
    // a dark one.
    ASSERT_NE (lit, bar.bos);
    EXPECT_EQ (page.meterKeyPreviewColour (bar, 1), midi::padColour (lit));
}
