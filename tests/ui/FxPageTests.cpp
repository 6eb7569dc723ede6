// The effects page on an engine without devices: knob and switch rules, copy
// and paste, presets, the EQ editor's geometry and gestures, the spectrum
// measured on known signals, the stage displays' rules and their bypass look.
#include "UiTestSupport.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/content/Content.h"
#include "ui/pages/effects/EqCurve.h"
#include "ui/pages/effects/FxPage.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

using namespace bramo;
using namespace bramo::ui;
using bramo::ui::test::argb;
using bramo::ui::test::mouseAt;
using bramo::ui::test::render;

namespace
{
// Drives a page without a window by calling its mouse handlers directly and reading the engine's
// channel fields back. The fixture is built anew for each test, so a test starts from the default
// settings of all channels.
class FxPageTest : public bramo::ui::test::WidgetTest
{
protected:
    // The pixel coordinates written out in these tests hold for this size.
    FxPageTest() { page.setBounds (0, 0, 1517, 740); }

    // Hands out the engine's own channel and not a copy, so a write here is what the page sees
    // next and a read shows what the page wrote.
    Strip& s (int k = 0) { return engine.strips[(size_t) k]; }

    void press (juce::Point<float> at) { page.mouseDown (mouseAt (page, at)); }
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
    {
        // The press point goes along with the current one. Successive drags from the same start
        // are therefore measured from the press and do not add up.
        page.mouseDrag (mouseAt (page, to, mods, from));
    }
    void release (juce::Point<float> at) { page.mouseUp (mouseAt (page, at)); }
    void wheel (juce::Point<float> at, float deltaY)
    {
        // Cleared first, so the wheel event carries no sideways movement and no flags; a deltaY of
        // 1 is one step in these tests.
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        page.mouseWheelMove (mouseAt (page, at), w);
    }
    juce::Point<float> handlePoint (int h)
    {
        // Where a handle can be grabbed. A low cut that is off sits at 19 Hz, which maps to x 279,
        // left of the plot's start at 288; the handle is held at 290 instead.
        return { juce::jmax (FxPage::frequencyToX (page.handleFrequency (h)), 290.0f),
                 FxPage::gainToY (page.handleGain (h)) };
    }

    // Declared in the order they depend on each other: the state points to the engine and the page
    // to the state. They are destroyed in reverse, so the page goes while both are still there.
    Engine engine;
    AppState state { &engine };
    FxPage page { &state };
};

constexpr double pi = juce::MathConstants<double>::pi;

// A ring holding `signal` as the newest 4096 samples before writePos, in time
// order, and a loud 5 kHz tone everywhere else.
std::vector<float> ringWith (std::uint32_t writePos, const std::function<double (int)>& signal)
{
    // 8192 is a power of two, so a mask with 8191 does the wrapping, and the unsigned position may
    // run on past the ring's end. For writePos 8192 the signal fills 4096 to 8191; for 25576 it
    // starts at 21480 & 8191 = 5096 and wraps. A reader that strays into older samples picks up
    // the 5 kHz tone.
    std::vector<float> ring (8192);
    for (int i = 0; i < 8192; ++i)
        ring[(size_t) i] = (float) std::sin (2.0 * pi * 5000.0 * i / 48000.0);
    for (int i = 0; i < 4096; ++i)
        ring[(writePos - 4096u + (std::uint32_t) i) & 8191u] = (float) signal (i);
    return ring;
}

double binSine (double bin, double amplitude, int i)
{
    // Counts frequency in bins of a 4096-sample transform: bin 85 makes exactly 85 turns in the
    // block, so its energy sits on one bin centre. At 48 kHz that is 85 × 48000 / 4096 = 996 Hz.
    return amplitude * std::sin (2.0 * pi * bin * i / 4096.0);
}
} // namespace

//==============================================================================
TEST_F (FxPageTest, KnobEditsSwitchTheirSectionOn)
{
    struct Case
    {
        const char* what;
        int knob;
        float value;
        // Sets the starting state after the channel is selected and right before the knob moves,
        // so the switch seen afterwards is the knob's doing.
        std::function<void (Strip&)> before;
        std::function<bool (Strip&)> expected;
    };
    // A knob at a value that does something switches its section on. At 1:1 a compressor would
    // change nothing, so moving its other knobs also sets 3:1, but just while it is off: a ratio
    // of 1 on a running compressor is kept. The low cut has no part in the EQ switch.
    const Case cases[] = {
        { "gate at -80 stays off", 8, -80.0f, [] (Strip& x) { x.gate_acik = 0; },
          [] (Strip& x) { return x.gate_acik == 0; } },
        { "gate at -79 switches on", 8, -79.0f, [] (Strip& x) { x.gate_acik = 0; },
          [] (Strip& x) { return x.gate_acik == 1; } },
        { "threshold with ratio 1 gives 3:1", 9, -30.0f, [] (Strip& x) { x.komp_acik = 0, x.komp_oran = 1.0f; },
          [] (Strip& x) { return x.komp_acik == 1 && x.komp_oran == 3.0f; } },
        { "make-up with ratio 1 gives 3:1", 11, 6.0f, [] (Strip& x) { x.komp_acik = 0, x.komp_oran = 1.0f; },
          [] (Strip& x) { return x.komp_acik == 1 && x.komp_oran == 3.0f; } },
        { "attack with ratio 1 gives 3:1", 12, 30.0f, [] (Strip& x) { x.komp_acik = 0, x.komp_oran = 1.0f; },
          [] (Strip& x) { return x.komp_acik == 1 && x.komp_oran == 3.0f; } },
        { "release with ratio 1 gives 3:1", 13, 400.0f, [] (Strip& x) { x.komp_acik = 0, x.komp_oran = 1.0f; },
          [] (Strip& x) { return x.komp_acik == 1 && x.komp_oran == 3.0f; } },
        { "the ratio knob keeps its ratio", 10, 6.0f, [] (Strip& x) { x.komp_acik = 0, x.komp_oran = 1.0f; },
          [] (Strip& x) { return x.komp_acik == 1 && std::abs (x.komp_oran - 6.0f) < 1e-4f; } },
        { "a compressor already on keeps 1:1", 12, 30.0f, [] (Strip& x) { x.komp_acik = 1, x.komp_oran = 1.0f; },
          [] (Strip& x) { return x.komp_acik == 1 && x.komp_oran == 1.0f; } },
        { "bass gain switches the EQ on", 2, 3.0f, [] (Strip& x) { x.eq_acik = 0; },
          [] (Strip& x) { return x.eq_acik == 1; } },
        { "treble frequency switches the EQ on", 6, 5000.0f, [] (Strip& x) { x.eq_acik = 0; },
          [] (Strip& x) { return x.eq_acik == 1; } },
        { "the low cut does not", 0, 100.0f, [] (Strip& x) { x.eq_acik = 0; },
          [] (Strip& x) { return x.eq_acik == 0 && x.lowcut_hz == 100.0f; } },
        { "reverb size", 15, 70.0f, [] (Strip& x) { x.rev_acik = 0; }, [] (Strip& x) { return x.rev_acik == 1; } },
        { "delay time", 18, 500.0f, [] (Strip& x) { x.dly_acik = 0; }, [] (Strip& x) { return x.dly_acik == 1; } },
        { "limiter ceiling", 22, -3.0f, [] (Strip& x) { x.lim_acik = 0; }, [] (Strip& x) { return x.lim_acik == 1; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A channel other than the first, so that a knob writing to a fixed channel would be
        // noticed.
        Strip& x = s (3);
        page.setStrip (3);
        c.before (x);
        page.knobs[c.knob]->setValue (c.value);
        EXPECT_TRUE (c.expected (x));
        EXPECT_EQ (s (0).komp_acik.load(), 0); // nothing leaks to another channel
    }
}

TEST_F (FxPageTest, SwitchClicksFlipAndGiveWorkingValues)
{
    // -80 is the gate's off end, where a switched-on gate would do nothing; the click therefore
    // also raises the threshold to -50.
    s().gate_esik_db = -80.0f;
    page.gateSwitch.onClick();
    EXPECT_EQ (s().gate_acik.load(), 1);
    EXPECT_EQ (s().gate_esik_db.load(), -50.0f);
    page.compSwitch.onClick();
    EXPECT_EQ (s().komp_acik.load(), 1);
    EXPECT_EQ (s().komp_oran.load(), 3.0f);
    page.compSwitch.onClick();
    EXPECT_EQ (s().komp_acik.load(), 0);
    // The EQ is on in a new channel, so one click switches it off, unlike the gate and the
    // compressor.
    page.eqSwitch.onClick();
    EXPECT_EQ (s().eq_acik.load(), 0);
    EXPECT_FALSE (page.eqSwitch.on);
    EXPECT_TRUE (page.gateSwitch.on);
}

TEST_F (FxPageTest, LowCutSnapsToOffOrWholeHertz)
{
    page.knobs[0]->setValue (20.4f);
    EXPECT_EQ (s().lowcut_hz.load(), 0.0f);
    EXPECT_EQ (page.knobs[0]->value, 19.0f);
    EXPECT_EQ (page.formatValue (0), "KAPALI");
    page.knobs[0]->setValue (20.6f);
    EXPECT_EQ (s().lowcut_hz.load(), 21.0f);
    EXPECT_EQ (page.formatValue (0), "21 Hz");
}

TEST_F (FxPageTest, ValueTexts)
{
    // Knob number and value; the text expected for an entry stands at the same place in the list
    // below. The values sit near the points where the format changes.
    const std::pair<int, float> in[] = { { 0, 19.0f },  { 3, 1000.0f }, { 6, 10000.0f }, { 10, 1.01f }, { 10, 12.4f },
                                         { 10, 2.5f },  { 2, 3.04f },   { 2, -2.5f },    { 5, 0.707f }, { 8, -79.5f },
                                         { 8, -42.4f }, { 11, 4.0f },   { 12, 5.24f },   { 12, 10.4f }, { 17, 24.6f },
                                         { 22, -1.0f }, { 1, 99.6f },   { 3, 9999.0f } };
    // The decimals are chosen before rounding: 10000 gives "10.0 kHz", while 9999 is still below
    // the limit and gives "10.00 kHz". In the same way 5.24 ms keeps one decimal and 10.4 ms has
    // none.
    const char* out[] = { "KAPALI",  "1.00 kHz", "10.0 kHz", "1:1",     "12:1",   "2.5:1",
                          "+3.0 dB", "-2.5 dB",  "Q 0.71",   "KAPALI",  "-42 dB", "+4.0 dB",
                          "5.2 ms",  "10 ms",    "25%",      "-1.0 dB", "100 Hz", "10.00 kHz" };
    for (size_t i = 0; i < std::size (in); ++i)
        EXPECT_EQ (FxPage::formatParamValue (in[i].first, in[i].second), out[i]) << i;
}

TEST_F (FxPageTest, PasteCopiesEffectsButKeepsBypassLevelAndRouting)
{
    page.pasteSettings(); // nothing copied yet
    // Both channels still hold their defaults, so a paste that wrote anything from an empty
    // clipboard would make them differ.
    EXPECT_EQ (FxPage::readStripFx (s()), FxPage::readStripFx (s (1)));

    FxPage::applyPreset (s(), FxPage::presets()[2]);
    s().rev_acik = 1;
    s().rev_mix = 60.0f;
    s().dly_ms = 800.0f;
    // Set after the preset, and to the opposite of what the target gets, so that a copied bypass
    // would show.
    s().fxBypass = 1;
    page.copySettings();

    page.setStrip (1);
    s (1).fxBypass = 0;
    s (1).levelDb = -7.0f;
    s (1).busMask = 5;
    page.pasteSettings();
    EXPECT_EQ (FxPage::readStripFx (s (1)), FxPage::readStripFx (s()));
    EXPECT_EQ (s (1).fxBypass.load(), 0);
    EXPECT_EQ (s (1).levelDb.load(), -7.0f);
    EXPECT_EQ (s (1).busMask.load(), 5u);
}

// Guards the order of the fields between the flat value struct and the channel. A mix-up made in
// the same way by reading and writing would cancel out, so three fields are also checked in the
// channel itself.
TEST_F (FxPageTest, ReadAndWriteKeepEveryFieldInItsPlace)
{
    // Thirty distinct values survive the round trip through another channel.
    static_assert (sizeof (FxValues) == 30 * sizeof (float));
    std::array<float, 30> f;
    // Field i holds 100 + i, so a value tells which place it came from: the ratio at place 10 is
    // 110, and the last field at place 29 is 129.
    for (int i = 0; i < 30; ++i)
        f[(size_t) i] = 100.0f + (float) i;
    FxValues v;
    // Relies on the struct being thirty floats without padding, which the assertion above pins
    // down.
    std::memcpy (static_cast<void*> (&v), f.data(), sizeof v);
    // The switches are kept in the channel as on or off, so a number such as 106 would not come
    // back; they get 1 before the write.
    for (float* flag : { &v.eqOn, &v.gateOn, &v.compOn, &v.reverbOn, &v.delayOn, &v.limiterOn })
        *flag = 1.0f;
    FxPage::writeStripFx (s (2), v);
    EXPECT_EQ (FxPage::readStripFx (s (2)), v);
    EXPECT_EQ (s (2).komp_oran.load(), 110.0f);
    EXPECT_EQ (s (2).dly_ton_hz.load(), 125.0f);
    EXPECT_EQ (s (2).lim_birakma_ms.load(), 129.0f);
}

TEST_F (FxPageTest, SetStripClampsAndMetersOnlyWhileShown)
{
    // Out-of-range numbers go to the nearest channel, 9 to 7 and -3 to 0, and the shared selection
    // follows. While the page is hidden the engine is told to meter nothing, which is -1.
    page.setStrip (9);
    EXPECT_EQ (page.strip, 7);
    EXPECT_EQ (state.selectedStrip, 7);
    EXPECT_EQ (engine.meteredStrip.load(), -1);
    page.setStrip (-3);
    EXPECT_EQ (page.strip, 0);

    // Plants a peak that belongs to the old channel. Switching has to reset it to -120, or it
    // would be seen falling on the new channel.
    page.spectrumDb[10] = 0.0f;
    page.active = true;
    page.setStrip (4);
    EXPECT_EQ (engine.meteredStrip.load(), 4);
    EXPECT_EQ (page.spectrumDb[10], -120.0f);
    // Channels count from 0 in the code and from 1 in these names, so channel 4 gives "s5". The
    // name has to follow the selection, or a controller would be tied to the wrong channel.
    EXPECT_EQ (page.knobs[0]->getProperties()["midiHedef"].toString(), "s5.fx.lowcut_hz");
    EXPECT_EQ (page.limiterSwitch.getProperties()["midiHedef"].toString(), "s5.fx.lim_acik");
}

TEST_F (FxPageTest, ChannelRowsSelectOnRelease)
{
    // Rows start at y 52 and repeat every 84 px, so row 3 begins at 304 and this point lies 10 px
    // into it.
    release ({ 100.0f, 52.0f + 84.0f * 3 + 10.0f });
    EXPECT_EQ (page.strip, 3);
    // x 256 is just right of the rows, and y 130 falls in the gap before row 1 at 136. Neither
    // changes the selection.
    release ({ 256.0f, 52.0f + 84.0f * 5 + 10.0f });
    release ({ 100.0f, 130.0f });
    EXPECT_EQ (page.strip, 3);
    // The row's own top left corner belongs to it.
    release ({ 16.0f, 52.0f + 84.0f * 7 });
    EXPECT_EQ (page.strip, 7);
}

TEST_F (FxPageTest, TabTextsMarkOnlyTheirOwnEffects)
{
    // Written straight to the channel, so refresh() is needed before the tab texts show it. The
    // dot belongs to the tab holding the delay, and the other tab's text stays without one.
    s().dly_acik = 1;
    page.refresh();
    EXPECT_EQ (page.spaceTab.text, fromUtf8 ("REVERB  ·  DELAY   ●"));
    EXPECT_EQ (page.dynamicsTab.text, fromUtf8 ("GATE  ·  KOMP  ·  LİMİTER"));
    // Changing the tab swaps which knobs and switches are visible: knob 8 belongs to the gate,
    // knob 18 to the delay.
    page.setTab (1);
    EXPECT_TRUE (page.spaceTab.on);
    EXPECT_FALSE (page.knobs[8]->isVisible());
    EXPECT_TRUE (page.knobs[18]->isVisible());
    EXPECT_TRUE (page.delaySwitch.isVisible());
    EXPECT_FALSE (page.gateSwitch.isVisible());
}

TEST_F (FxPageTest, LayoutOfTheEqRow)
{
    // Spacing shows the grouping: 104 px between knobs of one band and 148 px between bands. That
    // makes the low cut alone, two for the bass, three for the middle and two for the treble.
    const int xs[] = { 426, 574, 678, 826, 930, 1034, 1182, 1286 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (page.knobs[i]->getBounds(), juce::Rectangle<int> (xs[i], 288, 60, 60)) << i;
    EXPECT_EQ (page.knobs[8]->getBounds(), juce::Rectangle<int> (300, 550, 80, 80));
    EXPECT_EQ (page.knobs[13]->getBounds(), juce::Rectangle<int> (796, 598, 60, 60));
    EXPECT_EQ (page.knobs[21]->getBounds(), juce::Rectangle<int> (1088, 618, 60, 60));
    EXPECT_EQ (page.knobs[23]->getBounds(), juce::Rectangle<int> (1102, 588, 60, 60));
}

//==============================================================================
TEST_F (FxPageTest, PresetsWriteEveryFieldAndSwitchTheRestOff)
{
    // The menu's numbers are one higher than the table's places, because 0 is what a dismissed
    // menu returns. Result 4 is therefore entry 3.
    const auto& table = FxPage::presets();
    ASSERT_EQ (table.size(), 8u);
    EXPECT_STREQ (table[3].name, "Mikrofon: Podcast");

    // Effects the preset does not use are switched on with unusual values first, so the test can
    // tell a stage switched off from one reset to defaults.
    s().rev_acik = 1;
    s().rev_boyut = 80.0f;
    s().dly_acik = 1;
    s().dly_ms = 900.0f;
    s().lim_acik = 1;
    s().lim_tavan_db = -6.0f;
    s().fxBypass = 1;
    s().levelDb = -4.0f;
    page.handlePresetMenuResult (4); // "Mikrofon: Podcast"

    // Same order as the list of channel fields below; the two have to be changed together.
    const float expected[] = { 90, -1, 150, 1.5f, 2500, 0.9f, 1.5f, 11000, -52, -20, 2.5f, 10, 200, 3 };
    const float got[] = { s().lowcut_hz, s().eq_bas_db,    s().eq_bas_hz,       s().eq_orta_db,    s().eq_orta_hz,
                          s().eq_orta_q, s().eq_tiz_db,    s().eq_tiz_hz,       s().gate_esik_db,  s().komp_esik_db,
                          s().komp_oran, s().komp_atak_ms, s().komp_birakma_ms, s().komp_kazanc_db };
    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (got[i], expected[i]) << i;
    // The switches are 0 or 1, so a sum of 3 means all three are on, and a sum of 0 in the next
    // check means none of the four is.
    EXPECT_EQ (s().eq_acik.load() + s().gate_acik.load() + s().komp_acik.load(), 3);
    EXPECT_EQ (s().rev_acik.load() + s().dly_acik.load() + s().lim_acik.load() + s().fxBypass.load(), 0);
    EXPECT_FALSE (page.bypassButton.on);

    // The switched-off stages keep their sound for when they come back.
    EXPECT_EQ (s().rev_boyut.load(), 80.0f);
    EXPECT_EQ (s().dly_ms.load(), 900.0f);
    EXPECT_EQ (s().lim_tavan_db.load(), -6.0f);
    EXPECT_EQ (s().levelDb.load(), -4.0f);

    // Neither 0 nor a negative number may reach the table or write to the channel.
    page.handlePresetMenuResult (0); // dismissed
    page.handlePresetMenuResult (-1);
    EXPECT_EQ (s().lowcut_hz.load(), 90.0f);
}

// Result 100 copies the selected channel's effects to the others. Bypass is left out, so a channel
// that was bypassed stays so with its new settings.
TEST_F (FxPageTest, ApplyToAllCopiesSpaceAndLimiterButNotBypass)
{
    page.setStrip (2);
    FxPage::applyPreset (s (2), FxPage::presets()[1]);
    s (2).rev_acik = 1;
    s (2).rev_mix = 40.0f;
    s (2).dly_acik = 1;
    s (2).lim_acik = 1;
    s (2).lim_tavan_db = -3.0f;
    s (5).fxBypass = 1;
    page.handlePresetMenuResult (100);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (FxPage::readStripFx (s (k)), FxPage::readStripFx (s (2))) << k;
    EXPECT_EQ (s (6).lim_tavan_db.load(), -3.0f);
    EXPECT_EQ (s (5).fxBypass.load(), 1);
}

// The menu shows the presets in a different order from the table: the flat one, number 1, comes
// after the others and between separators. The numbers have to stay tied to the table whatever the
// order shown.
TEST_F (FxPageTest, PresetMenuOrder)
{
    state.trackNames[0] = "MIKROFON";
    juce::PopupMenu menu;
    FxPage::buildPresetMenu (menu, state.trackNames[0]);
    juce::StringArray seen;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Headers go in brackets, separators become a dash and the rest show their number, so the
        // whole structure can be compared as one string.
        seen.add (item.isSectionHeader ? "[" + item.text + "]"
                  : item.isSeparator   ? juce::String ("-")
                                       : juce::String (item.itemID));
    }
    EXPECT_EQ (seen.joinIntoString (" "), fromUtf8 ("[Ön ayar  →  MIKROFON] 2 3 4 5 6 7 8 - 1 - 100"));
}

// A chip is lit when its effect changes the sound and not merely when its switch is on. The flat
// preset turns the EQ on with no gain and no low cut, so its chip looks like the one of an effect
// that is off.
TEST_F (FxPageTest, FlatPresetLeavesTheEqChipUnlit)
{
    // A pixel inside the top of a chip shows its fill: none while unlit.
    auto chipFill = [this] (float chipCentreX) { return argb (render (page), (int) chipCentreX, 52 + 50 + 1); };
    page.handlePresetMenuResult (1);
    EXPECT_EQ (s().eq_acik.load(), 1);
    EXPECT_EQ (s().lowcut_hz.load(), 0.0f);
    EXPECT_EQ (chipFill (55 + 12), chipFill (166 + 16)); // the same as the unlit "REV"
    // One band with gain is enough to light the chip. The next render picks it up without a
    // refresh.
    s().eq_orta_db = 2.0f;
    EXPECT_NE (chipFill (55 + 12), chipFill (166 + 16));
}

//==============================================================================
TEST (FxPageGeometry, FrequencyAxisAndItsInverse)
{
    // The axis is logarithmic with 399 px per factor of ten: 20 Hz is at 288, 200 Hz at 288 + 399
    // = 687, and 20 kHz three decades on at 1485.
    EXPECT_FLOAT_EQ (FxPage::frequencyToX (20.0f), 288.0f);
    EXPECT_NEAR (FxPage::frequencyToX (20000.0f), 1485.0f, 1e-3);
    EXPECT_NEAR (FxPage::frequencyToX (200.0f), 687.0f, 1e-3);
    // Frequencies are held between 10 Hz and 22 kHz before the logarithm. Values outside share a
    // position, so the way back is tested just inside that range.
    EXPECT_NEAR (FxPage::frequencyToX (2.0f), FxPage::frequencyToX (10.0f), 1e-4);
    EXPECT_NEAR (FxPage::frequencyToX (90000.0f), FxPage::frequencyToX (22000.0f), 1e-4);
    for (float f : { 20.0f, 63.0f, 440.0f, 1000.0f, 7777.0f, 20000.0f })
        EXPECT_NEAR (FxPage::xToFrequency (FxPage::frequencyToX (f)) / f, 1.0f, 1e-5) << f;
    // 18 dB takes 65 px upwards from the zero line at 177. Gains above 22 dB stop at the height of
    // 22 dB, so a steep sum stays near the plot.
    EXPECT_FLOAT_EQ (FxPage::gainToY (0.0f), 177.0f);
    EXPECT_FLOAT_EQ (FxPage::gainToY (18.0f), 112.0f);
    EXPECT_FLOAT_EQ (FxPage::gainToY (40.0f), FxPage::gainToY (22.0f));
}

TEST_F (FxPageTest, LowCutHandleStopsAt400AndTurnsOffAtTheLeftEdge)
{
    const auto start = handlePoint (0);
    EXPECT_EQ (start, juce::Point<float> (290.0f, 177.0f));
    EXPECT_EQ (page.handleAt (start), 0);
    press (start);
    drag (start, start + juce::Point<float> (60.0f, 0.0f));
    const float f = s().lowcut_hz.load();
    EXPECT_EQ (f, std::round (f));
    // The drag counts from where 19 Hz really lies and not from the shifted handle: 279.1 + 60 =
    // 339.1, which is 26.9 Hz and is stored as 27. Counted from 290 it would come out near 29.
    EXPECT_NEAR (f, FxPage::xToFrequency (FxPage::frequencyToX (19.0f) + 60.0f), 0.5f);
    drag (start, start + juce::Point<float> (1100.0f, 0.0f));
    EXPECT_EQ (s().lowcut_hz.load(), 400.0f);
    // Pulling past the left edge stores 0, the value for off, and not a very low frequency.
    drag (start, { 200.0f, 177.0f });
    EXPECT_EQ (s().lowcut_hz.load(), 0.0f);
    release (start);
    // -1 means no handle is held; were it left set, a later movement could go on changing the
    // band.
    EXPECT_EQ (page.dragHandle, -1);
    EXPECT_EQ (page.strip, 0);
}

TEST_F (FxPageTest, BandDragRoundsClampsAndShiftIsFiner)
{
    s().eq_acik = 0;
    s().eq_bas_hz = 200.0f;
    // Taken once, before the handle moves. The drags below are offsets from this point, while
    // handlePoint itself would follow the new values.
    const auto start = handlePoint (1);
    press (start);
    EXPECT_EQ (s().eq_acik.load(), 1); // grabbing alone switches the EQ on

    drag (start, start + juce::Point<float> (37.0f, -500.0f));
    EXPECT_EQ (s().eq_bas_db.load(), 12.0f);
    const float plain = s().eq_bas_hz.load();
    EXPECT_EQ (std::fmod (plain, 5.0f), 0.0f);
    // 37 px to the right of 200 Hz is 247.6 Hz, which snaps to 250. Half of the 5 Hz step is the
    // furthest rounding can move it.
    EXPECT_NEAR (plain, FxPage::xToFrequency (FxPage::frequencyToX (200.0f) + 37.0f), 2.5f);

    // Shift divides the movement by four: 100 and 26 px act as 25 and 6.5 px. 6.5 × 18 / 65 gives
    // 1.8 dB, the same as the plain drag that follows.
    drag (start, start + juce::Point<float> (100.0f, -26.0f), juce::ModifierKeys::shiftModifier);
    const float fine = s().eq_bas_hz.load();
    EXPECT_EQ (s().eq_bas_db.load(), 1.8f);
    drag (start, start + juce::Point<float> (25.0f, -6.5f));
    EXPECT_EQ (s().eq_bas_hz.load(), fine);
    EXPECT_EQ (s().eq_bas_db.load(), 1.8f);

    drag (start, start + juce::Point<float> (800.0f, 0.0f));
    EXPECT_EQ (s().eq_bas_hz.load(), 500.0f); // the bass knob's range
    release (start);

    // Above 1 kHz frequencies snap to 50 Hz.
    const auto mid = handlePoint (2);
    press (mid);
    drag (mid, mid + juce::Point<float> (13.0f, 0.0f));
    EXPECT_EQ (std::fmod (s().eq_orta_hz.load(), 50.0f), 0.0f);
}

TEST_F (FxPageTest, WheelStepsAndDoubleClickResets)
{
    s().eq_acik = 0;
    for (int i = 0; i < 10; ++i)
        wheel (handlePoint (2), 1.0f);
    // A step multiplies Q by about 1.12, so ten steps take 0.707 to 2.196. The steps feel even
    // across the range, and 8 and 0.3 are its ends.
    EXPECT_NEAR (s().eq_orta_q.load(), 2.196f, 0.01f);
    EXPECT_EQ (s().eq_acik.load(), 0); // the wheel does not switch the EQ on
    for (int i = 0; i < 40; ++i)
        wheel (handlePoint (2), 1.0f);
    EXPECT_EQ (s().eq_orta_q.load(), 8.0f);
    for (int i = 0; i < 80; ++i)
        wheel (handlePoint (2), -1.0f);
    EXPECT_EQ (s().eq_orta_q.load(), 0.3f);

    // On the treble handle a step is 0.5 dB of gain.
    wheel (handlePoint (3), 1.0f);
    EXPECT_EQ (s().eq_tiz_db.load(), 0.5f);
    // Down from off stays off, and one step up goes to 40 Hz at once, past the lowest frequencies.
    wheel (handlePoint (0), -1.0f);
    EXPECT_EQ (s().lowcut_hz.load(), 0.0f);
    wheel (handlePoint (0), 1.0f);
    EXPECT_EQ (s().lowcut_hz.load(), 40.0f);

    s().eq_orta_db = 5.0f;
    s().eq_orta_hz = 2500.0f;
    // Resets gain and Q but leaves the frequency, so the band becomes neutral where it stands.
    page.mouseDoubleClick (mouseAt (page, handlePoint (2)));
    EXPECT_EQ (s().eq_orta_db.load(), 0.0f);
    EXPECT_EQ (s().eq_orta_q.load(), 0.707f);
    EXPECT_EQ (s().eq_orta_hz.load(), 2500.0f);
}

// Handles with the same frequency and gain lie on one point, and a press has to choose one of
// them. Places away from the handles give -1, including one 12 px right of the plot's 20 kHz edge.
TEST_F (FxPageTest, CoincidentHandlesPickTheHigherNumber)
{
    s().eq_bas_hz = 400.0f;
    s().eq_orta_hz = 400.0f;
    EXPECT_EQ (page.handleAt (handlePoint (1)), 2);
    EXPECT_EQ (page.handleAt ({ 700.0f, 260.0f }), -1);
    EXPECT_EQ (page.handleAt ({ 1497.0f, 177.0f }), -1);
}

// Section 0 is the low cut, 1 to 3 are bass, middle and treble, and -1 asks for their sum. The
// curve works from what update() last read, so it has to be called again after a change to the
// channel.
TEST (EqCurveResponse, ActiveSectionsAndTheirSum)
{
    Strip s;
    s.eq_acik = 1;
    s.eq_orta_db = 6.0f;
    s.eq_orta_hz = 1000.0f;
    // Below 20 Hz the low cut counts as off, although the stored value is not zero.
    s.lowcut_hz = 19.4f;
    EqCurve c;
    c.update (s, 48000.0);
    EXPECT_FALSE (c.isActive (0));
    EXPECT_FALSE (c.isActive (1));
    EXPECT_TRUE (c.isActive (2));
    EXPECT_NEAR (c.magnitudeDb (1000.0, -1, 48000.0), 6.0, 0.01);
    EXPECT_NEAR (c.magnitudeDb (1000.0, 3, 48000.0), 0.0, 1e-9);

    s.lowcut_hz = 100.0f;
    c.update (s, 48000.0);
    EXPECT_NEAR (c.magnitudeDb (100.0, 0, 48000.0), -3.01, 0.05); // Q 0.707 at its corner
    // The filters run one after another, so their gains multiply and their decibels add. An
    // inactive section gives 0 dB and drops out of the sum.
    EXPECT_NEAR (c.magnitudeDb (100.0, -1, 48000.0),
                 c.magnitudeDb (100.0, 0, 48000.0) + c.magnitudeDb (100.0, 2, 48000.0), 1e-9);

    s.fxBypass = 1;
    c.update (s, 48000.0);
    EXPECT_EQ (c.magnitudeDb (100.0, -1, 48000.0), 0.0);
}

//==============================================================================
TEST_F (FxPageTest, SpectrumOfAFullScaleSineOnABinCentre)
{
    // The ring position is a whole lap, so the newest block is the second half of the ring. Ten
    // frames give the display time to settle on the tone.
    auto ring = ringWith (8192, [] (int i) { return binSine (85.0, 1.0, i); });
    for (int i = 0; i < 10; ++i)
        page.analyseSpectrum (ring.data(), 8192, 1.0f / 30.0f);
    EXPECT_NEAR (page.spectrumDb[85], 0.0f, 0.1f);
    EXPECT_LT (page.spectrumDb[200], -60.0f);

    // Two seconds of silence take it to the plot's bottom, 45 dB a second.
    std::vector<float> silence (8192, 0.0f);
    // A frame of 1/30 s lowers the display by 1.5 dB, so thirty frames make 45 dB, and the fall
    // does not slow down on the way.
    for (int i = 0; i < 30; ++i)
        page.analyseSpectrum (silence.data(), 8192, 1.0f / 30.0f);
    EXPECT_NEAR (page.spectrumDb[85], -45.0f, 0.1f);
    for (int i = 0; i < 30; ++i)
        page.analyseSpectrum (silence.data(), 8192, 1.0f / 30.0f);
    EXPECT_NEAR (page.spectrumDb[85], -90.0f, 0.1f);
}

// Silence falls exactly as a signal far below the plot's floor does.
TEST_F (FxPageTest, SilenceFallsAsTheQuietestSignalDoes)
{
    // A second page gets the same tone, so both start their fall from identical values. Feeding
    // silence to one and a barely nonzero signal to the other shows whether zero samples are
    // handled differently.
    FxPage other (&state);
    auto tone = ringWith (8192, [] (int i) { return binSine (85.0, 1.0, i); });
    const std::vector<float> silence (8192, 0.0f), whisper (8192, 1.0e-30f);
    for (int i = 0; i < 5; ++i)
    {
        page.analyseSpectrum (tone.data(), 8192, 1.0f / 30.0f);
        other.analyseSpectrum (tone.data(), 8192, 1.0f / 30.0f);
    }
    for (int i = 0; i < 90; ++i)
    {
        page.analyseSpectrum (silence.data(), 8192, 1.0f / 30.0f);
        other.analyseSpectrum (whisper.data(), 8192, 1.0f / 30.0f);
        // Exact equality over all bins in each frame: a small difference would otherwise build up
        // over the fall. Ninety frames at 1.5 dB are 135 dB, so the values also pass below the
        // starting -120.
        ASSERT_EQ (page.spectrumDb, other.spectrumDb) << "frame " << i;
    }
    EXPECT_LT (page.spectrumDb[85], -130.0f);
}

TEST_F (FxPageTest, SpectrumReadsTheNewestSamplesAcrossTheRingEnd)
{
    // The newest 4096 samples wrap from index 5096 round to 999; the rest is a
    // loud 5 kHz tone that must not show.
    const std::uint32_t pos = 1000u + 8192u * 3u;
    auto ring = ringWith (pos, [] (int i) { return binSine (300.0, 1.0, i); });
    for (int i = 0; i < 10; ++i)
        page.analyseSpectrum (ring.data(), pos, 1.0f / 30.0f);
    EXPECT_NEAR (page.spectrumDb[300], 0.0f, 0.1f);
    // 5000 × 4096 / 48000 = 426.7, so the unwanted tone would show at bin 427.
    const int toneBin = (int) std::lround (5000.0 * 4096.0 / 48000.0);
    EXPECT_LT (page.spectrumDb[(size_t) toneBin], -60.0f);
}

TEST_F (FxPageTest, SpectrumBetweenBinsAndTwoTones)
{
    // Bin 120.5 lies between two bins, so both neighbours get the same loss and either may come
    // out as the highest.
    auto between = ringWith (8192, [] (int i) { return binSine (120.5, 1.0, i); });
    for (int i = 0; i < 12; ++i)
        page.analyseSpectrum (between.data(), 8192, 1.0f / 30.0f);
    // A Hann window loses 1.42 dB half-way between bins.
    EXPECT_NEAR (page.spectrumDb[120], -1.42f, 0.1f);
    EXPECT_NEAR (page.spectrumDb[121], -1.42f, 0.1f);
    const auto peak = std::max_element (page.spectrumDb.begin(), page.spectrumDb.end()) - page.spectrumDb.begin();
    EXPECT_TRUE (peak == 120 || peak == 121) << peak;

    // Clears the first tone's bins, which would otherwise still be falling during the second
    // measurement.
    std::fill (page.spectrumDb.begin(), page.spectrumDb.end(), -120.0f);
    // Each tone has half of full scale, and 20 × log10(0.5) is -6.02 dB. Bin 400 between them
    // shows that they do not run together.
    auto two = ringWith (8192, [] (int i) { return binSine (200.0, 0.5, i) + binSine (600.0, 0.5, i); });
    for (int i = 0; i < 12; ++i)
        page.analyseSpectrum (two.data(), 8192, 1.0f / 30.0f);
    EXPECT_NEAR (page.spectrumDb[200], -6.02f, 0.1f);
    EXPECT_NEAR (page.spectrumDb[600], -6.02f, 0.1f);
    EXPECT_LT (page.spectrumDb[400], -60.0f);
}

TEST_F (FxPageTest, SpectrumComesFromTheEngineRingOnlyWhileShown)
{
    // Writes to the engine's ring itself, so the path from the engine through updateMeters to the
    // display is tested and not just the analysis.
    for (int i = 0; i < 8192; ++i)
        engine.spectrumRing[(size_t) i] = (float) binSine (64.0, 1.0, i);
    engine.spectrumWritePos = 8192;
    // The page has not been shown yet, so this tick must leave the display at its floor although
    // the ring holds a full-scale tone.
    page.updateMeters (1.0f / 30.0f);
    EXPECT_EQ (page.spectrumDb[64], -120.0f);
    page.pageShown();
    for (int i = 0; i < 10; ++i)
        page.updateMeters (1.0f / 30.0f);
    EXPECT_NEAR (page.spectrumDb[64], 0.0f, 0.1f);
}

//==============================================================================
namespace
{
// Heights on the 1/256-pixel grid the rasteriser rounds to, shifted by a fraction.
float onSubRows (int subRows, float fraction)
{
    // For example, row 128 with fraction 0.4 is 128.4 / 256 = 0.5016 px. The fraction decides
    // which way the rasteriser rounds.
    return ((float) subRows + fraction) / 256.0f;
}

// Kind 0 is a smooth curve, kind 1 adds up to 3 px of noise either way and kind 2 up to 60 px,
// which makes neighbouring points jump. The heights are held to the plot, 104 to 250.
std::vector<float> spectrumLike (juce::Random& random, int kind)
{
    std::vector<float> h (600);
    for (int i = 0; i < 600; ++i)
    {
        const float x = (float) i;
        float y = 200.0f + 40.0f * std::sin (0.031f * x) + 20.0f * std::sin (0.17f * x + (float) kind);
        if (kind > 0)
            y += (random.nextFloat() - 0.5f) * (kind == 1 ? 6.0f : 120.0f);
        h[(size_t) i] = juce::jlimit (104.0f, 250.0f, y);
    }
    return h;
}
} // namespace

// A paint clipped to parts of the spectrum fills them from the outline over
// the points they can see: pixel for pixel as the whole outline, at any
// scale and offset, for rough and smooth spectra and wherever the clip's
// areas fall. Two made cases place one segment's edge crossing on the far side
// of a cut too close: a rise whose first sub-scanline step is sampled past its
// end, and a nearly flat rise that throws its crossing far to its right.
TEST (FxPageSpectrum, AnOutlineCutToTheClipFillsItAsTheWholeOne)
{
    struct Placement
    {
        const char* what;
        float scale, dx, dy;
    };
    // Scaling comes first and the offset second, so the offsets are in target pixels. At scale 1
    // the plot's left edge at 288 moves to 8.
    const Placement placements[] = { { "on pixels", 1.0f, -280.0f, -100.0f },
                                     { "window a little small", 0.87f, -240.0f, -88.0f },
                                     { "small window off the grid", 0.6f, -170.3f, -61.6f },
                                     { "large window off the grid", 1.5f, -430.4f, -150.7f },
                                     { "double", 2.0f, -570.0f, -200.0f } };

    struct Spectrum
    {
        std::string what;
        std::vector<float> heights;
        std::vector<juce::RectangleList<int>> clips;
    };
    std::vector<Spectrum> spectra;
    // A fixed seed gives the same spectra and clips in each run, so a failure can be repeated.
    // Adding a draw in between changes the cases that follow.
    juce::Random random (49);
    for (int kind = 0; kind < 3; ++kind)
    {
        Spectrum sp { "random " + std::to_string (kind), spectrumLike (random, kind), {} };
        // One to four areas per clip; the first twenty clips are at most 12 px wide, where the cut
        // outline has the fewest points, and the rest up to 120.
        for (int n = 0; n < 40; ++n)
        {
            juce::RectangleList<int> clip;
            for (int k = 1 + random.nextInt (4); --k >= 0;)
            {
                const int x = 288 + random.nextInt (1197);
                const int y = 104 + random.nextInt (146);
                clip.add ({ x, y, 1 + random.nextInt (n < 20 ? 12 : 120), 1 + random.nextInt (146) });
            }
            sp.clips.push_back (clip);
        }
        // The whole plot as a clip, where there is nothing to leave out.
        sp.clips.push_back (juce::Rectangle<int> (288, 104, 1197, 146));
        spectra.push_back (std::move (sp));
    }
    {
        // Points 99 and 100 rise 3.2/256 px over four sub-rows' rounding, in
        // the middle of a row: its first crossing lands half a pixel right of x 488.
        Spectrum sp { "a rise ending at the clip", std::vector<float> (600, 150.0f + onSubRows (131, 0.6f)), {} };
        // Rounded to sub-rows, 131.6 becomes 132 and 128.4 becomes 128, hence four rows for a rise
        // of 3.2. Point 100 lies at x 288 + 200 = 488, where the first clip begins.
        for (int i = 100; i < 600; ++i)
            sp.heights[(size_t) i] = 150.0f + onSubRows (128, 0.4f);
        sp.heights[599] = 250.0f;
        for (int x : { 488, 489 })
            sp.clips.push_back (juce::Rectangle<int> (x, 140, 40, 20));
        spectra.push_back (std::move (sp));
    }
    {
        // Points 99 and 100 rise 0.04/256 px across a sub-row's rounding: its
        // crossing lands 50 px right, inside a clip 20 px past its end.
        Spectrum sp { "a nearly flat rise", std::vector<float> (600, 150.0f + onSubRows (128, 0.52f)), {} };
        // 128.52 rounds to 129 and 128.48 to 128, so a rise of almost nothing still crosses a
        // sub-row. The clip at 508 starts 20 px after the segment's end at 488.
        for (int i = 100; i < 600; ++i)
            sp.heights[(size_t) i] = 150.0f + onSubRows (128, 0.48f);
        sp.heights[599] = 250.0f;
        sp.clips.push_back (juce::Rectangle<int> (508, 140, 40, 20));
        spectra.push_back (std::move (sp));
    }

    for (const auto& p : placements)
    {
        const auto t = juce::AffineTransform::scale (p.scale).translated (p.dx, p.dy);
        // The union with the pixel at the origin keeps the size valid even if the plot were moved
        // outside; the image reaches two pixels past the plot's far edges.
        const auto size = juce::Rectangle<float> (288.0f, 104.0f, 1200.0f, 147.0f)
                              .transformedBy (t)
                              .getSmallestIntegerContainer()
                              .getUnion ({ 0, 0, 1, 1 });
        for (const auto& sp : spectra)
            for (const auto& clip : sp.clips)
            {
                juce::Image whole (juce::Image::ARGB, size.getRight() + 2, size.getBottom() + 2, true);
                juce::Image cut = whole.createCopy();
                juce::Path all;
                // The reference outline runs from the plot's floor over all 600 points, 2 px
                // apart, and back to the floor one pixel after the last point at 1486.
                all.startNewSubPath (288.0f, 250.0f);
                for (int i = 0; i < 600; ++i)
                    all.lineTo ((float) (288 + 2 * i), sp.heights[(size_t) i]);
                all.lineTo (1487.0f, 250.0f);
                all.closeSubPath();
                for (auto* image : { &whole, &cut })
                {
                    juce::Graphics g (*image);
                    // The transform is set before the clips, so these are given in page
                    // coordinates and scaled along with the drawing.
                    g.addTransform (t);
                    g.reduceClipRegion (288, 104, 1197, 146);
                    g.reduceClipRegion (clip);
                    g.setColour (juce::Colours::white);
                    if (image == &whole)
                        g.fillPath (all);
                    else
                        FxPage::fillSpectrum (g, sp.heights);
                }
                const juce::Image::BitmapData a (whole, juce::Image::BitmapData::readOnly),
                    b (cut, juce::Image::BitmapData::readOnly);
                // Counts rows and not pixels: one different byte anywhere in a row makes it count.
                int differing = 0;
                for (int y = 0; y < whole.getHeight(); ++y)
                    differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) a.lineStride) != 0;
                EXPECT_EQ (differing, 0) << p.what << ", " << sp.what << ", clip " << clip.getBounds().toString();
            }
    }

    // Two narrow areas of a rough spectrum take two short pieces.
    const auto rough = spectrumLike (random, 2);
    // The two ranges cover 50 px, or about 25 points. Staying below 40 leaves a few extra points
    // at the ends of each piece and is far from the 600 of the whole outline.
    const auto outline = FxPage::spectrumOutline (rough, { { 600, 640 }, { 900, 910 } }, 1.0f);
    int points = 0, pieces = 0;
    for (juce::Path::Iterator i (outline); i.next();)
    {
        points += i.elementType == juce::Path::Iterator::lineTo;
        pieces += i.elementType == juce::Path::Iterator::startNewSubPath;
    }
    EXPECT_EQ (pieces, 2);
    EXPECT_LT (points, 40);
}

// The arguments are time in ms, feedback and mix in percent, and tone in Hz. An echo is the one
// before it times the feedback: 0.383 × 0.35 = 0.134, then 0.047. The next would be 0.016, too
// small to be listed.
TEST (FxDisplays, DelayEchoes)
{
    const auto three = FxPage::delayEchoes (350.0f, 35.0f, 25.0f, 16000.0f);
    ASSERT_EQ (three.size(), 3u);
    const float times[] = { 0.35f, 0.70f, 1.05f }, heights[] = { 0.383f, 0.134f, 0.047f };
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_NEAR (three[k].time, times[k], 1e-4);
        EXPECT_NEAR (three[k].height, heights[k], 0.002);
        EXPECT_EQ (three[k].alpha, 1.0f); // full tone keeps every echo
    }

    // At 90 percent the echoes shrink slowly and 38 are listed, the last at 38 × 20 ms = 0.76 s.
    // Here their height ends the list, while below the 2 s limit does.
    const auto many = FxPage::delayEchoes (20.0f, 90.0f, 100.0f, 1000.0f);
    ASSERT_EQ (many.size(), 38u);
    EXPECT_NEAR (many.back().time, 0.76f, 1e-4);
    EXPECT_EQ (many.back().alpha, 0.25f); // a dark tone fades later echoes

    EXPECT_EQ (FxPage::delayEchoes (1500.0f, 90.0f, 100.0f, 6000.0f).size(), 1u); // the second is past 2 s
}

TEST (FxDisplays, CompressorCurveWithSoftKnee)
{
    // Input, threshold, ratio, make-up gain, on. 0 dB is 20 dB over the threshold, a quarter of
    // that remains, and -20 + 5 gives -15.
    EXPECT_NEAR (FxPage::compressorCurveOutput (0.0f, -20.0f, 4.0f, 0.0f, true), -15.0f, 1e-4);
    // The knee reaches 3 dB to both sides of the threshold. At its lower end nothing is reduced;
    // at the threshold the reduction is 0.75 × 3² / 12 = 0.5625 dB; at the upper end it meets the
    // straight line at -20 + 3 / 4 = -19.25.
    EXPECT_NEAR (FxPage::compressorCurveOutput (-23.0f, -20.0f, 4.0f, 0.0f, true), -23.0f, 1e-4);
    EXPECT_NEAR (FxPage::compressorCurveOutput (-20.0f, -20.0f, 4.0f, 0.0f, true), -20.5625f, 1e-4);
    EXPECT_NEAR (FxPage::compressorCurveOutput (-17.0f, -20.0f, 4.0f, 0.0f, true), -19.25f, 1e-4);
    // With a ratio of 1 just the make-up gain is left, and a compressor that is off does not add
    // that either.
    EXPECT_NEAR (FxPage::compressorCurveOutput (-30.0f, -40.0f, 1.0f, 6.0f, true), -24.0f, 1e-4);
    EXPECT_NEAR (FxPage::compressorCurveOutput (-10.0f, -40.0f, 8.0f, 6.0f, false), -10.0f, 1e-4);
}

// The scale is bent to give the upper levels more room: the 24 dB below zero take 84 px, the 36 dB
// after that only 28. Levels beyond either end stay at the meter's edge.
TEST (FxDisplays, LevelMeterLaw)
{
    EXPECT_FLOAT_EQ (FxPage::levelMeterY (6.0f), 492.0f);
    EXPECT_FLOAT_EQ (FxPage::levelMeterY (12.0f), 492.0f);
    EXPECT_FLOAT_EQ (FxPage::levelMeterY (0.0f), 520.0f);
    EXPECT_FLOAT_EQ (FxPage::levelMeterY (-9.0f), 492.0f + 140.0f * 2.5f / 5.0f);
    EXPECT_FLOAT_EQ (FxPage::levelMeterY (-24.0f), 604.0f);
    EXPECT_FLOAT_EQ (FxPage::levelMeterY (-60.0f), 632.0f);
    EXPECT_FLOAT_EQ (FxPage::levelMeterY (-90.0f), 632.0f);
}

TEST_F (FxPageTest, BypassedStagesLookInactive)
{
    const auto& p = palette();
    s().gate_acik = 1;
    s().gate_esik_db = -50.0f;
    // Fully open, so the level bar starts in its live colour; the end of the test closes the gate
    // to get the dim one.
    s().gateGain = 1.0f;
    s().dynamicsLevelDb = -20.0f;
    s().komp_acik = 1;
    s().komp_esik_db = -20.0f;
    s().komp_oran = 4.0f;
    s().lim_acik = 1;
    page.refresh();

    auto look = [this] {
        const auto image = render (page);
        struct
        {
            // One pixel stands for each part, all read from a single render. The positions belong
            // to the fixture's page size and to the settings above, since thresholds move the
            // curve and the marker.
            juce::uint32 curve, marker, levelBar, gateChip;
        } l { argb (image, 600, 573), argb (image, 418, 637), argb (image, 433, 680), argb (image, 435, 453) };
        return l;
    };
    const auto live = look();
    EXPECT_EQ (live.curve, p[pal::accent].getARGB());
    EXPECT_EQ (live.marker, p[pal::accent].getARGB());
    EXPECT_EQ (live.levelBar, 0xFF4ADE80u);
    EXPECT_NE (live.gateChip, p[pal::raised].getARGB()); // lit "SES GEÇİYOR"

    // Bypass changes the look of the stages but not their switches, and the measured level stays
    // green because sound still passes.
    page.toggleBypass();
    const auto bypassed = look();
    EXPECT_EQ (bypassed.curve, p[pal::dimText].getARGB());
    EXPECT_EQ (bypassed.marker, p[pal::dimText].getARGB());
    EXPECT_EQ (bypassed.levelBar, 0xFF4ADE80u);
    EXPECT_EQ (bypassed.gateChip, p[pal::raised].getARGB()); // "KAPALI", unlit
    EXPECT_EQ (page.knobs[22]->arcColour, p[pal::accent]);   // knobs keep their colours
    EXPECT_TRUE (page.bypassButton.on);

    // A closed gate turns the level bar dim while the gate works.
    page.toggleBypass();
    s().gateGain = 0.2f;
    EXPECT_EQ (look().levelBar, p[pal::dimText].getARGB());
}

TEST_F (FxPageTest, MetersHoldAndRelease)
{
    s().preFxPeak = 0.5f;
    s (6).stripMeterRight = 0.25f;
    page.updateMeters (1.0f / 30.0f);
    EXPECT_EQ (page.inputPeak, 0.5f);
    EXPECT_EQ (page.stripPeaks[6], 0.25f);
    // The page takes the peak and leaves 0 behind, so the engine collects a new maximum for the
    // next tick and a short peak between two ticks is not lost.
    EXPECT_EQ (s().preFxPeak.load(), 0.0f);
    // 45 ticks of 1/30 s are 1.5 s. The held value falls evenly in decibels, 60 dB being a factor
    // of 0.001.
    for (int i = 0; i < 45; ++i)
        page.updateMeters (1.0f / 30.0f);
    EXPECT_NEAR (page.inputPeak, 0.5f * 0.001f, 1e-5); // 60 dB in 1.5 s
}

//==============================================================================
// The content builds the page through its seam and drives it from its tick.
class FxPageInContent : public ::testing::Test
{
protected:
    FxPageInContent()
    {
        root = juce::File::createTempFile ("kalvor-fx-content");
        for (auto name : { "home", "config", "system", "user", "data" })
            root.getChildFile (name).createDirectory();
        // The folders are set before the content is built, so that a path looked up during
        // construction already leads to the temporary ones and not to the user's.
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_SYSTEM_DIR", root.getChildFile ("system").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_USER_DIR", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_DATA_DIR", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        auto& parts = contentParts();
        // The parts are shared by the whole program. They are saved and emptied, so the effects
        // page is the one page installed here, and the destructor puts the old ones back.
        saved = parts;
        parts = {};
        // Stands in for opening a device, so the content runs on the bare engine.
        parts.openEngine = [] (Content&) { return juce::String(); };
        installFxPage (parts);
        content = std::make_unique<Content> (&engine, nullptr);
    }

    ~FxPageInContent() override
    {
        // The content goes first, while the engine it points to, the installed parts and the
        // folders are still there.
        content.reset();
        contentParts() = saved;
        root.deleteRecursively();
    }

    juce::File root;
    ContentParts saved;
    Engine engine;
    std::unique_ptr<Content> content;
};

TEST_F (FxPageInContent, ShownPageMetersTheSelectedChannel)
{
    // Also shows that the installed part built the real page; without it the checks below would
    // have nothing to read.
    auto* fx = dynamic_cast<FxPage*> (content->fxPage.get());
    ASSERT_NE (fx, nullptr);
    // Chosen before the page is shown, so the page has to take the selection from the shared state
    // at that moment.
    content->state.selectedStrip = 5;
    content->setPage (effectsPage);
    EXPECT_TRUE (fx->active);
    EXPECT_EQ (fx->strip, 5);
    EXPECT_EQ (engine.meteredStrip.load(), 5);

    engine.strips[5].preFxPeak = 0.3f;
    content->runTick();
    EXPECT_EQ (fx->inputPeak, 0.3f);

    // Leaving the page has to stop the engine's metering for it as well as the page's own updates.
    content->setPage (mixerPage);
    EXPECT_FALSE (fx->active);
    EXPECT_EQ (engine.meteredStrip.load(), -1);
}

// The page keeps a painted background between renders, which must not show old content after a
// change. Each render is compared with one from a new page, which has nothing kept yet.
TEST_F (FxPageTest, RepaintShowsChangesBehindItsKeptBackground)
{
    auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    auto fresh = [this] {
        // Shares the state and takes over channel and tab, so the kept background is the one thing
        // that may differ.
        FxPage other (&state);
        other.setBounds (0, 0, 1517, 740);
        other.setStrip (page.strip);
        other.setTab (page.tab);
        return render (other);
    };

    (void) render (page); // the background is kept from here on
    s (3).rev_acik = 1;   // a lit chip in another row
    EXPECT_TRUE (same (render (page), fresh()));
    state.trackNames[2] = "GITAR";
    EXPECT_TRUE (same (render (page), fresh()));
    page.setStrip (5); // the row outlined moves
    EXPECT_TRUE (same (render (page), fresh()));
    page.setTab (1);
    EXPECT_TRUE (same (render (page), fresh()));
}

//==============================================================================
// The tick repaints only what moved, each part by its own rectangle.
namespace
{
constexpr float tick = 1.0f / 30.0f;

// The page's repaint requests of one tick, clipped to the page.
std::vector<juce::Rectangle<int>> tickAreas (FxPage& page)
{
    // Attached for one tick and removed again, so repaints asked for between ticks, such as by a
    // setting changed in a test, are not counted.
    auto* log = new bramo::ui::test::RepaintLog(); // owned by the page
    page.setCachedComponentImage (log);
    log->areas.clear(); // what attaching it asked for
    page.updateMeters (tick);
    // Copied before the log is detached, because the page deletes it then. Areas that fall outside
    // the page are dropped, so an empty result means nothing visible is repainted.
    std::vector<juce::Rectangle<int>> areas;
    for (const auto& a : log->areas)
        if (const auto r = a.getIntersection (page.getLocalBounds()); ! r.isEmpty())
            areas.push_back (r);
    page.setCachedComponentImage (nullptr);
    return areas;
}

// Gives an empty rectangle for an empty list, so callers first check that something was repainted.
juce::Rectangle<int> unionOf (const std::vector<juce::Rectangle<int>>& areas)
{
    juce::Rectangle<int> u;
    for (const auto& a : areas)
        u = u.isEmpty() ? a : u.getUnion (a);
    return u;
}

// A channel with every stage that shows a moving value switched on.
void switchStagesOn (Strip& s)
{
    // A stage that is off does not show its moving value, and a test waiting for its repaint would
    // find none.
    s.gate_acik = 1;
    s.gate_esik_db = -50.0f;
    s.komp_acik = 1;
    s.komp_esik_db = -30.0f;
    s.komp_oran = 4.0f;
    s.lim_acik = 1;
    s.eq_acik = 1;
    s.eq_orta_db = 6.0f;
}
} // namespace

class FxPageRepaints : public FxPageTest
{
protected:
    // Brings the page to rest before a test starts. It has to be visible, since a hidden
    // component's repaints are dropped, and the three ticks take up the repaints that the new
    // settings cause.
    FxPageRepaints()
    {
        page.setVisible (true);
        page.pageShown();
        switchStagesOn (s());
        page.refresh();
        for (int i = 0; i < 3; ++i)
            (void) tickAreas (page);
    }

    // Initialised before the constructor's body runs, so its ticks already work with paints
    // released. The flag is shared by the program, and the destructor restores what was there.
    const bool wasHeld = std::exchange (TickPaints::held, false);
    ~FxPageRepaints() override { TickPaints::held = wasHeld; }
};

TEST_F (FxPageRepaints, APageAtRestAsksForNothing)
{
    // A page that asked for a repaint with nothing moving would cost paint time for as long as it
    // is open.
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE (tickAreas (page).empty()) << "tick " << i;
}

// What one moved value repaints: only rectangles within its own part.
TEST_F (FxPageRepaints, AMovedValueRepaintsOnlyItsOwnPart)
{
    struct Case
    {
        const char* what;
        std::function<void (Engine&)> move;
        juce::Rectangle<int> within;
    };
    // The bounds are page coordinates. Channel 4's bar starts at 60 + 3 × 84 = 312; the level seen
    // by gate and compressor is drawn in both, so its bounds span the two.
    const Case cases[] = {
        { "channel 4's meter", [] (Engine& e) { e.strips[3].stripMeterLeft = 0.5f; }, { 238, 312, 9, 60 } },
        { "the input level", [] (Engine& e) { e.strips[0].preFxPeak = 0.5f; }, { 1255, 489, 87, 182 } },
        { "the level the gate and compressor see",
          [] (Engine& e) { e.strips[0].dynamicsLevelDb = -20.0f; },
          { 421, 488, 266, 213 } },
        { "the gate opening", [] (Engine& e) { e.strips[0].gateGain = 1.0f; }, { 391, 448, 88, 26 } },
        { "the compressor's reduction",
          [] (Engine& e) { e.strips[0].compReductionDb = 6.0f; },
          { 725, 447, 226, 246 } },
        { "the limiter's reduction", [] (Engine& e) { e.strips[0].limiterReductionDb = 4.0f; }, { 989, 535, 194, 36 } },
    };
    for (const auto& c : cases)
    {
        c.move (engine);
        const auto areas = tickAreas (page);
        // Needed because the loop below would pass without checking anything if no area came.
        ASSERT_FALSE (areas.empty()) << c.what;
        for (const auto& a : areas)
            EXPECT_TRUE (c.within.contains (a)) << c.what << ": " << a.toString();
        // Let it fall back to rest before the next case.
        auto& s0 = engine.strips[0];
        s0.gateGain = 0.0f;
        s0.dynamicsLevelDb = -100.0f;
        s0.compReductionDb = 0.0f;
        s0.limiterReductionDb = 0.0f;
        // The tick happens in the loop's condition. Meters fall over many ticks, 60 dB in 1.5 s,
        // so up to 200 are allowed before the check that the page has come to rest.
        for (int i = 0; i < 200 && ! tickAreas (page).empty(); ++i)
        {
        }
        ASSERT_TRUE (tickAreas (page).empty()) << c.what << " came to rest";
    }
}

// A tone in the ring: the spectrum repaints around it, not across the plot.
TEST_F (FxPageRepaints, TheSpectrumRepaintsWhereItMoved)
{
    for (int i = 0; i < 8192; ++i)
        engine.spectrumRing[(size_t) i] = (float) binSine (85.0, 0.5, i); // 996 Hz
    engine.spectrumWritePos = 8192;
    const auto areas = tickAreas (page);
    ASSERT_FALSE (areas.empty());
    const auto all = unionOf (areas);
    EXPECT_TRUE (juce::Rectangle<int> (288, 104, 1197, 146).contains (all)) << all.toString();
    // An engine without a device may not have a usable rate yet, so the rate is taken as at least
    // 8000. At 48 kHz bin 85 is 996 Hz and lies near x 965.
    const float toneX = FxPage::frequencyToX (85.0f * (float) juce::jmax (8000.0, engine.sampleRate) / 4096.0f);
    // y 240 is 10 px above the plot's floor, so a bin that rose at all well passes through it.
    EXPECT_TRUE (all.contains ((int) toneX, 240)) << all.toString();
    EXPECT_LT (all.getWidth(), 600) << "the far bins stay at the bottom";
}

// Moved bars of the channel list ask for one area: each rectangle of a paint's
// region costs the paint far more than the pixels between the bars.
TEST_F (FxPageRepaints, MovedChannelBarsAskForOneArea)
{
    struct Case
    {
        const char* what;
        std::function<void (Engine&)> move;
        juce::Rectangle<int> within;
    };
    const Case cases[] = {
        { "channels 1, 3 and 5",
          [] (Engine&
                  e) { e.strips[0].stripMeterLeft = e.strips[2].stripMeterLeft = e.strips[4].stripMeterLeft = 0.5f; },
          { 238, 60, 9, 400 } },
        { "channels 2 and 8",
          [] (Engine& e) { e.strips[1].stripMeterLeft = e.strips[7].stripMeterLeft = 0.7f; },
          { 238, 144, 9, 580 } },
        { "every channel",
          [] (Engine& e) {
              for (auto& strip : e.strips)
                  strip.stripMeterLeft = 0.6f;
          },
          { 238, 60, 9, 664 } },
    };
    for (const auto& c : cases)
    {
        c.move (engine);
        const auto areas = tickAreas (page);
        ASSERT_EQ (areas.size(), 1u) << c.what;
        EXPECT_TRUE (c.within.contains (areas[0])) << c.what << ": " << areas[0].toString();
        // Puts the sources to zero so the held bars can fall; the next case would otherwise mix
        // with the remains of this one.
        for (auto& strip : engine.strips)
            strip.stripMeterLeft = strip.preFxPeak = strip.postFxPeak = 0.0f;
        for (int i = 0; i < 200 && ! tickAreas (page).empty(); ++i)
        {
        }
        ASSERT_TRUE (tickAreas (page).empty()) << c.what << " came to rest";
    }
}

// A setting changed from elsewhere (a MIDI controller) shows within a tick;
// held paints ask for nothing while the values still move.
TEST_F (FxPageRepaints, SettingsFromElsewhereShowAndHeldPaintsWait)
{
    // Changes the channel without going through the page, so the tick has to notice it by
    // comparing. The EQ part is repainted as a whole once, and the following tick asks for
    // nothing.
    s().eq_bas_db = 4.0f;
    const auto areas = tickAreas (page);
    EXPECT_TRUE (unionOf (areas).contains (juce::Rectangle<int> (272, 64, 1229, 326)));
    EXPECT_TRUE (tickAreas (page).empty());

    {
        // Lives for this block only, so paints are released again at its end.
        bramo::ui::test::HeldPaints held;
        s().preFxPeak = 0.8f;
        EXPECT_TRUE (tickAreas (page).empty());
        EXPECT_EQ (page.inputPeak, 0.8f) << "the meters still move";
    }
}

// The gate is read from the engine as the page paints: a paint that saw it
// open while the tick had it closed is repainted, though the tick's value
// did not change.
TEST_F (FxPageRepaints, APaintThatSawANewerEngineValueIsRepaintedOnTheNextTick)
{
    s().gateGain = 0.0f;
    (void) tickAreas (page);
    ASSERT_TRUE (tickAreas (page).empty());
    // Opened and closed again between two ticks, with a paint in the middle. Comparing the ticks'
    // values alone would find no change and leave the open gate on screen, so what was last
    // painted has to count too.
    s().gateGain = 1.0f;
    (void) render (page); // shows the gate open
    s().gateGain = 0.0f;
    const auto areas = tickAreas (page);
    ASSERT_FALSE (areas.empty());
    EXPECT_TRUE (juce::Rectangle<int> (391, 448, 88, 26).contains (unionOf (areas)));
    // The extra repaint is asked for once; it must not repeat on each tick.
    EXPECT_TRUE (tickAreas (page).empty());
}

// The window as the peer paints it: each tick's areas painted over the last
// frame, at the window's scale, match a fresh paint of the whole page while
// every part moves and after they fell.
TEST_F (FxPageRepaints, RepaintedAreasMatchAFreshPaint)
{
    for (const float scale : { 1.0f, 0.87f })
    {
        const auto t = juce::AffineTransform::scale (scale);
        const auto size = page.getLocalBounds().toFloat().transformedBy (t).getSmallestIntegerContainer();
        auto paintOver = [&] (juce::Image& image, const std::vector<juce::Rectangle<int>>* areas) {
            juce::Graphics g (image);
            if (areas != nullptr)
            {
                // The areas are rounded outwards to whole pixels at the window's scale. They are
                // already in pixels, so the clip is set before the transform is added.
                juce::RectangleList<int> onPixels;
                for (const auto& a : *areas)
                    onPixels.add (a.toFloat().transformedBy (t).getSmallestIntegerContainer());
                g.reduceClipRegion (onPixels);
            }
            g.addTransform (t);
            g.fillAll (pc (pal::windowBackground));
            page.paintEntireComponent (g, false);
        };
        // A paint takes a step of the limiter's fall: the fresh one starts where
        // the window's last paint started.
        float limiterBeforePaint = page.limiterGrDisplay;
        auto fresh = [&] {
            juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
            // Paints from the earlier limiter value and then puts the current one back, so that
            // taking a comparison picture does not move the page's own fall forward.
            const float limiter = std::exchange (page.limiterGrDisplay, limiterBeforePaint);
            paintOver (image, nullptr);
            page.limiterGrDisplay = limiter;
            return image;
        };
        // A path that leaves the clip's right edge is rasterised up to it with
        // its edges pinned there: the last column may be one or two levels off.
        auto differing = [] (const juce::Image& a, const juce::Image& b) {
            int n = 0;
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                {
                    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                    const bool d = std::abs (p.getRed() - q.getRed()) > 2 || std::abs (p.getGreen() - q.getGreen()) > 2
                                   || std::abs (p.getBlue() - q.getBlue()) > 2;
                    n += d;
                }
            return n;
        };
        // The first frame is painted whole; after this the picture changes just through the areas
        // the ticks report.
        auto screen = fresh();
        for (int n = 0; n < 60; ++n)
        {
            // Forty ticks of sound and twenty of silence, so both moving and falling parts are
            // covered.
            const bool sound = n < 40;
            // Swings between 0.05 and 0.5. It stays above zero during sound, which the logarithm
            // for the level below needs.
            const float level = sound ? 0.05f + 0.45f * (0.5f + 0.5f * std::sin (0.4f * (float) n)) : 0.0f;
            // 1600 samples are one tick at 48 kHz. The pitch rises by 20 Hz a tick, so the
            // spectrum's peak wanders and old places have to be cleaned up.
            for (int i = 0; i < 1600; ++i)
            {
                const auto at = (std::uint32_t) engine.spectrumWritePos.load() + (std::uint32_t) i;
                engine.spectrumRing[at & 8191u] =
                    sound ? level * (float) std::sin (2.0 * pi * (440.0 + 20.0 * n) * at / 48000.0) : 0.0f;
            }
            // Moved on after the samples are written, since the samples before this position are
            // the ones the page reads.
            engine.spectrumWritePos += 1600;
            for (auto& strip : engine.strips)
                strip.stripMeterLeft = level;
            s().preFxPeak = level;
            s().postFxPeak = level * 0.8f;
            s().dynamicsLevelDb = sound ? 20.0f * std::log10 (level) : -100.0f;
            // Open for four ticks out of seven, so the gate's display changes at moments unrelated
            // to the comparisons.
            s().gateGain = sound && n % 7 < 4 ? 1.0f : 0.0f;
            s().compReductionDb = sound ? 12.0f * level : 0.0f;
            s().limiterReductionDb = sound ? 8.0f * level : 0.0f;

            const auto areas = tickAreas (page);
            // Taken between the tick and the paint, because painting itself changes the value.
            limiterBeforePaint = page.limiterGrDisplay;
            paintOver (screen, &areas);
            // Pixels missed in one tick stay wrong on the kept picture until something paints over
            // them, so comparing every fifth tick still finds lasting ones at a fraction of the
            // cost.
            if (n % 5 == 4)
            {
                ASSERT_EQ (differing (screen, fresh()), 0) << "scale " << scale << ", tick " << n;
            }
        }
    }
}
