// The mixer page: channel strips, mixer panel, top bar and sidebar, as
// components on an engine with scripted devices, painted with the distinct
// palette so that a sampled pixel names its role.
#include "support/ProcessFolders.h"
#include "support/TempDir.h"
#include "UiTestSupport.h"

#include "engine/DeviceLab.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/content/Content.h"
#include "ui/pages/effects/EqCurve.h"
#include "ui/content/MixerPageParts.h"
#include "ui/pages/mixer/MixerPageSeams.h"
#include "ui/pages/mixer/MixerPanel.h"
#include "ui/pages/mixer/Sidebar.h"
#include "ui/pages/mixer/StripComponent.h"
#include "ui/pages/mixer/TopBar.h"

#include <complex>
#include <cstdlib>
#include <regex>

namespace bramo::ui::test
{

namespace
{
// Literals with Turkish letters go through this helper, because juce::String's constructor from
// const char* expects plain ASCII; comparing against an unconverted literal would compare
// different characters.
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// The process's folders, fresh for one test.
struct Folders : testsupport::ProcessFolders
{
    // The base class receives the folder name, so a Folders member has to be built before anything
    // that may read or write the process's folders.
    Folders() : ProcessFolders ("kalvor-page-test") {}
};

// The seams of the page replaced for one test, put back afterwards.
struct SeamsScope
{
    // The copy is taken when the fixture is constructed, before a test body can replace a seam.
    // The destructor assigns the whole struct back, so lambdas that capture a test's locals by
    // reference do not stay in the shared seams after that test.
    SeamsScope() : saved (mixerPageSeams()) {}
    ~SeamsScope() { mixerPageSeams() = saved; }
    MixerPageSeams saved;
};

// An engine on scripted devices: "Lab" of type "JACK" is the A1 device with
// two inputs; its state counts the change notifications.
struct Rig
{
    // The scripted device must be in the lab before the engine is built on it and opened. Passing
    // 0 for masterInputs gives a master device without inputs. The setup makes channels 5, 6 and 7
    // virtual ones of type "Bramo", and only channel 5 gets a device name. An empty string from
    // openDevices means it succeeded; a failure is reported but does not stop the test.
    explicit Rig (int masterInputs = 2)
    {
        lab.add ("JACK", { .name = "Lab", .inputs = masterInputs, .outputs = 2 });
        engine = std::make_unique<Engine> (bramo::test::labTypes (lab, { "JACK", "Application" }));
        state = std::make_unique<AppState> (engine.get());
        // Tests read this counter to tell whether an action announced a change, and they compare
        // exact values, so a control that notified twice would fail them.
        state->onTrackNamesChanged = [this] { ++published; };
        EngineSetup setup;
        setup.masterType = "JACK";
        setup.masterOutput = "Lab";
        setup.masterInput = "Lab";
        setup.secondaryType = "JACK";
        setup.sources[5].type = setup.sources[6].type = setup.sources[7].type = "Bramo";
        setup.sources[5].device = bramo::fromUtf8 ("Kalvor Minör");
        EXPECT_EQ (engine->openDevices (setup), juce::String());
    }

    // The declaration order is the lifetime order. Members are destroyed from the last to the
    // first, so the state goes before the engine whose raw pointer it holds, the engine goes
    // before the lab its devices come from, and the folders go after both.
    Folders folders;
    bramo::test::DeviceLab lab;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<AppState> state;
    int published = 0;
};

// One menu item as data.
struct Entry
{
    int id;
    juce::String text;
    bool enabled, ticked, header;
};

// Turns a menu into a plain list that can be indexed and compared. Separators are dropped, so
// positions count headers and items alone; submenus are not entered, since the iterator walks one
// level by default.
std::vector<Entry> flatten (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader });
    }
    return entries;
}

// Returns the first item with this id, or null if there is none. Headers are passed over, so an id
// cannot match a section title. The pointer refers into the given vector and is valid for as long
// as that vector is alive and unchanged, so callers keep the flattened list in a local.
const Entry* findId (const std::vector<Entry>& entries, int id)
{
    for (const auto& e : entries)
        if (! e.header && e.id == id)
            return &e;
    return nullptr;
}

// Builds the event without a window, so a test can hand it straight to a component's mouseUp. The
// point is in the component's own coordinates.
juce::MouseEvent rightClickAt (juce::Component& c, juce::Point<float> p)
{
    return mouseAt (c, p, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
}

// Looks the colour up at the moment of the call, so inside a PaletteScope it gives the replaced
// palette's colour.
juce::Colour role (int index)
{
    return palette()[index];
}
} // namespace

// The fixture holds the seams scope as a member, so it is built before a test body runs and
// destroyed after the body's locals are gone. Tests that replace a seam need this fixture rather
// than a plain TEST.
class MixerPage : public WidgetTest
{
protected:
    SeamsScope seams;
};

//==============================================================================
TEST_F (MixerPage, PanelPlacesEightStripsAt123AndAHalfSteps)
{
    Rig rig;
    MixerPanel panel (rig.state.get());
    panel.setBounds (0, 0, 1000, 740);
    // The exact position is 8 + 123.5 * i with the fraction cut off: strip 1 is at 131.5 and lands
    // on 131, strip 2 at 255 exactly, and strip 7 at 872.5 lands on 872.
    const int xs[8] = { 8, 131, 255, 378, 502, 625, 749, 872 };
    ASSERT_EQ (panel.strips.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (panel.strips[i]->getBounds(), juce::Rectangle<int> (xs[i], 34, 114, 670)) << i;
        EXPECT_EQ (panel.strips[i]->index, i);
    }

    // The panel never scales its strips.
    panel.setBounds (0, 0, 600, 300);
    // At a width of 600 the last strip lies wholly outside the panel, yet it keeps its place and
    // size.
    EXPECT_EQ (panel.strips[7]->getBounds(), juce::Rectangle<int> (872, 34, 114, 670));

    // Panel face in role 2 between the strips, the title rules in role 5.
    panel.setBounds (0, 0, 1000, 740);
    const auto image = render (panel);
    // Strip 0 covers x 8 to 121 and strip 1 begins at 131, so x 124 falls in the gap, where the
    // panel's own face shows.
    EXPECT_TRUE (near (image.getPixelAt (124, 300), role (2)));
    EXPECT_FALSE (near (image.getPixelAt (30, 19), role (2))) << "title rule";
    EXPECT_TRUE (near (image.getPixelAt (30, 24), role (2)));
}

// Checks the two button layouts by switching the send button on and off again, then the fixed
// places of the other controls and the property strings attached to them.
TEST_F (MixerPage, SendButtonMovesMuteAndSoloAndThePixelsFollow)
{
    Rig rig;
    StripComponent strip (rig.state.get(), 2);
    strip.setBounds (0, 0, 114, 670);

    struct Case
    {
        bool send;
        juce::Rectangle<int> mute, solo;
    };
    // The third case repeats the first, to show that hiding the send button restores the original
    // layout. The larger buttons are 44 wide and the smaller 42, but solo ends at x 106 in both:
    // 62 + 44 and 64 + 42.
    const Case cases[] = {
        { false, { 8, 598, 44, 44 }, { 62, 598, 44, 44 } },
        { true, { 8, 620, 42, 42 }, { 64, 620, 42, 42 } },
        { false, { 8, 598, 44, 44 }, { 62, 598, 44, 44 } },
    };
    for (const auto& c : cases)
    {
        strip.setSendVisible (c.send);
        EXPECT_EQ (strip.sendButton.isVisible(), c.send);
        EXPECT_EQ (strip.muteButton.getBounds(), c.mute) << c.send;
        EXPECT_EQ (strip.soloButton.getBounds(), c.solo) << c.send;
        // Between the send row and the buttons the strip's own face shows
        // only while the send button is there.
        const auto image = render (strip);
        // With the send button shown, it ends at y 614 and the mute button starts at 620, so y 617
        // is in a six pixel gap. With it hidden, the mute button spans 598 to 641 and covers the
        // same pixel.
        EXPECT_EQ (near (image.getPixelAt (30, 617), role (4)), c.send) << c.send;
    }
    // The last case hid the send button, but its bounds are laid out all the same.
    EXPECT_EQ (strip.sendButton.getBounds(), juce::Rectangle<int> (6, 588, 100, 26));

    // The buttons are 23 wide, which leaves gaps of 2, 3 and 2 pixels, and the last one ends at x
    // 105.
    const int routeX[4] = { 6, 31, 57, 82 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (strip.routeButtons[i]->getBounds(), juce::Rectangle<int> (routeX[i], 554, 23, 30)) << i;
    EXPECT_EQ (strip.fader.getBounds(), juce::Rectangle<int> (0, 282, 110, 236));
    EXPECT_EQ (strip.panKnob.getBounds(), juce::Rectangle<int> (4, 216, 106, 58));
    // The property strings number channels from 1, so the strip with index 2 is "s3". The last
    // part names the control; route button 3 is the fourth in the order A1, A2, B1, B2.
    EXPECT_EQ (strip.fader.getProperties()["midiHedef"].toString(), "s3.gain");
    EXPECT_EQ (strip.routeButtons[3]->getProperties()["midiHedef"].toString(), "s3.B2");
    EXPECT_EQ (strip.sendButton.getProperties()["midiHedef"].toString(), "s3.kalvor");
}

// Samples single pixels of a rendered strip. The same outline pixel is read with another strip
// selected and then with this one, so the second render shows that the selection is read when
// painting.
TEST_F (MixerPage, StripPaintsItsRolesAndTheSelectedOutline)
{
    Rig rig;
    StripComponent strip (rig.state.get(), 1);
    strip.setBounds (0, 0, 114, 670);

    rig.state->selectedStrip = 0;
    auto image = render (strip);
    EXPECT_TRUE (near (image.getPixelAt (0, 300), role (5))) << "outline of a strip not selected";
    EXPECT_TRUE (near (image.getPixelAt (57, 205), role (4))) << "face";
    EXPECT_TRUE (near (image.getPixelAt (10, 125), role (34))) << "EQ well";
    // The grid line is checked by its absence of well colour at x 60 and by the well colour's
    // return at x 61, so a line that was blurred or two pixels wide would fail.
    EXPECT_FALSE (near (image.getPixelAt (60, 125), role (34))) << "the 1 kHz grid line at x 60";
    EXPECT_TRUE (near (image.getPixelAt (61, 125), role (34))) << "one pixel wide";
    EXPECT_TRUE (near (image.getPixelAt (8, 78), role (3))) << "input box";

    rig.state->selectedStrip = 1;
    image = render (strip);
    EXPECT_TRUE (near (image.getPixelAt (0, 300), role (6))) << "outline of the selected strip";
}

// The strip's own drawing over the fader's travel is its fill alone, whatever
// the channel shows: the meter column is copied there from its image.
TEST_F (MixerPage, StripsOwnDrawingIsFlatOverItsQuietArea)
{
    Rig rig;
    StripComponent strip (rig.state.get(), 2);
    strip.setBounds (0, 0, 114, 670);
    struct Case
    {
        const char* name;
        std::function<void()> set;
    };
    // The settings add up from case to case, since nothing is undone in between: the last case is
    // painted selected, mono, with the EQ raised and with the send button shown.
    const Case cases[] = {
        { "as it starts", [] {} },
        { "selected", [&] { rig.state->selectedStrip = 2; } },
        { "loud and mono with an EQ",
          [&] {
              strip.fader.value = 12.0f;
              // Writes the engine's setup in place, without reopening devices.
              rig.engine->setup.sources[2].stereo = false;
              auto& c = strip.channel();
              c.eq_bas_db.store (12.0f);
              c.eq_tiz_db.store (-12.0f);
          } },
        { "the send button shown", [&] { strip.setSendVisible (true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.set();
        for (float scale : { 1.0f, 0.9f })
        {
            // The quiet area is given in the strip's coordinates, so it is scaled by the same
            // factor as the drawing before its pixels are counted.
            const auto quiet = strip.quietArea().toFloat() * scale;
            // Calls the strip's paint alone, so its children do not appear in the image. One pixel
            // is added for the cut fraction: at scale 0.9 the width 102.6 becomes 102 + 1 = 103.
            const auto image = paintInto ((int) (114 * scale) + 1, (int) (670 * scale) + 1, [&] (juce::Graphics& g) {
                g.addTransform (juce::AffineTransform::scale (scale));
                strip.paint (g);
            });
            // Rounds inwards, so that pixels the area covers partly are left out. An edge at 11,
            // for example, lands at 9.9 at scale 0.9, and counting starts at pixel 10.
            const auto pixels = juce::Rectangle<int>::leftTopRightBottom (
                (int) std::ceil (quiet.getX()), (int) std::ceil (quiet.getY()), (int) std::floor (quiet.getRight()),
                (int) std::floor (quiet.getBottom()));
            // The count has to equal the number of pixels in the rectangle; one pixel of another
            // colour fails the case.
            EXPECT_EQ (countColour (image, role (4), pixels), pixels.getWidth() * pixels.getHeight()) << scale;
        }
    }
}

// A meter that moves repaints its column over the strip without running any
// drawing of the strip or of the fader's still layers, and the window's
// pixels there are a fresh paint's, also after a theme change.
TEST_F (MixerPage, AMovingMeterRedrawsNothingButItsBars)
{
    Rig rig;
    StripComponent strip (rig.state.get(), 4);
    strip.setBounds (0, 0, 114, 670);
    for (float scale : { 1.0f, 0.9f })
    {
        SCOPED_TRACE (scale);
        // The scale and the fractional offset put edges between pixels, where a column painted on
        // its own could differ from one painted with the whole strip.
        const auto transform = juce::AffineTransform::scale (scale).translated (0.4f, 0.7f);
        juce::Image window (juce::Image::ARGB, 114, 670, true);
        // Stands in for a window's repaint of one region. The clip is set after the transform, so
        // it is given in the strip's coordinates, and what lies outside it in the image keeps the
        // pixels of earlier paints.
        const auto paintWindow = [&] (juce::Image& into, juce::Rectangle<int> clip, StripComponent& from) {
            juce::Graphics g (into);
            g.addTransform (transform);
            g.reduceClipRegion (clip);
            from.paintEntireComponent (g, true);
        };
        // Sets both levels, passes them to the fader and returns the area the fader asked to
        // repaint, converted to the strip's coordinates. Exactly one repaint is expected; if there
        // was none, an empty rectangle is returned instead of reading the front of an empty list.
        const auto moveMeters = [&] (float left, float right) {
            Watched watched (strip.fader);
            strip.meterLevels[0] = left;
            strip.meterLevels[1] = right;
            strip.showMeterLevels();
            EXPECT_EQ (watched.log->areas.size(), 1u);
            return watched.log->areas.empty() ? juce::Rectangle<int>()
                                              : strip.getLocalArea (&strip.fader, watched.log->areas.front());
        };
        // The window's pixels within an area (whole, or a column less its edge row) are a fresh paint's.
        const auto matchesFresh = [&] (juce::Rectangle<int> area) {
            // The comparison strip is new, and the fader value and meter levels are copied over by
            // hand. A further property that affects the pixels would have to be copied here as
            // well, or the two images would differ for that reason.
            StripComponent other (rig.state.get(), 4);
            other.setBounds (strip.getBounds());
            other.fader.value = strip.fader.value;
            other.fader.meterLeft = strip.fader.meterLeft;
            other.fader.meterRight = strip.fader.meterRight;
            juce::Image fresh (juce::Image::ARGB, 114, 670, true);
            paintWindow (fresh, strip.getLocalBounds(), other);
            // The outermost row is dropped because its pixels may be covered partly. Callers that
            // want the whole strip expand it by 2 first: at scale 1 the width then spans pixels -1
            // to 115 after the cut, which takes in the strip's 0 to 113. Reading outside an image
            // gives a transparent pixel in both, so the surplus compares equal.
            const auto pixels = area.toFloat().transformedBy (transform).getSmallestIntegerContainer().reduced (1);
            for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
                for (int x = pixels.getX(); x < pixels.getRight(); ++x)
                    if (window.getPixelAt (x, y) != fresh.getPixelAt (x, y))
                        return false;
            return true;
        };

        // The first full paint fills the window image, so the later column paints have something
        // to be laid over and the still layers have been drawn once.
        paintWindow (window, strip.getLocalBounds(), strip);
        // The levels rise and fall on both sides, so each step has bars that must be extended and
        // bars that must be erased.
        const float levels[][2] = { { 0.5f, 0.25f }, { 0.9f, 0.1f }, { 0.02f, 1.0f } };
        for (const auto& l : levels)
        {
            const auto column = moveMeters (l[0], l[1]);
            // The count is read after the levels moved and compared before matchesFresh runs,
            // because that function builds and paints another strip, which may add records of its
            // own.
            const auto records = PaintCache::getRecordCount();
            paintWindow (window, column, strip);
            EXPECT_EQ (PaintCache::getRecordCount(), records) << "nothing is drawn but the bars";
            EXPECT_TRUE (matchesFresh (strip.getLocalBounds().expanded (2)));
        }

        // The cap moved (the fader and the strip's value repaint), then a bar over it.
        strip.fader.setValue (-20.0f);
        // The repaint must take in both the fader, which ends at y 518, and the band from 520 to
        // 549, where the strip shows its value. The union runs from y 282 to 550 over the full
        // width of 114.
        paintWindow (window, strip.fader.getBounds().getUnion ({ 0, 520, 114, 30 }), strip);
        paintWindow (window, moveMeters (0.7f, 0.2f), strip);
        EXPECT_TRUE (matchesFresh (strip.getLocalBounds().expanded (2))) << "the cap where it now stands";

        auto other = palette();
        other[pal::alternate] = juce::Colour (0xFF405060);
        other[pal::trackOff] = juce::Colour (0xFF605040);
        // The scope ends with this pass of the loop, so the next scale starts in the test's own
        // palette again.
        PaletteScope theme (other);
        const auto column = moveMeters (0.3f, 0.6f);
        paintWindow (window, column, strip);
        // Only the column is compared here, since the rest of the window image still holds pixels
        // painted in the former colours.
        EXPECT_TRUE (matchesFresh (column)) << "the column in the new theme's colours";
    }
}

// Builds the menu for channel 0 with the device part replaced by a stub, and checks ids, texts and
// ticks. The ids matter as much as the texts, because applyInputMenuResult decodes the choice from
// the id alone.
TEST_F (MixerPage, InputMenuOfATwoInputMasterHasMonoAndStereoPairs)
{
    Rig rig;
    juce::String askedType, askedDevice;
    int askedFirst = -1;
    bool askedInputs = false;
    // The stub records what it was asked for and adds one item along with one choice. The two
    // belong together: the item with id first + n stands for choices[n].
    mixerPageSeams().buildDeviceMenu = [&] (juce::PopupMenu& menu, const Engine&, bool inputs, bool,
                                            const juce::String& type, const juce::String& device,
                                            std::vector<DeviceChoice>& choices, int first) {
        askedType = type;
        askedDevice = device;
        askedFirst = first;
        askedInputs = inputs;
        choices.push_back ({ "JACK", "Other" });
        menu.addItem (first, "JACK:  Other");
    };

    auto& source = rig.engine->setup.sources[0];
    // The fields are type, device, channel, stereo and DAW mix, so this source is the stereo pair
    // from the master's first input with no DAW mix.
    source = { "", EngineSetup::masterDeviceName, 0, true, -1 };
    std::vector<DeviceChoice> choices;
    const auto entries = flatten (buildInputMenu (*rig.state, 0, choices));

    // One "none" item, one header, three input items and at least one more entry; the assertion
    // keeps the indexing below within the list.
    ASSERT_GE (entries.size(), 6u);
    EXPECT_EQ (entries[0].id, 1);
    EXPECT_EQ (entries[0].text, tr ("Giriş yok"));
    EXPECT_FALSE (entries[0].ticked);
    EXPECT_TRUE (entries[1].header);
    EXPECT_EQ (entries[1].text, tr ("A1  JACK  —  Lab"));

    // The id is 1000 + 2 * channel for mono, and one more for the stereo pair that starts there.
    // With two inputs this gives 1000 and 1001 for the first and 1002 for the second.
    const std::tuple<int, const char*, bool> items[] = {
        { 1000, "Giriş (1 + 1)   mono   ch1", false },
        { 1001, "Giriş (1 + 2)   stereo", true },
        { 1002, "Giriş (2 + 2)   mono   ch2", false },
    };
    for (size_t k = 0; k < 3; ++k)
    {
        const auto& [id, text, ticked] = items[k];
        EXPECT_EQ (entries[2 + k].id, id);
        EXPECT_EQ (entries[2 + k].text, tr (text));
        EXPECT_EQ (entries[2 + k].ticked, ticked) << id;
    }
    // Id 1003 would be the pair starting at the second input, which has no right-hand partner on a
    // device with two inputs.
    EXPECT_EQ (findId (entries, 1003), nullptr) << "no stereo pair starts at the last input";

    // The other devices come from the device menu, for inputs, from 5000.
    EXPECT_TRUE (askedInputs);
    EXPECT_EQ (askedFirst, 5000);
    EXPECT_EQ (askedType, "JACK") << "an empty type asks with the secondary type";
    EXPECT_EQ (askedDevice, juce::String()) << "a master input is no current device";
    ASSERT_NE (findId (entries, 5000), nullptr);
    EXPECT_EQ (choices.size(), 1u);

    // The bridge is mapped: the DAW section, "none" ticked for a negative mix.
    ASSERT_TRUE (rig.engine->isAsioBridgeOpen());
    ASSERT_NE (findId (entries, 4099), nullptr);
    EXPECT_TRUE (findId (entries, 4099)->ticked);
    for (int k = 1; k <= 4; ++k)
    {
        // The ids step by two, since each DAW item stands for a stereo pair: 4100, 4102, 4104 and
        // 4106 for DAW 1 to 4.
        const auto* e = findId (entries, 4098 + 2 * k);
        ASSERT_NE (e, nullptr) << k;
        EXPECT_EQ (e->text, "DAW " + juce::String (k) + "  (DAW'da DAW " + juce::String (k) + " L / R)  ekle");
        EXPECT_FALSE (e->ticked);
    }

    // A mono master source and a DAW mix tick their own items.
    source.stereo = false;
    source.channel = 1;
    source.dawMix = 4;
    const auto mono = flatten (buildInputMenu (*rig.state, 0, choices));
    EXPECT_TRUE (findId (mono, 1002)->ticked);
    EXPECT_FALSE (findId (mono, 1001)->ticked);
    // The id is 4100 plus the mix, so mix 4 ticks 4104, the third DAW item, and mix -1 ticks 4099.
    EXPECT_TRUE (findId (mono, 4104)->ticked);
    EXPECT_FALSE (findId (mono, 4099)->ticked);
}

// Channel 5 is one of the three sources the rig gives the type "Bramo". Its device is fixed, so
// the menu shows it as a ticked item that cannot be chosen, and offers neither "none" nor the
// master's inputs.
TEST_F (MixerPage, InputMenuOfAVirtualChannelShowsOnlyItsFixedDevice)
{
    Rig rig;
    bool askedDevices = false;
    // The stub notes the mere fact of a call, so the test fails if the menu asks for other devices
    // on a virtual channel.
    mixerPageSeams().buildDeviceMenu = [&] (juce::PopupMenu&, const Engine&, bool, bool, const juce::String&,
                                            const juce::String&, std::vector<DeviceChoice>&,
                                            int) { askedDevices = true; };
    std::vector<DeviceChoice> choices;
    const auto entries = flatten (buildInputMenu (*rig.state, 5, choices));
    ASSERT_GE (entries.size(), 2u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, tr ("SANAL GİRİŞ  —  sabit aygıt"));
    EXPECT_EQ (entries[1].id, 2);
    EXPECT_EQ (entries[1].text, tr ("KALVOR:  Kalvor Minör   (bu kanalın sabit girişi)"));
    EXPECT_FALSE (entries[1].enabled);
    EXPECT_TRUE (entries[1].ticked);
    EXPECT_EQ (findId (entries, 1), nullptr);
    EXPECT_EQ (findId (entries, 1000), nullptr);
    EXPECT_FALSE (askedDevices);

    // Without the bridge there is no DAW section.
    rig.engine->asioBridge.reset();
    const auto bare = flatten (buildInputMenu (*rig.state, 5, choices));
    // With the bridge gone, what is left is the header and the fixed device.
    EXPECT_EQ (bare.size(), 2u);
}

TEST_F (MixerPage, InputMenuWithoutMasterInputsHasNoA1Section)
{
    // A header starting with "A1" over an empty section would fail here too, since headers are
    // among the flattened entries.
    Rig rig (0);
    std::vector<DeviceChoice> choices;
    for (const auto& e : flatten (buildInputMenu (*rig.state, 0, choices)))
        EXPECT_FALSE (e.text.startsWith ("A1")) << e.text;
}

// Works on a bare EngineSetup, so no engine or device is needed. A result that applies returns
// true and edits one source; one that does not returns false and must leave the source as it was.
TEST_F (MixerPage, InputMenuResultsEditTheChannelsSource)
{
    const std::vector<DeviceChoice> choices { { "JACK", "Mic" }, { "Application", "firefox" } };
    // The starting source has a type, a device, a channel other than 0, mono and a DAW mix, so a
    // field that is cleared can be told from one that is kept.
    const EngineSetup::Source start { "JACK", "Mic", 3, false, 2 };

    struct Case
    {
        int r;
        bool applies;
        EngineSetup::Source expected;
    };
    // From 1000 to 4098 the id decodes as channel (id - 1000) / 2, stereo when odd: 4098 gives
    // channel 1549, mono. Then 4099 to 4107 set the DAW mix to id - 4100, so 4099 gives -1 and
    // 4107 gives 7, with the device kept. From 5000 the id indexes the choices: 5001 is the
    // second, and 5002 lies past the end of two. A result of 0 is what JUCE returns for a
    // dismissed menu.
    const Case cases[] = {
        { 0, false, start },
        { 1, true, { "", "", 0, true, 2 } },
        { 1001, true, { "", EngineSetup::masterDeviceName, 0, true, 2 } },
        { 1002, true, { "", EngineSetup::masterDeviceName, 1, false, 2 } },
        { 4098, true, { "", EngineSetup::masterDeviceName, 1549, false, 2 } },
        { 4099, true, { "JACK", "Mic", 3, false, -1 } },
        { 4104, true, { "JACK", "Mic", 3, false, 4 } },
        { 4107, true, { "JACK", "Mic", 3, false, 7 } },
        { 5001, true, { "Application", "firefox", 0, true, 2 } },
        { 5002, false, start },
        { 999, false, start },
    };
    for (const auto& c : cases)
    {
        EngineSetup setup;
        setup.sources[4] = start;
        EXPECT_EQ (applyInputMenuResult (c.r, setup, 4, choices), c.applies) << c.r;
        const auto& s = setup.sources[4];
        EXPECT_EQ (s.type, c.expected.type) << c.r;
        EXPECT_EQ (s.device, c.expected.device) << c.r;
        EXPECT_EQ (s.channel, c.expected.channel) << c.r;
        EXPECT_EQ (s.stereo, c.expected.stereo) << c.r;
        EXPECT_EQ (s.dawMix, c.expected.dawMix) << c.r;
        EXPECT_EQ (setup.sources[3].device, juce::String()) << "other channels stay";
    }
}

// Operates each control as a user would and reads the result from the engine's own channel record,
// or from the state for the name.
TEST_F (MixerPage, ControlsWriteTheChannelRecord)
{
    Rig rig;
    StripComponent strip (rig.state.get(), 3);
    strip.setBounds (0, 0, 114, 670);
    auto& channel = rig.engine->strips[3];

    // The route mask 5 (A1 and B1): A2 makes it 7, a second click 5 again.
    channel.busMask.store (5);
    auto& a2 = *strip.routeButtons[1];
    // Button 1 toggles bit 1, whose value is 2: 5 becomes 7, and 7 becomes 5 again.
    for (const unsigned expected : { 7u, 5u })
    {
        a2.mouseUp (mouseAt (a2, { 5.0f, 5.0f }));
        EXPECT_EQ (channel.busMask.load(), expected);
    }
    EXPECT_EQ (rig.state->selectedStrip, 3);
    // Two clicks, two notifications; the clicks also selected the strip, although they landed on a
    // button within it.
    EXPECT_EQ (rig.published, 2);

    // A release outside the button is no click.
    a2.mouseUp (mouseAt (a2, { 40.0f, 5.0f }));
    EXPECT_EQ (channel.busMask.load(), 5u);

    strip.muteButton.mouseUp (mouseAt (strip.muteButton, { 5.0f, 5.0f }));
    EXPECT_EQ (channel.mute.load(), 1);
    strip.monoSwitch.mouseUp (mouseAt (strip.monoSwitch, { 5.0f, 5.0f }));
    EXPECT_EQ (channel.mono.load(), 1);

    strip.fader.setValue (-12.0f);
    EXPECT_FLOAT_EQ (channel.levelDb.load(), -12.0f);
    strip.panKnob.setValue (-0.5f);
    EXPECT_FLOAT_EQ (channel.balance.load(), -0.5f);

    // A name is stored upper-cased the Turkish way and cut to 12 characters.
    strip.nameLabel.setText (tr ("istanbul şişli ılık"), juce::sendNotificationSync);
    // The dotted i becomes İ, not I. The cut counts characters, not UTF-8 bytes: eight letters, a
    // space and three more letters make 12.
    EXPECT_EQ (rig.state->trackNames[3], tr ("İSTANBUL ŞİŞ"));
    strip.nameLabel.setText ("", juce::sendNotificationSync);
    EXPECT_EQ (rig.state->trackNames[3], juce::String());
}

// One mouseUp handler serves the whole strip, and the position decides what a click does: nothing
// but select, open the effects page, or flip between stereo and mono.
TEST_F (MixerPage, ClicksOnTheStripSelectOpenEffectsAndFlipStereo)
{
    Rig rig;
    StripComponent strip (rig.state.get(), 2);
    strip.setBounds (0, 0, 114, 670);
    int opened = -1;
    strip.onOpenEffects = [&] (int channel) { opened = channel; };
    std::vector<EngineSetup> applied;
    // The stub keeps a copy of each setup it is given and applies nothing, so the running setup
    // can be checked for being untouched.
    mixerPageSeams().applyEngineSetup = [&] (AppState&, const EngineSetup& setup) { applied.push_back (setup); };

    // Between the controls: only selects and refreshes.
    rig.state->selectedStrip = 0;
    strip.mouseUp (mouseAt (strip, { 57.0f, 205.0f }));
    EXPECT_EQ (rig.state->selectedStrip, 2);
    EXPECT_EQ (opened, -1);
    EXPECT_EQ (rig.published, 1);

    // The EQ curve opens the effects page on this channel.
    strip.mouseUp (mouseAt (strip, { 50.0f, 150.0f }));
    EXPECT_EQ (opened, 2);
    EXPECT_EQ (rig.published, 2);

    // The stereo mark applies a copy with the flag inverted, the running setup untouched.
    ASSERT_TRUE (rig.engine->setup.sources[2].stereo);
    strip.mouseUp (mouseAt (strip, { 100.0f, 20.0f }));
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_FALSE (applied[0].sources[2].stereo);
    // The neighbouring channel keeps its flag, so the copy was changed in one place.
    EXPECT_TRUE (applied[0].sources[1].stereo);
    EXPECT_TRUE (rig.engine->setup.sources[2].stereo);
    EXPECT_EQ (rig.published, 2) << "the apply publishes, not the strip";
}

//==============================================================================
namespace
{
// The cookbook formulas in double, written out again, and their response.
double referenceDb (int type, double fs, double f0, double q, double gainDb, double f)
{
    // A is the square root of the linear gain, hence the division by 40: for 6 dB, A is 10^0.15 or
    // about 1.41, and A squared is about 2.
    const double A = std::pow (10.0, gainDb / 40.0), w0 = 2.0 * juce::MathConstants<double>::pi * f0 / fs;
    const double cw = std::cos (w0), alpha = std::sin (w0) / (2.0 * q), sA = 2.0 * std::sqrt (A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (type)
    {
        case 0:
            b0 = A * ((A + 1) - (A - 1) * cw + sA), b1 = 2 * A * ((A - 1) - (A + 1) * cw);
            b2 = A * ((A + 1) - (A - 1) * cw - sA), a0 = (A + 1) + (A - 1) * cw + sA;
            a1 = -2 * ((A - 1) + (A + 1) * cw), a2 = (A + 1) + (A - 1) * cw - sA;
            break;
        case 1:
            b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A;
            a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
            break;
        case 2:
            b0 = A * ((A + 1) + (A - 1) * cw + sA), b1 = -2 * A * ((A - 1) + (A + 1) * cw);
            b2 = A * ((A + 1) + (A - 1) * cw - sA), a0 = (A + 1) - (A - 1) * cw + sA;
            a1 = 2 * ((A - 1) - (A + 1) * cw), a2 = (A + 1) - (A - 1) * cw - sA;
            break;
        default:
            b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2, a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
            break;
    }
    // This is z to the power -1 on the unit circle, so the polynomials use it and its square
    // directly. The coefficients are not divided by a0, because the common factor cancels in the
    // quotient.
    const std::complex<double> z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    const auto h = (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

// Compares the curve with independently calculated responses, then walks through the conditions
// that switch each section on or off.
TEST (EqCurve, FollowsTheChannelsFiltersAndTheirThresholds)
{
    const double fs = 48000.0;
    const double probes[] = { 30.0, 80.0, 250.0, 1000.0, 4000.0, 12000.0, 20000.0 };

    Strip s;
    s.lowcut_hz.store (120.0f);
    s.eq_bas_db.store (6.0f);
    // The values here are deliberately out of range, so the test covers the limits the curve
    // applies itself as well as its formulas.
    s.eq_bas_hz.store (10.0f); // below 20: evaluated at 20
    s.eq_orta_db.store (-4.5f);
    s.eq_orta_hz.store (1500.0f);
    s.eq_orta_q.store (25.0f); // clamped to 10
    s.eq_tiz_db.store (3.0f);
    s.eq_tiz_hz.store (30000.0f); // above 0.45 fs: evaluated at 21600
    EqCurve curve;
    curve.update (s, fs);
    for (double f : probes)
    {
        // The sections run one after another, so their gains in decibels add up. Section -1 asks
        // for this sum; 0 to 3 ask for the low cut, bass, middle and treble alone.
        const double expected = referenceDb (3, fs, 120.0, 0.707, 0.0, f) + referenceDb (0, fs, 20.0, 0.707, 6.0, f)
                                + referenceDb (1, fs, 1500.0, 10.0, -4.5, f)
                                + referenceDb (2, fs, 21600.0, 0.707, 3.0, f);
        EXPECT_NEAR (curve.magnitudeDb (f, -1, fs), expected, 0.1) << f;
        EXPECT_NEAR (curve.magnitudeDb (f, 2, fs), referenceDb (1, fs, 1500.0, 10.0, -4.5, f), 0.1) << f;
    }

    // Thresholds: low cut from 19.5 Hz, bands above 0.01 dB, EQ switch, bypass.
    struct Case
    {
        const char* what;
        float lowCut, bass;
        std::uint8_t eqOn, bypass;
        bool sections[4];
    };
    // The bass threshold applies to the size of the gain, so -0.02 dB is active while exactly 0.01
    // dB is not. The EQ switch turns off the bands but not the low cut; bypass turns off both.
    // Middle and treble keep their defaults, which are inactive in each case.
    const Case cases[] = {
        { "low cut at 19 Hz", 19.0f, 0.0f, 1, 0, { false, false, false, false } },
        { "low cut at 19.5 Hz", 19.5f, 0.0f, 1, 0, { true, false, false, false } },
        { "bass at 0.01 dB", 0.0f, 0.01f, 1, 0, { false, false, false, false } },
        { "bass at -0.02 dB", 0.0f, -0.02f, 1, 0, { false, true, false, false } },
        { "EQ off keeps the low cut", 50.0f, 6.0f, 0, 0, { true, false, false, false } },
        { "bypass", 50.0f, 6.0f, 1, 1, { false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        Strip t;
        t.lowcut_hz.store (c.lowCut);
        t.eq_bas_db.store (c.bass);
        t.eq_acik.store (c.eqOn);
        t.fxBypass.store (c.bypass);
        EqCurve e;
        e.update (t, fs);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (e.isActive (k), c.sections[k]) << c.what << " section " << k;
        // With the low cut and bass inactive, and the other two inactive in these cases too, the
        // sum must be exactly 0 rather than close to it, so inactive sections may add no rounding
        // error.
        if (! e.isActive (0) && ! e.isActive (1))
        {
            EXPECT_EQ (e.magnitudeDb (100.0, -1, fs), 0.0) << c.what;
        }
    }

    // A fresh curve passes everything unchanged.
    EqCurve fresh;
    // The first coefficient is 1 before any update, so a curve that has not seen a channel yet
    // lets the signal through.
    EXPECT_EQ (fresh.sections[2].getCoefficients()[0], 1.0f);
    EXPECT_EQ (fresh.magnitudeDb (1000.0, -1, fs), 0.0);
}

//==============================================================================
TEST (TopBarTexts, ClockIsHoursMinutesSecondsCentredOn806)
{
    // Seconds are cut, not rounded, so 59.99 still shows 59. 3661 is 3600 + 60 + 1. Hours go past
    // 99 with a third digit instead of wrapping, and a negative time shows as zero.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "00:00:00" },      { 59.99, "00:00:59" },     { 3661.0, "01:01:01" },
        { 359999.0, "99:59:59" }, { 360000.0, "100:00:00" }, { -3.0, "00:00:00" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (TopBar::clockText (seconds), text) << seconds;

    // Six digits and two colons take 127.8, and one more digit adds 19.8 to make 147.6. The left
    // edge thus moves from 742.1 to 732.2 while the middle stays at 806.
    EXPECT_NEAR (TopBar::clockLeft ("00:00:00"), 806.0f - 127.8f / 2.0f, 0.001f);
    EXPECT_NEAR (TopBar::clockLeft ("100:00:00"), 806.0f - 147.6f / 2.0f, 0.001f);

    TransportView v;
    v.recordedFrames = 96000;
    // While nothing plays, the time is frames divided by rate: 96000 / 48000 = 2 s. Once playing
    // is set, the play position replaces it.
    EXPECT_DOUBLE_EQ (TopBar::clockSeconds (v, 48000.0), 2.0);
    EXPECT_DOUBLE_EQ (TopBar::clockSeconds (v, 0.0), 96000.0) << "a rate below 1 counts as 1";
    v.playing = true;
    v.playPositionSeconds = 7.5;
    EXPECT_DOUBLE_EQ (TopBar::clockSeconds (v, 48000.0), 7.5);
}

TEST (TopBarTexts, FileLineShowsTheRecordingOrTheNextName)
{
    const juce::String path ("/kayit/OTURUM_007_20240101_120000.wav");
    struct Case
    {
        juce::String path;
        bool exists, recording;
        int counter;
        const char* expected;
    };
    // A path is used when its file exists or is being recorded; otherwise the next name is made
    // from the counter, padded to three digits. From a session name the date and time are cut off,
    // and a longer number stays whole. A name of another form loses just its folder and extension.
    // The backslash path has to work on every platform.
    const Case cases[] = {
        { "", false, false, 0, "OTURUM_000" },
        { "", false, true, 12, "OTURUM_012" },
        { path, true, false, 8, "OTURUM_007" },
        { path, false, true, 8, "OTURUM_007" },
        { path, false, false, 8, "OTURUM_008" },
        { "C:\\Kayit\\OTURUM_1234_20240101_120000.wav", true, false, 8, "OTURUM_1234" },
        { "/kayit/tek.wav", true, false, 3, "tek" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TopBar::recordingName (c.path, c.exists, c.recording, c.counter), c.expected) << c.path;

    // juce::Time counts months from 0, so month 0 is January and the name says 01.
    EXPECT_EQ (TopBar::sessionFileName (7, juce::Time (2024, 0, 2, 13, 4, 5)), "OTURUM_007_20240102_130405.wav");
}

TEST (TopBarTexts, CaptureProgressFollowsTheBuffer)
{
    struct Case
    {
        bool running;
        double length, rate;
        std::int64_t frames;
        float expected;
    };
    // The share is frames / rate / length, held within 0 and 1: 720000 / 48000 is 15 s of 60, so
    // 0.25, while 9000000 frames are 187.5 s and give 1. The two shortest lengths count as full
    // with nothing buffered. A rate of 0 counts as 1, so 30 frames are 30 s of 60.
    const Case cases[] = {
        { false, 60.0, 48000.0, 480000, 0.0f }, { true, 0.0, 48000.0, 0, 1.0f },
        { true, 0.5, 48000.0, 0, 1.0f },        { true, 60.0, 48000.0, 720000, 0.25f },
        { true, 60.0, 48000.0, 9000000, 1.0f }, { true, 60.0, 48000.0, -5, 0.0f },
        { true, 60.0, 0.0, 30, 0.5f },
    };
    for (const auto& c : cases)
    {
        TransportView v;
        v.retroRunning = c.running;
        v.retroLengthSeconds = c.length;
        v.retroSampleRate = c.rate;
        v.retroBufferedFrames = c.frames;
        EXPECT_FLOAT_EQ (TopBar::captureProgress (v), c.expected) << c.length << " " << c.frames;
    }
}

TEST (TopBarTexts, SensitivityMenuTicksWithinATenthOfADecibel)
{
    const auto texts = flatten (TopBar::makeSensitivityMenu (true, -18.0f));
    // One header, five levels with ids 1 to 5, and the default item with id 10; the separators
    // have been dropped.
    ASSERT_EQ (texts.size(), 7u);
    EXPECT_TRUE (texts[0].header);
    EXPECT_EQ (texts[0].text, tr ("GİRİŞ göstergesi hassasiyeti"));
    EXPECT_EQ (texts[1].text, "Az hassas        (0 VU = -6 dBFS)");
    EXPECT_EQ (texts[4].text, tr ("Çok hassas       (0 VU = -18 dBFS)"));
    EXPECT_EQ (texts[6].id, 10);
    EXPECT_EQ (texts[6].text, tr ("Varsayılana dön"));

    // The levels are -6, -9, -12, -18 and -24 for ids 1 to 5. A reference of -18.09 is 0.09 away
    // and ticks item 4, -17.85 is 0.15 away and ticks nothing; an expected id of 0 stands for no
    // tick.
    const std::pair<float, int> cases[] = { { -18.09f, 4 }, { -17.91f, 4 }, { -17.85f, 0 },
                                            { -9.0f, 2 },   { -24.05f, 5 }, { -15.0f, 0 } };
    for (const auto& [reference, tickedId] : cases)
        for (const auto& e : flatten (TopBar::makeSensitivityMenu (false, reference)))
            if (! e.header && e.id <= 5)
            {
                EXPECT_EQ (e.ticked, e.id == tickedId) << reference << " item " << e.id;
            }

    // The default depends on which meter the menu belongs to: -18 for the input meter, -9 for the
    // other. Results 1 to 5 give the same level for either, and ids that are not in the menu give
    // no value.
    EXPECT_EQ (TopBar::sensitivityForResult (10, false), -9.0f);
    EXPECT_EQ (TopBar::sensitivityForResult (10, true), -18.0f);
    EXPECT_EQ (TopBar::sensitivityForResult (3, true), -12.0f);
    EXPECT_EQ (TopBar::sensitivityForResult (5, false), -24.0f);
    EXPECT_FALSE (TopBar::sensitivityForResult (0, true).has_value());
    EXPECT_FALSE (TopBar::sensitivityForResult (6, true).has_value());
}

namespace
{
// The top bar with the transport seams recording what they are asked.
struct TransportRig
{
    // Needs the MixerPage fixture around it, since it writes into the shared seams and does not
    // put them back itself. The lambdas capture this, so the object has to stay where it was
    // built.
    TransportRig()
    {
        auto& s = mixerPageSeams();
        // Returns a copy of the current view on each call, so a test changes what the bar sees by
        // setting fields of view between two steps.
        s.transportView = [this] (Engine&) { return view; };
        s.startRecording = [this] (Engine&, const juce::File& file, int bus) {
            started.push_back (file);
            startedBus = bus;
            return startWorks;
        };
        s.stopRecording = [this] (Engine&) { ++stops; };
        s.playFile = [this] (Engine&, const juce::String& path) {
            played.add (path);
            return true;
        };
        s.stopPlayback = [this] (Engine&) { ++playbackStops; };
        s.showWarning = [this] (const juce::String& text) { warnings.add (text); };
        bar.setBounds (0, 0, 1517, 150);
    }

    Rig rig;
    // Declared after the rig, whose state it points to, so that it is built later and destroyed
    // earlier.
    TopBar bar { rig.state.get() };
    TransportView view;
    std::vector<juce::File> started;
    // Starts at a value that no test passes, so a start that did not hand over its bus is noticed.
    int startedBus = -9;
    bool startWorks = true;
    int stops = 0, playbackStops = 0;
    juce::StringArray played, warnings;
};
} // namespace

// Goes through a start that works, a stop and a start that fails, with the number and the
// notifications checked along the way.
TEST_F (MixerPage, SessionRecordingNamesItsFileAndCountsOnlyStartsThatWork)
{
    TransportRig t;
    auto& state = *t.rig.state;
    state.recordingNumber = 7;
    state.recordBus = 3;
    state.recordFolder = t.rig.folders.root.getChildFile ("kayit");

    t.bar.recordButton.mouseUp (mouseAt (t.bar.recordButton, { 30.0f, 30.0f }));
    ASSERT_EQ (t.started.size(), 1u);
    EXPECT_EQ (t.started[0].getParentDirectory(), state.recordFolder);
    // The date and time come from the clock, so their digits are matched by pattern. regex_match
    // needs the whole name to fit, which also rules out anything before or after it.
    EXPECT_TRUE (
        std::regex_match (t.started[0].getFileName().toStdString(), std::regex ("OTURUM_007_[0-9]{8}_[0-9]{6}\\.wav")))
        << t.started[0].getFileName();
    EXPECT_EQ (t.startedBus, 3);
    EXPECT_EQ (state.recordingNumber, 8);
    EXPECT_EQ (t.rig.published, 1);

    // While recording the same button stops.
    t.view.recording = true;
    // The same method toggles: it asks the transport view whether a recording runs, so setting the
    // view is enough to turn the call into a stop.
    t.bar.startSessionRecording();
    EXPECT_EQ (t.stops, 1);
    EXPECT_EQ (t.started.size(), 1u);

    // A start that fails warns and keeps the counter.
    t.view.recording = false;
    t.startWorks = false;
    t.bar.startSessionRecording();
    EXPECT_EQ (state.recordingNumber, 8);
    ASSERT_EQ (t.warnings.size(), 1);
    EXPECT_EQ (t.warnings[0], tr (TopBar::recordFailedText));
    // The start, the stop and the failed start each published once, so the screen is refreshed
    // after a failure as well.
    EXPECT_EQ (t.rig.published, 3);
}

// The right button is ignored by stop, play and record, while on the capture button it opens the
// menu instead of capturing.
TEST_F (MixerPage, RightClickOnlyReachesTheCaptureButton)
{
    TransportRig t;
    int captures = 0, menus = 0;
    t.bar.onCapture = [&] { ++captures; };
    t.bar.onCaptureMenu = [&] { ++menus; };

    for (auto* b : { &t.bar.stopButton, &t.bar.playButton, &t.bar.recordButton })
        b->mouseUp (rightClickAt (*b, { 30.0f, 30.0f }));
    // The four counts are summed, so one action of any of the three buttons is enough to fail.
    EXPECT_EQ (t.stops + t.playbackStops + (int) t.started.size() + t.played.size(), 0);
    EXPECT_EQ (t.rig.published, 0);

    t.bar.captureButton.mouseUp (rightClickAt (t.bar.captureButton, { 30.0f, 30.0f }));
    EXPECT_EQ (menus, 1);
    EXPECT_EQ (captures, 0);
    t.bar.captureButton.mouseUp (mouseAt (t.bar.captureButton, { 30.0f, 30.0f }));
    EXPECT_EQ (captures, 1);

    // The left clicks do their jobs.
    t.bar.stopButton.mouseUp (mouseAt (t.bar.stopButton, { 30.0f, 30.0f }));
    // One click on stop ends both the recording and the playback, without asking which of them
    // runs.
    EXPECT_EQ (t.stops, 1);
    EXPECT_EQ (t.playbackStops, 1);
}

// The same click is made twice with the same path, and only the recording flag changes in between,
// so the refusal is traced to that flag.
TEST_F (MixerPage, PlayIsRefusedWhileItsFileIsBeingRecorded)
{
    TransportRig t;
    t.view.lastRecordingPath = "/kayit/OTURUM_001_20240101_120000.wav";
    t.view.recording = true;
    t.bar.playButton.mouseUp (mouseAt (t.bar.playButton, { 30.0f, 30.0f }));
    EXPECT_TRUE (t.played.isEmpty());
    ASSERT_EQ (t.warnings.size(), 1);
    EXPECT_EQ (t.warnings[0], tr (TopBar::playWhileRecordingText));

    t.view.recording = false;
    t.bar.playButton.mouseUp (mouseAt (t.bar.playButton, { 30.0f, 30.0f }));
    ASSERT_EQ (t.played.size(), 1);
    EXPECT_EQ (t.played[0], t.view.lastRecordingPath);
    // There is one notification for the two clicks: the refused one shows its warning and
    // publishes nothing.
    EXPECT_EQ (t.rig.published, 1);
}

TEST_F (MixerPage, ScenesStepRoundAndTheCurrentDotDoesNothing)
{
    TransportRig t;
    auto& state = *t.rig.state;
    struct Case
    {
        float x, y;
        int from, to;
        bool publishes;
    };
    // The arrows wrap round: back from scene 0 gives 3, forward from 3 gives 0. The back arrow's
    // right edge at 1282 is outside it. The dots are 37 apart from x 1312, so (1420, 131) is about
    // 11.4 from the fourth and hits, while (1324, 120) is 12 from the first and misses. Clicking
    // the current dot publishes nothing.
    const Case cases[] = {
        { 1260.0f, 80.0f, 0, 3, true },   { 1470.0f, 80.0f, 3, 0, true },   { 1281.9f, 99.9f, 1, 0, true },
        { 1282.0f, 80.0f, 1, 1, false },  { 1312.0f, 120.0f, 0, 0, false }, { 1386.0f, 120.0f, 0, 2, true },
        { 1324.0f, 120.0f, 2, 2, false }, { 1420.0f, 131.0f, 2, 3, true },
    };
    for (const auto& c : cases)
    {
        state.currentScene = c.from;
        const int before = t.rig.published;
        t.bar.mouseUp (mouseAt (t.bar, { c.x, c.y }));
        EXPECT_EQ (state.currentScene, c.to) << c.x << ", " << c.y;
        EXPECT_EQ (t.rig.published - before, c.publishes ? 1 : 0) << c.x << ", " << c.y;
    }
}

// One update is expected to empty the peak words it reads, move the needles and copy names,
// references and transport states to the parts of the bar.
TEST_F (MixerPage, UpdateTakesThePeaksAndSetsTheButtonStates)
{
    TransportRig t;
    auto& engine = *t.rig.engine;
    engine.strips[0].topMeterPeak.store (0.5f);
    engine.outputs[0].topMeterPeak.store (0.25f);
    engine.outputs[1].topMeterPeak.store (0.75f);
    t.rig.state->trackNames[0] = "VOKAL";
    t.rig.state->vuRefOut = -12.0f;
    t.view.playing = true;
    t.view.retroRunning = true;

    t.bar.update (1.0f / 30.0f);
    // Taking a peak sets the word to 0, so the next tick sees what came since. Both sides of the
    // output are cleared, not just the louder one.
    EXPECT_EQ (engine.strips[0].topMeterPeak.load(), 0.0f);
    EXPECT_EQ (engine.outputs[0].topMeterPeak.load(), 0.0f);
    EXPECT_EQ (engine.outputs[1].topMeterPeak.load(), 0.0f);
    EXPECT_GT (t.bar.inputMeter.vu, -22.0f);
    // The caption joins the track's name and its number counted from 1, written with two digits.
    EXPECT_EQ (t.bar.inputMeter.caption, "VOKAL (01)");
    EXPECT_EQ (t.bar.outputMeter.referenceDbfs, -12.0f);
    EXPECT_TRUE (t.bar.playButton.active);
    EXPECT_FALSE (t.bar.recordButton.active);
    EXPECT_FALSE (t.bar.stopButton.active);

    // The retrospective recorder switched off: dim, never active.
    t.rig.state->retroEnabled = false;
    t.bar.update (1.0f / 30.0f);
    EXPECT_TRUE (t.bar.captureButton.disabled);
    EXPECT_FALSE (t.bar.captureButton.active);
    EXPECT_EQ (t.bar.captureButton.getTooltip(),
               tr ("Son anları kaydet kapalı: tıkla ya da sağ tıkla, tampon süresini seç"));

    t.rig.state->retroEnabled = true;
    // This key code and these modifier bits must come out as readable text in the tooltip, here
    // "Ctrl + Alt + F10".
    t.rig.state->retroHotKey = 121;
    t.rig.state->retroHotKeyModifiers = 3;
    t.bar.update (1.0f / 30.0f);
    EXPECT_TRUE (t.bar.captureButton.active);
    EXPECT_EQ (t.bar.captureButton.getTooltip(),
               tr ("Tıkla: son anları kaydet (Ctrl + Alt + F10)  ·  Sağ tık: süre / kapat"));
}

// Held (the window minimised or hidden), the tick still steps the needles but
// reads nothing of the engine's view for the buttons and the readout; the paint
// on the window's return shows them as a tick would have left them.
TEST_F (MixerPage, HeldTheTopBarStepsItsNeedlesOnlyAndItsReturnPaintIsUpToDate)
{
    TransportRig t;
    int viewReads = 0;
    // Replaces the seam the rig has just installed with one that also counts the reads; the view
    // returned is the same.
    mixerPageSeams().transportView = [&] (Engine&) {
        ++viewReads;
        return t.view;
    };
    auto& engine = *t.rig.engine;
    constexpr float dt = 1.0f / 30.0f;
    // An ordinary tick first, so that the bar has settled button states and a needle position to
    // compare with.
    t.bar.update (dt);
    const float needleBefore = t.bar.inputMeter.vu;
    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    juce::Image back;
    {
        HeldPaints held;
        t.view.playing = true;
        t.view.recording = true;
        t.view.retroRunning = true;
        t.view.retroPendingSaves = 1;
        // Reset right before the held ticks, so reads made by the earlier update do not count.
        viewReads = 0;
        for (int i = 0; i < 30; ++i)
        {
            // Each update empties the peak, so it is stored again for every tick to keep the
            // needle rising.
            engine.strips[0].topMeterPeak.store (0.5f);
            t.bar.update (dt);
        }
        EXPECT_EQ (viewReads, 0) << "held ticks read the engine's view";
        EXPECT_GT (t.bar.inputMeter.vu, needleBefore) << "the needle stood still while held";
        // The window's expose comes before its first tick.
        back = render (t.bar);
        EXPECT_TRUE (t.bar.playButton.active);
        EXPECT_TRUE (t.bar.recordButton.active);
        EXPECT_TRUE (t.bar.captureButton.busy);
    }
    // A tick that moves nothing, and the bar painted afresh.
    t.bar.update (0.0f);
    EXPECT_EQ (differing (back, render (t.bar)), 0);
}

// The readout's texts are made again only when what they show from moved: a
// tick with nothing moved, or with a move the texts do not show, asks for no
// repaint of the readout; a moved second, state, file, counter or theme asks
// for one.
TEST_F (MixerPage, TheReadoutRepaintsOnlyWhenWhatItShowsMoved)
{
    // The watcher collects the areas the bar asks to repaint, and the test counts those equal to
    // the readout's rectangle. Needles and buttons repaint other areas and are not counted.
    TransportRig t;
    Watched watched (t.bar);
    const juce::Rectangle<int> readoutArea (715, 14, 190, 126);
    const auto readoutRepaints = [&] {
        t.bar.update (1.0f / 30.0f);
        const auto areas = watched.take();
        return (int) std::count (areas.begin(), areas.end(), readoutArea);
    };
    // The first call takes away the repaints left from setting up, so that the first case starts
    // clean.
    readoutRepaints();

    testsupport::TempDir temp;
    const auto recorded = juce::File (temp.path()).getChildFile ("OTURUM_004_20240102_130405.wav");
    // The file must really exist on disk, because the readout shows its name only while it is
    // there, and a later case deletes it.
    ASSERT_TRUE (recorded.replaceWithText ("x"));
    // The cases build on one another. The first 24000 frames make 0.5 s, which still reads as
    // zero; the second 24000 make 1 s and change the clock. The same holds for the play position,
    // where 0.4 s changes nothing and 1.2 s does.
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "nothing moved", [] {} },
        { "half a second", [&] { t.view.recordedFrames += 24000; } },
        { "the next second", [&] { t.view.recordedFrames += 24000; } },
        { "playing", [&] { t.view.playing = true; } },
        { "the play position within its second", [&] { t.view.playPositionSeconds = 0.4; } },
        { "the play position's next second", [&] { t.view.playPositionSeconds = 1.2; } },
        { "stopped", [&] { t.view.playing = false; } },
        { "the next recording's number", [&] { ++t.rig.state->recordingNumber; } },
        { "a last recording", [&] { t.view.lastRecordingPath = recorded.getFullPathName(); } },
        { "its file gone", [&] { recorded.deleteFile(); } },
        { "another theme", [&] { ui::palette() = ui::makePalette (1); } },
    };
    // One number for each case above, in the same order; a new case needs its number at the same
    // place.
    const int expected[] = { 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1 };
    for (size_t k = 0; k < std::size (cases); ++k)
    {
        cases[k].second();
        EXPECT_EQ (readoutRepaints(), expected[k]) << cases[k].first;
        // The second tick has nothing new to show, so a readout that repaints on each tick after a
        // change would fail here.
        EXPECT_EQ (readoutRepaints(), 0) << "again, after " << cases[k].first;
    }
    ui::palette() = ui::makePalette (0);
}

TEST_F (MixerPage, TopBarPaintsItsRolesAndAClockCentredAt806)
{
    TransportRig t;
    t.rig.state->currentScene = 1;

    // 100 hours: three hour digits, still centred. Unlit bars count: every
    // digit shows a faint 8.
    for (const std::int64_t frames : { (std::int64_t) 0, (std::int64_t) 360000 * 48000 })
    {
        t.view.recordedFrames = frames;
        const auto image = render (t.bar);
        // Starting from values outside the scanned range, the loop narrows in on the outermost
        // clock pixels. If none is found, right stays at -1 and the assertion below stops the test
        // before the averages are taken.
        int left = 10000, right = -1;
        for (int y = 58; y < 89; ++y)
            for (int x = 700; x < 910; ++x)
                if (near (image.getPixelAt (x, y), role (30)) || near (image.getPixelAt (x, y), role (31)))
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        ASSERT_GE (right, 0) << frames;
        EXPECT_NEAR ((left + right) / 2.0, 806.0, 2.5) << frames;
        // The widths are 127.8 for eight characters and 147.6 for nine, so the limits of 120 and
        // 140 tell the two layouts apart.
        EXPECT_GT (right - left, frames == 0 ? 120 : 140) << frames;

        EXPECT_TRUE (near (image.getPixelAt (1349, 120), role (10))) << "the current scene's dot";
        EXPECT_TRUE (near (image.getPixelAt (1312, 120), role (28))) << "another scene's dot";
        EXPECT_TRUE (near (image.getPixelAt (1290, 68), role (29))) << "scene well";
        EXPECT_TRUE (near (image.getPixelAt (724, 95), role (25))) << "clock box";
    }
}

//==============================================================================
TEST_F (MixerPage, SidebarHitsItemsButNotTheGapsOrEdges)
{
    // An item is 62 high and the next begins 72 below it: 114 to 176, 186 to 248 and so on, with
    // the lower edge outside. Across, it runs from 7 to just before 123. The order on screen is
    // not the order of the pages: the fourth slot is page 4 and the fifth is page 3.
    const std::tuple<float, float, int> cases[] = {
        { 60.0f, 114.0f, 0 },   { 60.0f, 175.9f, 0 }, { 60.0f, 176.0f, -1 }, { 60.0f, 180.0f, -1 },
        { 60.0f, 186.0f, 1 },   { 6.9f, 130.0f, -1 }, { 7.0f, 130.0f, 0 },   { 122.9f, 130.0f, 0 },
        { 123.0f, 130.0f, -1 }, { 60.0f, 258.0f, 2 }, { 60.0f, 330.0f, 4 },  { 60.0f, 391.9f, 4 },
        { 60.0f, 392.0f, -1 },  { 60.0f, 402.0f, 3 }, { 60.0f, 463.9f, 3 },  { 60.0f, 464.0f, -1 },
        { 60.0f, 60.0f, -1 },
    };
    for (const auto& [x, y, page] : cases)
        EXPECT_EQ (Sidebar::pageAt (x, y, 130), page) << x << ", " << y;

    Sidebar sidebar;
    sidebar.setBounds (0, 0, 130, 897);
    std::vector<int> calls;
    sidebar.onSelect = [&] (int page) { calls.push_back (page); };
    sidebar.mouseUp (mouseAt (sidebar, { 60.0f, 180.0f }));
    sidebar.mouseUp (mouseAt (sidebar, { 3.0f, 420.0f }));
    // The first click fell in the gap between two items and the second left of them, so neither
    // may select or call back.
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (sidebar.selected, 0);
    // Unlike the top bar's transport buttons, the sidebar takes a right click as well.
    sidebar.mouseUp (rightClickAt (sidebar, { 60.0f, 420.0f }));
    EXPECT_EQ (calls, std::vector<int> { 3 });
    EXPECT_EQ (sidebar.selected, 3);

    // The selected settings item is filled in the accent at the lowest slot.
    const auto image = render (sidebar);
    EXPECT_TRUE (near (image.getPixelAt (12, 408), role (10)));
    EXPECT_TRUE (near (image.getPixelAt (12, 336), role (1)));
    EXPECT_TRUE (near (image.getPixelAt (60, 98), role (5))) << "the upper rule";
    EXPECT_TRUE (near (image.getPixelAt (60, 656), role (5))) << "the lower rule";
}

TEST_F (MixerPage, SidebarRedrawsItsLogoOnlyForANewLogoColour)
{
    Sidebar sidebar;
    sidebar.setBounds (0, 0, 130, 897);
    render (sidebar);
    ASSERT_NE (sidebar.logo, nullptr);
    // The address is kept for comparison alone: the same address after a second render means the
    // drawing was reused, not made again.
    const auto* first = sidebar.logo.get();
    render (sidebar);
    EXPECT_EQ (sidebar.logo.get(), first);

    auto changed = palette();
    // Role 37 is the one the logo is drawn in; the sidebar keeps the colour it last used, and the
    // check below reads that.
    changed[37] = juce::Colours::red;
    PaletteScope other (changed);
    render (sidebar);
    EXPECT_EQ (sidebar.logoColour, juce::Colours::red.getARGB());
}

//==============================================================================
namespace
{
// A content on the lab engine with the mixer page installed.
struct ContentRig
{
    // The parts are saved and emptied before the mixer page is installed, so no other page's parts
    // take part, and the content is built last because it makes its components from the installed
    // parts.
    ContentRig()
    {
        lab.add ("JACK", { .name = "Lab", .inputs = 2, .outputs = 2 });
        engine = std::make_unique<Engine> (bramo::test::labTypes (lab, { "JACK" }));
        saved = contentParts();
        contentParts() = {};
        installMixerPage (contentParts());
        content = std::make_unique<Content> (engine.get(), nullptr);
    }
    ~ContentRig()
    {
        // The content goes first, while the parts it was built from are still installed and the
        // engine it points to is alive; after that the former parts come back.
        content.reset();
        contentParts() = saved;
    }

    // Throughout the tests this relies on the mixer page having been installed: with another type
    // behind the pointer the cast gives null, which is then dereferenced.
    MixerPanel& panel() { return *dynamic_cast<MixerPanel*> (content->mixerPanel.get()); }
    Sidebar& sidebar() { return *dynamic_cast<Sidebar*> (content->sidebar.get()); }

    Folders folders;
    bramo::test::DeviceLab lab;
    std::unique_ptr<Engine> engine;
    ContentParts saved;
    std::unique_ptr<Content> content;
};
} // namespace

// Follows data from the engine to the controls through refresh, and then page changes in both
// directions between the content, the sidebar and a strip.
TEST_F (MixerPage, ContentShowsTheMixerPageAndRefreshReadsTheEngine)
{
    ContentRig r;
    ASSERT_NE (dynamic_cast<TopBar*> (r.content->topBar.get()), nullptr);
    ASSERT_NE (dynamic_cast<Sidebar*> (r.content->sidebar.get()), nullptr);
    auto& panel = r.panel();
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (137, 157, 1000, 740));

    auto& strips = r.engine->strips;
    // The controls hold values to their own ranges: -80 dB shows as -60, 20 dB as 12, and a
    // balance of 3 as 1. The mask 0b1010 has bits 1 and 3 set, which lights A2 and B2.
    strips[0].levelDb.store (-80.0f);
    strips[1].levelDb.store (20.0f);
    strips[2].busMask.store (0b1010);
    strips[3].listen.store (1);
    strips[4].balance.store (3.0f);
    r.content->state.trackNames[5] = "GITAR";
    r.content->refresh();

    EXPECT_EQ (panel.strips[0]->fader.value, -60.0f);
    EXPECT_EQ (panel.strips[1]->fader.value, 12.0f);
    EXPECT_EQ (panel.strips[4]->panKnob.value, 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.strips[2]->routeButtons[i]->on, i == 1 || i == 3) << i;
    EXPECT_EQ (panel.strips[3]->sendButton.text, tr ("KALVOR · İZLE"));
    EXPECT_EQ (panel.strips[2]->sendButton.text, "KALVOR");
    EXPECT_EQ (panel.strips[5]->nameLabel.getText(), "GITAR");

    EXPECT_EQ (r.sidebar().rateText, "48 kHz");
    EXPECT_EQ (r.sidebar().sceneText, r.content->state.sceneNames[0]);

    // Another page: the sidebar follows, the strips are hidden.
    r.content->setPage (effectsPage);
    EXPECT_EQ (r.sidebar().selected, effectsPage);
    EXPECT_FALSE (panel.isVisible());

    // The sidebar's click switches the page.
    r.sidebar().mouseUp (mouseAt (r.sidebar(), { 60.0f, 120.0f }));
    EXPECT_EQ (r.content->currentPage, mixerPage);
    EXPECT_TRUE (panel.isVisible());

    // The curve of a strip opens the effects page on its channel.
    auto& strip = *panel.strips[2];
    strip.mouseUp (mouseAt (strip, { 50.0f, 150.0f }));
    EXPECT_EQ (r.content->currentPage, effectsPage);
    // Opening the effects page from a strip also tells the engine which channel to meter.
    EXPECT_EQ (r.engine->meteredStrip.load(), 2);
    EXPECT_EQ (r.sidebar().selected, effectsPage);
}

TEST_F (MixerPage, TickFeedsTheMetersOnlyOnTheMixerPageAndShowsTheSendButtons)
{
    ContentRig r;
    auto& panel = r.panel();
    auto& channel = r.engine->strips[1];
    bool linked = false;
    // Replaced after the content was built, so the content must look the link up on each tick for
    // the rest of this test to work.
    contentParts().isLinked = [&] (Content&) { return linked; };

    channel.stripMeterLeft.store (0.5f);
    channel.stripMeterRight.store (0.25f);
    r.content->runTick();
    EXPECT_EQ (channel.stripMeterLeft.load(), 0.0f) << "taken and cleared";
    EXPECT_FLOAT_EQ (panel.strips[1]->fader.meterLeft, 0.5f);
    EXPECT_FLOAT_EQ (panel.strips[1]->meterLevels[1], 0.25f);

    // Falling: 60 dB in 1.5 s.
    r.content->runTick();
    // 60 dB is a factor of 0.001. One tick of 1/30 s is 1/45 of the 1.5 s, so the level falls by
    // about 1.33 dB, from 0.5 to about 0.429.
    EXPECT_NEAR (panel.strips[1]->fader.meterLeft, 0.5f * std::pow (0.001f, (1.0f / 30.0f) / 1.5f), 1e-6f);

    r.content->setPage (midiPageIndex);
    channel.stripMeterLeft.store (0.9f);
    r.content->runTick();
    EXPECT_EQ (channel.stripMeterLeft.load(), 0.9f) << "other pages leave the strips' words alone";
    r.content->setPage (mixerPage);

    // The companion link shows the send buttons and moves mute and solo up.
    EXPECT_FALSE (panel.strips[0]->sendButton.isVisible());
    linked = true;
    r.content->runTick();
    // No refresh is called and no strip is touched: the tick alone has to carry the link's state
    // to each of the eight strips.
    for (auto* strip : panel.strips)
    {
        EXPECT_TRUE (strip->sendButton.isVisible());
        EXPECT_EQ (strip->muteButton.getBounds(), juce::Rectangle<int> (8, 620, 42, 42));
    }
    linked = false;
    r.content->runTick();
    EXPECT_FALSE (panel.strips[7]->sendButton.isVisible());
    EXPECT_EQ (panel.strips[7]->muteButton.getBounds(), juce::Rectangle<int> (8, 598, 44, 44));
}

// The counterpart to the strip meters, which rest on other pages: the top bar is visible on each
// page, so its peaks are taken there too.
TEST_F (MixerPage, TickDrivesTheTopBarMeters)
{
    ContentRig r;
    r.engine->strips[0].topMeterPeak.store (0.5f);
    r.content->runTick();
    EXPECT_EQ (r.engine->strips[0].topMeterPeak.load(), 0.0f) << "the top bar took the input meter's peak";
    r.content->setPage (midiPageIndex);
    r.engine->strips[0].topMeterPeak.store (0.5f);
    r.content->runTick();
    EXPECT_EQ (r.engine->strips[0].topMeterPeak.load(), 0.0f) << "on every page";
}

} // namespace bramo::ui::test
