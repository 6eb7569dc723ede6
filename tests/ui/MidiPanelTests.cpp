// The MIDI page's macro and LED-meter panels: filter, layouts, hit mapping,
// menus and their results, on stand-in MIDI ports.
#include "UiTestSupport.h"

#include "midi/MidiInputFake.h"
#include "midi/MidiOutputFake.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "midi/MidiTargets.h"
#include "ui/pages/midi/MidiPanelLayout.h"
#include "ui/pages/midi/MidiSayfasi.h"
#include "ui/pages/midi/MidiTick.h"

using namespace bramo;
using namespace bramo::ui;
using bramo::ui::test::mouseAt;

namespace
{
// Drives the MIDI page through its own methods, control callbacks and mouse events, and calls the
// layout and menu helpers directly with plain numbers. Fixture tests fill the application state,
// act on the page, then read back the state, the page's selection and learn indices, and a count
// of edit notifications. Fake ports and a hand-set clock replace devices and real time, so nothing
// depends on hardware. Menus are never opened on screen: a test hands the chosen result number to
// the matching apply method. Many positions are absolute page pixels, so they hold only for the
// page size the fixture sets.
juce::String utf8 (const char* s)
{
    return fromUtf8 (s);
}

// Owns one complete page with its state and fake ports for each test. The members are built in
// declaration order and destroyed in reverse, so the page, declared last, goes before the state
// and engine it was given.
class MidiPanels : public bramo::ui::test::WidgetTest
{
protected:
    MidiPanels()
    {
        // The test keeps the same shared device list that the fake system receives, so a device
        // added later through inputs or outputs reaches the state's port handling without
        // replacing the system.
        state.midiInputs.setPortSystem (std::make_unique<midi::test::FakeInputSystem> (inputs));
        state.midiOutputs.setPortSystem (std::make_unique<midi::test::FakeOutputSystem> (outputs));
        // Page and light outputs read the same variable, so both stand still at one moment unless
        // a test changes now.
        state.midiOutputs.clock = [this] { return now; };
        page.clock = [this] { return now; };
        // Counts save requests. Tests use the number to tell a change that was reported once from
        // one that was ignored or reported at every step.
        page.onEdited = [this] { ++edits; };
        // The tests press at fixed pixels, and the target rows reach x = 1119 + 364 = 1483, so a
        // narrower page would leave parts of the editor outside its bounds.
        page.setBounds (0, 0, 1517, 740);
    }

    // A lit output, open after the rescan.
    void plugLitOutput (const juce::String& name, const juce::String& id)
    {
        // The device must be in the fake list and marked as enabled before the rescan, since the
        // rescan is what picks up both. The pair of name and id has to match in the two calls.
        outputs->add (name, id);
        state.midiOutputs.setOutputEnabled ({ name, id }, true);
        state.midiOutputs.rescan();
    }

    // A press and release at the same point, with no drag between them. Tests that check the state
    // during a press call the mouse methods themselves.
    void click (juce::Point<float> p)
    {
        page.mouseDown (mouseAt (page, p));
        page.mouseUp (mouseAt (page, p));
    }

    // Must come before state, which takes its address on construction.
    Engine engine;
    AppState state { &engine };
    std::shared_ptr<midi::test::FakeInputs> inputs = std::make_shared<midi::test::FakeInputs>();
    std::shared_ptr<midi::test::FakeOutputs> outputs = std::make_shared<midi::test::FakeOutputs>();
    // Starts well above 0, because an activity time of 0 means that a macro has never been
    // triggered.
    double now = 100000.0;
    int edits = 0;
    MidiSayfasi page { state };
};

// Builds an enabled macro without a source. The light mode matters to layout tests: mode 2 shows
// colour boxes above the targets and moves the rows down, so those tests pass it explicitly
// instead of relying on the default.
midi::Macro macroWith (const juce::String& name, std::initializer_list<const char*> targets, int lightMode = 1)
{
    midi::Macro m;
    m.ad = name;
    m.isik.kip = lightMode;
    for (auto* t : targets)
        m.hedefler.push_back ({ t });
    return m;
}

// All the keys made here are notes. A test that needs a controller key appends it afterwards,
// which also changes how the meter is edited, as a single controller key rules out the pad grid.
midi::LedMeter meterOn (const juce::String& device, std::initializer_list<int> notes)
{
    midi::LedMeter g;
    g.cihazAdi = device;
    for (int n : notes)
        g.noktalar.push_back ({ midi::LedMeterKey::note, n });
    return g;
}
} // namespace

// ---------------------------------------------------------------------------
// Macro list

TEST_F (MidiPanels, SearchFilterMatchesNamesSourcesAndTargetTextsIgnoringCase)
{
    // Gives the target s1.gain a display name containing "Vokal", which the third search case
    // looks for. The stored target id alone would not match.
    state.trackNames[0] = "Vokal";
    state.macros.push_back (macroWith (utf8 ("IŞIK KONTROLÜ"), {}));
    state.macros.push_back (macroWith ("Pot", { "s1.gain" }));
    state.macros.push_back (macroWith (utf8 ("İleri"), {}));
    state.macros.push_back (macroWith ("Tuş", {}));
    // The fields are device id, device name, kind, channel and number. The name serves the "midi
    // mix" search, and kind with number 7 gives the text found by "cc 7".
    state.macros.back().source = { "id", "MIDI Mix", midi::MidiControl::controlChange, 1, 7 };

    struct Case
    {
        const char* search;
        std::vector<int> expected;
    };
    // Expected values are indices into state.macros, in their original order. Blank or all-space
    // text keeps all four macros, while a text without a match gives an empty list and not the
    // full one.
    const Case cases[] = {
        { "", { 0, 1, 2, 3 } }, { "   ", { 0, 1, 2, 3 } }, { "vokal", { 1 } }, // inside the target's display name
        { "ışık", { 0 } },                             // lower-case dotless i finds the capital I
        { "İLERİ", { 2 } },     { "kontrolü", { 0 } }, // the other Turkish capitals fold too
        { "ileri", { 2 } },     { "midi mix", { 3 } }, // the device name
        { "cc 7", { 3 } },                             // the source text
        { "  pot ", { 1 } },                           // trimmed
        { "yok", {} },
    };
    for (const auto& c : cases)
    {
        // The false argument sends no change message, so the filter has to read the box's current
        // text when it is called.
        page.searchBox->setText (utf8 (c.search), false);
        EXPECT_EQ (page.filteredMacroIndices(), c.expected) << c.search;
    }
}

// A row is laid out only if it fits completely above 678. Rows with a range slider are 92 high and
// on/off rows 50, each followed by a gap of 8, so the number that fits depends on the kinds of
// target.
TEST_F (MidiPanels, TargetRowsStopAbove678AndStartAtTheScroll)
{
    std::initializer_list<const char*> faders = { "s1.gain", "s2.gain", "s3.gain", "s4.gain",
                                                  "s5.gain", "s6.gain", "s7.gain", "s8.gain" };
    std::initializer_list<const char*> mutes = { "s1.mute", "s2.mute", "s3.mute", "s4.mute",
                                                 "s5.mute", "s6.mute", "s7.mute", "s8.mute" };
    // Keeps only the top edges, so one comparison checks the row count and every position
    // together.
    auto ys = [] (const std::vector<TargetRowRect>& rows) {
        std::vector<float> out;
        for (const auto& r : rows)
            out.push_back (r.y);
        return out;
    };

    // Light mode 0 starts the rows at 434. The second ends at 534 + 92 = 626, and a third would
    // run from 634 to 726, past the limit.
    state.macros.push_back (macroWith ("a", faders, 0));
    state.macros.push_back (macroWith ("b", faders, 2)); // colour boxes push the targets down
    state.macros.push_back (macroWith ("c", mutes, 0));

    page.selectedMacroIndex = 0;
    auto rows = page.targetRowLayout();
    EXPECT_EQ (ys (rows), (std::vector<float> { 434.0f, 534.0f }));
    EXPECT_EQ (rows[0].height, 92.0f);
    EXPECT_EQ (midipage::targetFooterText (rows, 8), utf8 ("1–2 / 8 · tekerlekle kaydır"));

    page.selectedMacroIndex = 1;
    // The colour boxes take 50 pixels. Two tall rows still fit, since 584 + 92 = 676 stays just
    // under 678.
    EXPECT_EQ (ys (page.targetRowLayout()), (std::vector<float> { 484.0f, 584.0f }));

    page.selectedMacroIndex = 2;
    rows = page.targetRowLayout();
    // Four short rows end at 608 + 50 = 658. A fifth would start at 666 and end at 716.
    EXPECT_EQ (ys (rows), (std::vector<float> { 434.0f, 492.0f, 550.0f, 608.0f }));
    EXPECT_EQ (rows[3].height, 50.0f);

    // Laying out the rows also writes the corrected scroll back to the page. With eight targets
    // the highest value is 7, which leaves the last target alone at the top, and negative values
    // become 0.
    page.targetScroll = 20; // clamped to the last target
    rows = page.targetRowLayout();
    EXPECT_EQ (page.targetScroll, 7);
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].targetIndex, 7);
    page.targetScroll = -3;
    page.targetRowLayout();
    EXPECT_EQ (page.targetScroll, 0);

    // Hand-made rows in the order index, x, y, width, height. The footer compares the rows shown
    // with the total, so two of two gives no text.
    const std::vector<TargetRowRect> all = { { 0, 1119, 434, 364, 50 }, { 1, 1119, 492, 364, 50 } };
    EXPECT_EQ (midipage::targetFooterText (all, 2), juce::String()) << "every target shown";
}

// The list shows nine rows of 66 pixels from y = 108, 594 in all. The highest scroll is the count
// minus nine, so ten macros allow 1, and nine or fewer allow none and have no thumb.
TEST (MidiPanelLayout, MacroListScrollClampThumbAndRows)
{
    EXPECT_EQ (midipage::clampMacroScroll (5, 10), 1);
    EXPECT_EQ (midipage::clampMacroScroll (-1, 10), 0);
    EXPECT_EQ (midipage::clampMacroScroll (3, 9), 0);
    EXPECT_TRUE (midipage::macroScrollThumb (0, 9).isEmpty());
    const auto thumb = midipage::macroScrollThumb (1, 10);
    // The thumb takes the visible share of the track less 4 pixels: 0.9 × 594 − 4 = 530.6.
    // Scrolled by one row it starts a tenth of the track further down, 59.4 below its resting
    // place at 110.
    EXPECT_FLOAT_EQ (thumb.getHeight(), 9.0f / 10.0f * 594.0f - 4.0f);
    EXPECT_FLOAT_EQ (thumb.getY(), 110.0f + 59.4f);

    using Hit = midipage::MacroRowHit;
    struct Case
    {
        juce::Point<float> p;
        int scroll, count;
        std::optional<Hit> hit;
    };
    // Right and bottom edges are exclusive: y = 173.9 is still row 0 and 174 is row 1, while x =
    // 1084 is outside the list. The flag is true over the on/off switch, from x = 1017 up to but
    // not including 1069.
    const Case cases[] = {
        { { 373.0f, 108.0f }, 0, 3, Hit { 0, false } },  { { 1083.9f, 173.9f }, 0, 3, Hit { 0, false } },
        { { 1084.0f, 120.0f }, 0, 3, std::nullopt },     { { 500.0f, 174.0f }, 0, 3, Hit { 1, false } },
        { { 1017.0f, 124.0f }, 0, 3, Hit { 0, true } },  { { 1069.0f, 124.0f }, 0, 3, Hit { 0, false } },
        { { 500.0f, 250.0f }, 0, 2, std::nullopt },      // no third row
        { { 500.0f, 120.0f }, 5, 12, Hit { 3, false } }, // scroll clamped to 3
    };
    for (const auto& c : cases)
        EXPECT_EQ (midipage::macroRowAt (c.p, c.scroll, c.count), c.hit) << c.p.x << ", " << c.p.y;
}

// State 0 is the flash, 1 an enabled macro at rest and 2 a disabled one. At 1179.9 only 179.9 ms
// have passed since the activity at 1000, so it still flashes; at 1200 the flash is over.
TEST (MidiPanelLayout, StatusDotFlashesFor180Ms)
{
    midi::Macro m;
    m.lastActivityMs = 1000.0;
    EXPECT_EQ (midipage::statusDotState (m, 1100.0), 0);
    EXPECT_EQ (midipage::statusDotState (m, 1179.9), 0);
    EXPECT_EQ (midipage::statusDotState (m, 1200.0), 1);
    m.acik = false;
    EXPECT_EQ (midipage::statusDotState (m, 1200.0), 2);
    // At time 50 a plain subtraction would give 50 ms and a flash. Zero therefore has to be
    // treated as no activity and not as a moment in time.
    m.lastActivityMs = 0.0; // never triggered
    EXPECT_EQ (midipage::statusDotState (m, 50.0), 2);
}

// A chip is its text width plus 20, and 24 high, with 6 between neighbours. The 50-pixel area
// holds two lines, and chips that do not fit are counted in notPlaced and stand behind the
// overflow mark.
TEST (MidiPanelLayout, TargetChipsWrapOnceAndTheOverflowFollowsTheLastChip)
{
    const juce::Rectangle<float> area (614.0f, 100.0f, 213.0f, 50.0f);

    // The chip would be 320 wide. A first chip that is too wide is shortened instead of being
    // counted as not placed, so a macro with a target shows at least one chip.
    auto one = midipage::layoutTargetChips ({ 300.0f }, area);
    ASSERT_EQ (one.chips.size(), 1u);
    EXPECT_EQ (one.chips[0].getWidth(), 213.0f) << "cut to the area";
    EXPECT_EQ (one.notPlaced, 0);

    auto fits = midipage::layoutTargetChips ({ 40.0f, 40.0f }, area);
    // A single line sits at 100 + (50 − 24) / 2 = 113, while two lines start at 100 and 126.
    EXPECT_EQ (fits.chips[0].getY(), 113.0f) << "one line is centred";
    EXPECT_EQ (fits.chips[1].getX(), 614.0f + 60.0f + 6.0f);

    // 80-wide texts: two chips a line; the second line keeps room for "+n".
    auto many = midipage::layoutTargetChips ({ 80.0f, 80.0f, 80.0f, 80.0f, 80.0f }, area);
    // The first line takes 100 + 6 + 100 = 206 of 213 pixels. On the second, a fourth chip would
    // also end at 206 and leave no space for the 34-pixel mark, so only one is placed and two
    // remain.
    ASSERT_EQ (many.chips.size(), 3u);
    EXPECT_EQ (many.chips[2].getY(), 126.0f);
    EXPECT_EQ (many.notPlaced, 2);
    EXPECT_EQ (many.overflow, juce::Rectangle<float> (614.0f + 106.0f, 126.0f, 34.0f, 24.0f));

    // Stopped by a chip that would open a third line: after the last chip, not over the first.
    auto third = midipage::layoutTargetChips ({ 80.0f, 150.0f, 150.0f, 20.0f }, area);
    // The 170-wide second chip cannot follow the first, as 100 + 6 + 170 exceeds 213, so it opens
    // line two. The mark then spans 176 to 210 there, still inside the area.
    ASSERT_EQ (third.chips.size(), 2u);
    EXPECT_EQ (third.notPlaced, 2);
    EXPECT_GT (third.overflow.getX(), third.chips[1].getX());
    EXPECT_LE (third.overflow.getRight(), area.getRight());
}

// ---------------------------------------------------------------------------
// Actions

TEST_F (MidiPanels, NewMacroAfterNineIsMakro10AndWaitsForItsSource)
{
    // Ten macros are one more than the list can show, so the new one is visible only if the page
    // also scrolls by one.
    state.macros.resize (9);
    // A search text that does not match the new macro would hide it, so adding one has to empty
    // the box.
    page.searchBox->setText ("x", false);
    page.newMacroButton.onClick();
    ASSERT_EQ (state.macros.size(), 10u);
    const auto& m = state.macros.back();
    EXPECT_EQ (m.ad, "Makro 10");
    EXPECT_EQ (m.source, midi::MidiControl {});
    EXPECT_TRUE (m.acik);
    EXPECT_EQ (m.isik, midi::MacroLight {});
    EXPECT_EQ (page.selectedMacroIndex, 9);
    EXPECT_EQ (page.macroScroll, 1);
    // Holds the index of the macro waiting for a source, with -1 for none. The learn button
    // changes to its cancel text at the same time.
    EXPECT_EQ (page.learnMacro, 9);
    EXPECT_EQ (page.searchBox->getText(), juce::String());
    EXPECT_EQ (page.sourceLearnButton.text, utf8 ("Vazgeç"));
    EXPECT_EQ (edits, 1) << "saved at once";
}

// A new meter takes a device by itself only when exactly one lit output qualifies. With two
// candidates the device name stays empty and the box asks the user to choose.
TEST_F (MidiPanels, NewMeterTakesTheOnlyLitOutput)
{
    plugLitOutput ("LPX MIDI", "lpx");
    plugLitOutput ("LPX MIDIOUT2", "lpx-2"); // the second port never counts
    page.selectTab (1);
    page.newMeterButton.onClick();
    ASSERT_EQ (state.ledMeters.size(), 1u);
    EXPECT_EQ (state.ledMeters[0].ad, utf8 ("Gösterge 1"));
    EXPECT_EQ (state.ledMeters[0].cihazAdi, "LPX MIDI");
    EXPECT_EQ (page.learnMeter, 0);
    EXPECT_EQ (page.selectedMeterIndex, 0);

    plugLitOutput ("Volca", "volca");
    // Cards stand four to a row with two rows visible, so the ninth meter opens a third row and
    // needs a scroll of 1.
    state.ledMeters.resize (8);
    page.newMeterButton.onClick();
    EXPECT_EQ (state.ledMeters.back().cihazAdi, juce::String()) << "two lit outputs: no choice";
    EXPECT_EQ (page.selectedMeterIndex, 8);
    EXPECT_EQ (page.meterScroll, 1);
    EXPECT_EQ (page.meterDeviceBox.text, utf8 ("Cihaz seç"));
}

// Applying the layout replaces the meters it made earlier for that device instead of adding
// another set, so running it twice must give the same result as once.
TEST_F (MidiPanels, LaunchpadLayoutTwiceLeavesEightColumnMeters)
{
    plugLitOutput ("LPX MIDI", "lpx");
    outputs->add ("Launchpad Pro", "pro");
    outputs->add ("nanoKONTROL2", "nano");
    state.midiOutputs.rescan();
    state.ledMeters.push_back (meterOn ("LPX MIDI", { 11 }));
    state.ledMeters.back().ad = "Kendi";
    // Bears the name of a layout column and belongs to the same device, so it is replaced although
    // it has only one key. The meter named "Kendi" belongs to another device and has to survive.
    state.ledMeters.push_back (meterOn ("Launchpad Pro", { 11 }));
    state.ledMeters.back().ad = utf8 ("Sütun 1");

    const auto devices = midipage::launchpadDevices (state.midiOutputs.listOutputs());
    ASSERT_EQ (devices.size(), 2u);
    EXPECT_EQ (devices[0].name, "LPX MIDI");
    const auto menu = midipage::launchpadMenu (devices);
    ASSERT_EQ (menu[0].kind, midipage::MenuEntry::subMenu);
    // A result is ten times the one-based device position plus the number of rows: 14 is the first
    // device with four rows, 28 the second with eight.
    EXPECT_EQ (menu[0].children[2].id, 14);
    EXPECT_EQ (menu[0].children[2].text, utf8 ("8 kanal · alttan 4 satır"));
    EXPECT_EQ (menu[1].children[0].id, 28);

    // 24 selects devices[1]. The device list has to be the one the menu was built from, because
    // the number holds only a position in it.
    page.applyLaunchpadLayout (24, devices); // Launchpad Pro, four rows
    page.applyLaunchpadLayout (24, devices);
    int columns = 0;
    for (const auto& g : state.ledMeters)
        if (g.cihazAdi == "Launchpad Pro")
        {
            ++columns;
            ASSERT_EQ (g.noktalar.size(), 4u);
            // The source ends in the channel number, so it gives the column. For column 3 the four
            // keys are then 13, 23, 33 and 43, from the bottom row upwards.
            const int c = g.kaynak.getTrailingIntValue();
            EXPECT_EQ (g.ad, utf8 ("Sütun ") + juce::String (c));
            for (int k = 1; k <= 4; ++k)
                EXPECT_EQ (g.noktalar[(size_t) k - 1].number, 10 * k + c);
        }
    // Two applications without replacement would leave sixteen. With the one kept meter the total
    // is 1 + 8 = 9, and the first new column is selected at index 1.
    EXPECT_EQ (columns, 8);
    EXPECT_EQ (state.ledMeters[0].ad, "Kendi") << "other meters stay, in order";
    EXPECT_EQ (state.ledMeters.size(), 9u);
    EXPECT_EQ (page.selectedMeterIndex, 1);
    EXPECT_EQ (page.learnMeter, -1);
    EXPECT_TRUE (state.midiOutputs.isOutputEnabled ({ "Launchpad Pro", "pro" })) << "its lights are switched on";

    // With two devices, 0 and 9 have no device digit, 34 names a third device and 104 a tenth, so
    // none gives a choice.
    for (int r : { 0, 9, 34, 104 })
        EXPECT_FALSE (midipage::launchpadChoice (r, 2).has_value()) << r;
    // Row counts outside 1 to 8 are clamped, not refused: 19 means nine rows and becomes 8, while
    // 10 means none and becomes 1.
    EXPECT_EQ (midipage::launchpadChoice (19, 2), std::make_pair (0, 8));
    EXPECT_EQ (midipage::launchpadChoice (10, 2), std::make_pair (0, 1));
    EXPECT_EQ (midipage::launchpadMenu ({}).front().enabled, false);
}

// A menu can be answered after the list has changed, so each apply method checks its index and
// result before it writes. A refused result must change nothing and must not ask for a save.
TEST_F (MidiPanels, StaleMenuResultsAreIgnored)
{
    state.macros.push_back (macroWith ("a", {}));
    state.ledMeters.push_back ({});
    // Results are one-based positions in this list, because 0 stands for a dismissed menu. Result
    // 2 is therefore "s1.pan", and 3 is already out of range.
    const juce::StringArray ids { "s1.gain", "s1.pan" };

    page.applyTargetChoice (1, 1, ids); // the macro that was selected is gone
    page.applyTargetChoice (0, 3, ids); // beyond the menu
    page.applyTargetChoice (0, 0, ids); // dismissed
    EXPECT_TRUE (state.macros[0].hedefler.empty());
    page.applyMeterChannel (1, 5);
    page.applyMeterSource (2, 3);
    // The meter exists here, but the device list is empty, so result 1 points at nothing.
    page.applyMeterDevice (0, 1, {});
    page.applyMacroSourceChoice (4, 1);
    EXPECT_EQ (state.ledMeters[0].kanal, 1);
    EXPECT_EQ (state.ledMeters[0].kaynak, "s1");
    EXPECT_EQ (page.learnMacro, -1);
    EXPECT_EQ (edits, 0);

    page.applyTargetChoice (0, 2, ids);
    ASSERT_EQ (state.macros[0].hedefler.size(), 1u);
    // A newly bound target covers the full range from 0 to 1 and is not inverted.
    EXPECT_EQ (state.macros[0].hedefler[0], (midi::MacroTarget { "s1.pan", 0.0f, 1.0f, false, false }));
    page.applyMeterChannel (0, 5);
    EXPECT_EQ (state.ledMeters[0].kanal, 5);
    // One for each of the two accepted choices; the refused calls before them added none.
    EXPECT_EQ (edits, 2);
}

// Channel results equal the channel number, while the buses start at 100. The cases run on the
// same meter in order, so 104 and 150, which name no source, are expected to leave the "B2" set by
// 103.
TEST_F (MidiPanels, MeterSourceMenuResults)
{
    state.ledMeters.push_back ({});
    const std::pair<int, const char*> cases[] = { { 3, "s3" },   { 100, "A1" }, { 102, "B1" },
                                                  { 103, "B2" }, { 104, "B2" }, { 150, "B2" } };
    for (const auto& [r, kaynak] : cases)
    {
        page.applyMeterSource (0, r);
        EXPECT_EQ (state.ledMeters[0].kaynak, kaynak) << r;
    }
    const auto menu = midipage::meterSourceMenu (state.ledMeters[0], page.targetNames());
    EXPECT_EQ (menu[0].kind, midipage::MenuEntry::header);
    // The lookup returns null for an unknown id, so this has to stop the test before the next line
    // reads through the pointer.
    ASSERT_NE (midipage::findMenuEntry (menu, 103), nullptr);
    EXPECT_TRUE (midipage::findMenuEntry (menu, 103)->ticked);
    EXPECT_FALSE (midipage::findMenuEntry (menu, 1)->ticked);
}

// A label drops everything up to the first separator, as the submenu already names the channel. "A
// · B · C" becomes "B · C", while a text with nothing after the separator, or with no separator,
// stays whole.
TEST_F (MidiPanels, TargetMenuGroupsByChannelWithTrimmedLabels)
{
    EXPECT_EQ (midipage::targetMenuText (utf8 ("Vokal · Fader")), "Fader");
    EXPECT_EQ (midipage::targetMenuText (utf8 ("Vokal · ")), utf8 ("Vokal · "));
    EXPECT_EQ (midipage::targetMenuText ("Sahne 1"), "Sahne 1");
    EXPECT_EQ (midipage::targetMenuText (utf8 ("A · B · C")), utf8 ("B · C"));

    state.trackNames[0] = "Vokal";
    const auto macro = macroWith ("a", { "s1.gain" });
    const auto names = page.targetNames();
    const auto menu =
        midipage::buildTargetMenu (macro, midi::buildTargetCatalogue (names.tracks, names.outputs, names.scenes));
    // Adding one turns the list position into a menu id. A missing target gives -1 + 1 = 0, which
    // the next check catches.
    const int gain = menu.ids.indexOf ("s1.gain") + 1;
    ASSERT_GT (gain, 0);
    const auto* item = midipage::findMenuEntry (menu.entries, gain);
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->text, "Fader");
    EXPECT_TRUE (item->ticked);
    EXPECT_FALSE (item->enabled) << "already bound";
    const auto* pan = midipage::findMenuEntry (menu.entries, menu.ids.indexOf ("s1.pan") + 1);
    ASSERT_NE (pan, nullptr);
    EXPECT_TRUE (pan->enabled && ! pan->ticked);
    EXPECT_EQ (menu.entries[0].kind, midipage::MenuEntry::subMenu);
    EXPECT_TRUE (menu.entries[0].text.contains ("Vokal")) << menu.entries[0].text;
}

// Two tall rows fit at once, so with four targets a scroll of 2 shows indices 2 and 3. Without the
// scroll the target just added would lie below the visible rows.
TEST_F (MidiPanels, AddingATargetScrollsTheLastIntoView)
{
    state.macros.push_back (macroWith ("a", { "s1.gain", "s2.gain", "s3.gain" }, 0));
    page.selectedMacroIndex = 0;
    page.applyTargetChoice (0, 1, { "s4.gain" });
    EXPECT_EQ (page.targetScroll, 2);
    const auto rows = page.targetRowLayout();
    EXPECT_EQ (rows.back().targetIndex, 3);
}

// Choosing "any device" or "any channel" erases that part of the source, so the page has to
// remember the old value for the way back. It does so when the menu is opened, which must happen
// before the choices are applied.
TEST_F (MidiPanels, SourceScopeMenusRememberTheDeviceAndChannel)
{
    auto m = macroWith ("a", {});
    m.source = { "in-7", "Kutu", midi::MidiControl::controlChange, 3, 7 };
    state.macros.push_back (m);

    auto menu = page.openMacroSourceMenu (state.macros[0]);
    EXPECT_EQ (midipage::findMenuEntry (menu, 2)->text, utf8 ("Yalnız bu cihazdan (Kutu)"));
    EXPECT_TRUE (midipage::findMenuEntry (menu, 2)->ticked);
    EXPECT_FALSE (midipage::findMenuEntry (menu, 3)->ticked);

    // Results 2 and 3 switch the device between the remembered one and any, 4 and 5 do the same
    // for the channel, and 1 starts learning a new source. An empty device id and channel 0 stand
    // for any.
    page.applyMacroSourceChoice (0, 3); // any device
    EXPECT_EQ (state.macros[0].source.cihaz, juce::String());
    page.applyMacroSourceChoice (0, 2); // this device again
    EXPECT_EQ (state.macros[0].source.cihaz, "in-7");

    page.applyMacroSourceChoice (0, 5);
    EXPECT_EQ (state.macros[0].source.kanal, 0);
    page.applyMacroSourceChoice (0, 4);
    EXPECT_EQ (state.macros[0].source.kanal, 3);

    page.applyMacroSourceChoice (0, 1);
    EXPECT_EQ (page.learnMacro, 0);

    // With no device in the source and no remembered channel, the entries that would narrow the
    // source have nothing to offer and are disabled.
    midi::Macro nameless;
    nameless.source.tur = midi::MidiControl::note;
    const auto plain = midipage::macroSourceMenu (nameless, 0);
    EXPECT_FALSE (midipage::findMenuEntry (plain, 2)->enabled);
    EXPECT_FALSE (midipage::findMenuEntry (plain, 4)->enabled);
}

// Preset 2 sets the range from -60 to -6 dB. Segment 3 only marks a custom range and has no values
// of its own, so choosing it leaves the current ones.
TEST_F (MidiPanels, SensitivityPresetsAndApplyToAll)
{
    state.ledMeters.resize (3);
    state.ledMeters[2].noktalar.push_back ({ midi::LedMeterKey::note, 5 });
    page.selectTab (1);
    page.selectedMeterIndex = 0;
    page.setSensitivity (2);
    EXPECT_EQ (state.ledMeters[0].altDb, -60.0f);
    EXPECT_EQ (state.ledMeters[0].ustDb, -6.0f);
    page.setSensitivity (3); // "Özel"
    EXPECT_EQ (state.ledMeters[0].altDb, -60.0f);
    EXPECT_EQ (state.ledMeters[0].ustDb, -6.0f);

    state.ledMeters[0].dusus = 3.0f;
    state.ledMeters[0].tepe = true;
    // Copies the level settings of the selected meter to the others and notes the time. Keys
    // belong to each meter, so the one on the third meter has to remain.
    page.applyToAllMeters();
    for (const auto& g : state.ledMeters)
    {
        EXPECT_EQ (g.altDb, -60.0f);
        EXPECT_EQ (g.dusus, 3.0f);
        EXPECT_TRUE (g.tepe);
    }
    EXPECT_EQ (state.ledMeters[2].noktalar.size(), 1u) << "keys unchanged";
    EXPECT_EQ (page.appliedTime, now);
}

// ---------------------------------------------------------------------------
// Pointer

TEST_F (MidiPanels, RangeSliderPressGrabsTheNearerEndAndKeepsTwelveDb)
{
    // The scale is linear over the track and clamps outside it: 1000 is left of its start and
    // gives -72, 1500 is right of its end and gives +6.
    EXPECT_EQ (midipage::rangeDbAt (1270.0f), -32.0f);
    EXPECT_EQ (midipage::rangeDbAt (1000.0f), -72.0f);
    EXPECT_EQ (midipage::rangeDbAt (1500.0f), 6.0f);

    state.ledMeters.push_back ({});
    page.selectTab (1);
    page.selectedMeterIndex = 0;
    page.meterEditorTab = 1;
    // The selection and editor tab were set directly, so the controls must be brought up to date
    // before the page receives a press.
    page.refresh();

    // The press already moves the end it grabs, without a drag. The range then fits no preset, so
    // the segment jumps to 3.
    page.mouseDown (mouseAt (page, { 1270.0f, 370.0f }));
    EXPECT_EQ (page.rangeHandle, 0);
    EXPECT_EQ (state.ledMeters[0].altDb, -32.0f);
    EXPECT_EQ (page.sensitivitySegment.selectedIndex, 3);
    page.mouseUp (mouseAt (page, { 1270.0f, 370.0f }));
    EXPECT_EQ (page.rangeHandle, -1);

    // The high end is nearer to +6; dragged down to -40 it stops 12 above the low end.
    page.mouseDown (mouseAt (page, { midipage::rangeX (4.0f), 370.0f }));
    ASSERT_EQ (page.rangeHandle, 1);
    // The low end stands at -32, so the high end cannot go below -32 + 12 = -20. It stops there
    // and does not push the low end along.
    page.mouseDrag (mouseAt (page, { midipage::rangeX (-40.0f), 370.0f }));
    EXPECT_EQ (state.ledMeters[0].ustDb, -20.0f);
    EXPECT_EQ (state.ledMeters[0].altDb, -32.0f);
    page.mouseUp (mouseAt (page, {}));

    // Exactly halfway between -32 and -20: the low end moves.
    page.mouseDown (mouseAt (page, { midipage::rangeX (-26.0f), 370.0f }));
    EXPECT_EQ (page.rangeHandle, 0);
    // The press asks for -26, but the low end may rise only to -20 − 12 = -32, where it already
    // is.
    EXPECT_EQ (state.ledMeters[0].altDb, -32.0f) << "at most 12 below the high end";
    page.mouseUp (mouseAt (page, {}));

    // Keys section shown: the same press does nothing.
    page.meterEditorTab = 0;
    page.mouseDown (mouseAt (page, { 1100.0f, 370.0f }));
    EXPECT_EQ (page.rangeHandle, -1);
}

// A drag writes the value at every step but reports the edit once, on release. Unlike the meter
// range, the two ends may pass each other.
TEST_F (MidiPanels, TargetSliderDragsInHundredths)
{
    state.macros.push_back (macroWith ("a", { "s1.gain", "s1.mute" }, 0));
    auto& t = state.macros[0].hedefler[0];
    t.alt = 0.2f;
    t.ust = 0.8f;
    page.selectedMacroIndex = 0;
    page.refresh();
    const auto row = page.targetRowLayout()[0];
    // The track is inset by 18 pixels on both sides of the row, so a position between 0 and 1 is
    // measured from x0 over w.
    const float x0 = row.x + 18.0f, w = row.width - 36.0f;

    EXPECT_FALSE (midipage::grabsUpperEnd (0.5f, 0.2f, 0.8f)) << "a tie moves the low end";
    // Slightly left of the track clamps to 0, which is nearer to 0.2 than to 0.8, so the low end
    // is grabbed.
    page.mouseDown (mouseAt (page, { x0 - 5.0f, row.y + 50.0f }));
    EXPECT_EQ (page.dragTarget, 0);
    EXPECT_FALSE (page.dragUpperEnd);
    EXPECT_EQ (t.alt, 0.0f);
    // 0.9134 is rounded to 0.91, which lies above the upper end at 0.8.
    page.mouseDrag (mouseAt (page, { x0 + 0.9134f * w, row.y + 50.0f }));
    EXPECT_FLOAT_EQ (t.alt, 0.91f);
    EXPECT_GT (t.alt, t.ust) << "the ends are not kept in order";
    EXPECT_EQ (edits, 0) << "saved when the drag ends, not at every step";
    page.mouseUp (mouseAt (page, {}));
    EXPECT_EQ (edits, 1);
    EXPECT_EQ (page.dragTarget, -1);
    EXPECT_EQ (t.alt, 0.91f) << "the release is no click";

    // TERS and the remove box of the on/off row.
    const auto mute = page.targetRowLayout()[1];
    click (midipage::targetInvertBox (mute).getCentre());
    EXPECT_TRUE (state.macros[0].hedefler[1].ters);
    click (midipage::targetRemoveBox (mute).getCentre());
    EXPECT_EQ (state.macros[0].hedefler.size(), 1u);
}

// Both corners are enough to tell the numbering schemes apart: 10 × row + column gives 11 and 88,
// counting by eights from 0 gives 0 and 63, and a scheme with 16 per row counted from the top
// gives 112 and 7.
TEST_F (MidiPanels, PadCellsMapToNotesByLayout)
{
    struct Case
    {
        const char* device;
        int bottomLeft, topRight;
    };
    const Case cases[] = {
        { "LPX MIDI", 11, 88 }, { "APC MINI", 0, 63 }, { "Launchpad Mini", 112, 7 }, { "Launchpad Pro", 11, 88 }
    };
    for (const auto& c : cases)
    {
        const auto profile = midi::detectControllerProfile (c.device);
        EXPECT_EQ (midipage::padNoteFor (profile, 1, 1), c.bottomLeft) << c.device;
        EXPECT_EQ (midipage::padNoteFor (profile, 8, 8), c.topRight) << c.device;
    }
    // A controller without a known grid gives -1, which cannot be a note number.
    EXPECT_EQ (midipage::padNoteFor (midi::detectControllerProfile ("Volca"), 1, 1), -1);

    // Cells are 31.625 pixels apart and rows count from the bottom, so the top edge of the eighth
    // row down is cell row 1. The left edge at 1056.5 belongs to the grid, and 1056.4 does not.
    EXPECT_EQ (midipage::padCellAt ({ 1056.5f, 241.5f + 7.0f * 31.625f }), std::make_pair (1, 1));
    EXPECT_EQ (midipage::padCellAt ({ 1056.5f + 8.0f * 31.625f - 0.1f, 241.5f }), std::make_pair (8, 8));
    EXPECT_FALSE (midipage::padCellAt ({ 1056.4f, 300.0f }).has_value());

    // A click on the APC mini grid toggles its note.
    state.ledMeters.push_back (meterOn ("APC MINI", {}));
    page.selectTab (1);
    page.selectedMeterIndex = 0;
    page.refresh();
    click (midipage::padBounds (8, 8).getCentre());
    EXPECT_EQ (state.ledMeters[0].noktalar, (std::vector<midi::LedMeterKey> { { midi::LedMeterKey::note, 63 } }));
    click (midipage::padBounds (8, 8).getCentre());
    EXPECT_TRUE (state.ledMeters[0].noktalar.empty());
    EXPECT_EQ (edits, 2);
}

// A device without a pad grid shows its keys as tiles in list order, and a click removes that key.
// Tile 3 is the fourth key, so 1, 2, 3 and 5 remain.
TEST_F (MidiPanels, KeyTilesAndColourChipsOnAListMeter)
{
    auto g = meterOn ("Volca", { 1, 2, 3, 4, 5 });
    state.ledMeters.push_back (g);
    page.selectTab (1);
    page.selectedMeterIndex = 0;
    page.refresh();
    click (midipage::keyTileBounds (3).getCentre());
    ASSERT_EQ (state.ledMeters[0].noktalar.size(), 4u);
    EXPECT_EQ (state.ledMeters[0].noktalar.back().number, 5) << "the fourth key went";

    // The arguments are meter, colour slot and colour. Slot 2 is kirmizi and slot 3 is bos; a
    // colour of -1 comes from a picker closed without a choice and leaves the slot as it was.
    page.applyMeterColour (0, 2, 9);
    page.applyMeterColour (0, 3, -1); // none chosen
    EXPECT_EQ (state.ledMeters[0].kirmizi, 9);
    EXPECT_EQ (state.ledMeters[0].bos, 0);

    EXPECT_EQ (midipage::colourChipAt ({ 1049.0f, 538.0f }), 0);
    // Chips repeat every 110.5 pixels. A point 102 pixels into a chip still hits it, while 103 is
    // already in the gap.
    EXPECT_EQ (midipage::colourChipAt ({ 1049.0f + 110.5f * 3.0f + 102.0f, 589.0f }), 3);
    EXPECT_EQ (midipage::colourChipAt ({ 1049.0f + 103.0f, 560.0f }), -1) << "the gap";
}

TEST (MidiPanelLayout, MeterRangePresetAndDbText)
{
    auto preset = [] (float alt, float ust) {
        midi::LedMeter g;
        g.altDb = alt;
        g.ustDb = ust;
        return meterRangePreset (g);
    };
    // Both ends must lie less than 0.5 dB from the preset. An upper end of -0.4 still counts as 0,
    // but -0.5 does not and gives 3, the custom range.
    EXPECT_EQ (preset (-48.0f, -0.4f), 1);
    EXPECT_EQ (preset (-48.0f, -0.5f), 3);
    EXPECT_EQ (preset (-36.2f, 0.0f), 0);
    EXPECT_EQ (preset (-60.0f, -6.0f), 2);

    // The sign comes from the value before rounding: 0.06 rounds to zero but keeps its plus, while
    // 0.04 is too small for one. An exact half goes to the even number, so 2.5 becomes 2 and -0.5
    // becomes 0 without a minus.
    const std::pair<float, const char*> cases[] = { { 0.04f, "0 dB" }, { 0.06f, "+0 dB" },   { -0.5f, "0 dB" },
                                                    { 2.5f, "+2 dB" }, { -32.0f, "-32 dB" }, { 5.6f, "+6 dB" } };
    for (const auto& [db, text] : cases)
        EXPECT_EQ (formatMeterDb (db), text) << db;
}

// Bars stand on a base line at 70 + 307 = 377. A lone bar is 22 high; 32 keys shrink the bars to
// fit, and the gap is then a fifth of a bar, 5.28125 / 5 = 1.05625.
TEST (MidiPanelLayout, MeterCardsScrollAndPreviewBars)
{
    const auto card = midipage::meterCardBounds (0);
    const auto one = midipage::meterPreviewBar (card, 1, 0);
    EXPECT_FLOAT_EQ (one.getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (one.getY(), 70.0f + 307.0f - 22.0f);
    const auto top = midipage::meterPreviewBar (card, 32, 31);
    EXPECT_FLOAT_EQ (top.getHeight(), 5.28125f);
    EXPECT_FLOAT_EQ (midipage::meterPreviewGap (32), 1.05625f);

    EXPECT_EQ (midipage::clampMeterScroll (1, 5), 0);
    EXPECT_TRUE (midipage::meterScrollThumb (0, 5).isEmpty());
    // Eleven meters fill three rows of four. Two rows are visible, so the highest scroll is 1 and
    // the thumb takes two thirds of the track less 8 pixels.
    EXPECT_EQ (midipage::clampMeterScroll (4, 11), 1);
    EXPECT_FLOAT_EQ (midipage::meterScrollThumb (1, 11).getHeight(), 2.0f * 654.0f / 3.0f - 8.0f);

    EXPECT_EQ (midipage::meterCardAt ({ 16.0f, 70.0f }, 0, 5), 0);
    EXPECT_EQ (midipage::meterCardAt ({ 16.0f + 252.75f, 403.0f }, 0, 5), -1) << "slot 5 holds no meter";
    // The scroll of 3 is clamped to 1, so the first slot holds the meter at index 4.
    EXPECT_EQ (midipage::meterCardAt ({ 20.0f, 80.0f }, 3, 11), 4);
}

// Owner 0 is the edited meter, 1 another meter on the same device, 2 a macro's source and 3
// nobody. The lowest number wins when several claim a pad.
TEST (MidiPanelLayout, PadOwnershipAndListMode)
{
    std::vector<midi::LedMeter> meters { meterOn ("LPX MIDI", { 11, 12, 11 }), meterOn ("LPX MIDI", { 12, 13 }),
                                         meterOn ("Volca", { 14 }) };
    std::vector<midi::Macro> macros (3);
    macros[0].source = { "", "", midi::MidiControl::note, 1, 13 }; // also another meter's
    macros[1].source = { "", "", midi::MidiControl::note, 1, 15 };
    macros[2].source = { "x", "Volca", midi::MidiControl::note, 1, 16 };

    EXPECT_EQ (midipage::padKeyPosition (meters[0], 11), 2) << "the later key";
    // Note 12 is in both grid meters but belongs to the edited one, and 13 goes to the other meter
    // before the macro. Notes 14 and 16 are used only on another device, while the macro on 15
    // names no device and so counts here.
    const std::pair<int, int> owners[] = {
        { 11, 0 }, { 12, 0 }, { 13, 1 }, { 14, 3 }, { 15, 2 }, { 16, 3 }, { -1, 3 }
    };
    for (const auto& [note, owner] : owners)
        EXPECT_EQ (midipage::padOwner (meters, 0, macros, note), owner) << note;

    auto grid = meterOn ("LPX MIDI", { 11 });
    EXPECT_TRUE (meterUsesPadGrid (grid));
    grid.noktalar.push_back ({ midi::LedMeterKey::controlChange, 12 });
    EXPECT_FALSE (meterUsesPadGrid (grid)) << "a CC key forces the list";
    EXPECT_FALSE (meterUsesPadGrid (meterOn ("Volca", {})));
    EXPECT_TRUE (meterUsesPadGrid (meterOn ("APC MINI", {})));

    // There is room for 25 tiles. The text counts only the keys beyond them, so 26 keys give "+1".
    EXPECT_EQ (midipage::keyOverflowText (25), juce::String());
    EXPECT_EQ (midipage::keyOverflowText (26), "+1");
    EXPECT_EQ (midipage::keyTileAt (midipage::keyTileBounds (24).getCentre(), 26), 24);
    // The last tile is empty when there are only 24 keys, so a click there hits nothing.
    EXPECT_EQ (midipage::keyTileAt (midipage::keyTileBounds (24).getCentre(), 24), -1);
    EXPECT_EQ (midipage::keyTileAt (midipage::keyTileBounds (1).getCentre(), 5), 1);
}

// Selecting another macro ends learning and returns the target list to its top, as both belonged
// to the macro selected before.
TEST_F (MidiPanels, ListClicksSelectOrSwitchAndCancelOtherLearning)
{
    state.macros.push_back (macroWith ("a", {}));
    state.macros.push_back (macroWith ("b", {}));
    page.learnMacro = 0;
    page.targetScroll = 3;
    page.refresh();
    // Rows are 66 high from 108, so this is 10 pixels into the second row.
    click ({ 600.0f, 108.0f + 66.0f + 10.0f });
    EXPECT_EQ (page.selectedMacroIndex, 1);
    EXPECT_EQ (page.learnMacro, -1);
    EXPECT_EQ (page.targetScroll, 0);

    click ({ 1040.0f, 108.0f + 30.0f });
    EXPECT_FALSE (state.macros[0].acik);
    EXPECT_EQ (page.selectedMacroIndex, 1) << "the switch does not select";
    EXPECT_EQ (edits, 1);

    page.searchBox->setText ("b", false);
    // With "b" as the filter the first visible row is macro 1. A row position has to pass through
    // the filtered list before it is used as an index.
    click ({ 600.0f, 120.0f });
    EXPECT_EQ (page.selectedMacroIndex, 1) << "rows follow the filter";
}

// Renders each combination of selected meter and editor section, with a pad-grid meter, a list
// meter holding more keys than there are tiles, no selection, and an index past the end.
TEST_F (MidiPanels, PanelsPaintEveryStateWithoutFault)
{
    plugLitOutput ("LPX MIDI", "lpx");
    state.macros.push_back (macroWith ("", { "s1.gain", "s1.mute", "sahne.1" }, 2));
    state.macros[0].source = { "lpx", "LPX MIDI", midi::MidiControl::note, 1, 11 };
    state.ledMeters.push_back (meterOn ("LPX MIDI", { 11, 21 }));
    auto many = meterOn ("Volca", {});
    for (int i = 0; i < 32; ++i)
        many.noktalar.push_back ({ midi::LedMeterKey::controlChange, i });
    state.ledMeters.push_back (many);

    const auto blank = test::render (page);
    page.selectedMacroIndex = 0;
    page.refresh();
    const auto macros = test::render (page);
    // The pixel lies in the first target row, which starts at 484 because light mode 2 shows the
    // colour boxes. With no macro selected the same spot looks different.
    EXPECT_NE (macros.getPixelAt (1300, 500), blank.getPixelAt (1300, 500)) << "the editor shows the macro";

    page.selectTab (1);
    for (int selected : { -1, 0, 1, 5 })
        for (int section : { 0, 1 })
        {
            page.selectedMeterIndex = selected;
            page.meterEditorTab = section;
            page.refresh();
            test::render (page);
        }
    EXPECT_EQ (page.selectedMeterIndex, -1) << "an index past the end is reset";
}

// ---------------------------------------------------------------------------
// Meter settings and key learn

TEST_F (MidiPanels, SettingsControlsChangeOnlyTheSelectedMeter)
{
    state.ledMeters.resize (2);
    page.selectTab (1);
    page.selectedMeterIndex = 1;
    page.meterEditorTab = 1;
    page.refresh();
    // A default meter supplies the expected values, so the test does not depend on what the
    // defaults are.
    const midi::LedMeter fresh;

    // The callbacks are called directly, as the controls would do after a click. Each must write
    // to the meter selected at that moment and report one edit.
    page.formatSegment.onChange (1);
    page.fallSegment.onChange (2);
    page.peakHoldSwitch.onClick();
    const auto& m = state.ledMeters[1];
    EXPECT_EQ (m.bicim, 1);
    EXPECT_EQ (m.dusus, 3.0f);
    EXPECT_EQ (m.tepe, ! fresh.tepe);
    EXPECT_EQ (edits, 3);
    const auto& other = state.ledMeters[0];
    EXPECT_EQ (other.bicim, fresh.bicim);
    EXPECT_EQ (other.dusus, fresh.dusus);
    EXPECT_EQ (other.tepe, fresh.tepe);
}

// The first key a meter learns names its channel and its device, by the
// device's light output where that port goes by another name.
TEST_F (MidiPanels, FirstLearnedKeyNamesTheMetersChannelAndOutput)
{
    inputs->add ("Pad MIDIIN", "pad-in");
    state.midiInputs.setInputEnabled ({ "Pad MIDIIN", "pad-in" }, true);
    // The input has to be enabled and then opened, or the fake has no open port to deliver the
    // messages sent below.
    state.midiInputs.updateOpenInputs();
    plugLitOutput ("Pad MIDIOUT", "pad-out");
    state.ledMeters.resize (1);
    page.selectTab (1);
    page.learnMeter = 0;
    midi::MidiTargetContext context;
    // Passes received messages on to the page, which takes them as new keys while learnMeter names
    // a meter.
    MidiInputStep step { state, context, page, true, nullptr, [this] { return now; } };
    const auto& meter = state.ledMeters[0];

    ASSERT_TRUE (inputs->send ("pad-in", juce::MidiMessage::noteOn (3, 40, (juce::uint8) 100)));
    step.run();
    ASSERT_EQ (meter.noktalar.size(), 1u);
    EXPECT_EQ (meter.kanal, 3);
    // The key arrived from "Pad MIDIIN", but lights are sent to an output, so the meter has to
    // store the matching output name.
    EXPECT_EQ (meter.cihazAdi, "Pad MIDIOUT");

    // A later key on another channel adds itself and leaves them.
    ASSERT_TRUE (inputs->send ("pad-in", juce::MidiMessage::controllerEvent (5, 41, 100)));
    step.run();
    EXPECT_EQ (meter.noktalar.size(), 2u);
    EXPECT_EQ (meter.kanal, 3);
    EXPECT_EQ (edits, 2);
}
