/*
 * Tests the room's arithmetic as plain functions, then a real spatial page driven by hand. The
 * SpatialPage fixture builds the page on a state and an engine, and its tests call the mouse
 * handlers and the tick directly, with time taken from nowMs. Changes go in through the page or
 * straight into the engine's spatializer; the results are read from the stored values, the
 * controls, the state file or rendered pixels. Points are in page units, with the listener at
 * 474,378 and the centre of the dial at 1054,522.
 */
#include "UiTestSupport.h"

#include "app/AppState.h"
#include "engine/Engine.h"
#include "ui/content/Content.h"
#include "ui/pages/room/RoomGeometry.h"
#include "ui/pages/room/UzamsalSayfa.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace bramo;
using namespace bramo::ui;

namespace
{
// juce::String expects plain ASCII from a char pointer, so texts with Turkish letters, degree
// signs or dots must be decoded as UTF-8.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// A page on an engine without devices, its state in folders of its own, with a
// clock the test turns.
class SpatialPage : public test::WidgetTest
{
protected:
    SpatialPage()
    {
        // createTempFile just picks an unused name. The root folder comes into being along with
        // its first child below.
        root = juce::File::createTempFile ("kalvor-spatial-test");
        for (auto name : { "home", "config", "system", "user", "data" })
            root.getChildFile (name).createDirectory();
        // The variables are set before the AppState is built, so paths it takes from them fall
        // under root. The last argument replaces values left by an earlier test, and setenv copies
        // the text, so the temporary strings may go.
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_SYSTEM_DIR", root.getChildFile ("system").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_USER_DIR", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        setenv ("KALVOR_DATA_DIR", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

        // The state keeps a pointer to the engine and the page one to the state, so they are built
        // in this order and taken down in reverse.
        state = std::make_unique<AppState> (&engine);
        for (int c = 0; c < 8; ++c)
            state->trackNames[(size_t) c] = "Kanal " + juce::String (c + 1);
        page = std::make_unique<UzamsalSayfa> (state.get());
        // Time stands still for the page until a test adds to nowMs, so the fall of a glow can be
        // worked out exactly.
        page->clock = [this] { return nowMs; };
        page->setBounds (0, 0, 1517, 740);
    }

    ~SpatialPage() override
    {
        // The page goes before the state it points to, and the folders go last, when neither can
        // write to them any more.
        page.reset();
        state.reset();
        root.deleteRecursively();
    }

    Spatializer& sp() { return engine.spatializer; }
    // The folders are new for each test, so if the file is there, something was saved during this
    // one.
    bool stateSaved() const { return state->getStateFile().existsAsFile(); }

    // Writes to the spatializer behind the page's back; the page learns of it at its next refresh,
    // tick or paint. The azimuth is in degrees with 0 in front and positive to the right, the
    // distance in metres.
    void place (int c, float azimuth, float distance)
    {
        sp().channels[(size_t) c].azimuth = azimuth;
        sp().channels[(size_t) c].distance = distance;
    }

    // Worked out from the stored values at each call, so after a drag it gives the new place.
    juce::Point<float> markerOf (int c)
    {
        return room::channelPosition (sp().channels[(size_t) c].azimuth, sp().channels[(size_t) c].distance);
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        page->mouseDown (test::mouseAt (*page, p, mods));
    }
    // The event carries from as the point where the button went down, while p is where the pointer
    // is now.
    void drag (juce::Point<float> p, juce::Point<float> from, juce::ModifierKeys mods = {})
    {
        page->mouseDrag (test::mouseAt (*page, p, mods, from));
    }
    void release (juce::Point<float> p) { page->mouseUp (test::mouseAt (*page, p)); }

    juce::File root;
    Engine engine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<UzamsalSayfa> page;
    double nowMs = 1000.0;
};

// These tests call free functions and paint nothing, so they need neither the palette nor a page.
class SpatialGeometry : public ::testing::Test
{};
} // namespace

TEST_F (SpatialGeometry, DirectionAndDistanceTexts)
{
    // The cases sit close to the borders: 2.4 is still in front while -2.6 is already 3° to the
    // left, and 177.4 is to the right while 178 is behind. Both signs near 180 mean the same
    // direction and must give the same word.
    const struct
    {
        float degrees;
        const char* text;
    } cases[] = {
        { -2.0f, "ön" },     { 2.0f, "ön" },       { 2.4f, "ön" },        { 0.0f, "ön" },
        { -2.6f, "sol 3°" }, { 45.0f, "sağ 45°" }, { -45.0f, "sol 45°" }, { 177.4f, "sağ 177°" },
        { 178.0f, "arka" },  { -178.0f, "arka" },  { 180.0f, "arka" },    { -177.0f, "sol 177°" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (room::formatDirection (c.degrees), u8 (c.text)) << c.degrees;

    // One decimal with a comma, rounded: 2.26 becomes 2,3.
    EXPECT_EQ (room::formatDistance (1.5f), "1,5 m");
    EXPECT_EQ (room::formatDistance (0.5f), "0,5 m");
    EXPECT_EQ (room::formatDistance (4.0f), "4,0 m");
    EXPECT_EQ (room::formatDistance (2.26f), "2,3 m");
}

TEST_F (SpatialGeometry, MarkerDragFollowsThePointerInsideHalfAMetreToFourMetres)
{
    // The listener's place. A metre is 75 units here: 150 units behind give 2 m, and the diagonal
    // of 100 by 100 is 141.42 / 75 = 1.8856 m. The 400 units of the first case would be 5.33 m and
    // are held at 4, while 10 units would be 0.13 m and are raised to 0.5.
    const float c = 474.0f, m = 378.0f;
    const struct
    {
        juce::Point<float> at;
        bool shift;
        float azimuth, distance;
    } cases[] = {
        { { c + 400.0f, m }, false, 90.0f, 4.0f },                  // past the rim
        { { c - 1000.0f, m }, false, -90.0f, 4.0f },                // far past it to the left
        { { c + 1.0f, m }, false, 90.0f, 0.5f },                    // on the head
        { { c, m - 10.0f }, false, 0.0f, 0.5f },                    // inside the head, in front
        { { c + 100.0f, m - 100.0f }, false, 45.0f, 1.8856181f },   // front right
        { { c + 100.0f, m + 100.0f }, false, 135.0f, 1.8856181f },  // back right
        { { c - 100.0f, m + 100.0f }, false, -135.0f, 1.8856181f }, // back left
        { { c - 100.0f, m - 100.0f }, false, -45.0f, 1.8856181f },  // front left
        { { c, m + 150.0f }, false, 180.0f, 2.0f },                 // straight behind
    };
    for (const auto& k : cases)
    {
        const auto place = room::markerDragPlace (k.at, k.shift);
        // Straight behind has to come out as 180 and not -180, because the comparison does not
        // treat the two as equal.
        EXPECT_NEAR (place.azimuth, k.azimuth, 1.0e-3f) << k.at.toString();
        EXPECT_NEAR (place.distance, k.distance, 1.0e-4f) << k.at.toString();
    }

    // Shift snaps to 15° steps: 52° becomes 45°, 53° becomes 60°, -52° becomes -45°.
    for (const auto& [degrees, snapped] : std::vector<std::pair<float, float>> {
             { 52.0f, 45.0f }, { 53.0f, 60.0f }, { -52.0f, -45.0f }, { -172.0f, -165.0f } })
    {
        // A point made from an angle must give that angle back without Shift. With it, 52 / 15 =
        // 3.47 goes to step 3 and 53 / 15 = 3.53 to step 4.
        const auto at = room::channelPosition (degrees, 2.0f);
        EXPECT_NEAR (room::markerDragPlace (at, true).azimuth, snapped, 1.0e-4f) << degrees;
        EXPECT_NEAR (room::markerDragPlace (at, false).azimuth, degrees, 1.0e-3f) << degrees;
        // Adding 580,144 moves a point from around the listener to the same direction around the
        // dial, since 1054 - 474 = 580 and 522 - 378 = 144.
        EXPECT_NEAR (
            *room::dialAzimuth (room::channelPosition (degrees, 0.4f) + juce::Point<float> (580.0f, 144.0f), true),
            snapped, 1.0e-4f);
    }
    // Halves go away from zero.
    EXPECT_EQ (room::snapTo15 (7.5f), 15.0f);
    // Rounding halves upward would give 0 here while still passing the positive case, so both
    // signs are tested.
    EXPECT_EQ (room::snapTo15 (-7.5f), -15.0f);

    // The dial's dead zone.
    EXPECT_FALSE (room::dialAzimuth ({ 1054.0f + 5.9f, 522.0f }, false).has_value());
    // The border belongs to the live part: 5.9 units from the centre give no angle, 6 units do.
    EXPECT_NEAR (*room::dialAzimuth ({ 1054.0f + 6.0f, 522.0f }, false), 90.0f, 1.0e-4f);
}

TEST_F (SpatialGeometry, ChannelAtTakesTheSelectedThenTheHighestNumber)
{
    std::array<juce::Point<float>, 8> centres;
    std::array<bool, 8> included;
    for (size_t c = 0; c < 8; ++c)
    {
        // The markers stand 40° apart at 3 m, well clear of each other, so the three moved to one
        // spot below are the sole overlap.
        centres[c] = room::channelPosition (-150.0f + 40.0f * (float) c, 3.0f);
        included[c] = true;
    }
    const juce::Point<float> spot (600.0f, 300.0f);
    centres[2] = centres[5] = centres[6] = spot;
    included[6] = false;

    EXPECT_EQ (room::channelAt (spot, 0, centres, included), 5) << "the highest included one";
    EXPECT_EQ (room::channelAt (spot, 2, centres, included), 2) << "the selected one first";
    EXPECT_EQ (room::channelAt (spot, 6, centres, included), 5) << "a selected channel outside 3-D is no marker";
    EXPECT_EQ (room::channelAt (spot + juce::Point<float> (22.0f, 0.0f), 0, centres, included), 5) << "22 units hit";
    // A marker is hit up to and including 22 units from its centre. Beyond that the answer is -1,
    // for no channel.
    EXPECT_EQ (room::channelAt (spot + juce::Point<float> (22.1f, 0.0f), 0, centres, included), -1);
    EXPECT_EQ (room::channelAt ({ 474.0f, 378.0f }, 0, centres, included), -1);
}

TEST_F (SpatialGeometry, ChipsStopBeforeTheyPassX486)
{
    std::vector<room::ChipText> outside;
    // The text widths alternate between 80 and 100. A chip is 22 wider than its text, hence 102
    // and 122 below.
    for (int c = 0; c < 8; ++c)
        outside.push_back ({ c, 80.0f + 20.0f * (float) (c % 2) });
    const auto chips = room::layoutChips (outside);
    // 102 + 102 + 6 + 122 + 6 + 102 = 440; the next (122 wide) would end at 568.
    ASSERT_EQ (chips.size(), 3u);
    EXPECT_EQ (chips[0].bounds, juce::Rectangle<float> (102.0f, 682.0f, 102.0f, 24.0f));
    EXPECT_EQ (chips[1].bounds, juce::Rectangle<float> (210.0f, 682.0f, 122.0f, 24.0f));
    EXPECT_EQ (chips[2].bounds.getX(), 338.0f);
    EXPECT_EQ (chips[2].channel, 2);

    // A long name is cut at 220; one that ends exactly at 486 still fits.
    EXPECT_EQ (room::layoutChips ({ { 4, 500.0f } })[0].bounds.getWidth(), 220.0f);
    EXPECT_EQ (room::layoutChips ({ { 1, 176.0f }, { 3, 158.0f } }).size(), 2u); // 102+198+6+180 = 486
    // The second chip would be 181 wide and end at 487, one past the limit. The third, with no
    // text, would end at 328 in its place but is not tried.
    EXPECT_EQ (room::layoutChips ({ { 1, 176.0f }, { 3, 159.0f }, { 5, 0.0f } }).size(), 1u)
        << "the chip that does not fit ends the row";
}

TEST_F (SpatialPage, FillsItsControlsFromTheSpatializer)
{
    // These values are written without telling the page, so the controls can have them only from
    // the refresh below.
    sp().enabled = true;
    sp().reflections = 62.0f;
    sp().roomSize = 2;
    place (0, -30.0f, 2.5f);
    sp().channels[0].width = 0.7f;
    state->outputNames[1] = u8 ("Kulaklık");
    page->refresh();

    EXPECT_TRUE (page->roomSwitch.on);
    EXPECT_EQ (page->reflectionSlider.value, 62.0f);
    EXPECT_EQ (page->roomSizeSegment.selectedIndex, 2);
    EXPECT_EQ (page->directionSlider.value, -30.0f);
    EXPECT_EQ (page->distanceSlider.value, 2.5f);
    // The width is stored as a fraction and shown in percent; the tolerance allows for the
    // multiplication of 0.7 as a float.
    EXPECT_NEAR (page->widthSlider.value, 70.0f, 1.0e-4f);
    EXPECT_EQ (page->busSegment.items[1], u8 ("A2 · Kulaklık"));
    EXPECT_EQ (page->busSegment.tooltips[1], u8 ("A2 (Kulaklık) çıkışında 3B duyulsun"));
    EXPECT_EQ (page->reflectionSlider.formatter (35.0f), "%35");
    EXPECT_EQ (page->directionSlider.formatter (45.0f), u8 ("sağ 45°"));

    // A channel outside 3-D keeps showing its values with its sliders off.
    sp().channels[0].included = false;
    // The selected channel is still the first one, so refreshing the channel's own controls is
    // enough to show the change.
    page->refreshChannelControls();
    EXPECT_FALSE (page->channelSwitch.on);
    EXPECT_EQ (page->directionSlider.value, -30.0f);
    for (auto* s : { &page->directionSlider, &page->distanceSlider, &page->widthSlider })
        EXPECT_FALSE (s->isEnabled());
}

TEST_F (SpatialPage, OutOfRangeBusAndRoomSizeShowClampedAndStayStored)
{
    // One stored number goes to both settings, but their ranges differ: the bus shows 0 to 3 and
    // the room size 0 to 2. A stored 7 is thus shown as 3 and as 2.
    for (const auto& [stored, shown] : std::vector<std::pair<int, int>> { { 7, 3 }, { -1, 0 }, { 2, 2 } })
    {
        sp().bus = stored;
        sp().roomSize = stored;
        page->refresh();
        EXPECT_EQ (page->busSegment.selectedIndex, shown) << stored;
        EXPECT_EQ (page->roomSizeSegment.selectedIndex, juce::jlimit (0, 2, stored)) << stored;
        EXPECT_EQ (sp().bus.load(), stored) << "showing it must not write it back";
        EXPECT_EQ (sp().roomSize.load(), stored);
    }
}

TEST_F (SpatialPage, CustomCardStoresTheCurrentPlacesWhenNoneAreStored)
{
    // The rest depends on a state without a stored layout; with one, the click would apply it and
    // not store the current places.
    ASSERT_FALSE (sp().hasCustomLayout);
    page->refresh();
    EXPECT_TRUE (page->layoutCards[3].dimmed);
    EXPECT_TRUE (page->layoutCards[0].selected);

    // Moved away from its starting place, so the stored layout can be told from the ready one.
    place (4, 100.0f, 3.0f);
    page->clickLayoutCard (3);

    EXPECT_TRUE (sp().hasCustomLayout);
    EXPECT_EQ (sp().layout.load(), 3);
    EXPECT_EQ (sp().customLayout[4].azimuth, 100.0f);
    EXPECT_EQ (sp().channels[4].azimuth.load(), 100.0f) << "nothing moves";
    EXPECT_FALSE (page->layoutCards[3].dimmed);
    EXPECT_TRUE (page->layoutCards[3].selected);
    EXPECT_FALSE (page->layoutCards[0].selected);
    EXPECT_TRUE (stateSaved());
}

TEST_F (SpatialPage, AReadyLayoutKeepsTheUsersLayoutForTheCustomCard)
{
    place (2, 120.0f, 3.5f);
    sp().channels[2].width = 0.9f;
    // Stores the present places as the custom layout. Choosing a ready layout afterwards must
    // leave that copy alone.
    page->markCustomLayout();
    EXPECT_TRUE (page->layoutCards[3].selected);
    EXPECT_TRUE (stateSaved());

    page->clickLayoutCard (0);
    EXPECT_EQ (sp().layout.load(), 0);
    // The step is 160 / 7, which spreads eight channels from -80° to 80°. Channel index 2 lands at
    // about -34.3°.
    EXPECT_NEAR (sp().channels[2].azimuth.load(), -80.0f + 2.0f * 22.857143f, 1.0e-4f);
    EXPECT_EQ (sp().channels[2].distance.load(), 2.0f);
    EXPECT_TRUE (page->layoutCards[0].selected);
    EXPECT_FALSE (page->layoutCards[3].selected);
    EXPECT_FALSE (page->layoutCards[3].dimmed);

    page->clickLayoutCard (3);
    EXPECT_EQ (sp().layout.load(), 3);
    // Compared exactly, because the values are copied back and not computed again.
    EXPECT_EQ (sp().channels[2].azimuth.load(), 120.0f);
    EXPECT_EQ (sp().channels[2].distance.load(), 3.5f);
    EXPECT_EQ (sp().channels[2].width.load(), 0.9f);
    EXPECT_EQ (page->directionSlider.value, sp().channels[0].azimuth.load()) << "the controls follow";
}

TEST_F (SpatialPage, HidingThePageReleasesTheCompareHold)
{
    page->setVisible (true);
    EXPECT_TRUE (page->isTimerRunning());

    // The button gets a press and no release, so the hold can end only through hiding the page.
    page->compareButton.mouseDown (test::mouseAt (page->compareButton, { 10.0f, 10.0f }));
    ASSERT_TRUE (sp().compareHeld.load());
    EXPECT_TRUE (page->compareButton.selected);

    page->setVisible (false);
    EXPECT_FALSE (sp().compareHeld.load()) << "3-D must not stay bypassed behind a hidden page";
    EXPECT_FALSE (page->compareButton.selected);
    EXPECT_FALSE (page->isTimerRunning());

    // Showing the page again must not bring the hold back.
    page->setVisible (true);
    EXPECT_FALSE (sp().compareHeld.load());
}

TEST_F (SpatialPage, DraggingAMarkerMovesThatChannelAndStoresTheLayout)
{
    for (int c = 0; c < 8; ++c)
        place (c, -150.0f + 40.0f * (float) c, 3.0f);
    place (3, 0.0f, 2.0f);
    const auto start = markerOf (3);

    // The press is about 7 units off the centre, well within the 22 that count as a hit.
    press (start + juce::Point<float> (5.0f, 5.0f));
    EXPECT_EQ (page->selectedChannel, 3);
    EXPECT_EQ (page->dragChannel, 3);

    // Onto the rim and beyond: 4 m to the right.
    drag ({ 474.0f + 500.0f, 378.0f }, start);
    // The pointer is 500 units to the right, which would be 6.67 m, so the distance stops at 4.
    EXPECT_NEAR (sp().channels[3].azimuth.load(), 90.0f, 1.0e-3f);
    EXPECT_EQ (sp().channels[3].distance.load(), 4.0f);
    EXPECT_EQ (page->distanceSlider.value, 4.0f);
    EXPECT_FALSE (sp().hasCustomLayout) << "stored once, at the release";

    // Shift: 52° turns into 45°, at 2 m.
    drag (room::channelPosition (52.0f, 2.0f), start, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (sp().channels[3].azimuth.load(), 45.0f, 1.0e-4f);
    EXPECT_NEAR (sp().channels[3].distance.load(), 2.0f, 1.0e-4f);

    // The release carries no Shift and still points at 52°, yet 45° is kept: letting go stores the
    // place of the last drag and does not work out a new one.
    release (room::channelPosition (52.0f, 2.0f));
    EXPECT_EQ (page->dragChannel, -1);
    EXPECT_TRUE (sp().hasCustomLayout);
    EXPECT_NEAR (sp().customLayout[3].azimuth, 45.0f, 1.0e-4f);
    EXPECT_TRUE (page->layoutCards[3].selected);
    EXPECT_TRUE (stateSaved());
    // Every other channel stays where it was.
    EXPECT_NEAR (sp().channels[4].azimuth.load(), 10.0f, 1.0e-4f);
}

TEST_F (SpatialPage, APressWithoutMovementStillStoresTheLayout)
{
    place (5, -60.0f, 1.0f);
    // A press followed by a release counts as placing the marker, even at the same point. It also
    // moves the layout from the ready one to the custom one, index 3.
    press (markerOf (5));
    release (markerOf (5));
    EXPECT_EQ (page->selectedChannel, 5);
    EXPECT_TRUE (sp().hasCustomLayout);
    EXPECT_EQ (sp().layout.load(), 3);
    EXPECT_TRUE (stateSaved());
}

TEST_F (SpatialPage, APressOnNothingSelectsNothingAndStoresNothing)
{
    // Set to something other than the first channel, so that an unchanged selection differs from
    // one that fell back to 0.
    page->selectedChannel = 1;
    // This is more than 414 units from the listener, while the rim at 4 m is 300 away. No marker
    // can reach this far.
    press ({ 60.0f, 200.0f });
    release ({ 60.0f, 200.0f });
    EXPECT_EQ (page->selectedChannel, 1);
    EXPECT_FALSE (sp().hasCustomLayout);
    EXPECT_FALSE (stateSaved());
}

TEST_F (SpatialPage, DoubleClickBringsAMarkerToTheFrontAtItsDistance)
{
    place (6, 120.0f, 2.5f);
    // No press comes first, so the double click itself must select the channel as well as turn it.
    page->mouseDoubleClick (test::mouseAt (*page, markerOf (6)));
    EXPECT_EQ (sp().channels[6].azimuth.load(), 0.0f);
    EXPECT_EQ (sp().channels[6].distance.load(), 2.5f);
    EXPECT_EQ (page->selectedChannel, 6);
    EXPECT_TRUE (page->layoutCards[3].selected);
    EXPECT_EQ (sp().layout.load(), 3);
}

TEST_F (SpatialPage, TheDialTurnsOnlyAChannelInside3D)
{
    page->selectedChannel = 2;
    place (2, 10.0f, 2.0f);
    // Forty units to the right of the dial's centre, which is 90°.
    press ({ 1054.0f + 40.0f, 522.0f });
    EXPECT_TRUE (page->dialDragging);
    EXPECT_NEAR (sp().channels[2].azimuth.load(), 90.0f, 1.0e-4f);
    // Three units straight below would mean 180°, but this is within the 6 units that give no
    // angle, so the channel keeps its 90°.
    drag ({ 1054.0f, 522.0f + 3.0f }, { 1094.0f, 522.0f }); // the dead zone
    EXPECT_NEAR (sp().channels[2].azimuth.load(), 90.0f, 1.0e-4f);
    drag ({ 1054.0f - 30.0f, 522.0f + 30.0f }, { 1094.0f, 522.0f });
    EXPECT_NEAR (sp().channels[2].azimuth.load(), -135.0f, 1.0e-3f);
    release ({ 1024.0f, 552.0f });
    EXPECT_TRUE (sp().hasCustomLayout);

    // Outside 3-D the same press must start no drag and leave the azimuth where the last one put
    // it.
    sp().channels[2].included = false;
    press ({ 1054.0f + 40.0f, 522.0f });
    EXPECT_FALSE (page->dialDragging);
    EXPECT_NEAR (sp().channels[2].azimuth.load(), -135.0f, 1.0e-3f);
}

TEST_F (SpatialPage, ChannelsOutside3DGetChipsUntilTheRowIsFull)
{
    for (int c = 0; c < 8; ++c)
    {
        sp().channels[(size_t) c].included = false;
        state->trackNames[(size_t) c] = "Uzun bir kanal adı " + juce::String (c + 1);
    }
    (void) test::render (*page);

    // The chips are laid out while the page paints, so the render above has to come before they
    // are read.
    ASSERT_FALSE (page->outsideChips.empty());
    ASSERT_LT (page->outsideChips.size(), 8u);
    for (size_t i = 0; i < page->outsideChips.size(); ++i)
    {
        // The row takes the channels in order and leaves none out before it ends.
        EXPECT_EQ (page->outsideChips[i].channel, (int) i);
        EXPECT_LE (page->outsideChips[i].bounds.getRight(), 486.0f);
    }

    // A click on a chip selects that channel and starts no drag.
    const auto chip = page->outsideChips.back();
    press (chip.bounds.getTopLeft());
    EXPECT_EQ (page->selectedChannel, chip.channel);
    EXPECT_EQ (page->dragChannel, -1);
    release (chip.bounds.getTopLeft());
    EXPECT_FALSE (sp().hasCustomLayout);
}

// The glow used to read the words that only the mixer page's tick clears, so
// on this page it stuck at the loudest level since that page was left.
TEST_F (SpatialPage, TheGlowFallsAfterABurstWhileThePageIsShown)
{
    page->setVisible (true);
    page->stopTimer(); // the test runs the ticks itself
    for (int c = 0; c < 8; ++c)
        place (c, -150.0f + 40.0f * (float) c, 3.0f);
    place (1, -40.0f, 2.0f);

    // A pixel between the marker's ring and the edge of its strongest glow,
    // on the side facing the listener (away from its name).
    const auto centre = markerOf (1);
    // A vector one unit long towards the listener, so the factor below is a distance in page
    // units.
    const auto towardsListener =
        (juce::Point<float> (474.0f, 378.0f) - centre) / centre.getDistanceFrom ({ 474.0f, 378.0f });
    const auto probe = (centre + towardsListener * 23.0f).roundToInt();
    const auto pixel = [&] { return test::render (*page).getPixelAt (probe.x, probe.y); };

    // The first tick runs without sound and gives the pixel to which the glow must return in the
    // end.
    page->tick();
    const auto quiet = pixel();

    engine.strips[1].stripMeterLeft = 1.0f;
    engine.strips[1].stripMeterRight = 0.5f;
    // The meter words are taken at a tick, so the burst shows only after this one.
    nowMs += 33.0;
    page->tick();
    const auto burst = pixel();
    EXPECT_NE (burst, quiet) << "a full-scale peak glows";
    EXPECT_EQ (engine.strips[1].stripMeterLeft.load(), 0.0f) << "the page takes the words";

    // Silence: the held level falls with the meters' release (60 dB in 1.5 s).
    for (int i = 0; i < 30; ++i) // 1 s
    {
        nowMs += 33.0;
        page->tick();
    }
    // Thirty ticks of 33 ms are 0.99 s, a fall of about 40 dB, so some glow is left. Thirty more
    // bring it to about 79 dB, past the whole 60 dB of the release.
    const auto fading = pixel();
    EXPECT_NE (fading, burst);
    for (int i = 0; i < 30; ++i)
    {
        nowMs += 33.0;
        page->tick();
    }
    EXPECT_EQ (pixel(), quiet) << "the glow must fall when the sound stops";
}

TEST_F (SpatialPage, RendersTheRoomAndTheRightColumn)
{
    sp().enabled = true;
    page->clickLayoutCard (0);
    sp().channels[7].included = false;
    // Three different kinds of source, so the paint goes through more than one way of naming a
    // channel's input.
    engine.setup.sources[0].device = EngineSetup::masterDeviceName;
    engine.setup.sources[1] = { "Application", "Tarayici", 0, true, -1 };
    engine.setup.sources[2] = { "Bramo", "Giris 1", 0, true, -1 };
    engine.strips[2].stripMeterLeft = 0.5f;
    page->tick();
    const auto image = test::render (*page);

    // The selected marker's body is the accent; the head is the raised role brightened.
    const auto accent = pc (pal::accent);
    const auto selected = markerOf (0).roundToInt();
    EXPECT_TRUE (test::near (image.getPixelAt (selected.x, selected.y - 12), accent, 4));
    EXPECT_TRUE (test::near (image.getPixelAt (474, 390), pc (pal::raised).brighter (0.04f), 4));
    // The dial's needle points along channel 1's azimuth.
    const float az = sp().channels[0].azimuth.load() * 0.017453292f;
    EXPECT_TRUE (test::near (image.getPixelAt (juce::roundToInt (1054.0f + std::sin (az) * 30.0f),
                                               juce::roundToInt (522.0f - std::cos (az) * 30.0f)),
                             accent, 4));
    EXPECT_EQ (page->outsideChips.size(), 1u);

    // The picture is written only when the variable names a folder, and after the checks, so the
    // test's result does not depend on it.
    if (const char* folder = std::getenv ("KALVOR_SNAPSHOT_DIR"))
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("uzamsal.png"));
        // JUCE opens an existing file for appending. Going back to the start and truncating
        // removes an older picture, which would otherwise stay in front of the new one.
        out.setPosition (0);
        out.truncate();
        // Holds for the picture alone; the scope puts the distinct palette back as the block ends.
        test::PaletteScope brand (makeBrandPalette());
        juce::PNGImageFormat().writeImageToStream (test::render (*page), out);
    }
}

TEST_F (SpatialPage, TheRoomOffShowsItsNotice)
{
    sp().enabled = false;
    const auto off = test::render (*page);
    sp().enabled = true;
    const auto on = test::render (*page);
    // The notice box covers the top of the room.
    EXPECT_NE (off.getPixelAt (260, 70), on.getPixelAt (260, 70));
    // A pixel below the notice must be the same in both renders, so the notice has not spread over
    // the room.
    EXPECT_EQ (off.getPixelAt (260, 120), on.getPixelAt (260, 120));
}

// The content builds the room as its page 4 and reloads it with its refresh.
TEST_F (SpatialPage, TheContentShowsTheRoomAsPageFour)
{
    // A reference to shared parts that other tests use too, so the copy is put back after the
    // content has been destroyed at the end of the inner block.
    auto& parts = contentParts();
    const auto saved = parts;
    parts.openEngine = [] (Content&) { return juce::String(); };
    {
        // The content runs on the fixture's engine, so what is written through sp() is what its
        // room shows.
        Content content (&engine, nullptr);
        auto* room = dynamic_cast<UzamsalSayfa*> (content.spatialPage.get());
        ASSERT_NE (room, nullptr);
        EXPECT_FALSE (room->isVisible());
        EXPECT_EQ (room->getBounds(), juce::Rectangle<int> (137, 157, 1517, 740));

        content.setPage (spatialPageIndex);
        EXPECT_TRUE (room->isVisible());
        EXPECT_TRUE (room->isTimerRunning());

        sp().enabled = true;
        content.refresh();
        EXPECT_TRUE (room->roomSwitch.on);

        // Changing to another page must end the hold just as hiding the page directly does.
        sp().compareHeld = true;
        content.setPage (mixerPage);
        EXPECT_FALSE (room->isTimerRunning());
        EXPECT_FALSE (sp().compareHeld.load());
    }
    parts = saved;
}

// The tick asks for a marker's own square when its glow moved, for the room
// when anything else it draws changed, and for nothing otherwise.
TEST_F (SpatialPage, TheTickRepaintsOnlyWhatMoved)
{
    for (int c = 0; c < 8; ++c)
        place (c, -150.0f + 40.0f * (float) c, 3.0f);
    // Attaching the log makes the page visible, which starts its timer, so the timer is stopped
    // after this and not before.
    test::Watched watched (*page);
    page->stopTimer(); // the test runs the ticks itself
    // Each call hands over the areas asked for and empties the log, so a result belongs to one
    // tick.
    const auto tick = [&] {
        nowMs += 33.0;
        page->tick();
        return std::exchange (watched.log->areas, {});
    };

    // The room takes the left 948 units, twice the listener's 474, over the full height of the
    // page.
    const juce::Rectangle<int> room (0, 0, 948, page->getHeight());
    ASSERT_EQ (tick(), std::vector { room }) << "the first tick shows the room";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (tick().size(), 0u) << "a quiet room asks for nothing";

    // The glow's disc as it was or is now, whichever is larger, within the
    // square of its largest glow.
    engine.strips[2].stripMeterRight = 0.8f;
    const auto square = page->glowArea (2);
    auto disc = tick();
    ASSERT_EQ (disc.size(), 1u);
    EXPECT_TRUE (disc[0].contains (markerOf (2).roundToInt()));
    EXPECT_TRUE (square.contains (disc[0])) << disc[0].toString();
    EXPECT_LT (disc[0].getWidth(), square.getWidth()) << "a glow below full scale";

    // The held level falls with the release until the glow goes out; then nothing.
    int falling = 0;
    for (int i = 0; i < 90; ++i)
    {
        // A level may fall too little in one tick to ask for anything. The last disc asked for is
        // then kept as the bound for the next one.
        const auto asked = tick();
        falling += asked.empty() ? 0 : 1;
        for (const auto& area : asked)
            EXPECT_TRUE (disc[0].contains (area)) << "a falling glow's old disc";
        if (! asked.empty())
            disc = asked;
    }
    EXPECT_GT (falling, 20);
    // A level of 0.8 is about -1.9 dB. At 40 dB per second it needs some 44 ticks of 33 ms to
    // reach -60 dB, which lies between the two bounds.
    EXPECT_LT (falling, 60);
    EXPECT_EQ (tick().size(), 0u);

    // A change the page was not told of still shows, within a tick.
    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        { "a track renamed", [&] { state->trackNames[4] = "Yeni ad"; } },
        { "a channel moved", [&] { place (5, 10.0f, 1.0f); } },
        { "a source plugged", [&] { engine.setup.sources[3].device = EngineSetup::masterDeviceName; } },
        { "the room switched off", [&] { sp().enabled = ! sp().enabled.load(); } },
        { "a colour of the theme changed", [&] { palette()[pal::dimText] = juce::Colour (0xff123456); } },
    };
    // One of the changes writes to the palette. This scope installs a copy of the current one, so
    // its only effect is to restore it at the end.
    const test::PaletteScope keep (palette());
    for (const auto& change : changes)
    {
        change.make();
        EXPECT_EQ (tick(), std::vector { room }) << change.what;
        // Having asked once, the page must have noted the new value, or it would go on repainting
        // the room at each tick.
        EXPECT_EQ (tick().size(), 0u) << change.what;
    }

    {
        test::HeldPaints held;
        engine.strips[6].stripMeterLeft = 1.0f;
        EXPECT_EQ (tick().size(), 0u) << "held while the window shows nothing";
    }
    // The level taken during the hold has hardly fallen after one more tick, so the glow still has
    // to be shown.
    const auto shown = tick();
    ASSERT_EQ (shown.size(), 1u) << "and shown afterwards";
    EXPECT_TRUE (page->glowArea (6).contains (shown[0]));
}

// A glow painted over the picture kept from the last paint leaves the page
// exactly as a fresh paint of it, wherever markers, chips and the notice meet,
// and a window that paints only what the tick asked for shows just that.
TEST_F (SpatialPage, AMovingGlowLooksLikeAFreshPaint)
{
    // Markers crowding each other, one under the notice, one over the chips.
    place (0, -20.0f, 2.0f);
    place (1, -10.0f, 2.1f);
    place (2, 0.0f, 1.9f);
    place (3, -15.0f, 1.7f);
    // At 4 m in front the marker's centre is at 378 - 300 = 78, within the notice's reach. The
    // next one, behind, is at 678, just above the chips that start at 682.
    place (4, 0.0f, 4.0f);
    place (5, 180.0f, 4.0f);
    place (6, -178.0f, 3.9f);
    sp().channels[7].included = false;
    engine.setup.sources[1] = { "Application", "Tarayici", 0, true, -1 };
    engine.setup.sources[2] = { "Bramo", "Giris 1", 0, true, -1 };
    page->selectedChannel = 2;
    page->setVisible (true); // so that its repaints are asked for
    page->stopTimer();

    // Rows whose bytes differ.
    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        // Compares the used bytes of each row and leaves out padding. The result is the number of
        // rows that differ, so 0 means identical images.
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            n += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride))
                         == 0
                     ? 0
                     : 1;
        return n;
    };

    struct Case
    {
        float scale;
        bool roomOn;
    };
    for (const auto [scale, roomOn] :
         { Case { 1.0f, true }, Case { 1.0f, false }, Case { 1.5f, true }, Case { 0.9f, true } })
    {
        SCOPED_TRACE (juce::String (scale) + (roomOn ? " on" : " off"));
        sp().enabled = roomOn;
        page->refresh();
        // The window's picture, painted only where the tick asks.
        auto screen = test::renderAt (*page, scale);
        const auto tickAndShow = [&] (double ms) {
            nowMs += ms;
            // The page takes ownership and deletes the log when it is replaced by nullptr, so the
            // region is read before that.
            auto* asked = new testsupport::AskedRepaints();
            page->setCachedComponentImage (asked); // owned by the page
            asked->areas.clear();
            page->tick();
            const auto region = asked->region (page->getLocalBounds());
            page->setCachedComponentImage (nullptr);
            juce::Graphics g (screen);
            g.addTransform (juce::AffineTransform::scale (scale));
            // The clip is given after the scale and so in page units, like the region. What lies
            // outside keeps its old pixels and gives away any area the tick failed to ask for.
            g.reduceClipRegion (region);
            page->paintEntireComponent (g, true);
        };
        tickAndShow (33.0); // the room as shown
        // Counted after the first tick has settled the room for this case; from here on the number
        // must not rise.
        const int whole = page->wholeRenders;
        // The same seed in each case, so all four go through the same levels.
        juce::Random random (17);
        for (int step = 0; step < 16; ++step)
        {
            // Glows held steady beside a moving one: the selected marker's
            // reaches into the area the moving one draws again, from outside it.
            for (size_t c = 0; c < 8; ++c)
                engine.strips[c].stripMeterLeft = c == 1 || c == 2 ? 0.9f
                                                  : c == 3         ? 0.6f
                                                           : (random.nextInt (3) == 0 ? 0.0f : random.nextFloat());
            const int glows = page->glowRenders;
            // Each fourth step lets 400 ms pass, a fall of 16 dB at once, so a large old disc must
            // be cleared away.
            tickAndShow (step % 4 == 3 ? 400.0 : 33.0); // now and then a late tick: a glow falls far
            EXPECT_GT (page->glowRenders, glows) << step;
            const auto kept = test::renderAt (*page, scale);
            EXPECT_EQ (page->wholeRenders, whole) << "only the glows are painted again";

            // A new page has no kept picture and must paint everything. It shares the state and
            // the engine, so the places, names and sources are the same.
            UzamsalSayfa other (state.get());
            other.setBounds (page->getBounds());
            other.selectedChannel = page->selectedChannel;
            other.refreshChannelControls();
            // The levels have to be copied: the first page has already taken the meter words, so
            // this one could not find them in the engine.
            other.heldLevels = page->heldLevels;
            const auto fresh = test::renderAt (other, scale);
            // Stops at the first difference, because later steps paint on top of the same images
            // and would repeat the error.
            ASSERT_EQ (differing (kept, fresh), 0) << "step " << step;
            ASSERT_EQ (differing (screen, fresh), 0) << "what the tick asked for, step " << step;
        }
    }
}
