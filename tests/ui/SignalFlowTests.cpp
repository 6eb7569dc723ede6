// The signal-flow panel's rope physics and press rules without a window, then
// the panel and the master panel on an engine of their own.
#include "support/ProcessFolders.h"
#include "UiTestSupport.h"

#include "engine/DeviceLab.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/widgets/Levels.h"
#include "ui/pages/mixer/MasterPanel.h"
#include "ui/pages/mixer/RightPanel.h"
#include "ui/pages/mixer/SignalFlow.h"
#include "ui/pages/mixer/SignalFlowPanel.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace bramo::ui::test
{

namespace
{
using namespace signalflow;

// Expected texts with letters such as "Ç" go through the same UTF-8 decoding helper, since a
// juce::String made straight from a char literal takes it as plain ASCII.
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// Builds the route table for one routed channel: bit n of the mask is bus n, so 0b0101 routes to
// buses 0 and 2, and the other channels stay at 0. The channel is not range checked.
Masks masksWith (int channel, std::uint32_t mask)
{
    Masks m {};
    m[(size_t) channel] = mask;
    return m;
}

bool nearPoint (juce::Point<float> a, juce::Point<float> b, float tolerance = 0.01f)
{
    return a.getDistanceFrom (b) <= tolerance;
}

// Press, a drag through the given points, release at the last one.
Action dragAlong (Flow& flow, int selected, const Masks& masks, std::initializer_list<juce::Point<float>> path)
{
    // The path needs at least one point, because its first is dereferenced without a check.
    auto it = path.begin();
    flow.press (*it, selected, masks);
    Action last;
    juce::Point<float> at = *it;
    for (++it; it != path.end(); ++it)
    {
        at = *it;
        const auto a = flow.drag (at);
        // Drag may report an action once in mid-drag and none afterwards, so the last real one is
        // kept as the result for drags whose release reports none.
        if (a.kind != Action::none)
            last = a;
        // One tick of physics follows each move, so the rope in the hand has lagged and bent by
        // the time it is released, as it would between real frames.
        flow.stepPhysics (1.0f / 30.0f);
    }
    // The second argument tells a right-button release; a drag made here is a left-button one. The
    // action of the release wins over one seen during the drag.
    const auto released = flow.release (at, false, selected);
    return released.kind != Action::none ? released : last;
}

// The process's folders, fresh for one test.
struct Folders : testsupport::ProcessFolders
{
    Folders() : ProcessFolders ("kalvor-flow-test") {}
};

// An engine without devices and its state, counting the notifications.
struct Rig
{
    Rig()
    {
        // The empty device type list keeps the engine away from the machine's audio devices, so
        // results don't depend on the hardware.
        engine = std::make_unique<Engine> (Engine::DeviceTypeList {});
        state = std::make_unique<AppState> (engine.get());
        state->onTrackNamesChanged = [this] { ++published; };
    }

    // The member order matters: the folders are ready before the constructor body builds the
    // engine, and destruction runs backwards, so the state goes before the engine it points to and
    // the folders go last.
    Folders folders;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<AppState> state;
    int published = 0;
};

juce::MouseEvent rightClickAt (juce::Component& c, juce::Point<float> p)
{
    return mouseAt (c, p, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
}
} // namespace

class SignalFlow : public WidgetTest
{};
class MasterPanelTest : public WidgetTest
{};

//==============================================================================
TEST_F (SignalFlow, SyncMovesCablesBetweenTheMapAndTheFallingList)
{
    Flow flow;
    flow.sync (masksWith (2, 0b0101)); // A1 and B1
    ASSERT_EQ (flow.cables.size(), 2u);
    // Cables are keyed by channel * 4 + bus, so channel 2 to buses 0 and 2 gives keys 8 and 10.
    ASSERT_TRUE (flow.cables.count (2 * 4 + 0) && flow.cables.count (2 * 4 + 2));
    const auto& fresh = flow.cables.at (2 * 4 + 2);
    ASSERT_EQ (fresh.points.size(), 18u);
    EXPECT_TRUE (nearPoint (fresh.points.front(), sourcePort (2)));
    EXPECT_TRUE (nearPoint (fresh.points.back(), busPort (2)));
    // 18 points make 17 segments. The rope is 10% longer than the straight line between its ports,
    // and each segment takes a seventeenth of that length.
    EXPECT_NEAR (fresh.restLength, sourcePort (2).getDistanceFrom (busPort (2)) * 1.1f / 17.0f, 1e-4f);

    // A1 switched off elsewhere: that cable falls from the channel.
    flow.sync (masksWith (2, 0b0100));
    EXPECT_EQ (flow.cables.size(), 1u);
    ASSERT_EQ (flow.fallingCables.size(), 1u);
    EXPECT_TRUE (nearPoint (flow.fallingCables[0].points.front(), sourcePort (2)));
    EXPECT_FLOAT_EQ (flow.fallingCables[0].life, 0.9f);

    // A cable held at its other end is turned round: its anchor comes first.
    Flow turned;
    turned.dropCable (makeCable (busPort (1), sourcePort (6), 1.1f), sourcePort (6));
    ASSERT_EQ (turned.fallingCables.size(), 1u);
    EXPECT_TRUE (nearPoint (turned.fallingCables[0].points.front(), sourcePort (6)));
    // The earlier positions must be turned together with the points: the two lists pair up by
    // index, and turning only one would pair each point with the past of another.
    EXPECT_TRUE (nearPoint (turned.fallingCables[0].previous.front(), sourcePort (6)));

    // It is gone 0.9 s later, not before.
    for (int i = 0; i < 26; ++i)
        flow.update (masksWith (2, 0b0100), 1.0f / 30.0f);
    // 26 ticks are 0.867 s, just short of the 0.9 s of life. The mask stays the same as in the
    // last sync, so no further cable starts to fall meanwhile.
    EXPECT_EQ (flow.fallingCables.size(), 1u);
    // Two more ticks reach 0.933 s. Tick 27 lands on 0.9 s itself, where float rounding would
    // decide, so nothing is checked there.
    for (int i = 0; i < 2; ++i)
        flow.update (masksWith (2, 0b0100), 1.0f / 30.0f);
    EXPECT_TRUE (flow.fallingCables.empty());
}

TEST_F (SignalFlow, PulledPairIsSkippedWhilePressedAndAClickOnItsPortTurnsTheRouteOff)
{
    Flow flow;
    const auto masks = masksWith (3, 0b0010); // A2
    flow.sync (masks);

    // Pressed on A2's port with channel 3 selected: unplugged, route kept.
    flow.press (busPort (1), 3, masks);
    EXPECT_TRUE (flow.pressActive);
    EXPECT_EQ (flow.pulledBus, 1);
    EXPECT_TRUE (flow.cables.empty());
    // The route bit is still set while the cable is in the hand, so an update that only compared
    // masks with cables would plug in a second one for the same pair.
    flow.update (masks, 1.0f / 30.0f);
    EXPECT_TRUE (flow.cables.empty()) << "the cable in the hand is not made again";
    EXPECT_TRUE (flow.fallingCables.empty());

    // Released without moving: the cable goes back, and the click flips the route.
    const auto a = flow.release (busPort (1), false, 3);
    // An action compares as kind, channel and bus: here the selected channel 3 and bus 1.
    EXPECT_EQ (a, (Action { Action::flipRoute, 3, 1 }));
    EXPECT_EQ (flow.cables.count (3 * 4 + 1), 1u);
    EXPECT_FALSE (flow.pressActive);

    // Moving more than 5 units clears the route at the drag's start.
    flow.press (busPort (1), 3, masks);
    // The offset (4, 3) has length 5, and the limit must be passed, not just reached, before a
    // press counts as a drag.
    EXPECT_EQ (flow.drag (busPort (1) + juce::Point<float> (4.0f, 3.0f)).kind, Action::none) << "exactly 5";
    EXPECT_EQ (flow.drag (busPort (1) + juce::Point<float> (6.0f, 0.0f)), (Action { Action::clearRoute, 3, 1 }));
    EXPECT_EQ (flow.drag (busPort (1) + juce::Point<float> (30.0f, 0.0f)).kind, Action::none) << "only once";

    // Another bus selected: the same press starts a new cable from the bus.
    flow.resetPress();
    // The press above left the cable of this route out of the map, so the map is emptied and
    // synced again to start from one plugged cable.
    flow.cables.clear();
    flow.sync (masks);
    // Channel 0 has no route to this bus, so there is nothing to unplug: pulledBus stays at -1 and
    // channel 3's cable remains in the map beside the new one in the hand.
    flow.press (busPort (1), 0, masks);
    EXPECT_FALSE (flow.dragFromSource);
    EXPECT_EQ (flow.pulledBus, -1);
    EXPECT_EQ (flow.cables.size(), 1u);
}

TEST_F (SignalFlow, DropRulesOfBothDirections)
{
    const auto b1 = busPort (2);
    struct Case
    {
        const char* what;
        juce::Point<float> from, to;
        Action expected;
        int fallingEnds; // -1 none, else 0 channel end first, 1 bus end first
    };
    // Rows are 47 units apart from y = 84 and bus boxes 96 apart from y = 86. Channel 4's row is
    // met at 84 + 188 + 10 = 282, and B1's box, starting at 278, at 300. The drops 23 and 25 units
    // left of B1's port lie on either side of its catch distance: the first connects, the second
    // falls.
    const Case cases[] = {
        { "channel port to the B1 box", sourcePort (1), { 400.0f, 300.0f }, { Action::setRoute, 1, 2 }, -1 },
        { "channel row end to near the B1 port",
          { 150.0f, 150.0f },
          b1 + juce::Point<float> (-23.0f, 0.0f),
          { Action::setRoute, 1, 2 },
          -1 },
        { "channel port to nowhere", sourcePort (1), { 250.0f, 20.0f }, {}, 0 },
        { "channel port to 25 units left of B1's port", sourcePort (1), b1 + juce::Point<float> (-25.0f, 0.0f), {}, 0 },
        { "B1 port to channel 4's row", b1, { 60.0f, 84.0f + 47.0f * 4 + 10.0f }, { Action::setRoute, 4, 2 }, -1 },
        { "B1 port to nowhere", b1, { 250.0f, 20.0f }, {}, 1 },
    };
    for (const auto& c : cases)
    {
        Flow flow;
        // The midpoint gives the drag two moves and so two physics steps before the release.
        const auto mid = (c.from + c.to) * 0.5f;
        // Channel 0 is selected and no route exists, so a press on B1's port starts a new cable
        // rather than unplugging one. The expected channel therefore comes from the port or row
        // touched, not from the selection.
        const auto a = dragAlong (flow, 0, Masks {}, { c.from, mid, c.to });
        EXPECT_EQ (a, c.expected) << c.what;
        if (c.expected.kind == Action::setRoute)
        {
            const int key = c.expected.channel * 4 + c.expected.bus;
            ASSERT_EQ (flow.cables.count (key), 1u) << c.what;
            const auto& cable = flow.cables.at (key);
            // Stored with the channel end first, whichever end the drag held.
            EXPECT_LT (cable.points.front().getDistanceFrom (sourcePort (c.expected.channel)),
                       cable.points.back().getDistanceFrom (sourcePort (c.expected.channel)))
                << c.what;
            // Once plugged in, the rope gets the segment length of a cable made between the two
            // ports, not one left over from the length of the drag.
            EXPECT_NEAR (cable.restLength,
                         sourcePort (c.expected.channel).getDistanceFrom (busPort (c.expected.bus)) * 1.1f / 17.0f,
                         1e-4f)
                << c.what;
            EXPECT_TRUE (flow.fallingCables.empty()) << c.what;
        }
        else
        {
            EXPECT_TRUE (flow.cables.empty()) << c.what;
            ASSERT_EQ (flow.fallingCables.size(), 1u) << c.what;
            // A dropped cable hangs from the end where the drag began, so that port must be the
            // first point of the falling rope.
            const auto anchor = c.fallingEnds == 0 ? sourcePort (1) : b1;
            EXPECT_TRUE (nearPoint (flow.fallingCables[0].points.front(), anchor, 1.0f)) << c.what;
        }
        EXPECT_FALSE (flow.pressActive) << c.what;
    }
}

TEST_F (SignalFlow, ClicksSelectOpenTheDeviceMenuOrFlipTheRoute)
{
    struct Case
    {
        juce::Point<float> at;
        bool right;
        Action expected;
    };
    // Bus 3's box starts at 86 + 288 = 374, so y = 418 is 44 units into it, on the device field,
    // where both buttons open the same menu. Ten units into bus 1's box, at 192, the left button
    // flips the route of the selected channel 6 and the right one opens the bus menu. Fields an
    // action doesn't use are 0 and are compared too.
    const Case cases[] = {
        { { 30.0f, 84.0f + 47.0f * 5 + 5.0f }, false, { Action::selectChannel, 5, 0 } },
        { { 400.0f, 96.0f * 3 + 130.0f }, false, { Action::openDeviceMenu, 0, 3 } },
        { { 400.0f, 96.0f * 3 + 130.0f }, true, { Action::openDeviceMenu, 0, 3 } },
        { { 400.0f, 86.0f + 96.0f + 10.0f }, false, { Action::flipRoute, 6, 1 } },
        { { 400.0f, 86.0f + 96.0f + 10.0f }, true, { Action::openBusMenu, 0, 1 } },
        { { 250.0f, 300.0f }, false, {} },
    };
    for (const auto& c : cases)
    {
        Flow flow;
        flow.press (c.at, 6, Masks {});
        // Releasing at the very point of the press keeps the movement at 0, which makes it a
        // click.
        EXPECT_EQ (flow.release (c.at, c.right, 6), c.expected) << c.at.toString();
    }
}

TEST_F (SignalFlow, StepCableKeepsItsEndsAndClampsTheStep)
{
    const juce::Point<float> a (178.0f, 103.5f), b (330.0f, 302.0f);
    auto cable = makeCable (a, b, 1.1f);
    const auto straight = cable.points;
    for (int i = 0; i < 10; ++i)
        stepCable (cable, 0.02f, a, b);
    // Equality without a tolerance: the pinned ends must be put back on their ports after the rope
    // is solved, or small errors would pull the cable off its plugs.
    EXPECT_EQ (cable.points.front(), a) << "pinned exactly";
    EXPECT_EQ (cable.points.back(), b);
    // y grows downwards, so a sagging point has a larger y than on the straight line. Point 9 of
    // 18 is next to the middle, where the sag shows well.
    EXPECT_GT (cable.points[9].y, straight[9].y + 1.0f) << "it sags";

    // Free end: only the first point is pinned.
    auto free = makeCable (a, b, 1.1f);
    // Without a second anchor the far end is left to the physics, and a single step is enough to
    // move it.
    stepCable (free, 0.02f, a, std::nullopt);
    EXPECT_EQ (free.points.front(), a);
    EXPECT_NE (free.points.back(), b);

    // A stalled tick is clamped to 0.05 s; dt 0 still moves by 0.0005 s a sub-step.
    const auto run = [] (float dt) {
        // Each run starts from a new flow with one plugged and one falling cable, so the runs
        // differ in dt alone. The mask passed to update matches the sync, so the set of routes
        // doesn't change.
        Flow flow;
        flow.sync (masksWith (0, 1));
        flow.dropCable (makeCable (sourcePort (1), busPort (3), 1.1f), sourcePort (1));
        flow.update (masksWith (0, 1), dt);
        return flow;
    };
    const auto slow = run (3.0f), clamped = run (0.05f);
    // 3 s and 0.05 s must leave identical points: a long stall moves the rope by no more than one
    // clamped step and can't throw it about.
    EXPECT_EQ (slow.cables.at (0).points, clamped.cables.at (0).points);
    const auto still = run (0.0f), tiny = run (0.001f);
    // 0.001 s gives the same points as 0, so both end at the smallest sub-step.
    EXPECT_EQ (still.cables.at (0).points, tiny.cables.at (0).points);
    EXPECT_NE (still.cables.at (0).points, makeCable (sourcePort (0), busPort (0), 1.1f).points) << "dt 0 still moves";
    ASSERT_EQ (still.fallingCables.size(), 1u);
    EXPECT_FLOAT_EQ (still.fallingCables[0].life, 0.9f) << "dt 0 takes no life";
    // Falling cables age by the real 3 s, more than their 0.9 s of life, although the rope beside
    // them moved by only 0.05 s.
    EXPECT_TRUE (slow.fallingCables.empty()) << "the unclamped dt ages them";
}

TEST_F (SignalFlow, MeterLightsSegmentsOverSixtySixDecibels)
{
    struct Case
    {
        float level;
        bool muted;
        int lit;
    };
    // 22 segments of 3 dB run from -60 to +6 dB, rounded to the nearest. Level 0.01 is -40 dB: 20
    // / 3 = 6.67, so 7 are lit. Level 0.1 is -20 dB: 40 / 3 = 13.3, so 13. Level 2.0 is just over
    // +6 dB and fills all 22, and 10.0 stays at 22. Mute gives 0 at whatever level.
    const Case cases[] = {
        { 0.0f, false, 0 },  { 0.00001f, false, 0 }, { 0.001f, false, 0 }, { 0.01f, false, 7 }, { 0.1f, false, 13 },
        { 1.0f, false, 20 }, { 2.0f, false, 22 },    { 10.0f, false, 22 }, { 1.0f, true, 0 },   { 10.0f, true, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (meterLitCount (c.level, c.muted), c.lit) << c.level << " " << c.muted;
}

//==============================================================================
TEST_F (SignalFlow, PanelWritesTheEngineAndPaintsAMutedBus)
{
    Rig rig;
    SignalFlowPanel panel (rig.state.get());
    panel.setBounds (0, 0, 510, 480);
    auto& strips = rig.engine->strips;
    // The route is written to the engine directly, as if changed elsewhere; the panel picks it up
    // in its next update.
    strips[2].busMask.store (0b0001);
    panel.update (1.0f / 30.0f);

    // Dragging channel 2's cable to B2 routes it and selects it.
    panel.mouseDown (mouseAt (panel, sourcePort (2)));
    // The last argument is where the button went down, which stays at the channel's port
    // throughout the gesture.
    panel.mouseDrag (mouseAt (panel, { 300.0f, 300.0f }, {}, sourcePort (2)));
    panel.update (1.0f / 30.0f);
    panel.mouseUp (mouseAt (panel, { 420.0f, 86.0f + 96.0f * 3 + 40.0f }, {}, sourcePort (2)));
    // The drop at y = 414 is 40 units into bus 3's box. Bit 3 is added and bit 0 kept: 0b0001
    // becomes 0b1001.
    EXPECT_EQ (strips[2].busMask.load(), 0b1001u);
    EXPECT_EQ (rig.state->selectedStrip, 2);
    // Routing and selecting in one gesture count as one notification, not two.
    EXPECT_EQ (rig.published, 1);

    // A click on the routed A1 port turns A1 off.
    panel.mouseDown (mouseAt (panel, busPort (0)));
    // This works on channel 2 because the drag above selected it. Press and release at the same
    // point make a click, which takes bit 0 away: 0b1001 becomes 0b1000.
    panel.mouseUp (mouseAt (panel, busPort (0)));
    EXPECT_EQ (strips[2].busMask.load(), 0b1000u);
    EXPECT_EQ (rig.published, 2);

    // The bus menu's mute item.
    panel.handleBusMenuResult (1, 1);
    EXPECT_EQ (rig.engine->outputs[1].mute.load(), 1);
    EXPECT_EQ (rig.published, 3);
    {
        // The flag passed in is the bus's mute state, which shows up as the tick of the first
        // item.
        const auto menu = buildBusBoxMenu (1, true);
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "A2 sessize al");
        EXPECT_TRUE (it.getItem().isTicked);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, tr ("Çıkış cihazı seç..."));
        EXPECT_FALSE (it.getItem().isTicked);
    }

    // Muted A2 at full level: an empty meter and "SESSİZ"; A1 at the same level lights.
    panel.busLevels[0] = panel.busLevels[1] = 1.0f;
    const auto image = render (panel);
    const auto accent = palette()[pal::accent];
    const auto unlit = palette()[pal::meterUnlit];
    // Gives a pixel inside segment i: the 146 units of the meter are split into 22 steps of about
    // 6.64. Segment 5 of bus 0 gives x = 344 + 33.2 + 2, cut to 379, and y = 156; bus 1 lies 96
    // lower.
    const auto segmentCentre = [] (int bus, int i) {
        return juce::Point<int> ((int) (344.0f + (float) i * 146.0f / 22.0f + 2.0f), 86 + 96 * bus + 70);
    };
    EXPECT_TRUE (near (image.getPixelAt (segmentCentre (0, 5).x, segmentCentre (0, 5).y), accent));
    EXPECT_TRUE (near (image.getPixelAt (segmentCentre (1, 5).x, segmentCentre (1, 5).y), unlit));
    // The mute label is drawn in the accent colour, so accent pixels in this corner of the box
    // show that it is there. The same corner of the unmuted box above must have none.
    EXPECT_GT (countColour (image, accent, { 440, 86 + 96 + 2, 52, 12 }), 0) << "SESSİZ";
    EXPECT_EQ (countColour (image, accent, { 440, 86 + 2, 52, 12 }), 0);
}

TEST_F (SignalFlow, DeviceFieldNamesTheTypeAndTheDevice)
{
    EngineSetup setup;
    EXPECT_EQ (busDeviceFieldText (setup, 0), tr ("cihaz seçilmedi"));
    EXPECT_EQ (busDeviceFieldText (setup, 2), tr ("cihaz seçilmedi"));
    setup.masterType = "ASIO";
    setup.masterOutput = "Focus";
    // Bus 0 reads the master type and output, while bus 2 has a device but no type of its own, so
    // this type has to stand in for it.
    setup.secondaryType = "Windows Audio";
    setup.busDevices[2] = "Kablo";
    setup.busDevices[3] = "Sanal";
    setup.busTypes[3] = "Bramo";
    // The shown type is not always the stored name: "Windows Audio" is shown as WDM and "Bramo" as
    // KALVOR, while "ASIO" stays as it is.
    EXPECT_EQ (busDeviceFieldText (setup, 0), "ASIO: Focus");
    EXPECT_EQ (busDeviceFieldText (setup, 2), "WDM: Kablo") << "an empty type is the secondary one";
    EXPECT_EQ (busDeviceFieldText (setup, 3), "KALVOR: Sanal");
}

//==============================================================================
namespace
{

// Pixels whose premultiplied channels differ by more than antialiasing can.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes can't be compared pixel by pixel; counting every pixel makes the
    // equality checks fail instead of reading out of bounds.
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight(); // all of it
    // Both images must have the same pixel format, because the stride of the first is used to walk
    // the bytes of both.
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto* p = pa.getPixelPointer (x, y);
            const auto* q = pb.getPixelPointer (x, y);
            for (int i = 0; i < pa.pixelStride; ++i)
                if (std::abs ((int) p[i] - (int) q[i]) > 8)
                {
                    ++count;
                    // A pixel counts once, however many of its channels differ.
                    break;
                }
        }
    return count;
}

// A panel with routes from five channels whose ropes have come to rest.
struct SettledPanel
{
    SettledPanel()
    {
        panel.setBounds (0, 0, 510, 480);
        for (auto [c, mask] :
             { std::pair { 0, 0b0011u }, { 1, 0b0100u }, { 3, 0b1001u }, { 5, 0b0010u }, { 7, 0b1000u } })
            rig.engine->strips[(size_t) c].busMask.store (mask);
        // 400 ticks are over 13 s of simulated time, for the ropes to come to rest before a test
        // looks at them.
        tick (400);
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            panel.update (1.0f / 30.0f);
    }

    // What a panel that has kept nothing paints for the same state.
    juce::Image fresh (float scale = 1.0f)
    {
        SignalFlowPanel other (rig.state.get());
        other.setBounds (panel.getBounds());
        // The ropes' positions depend on their history, so they are copied rather than simulated
        // again. The other panel is never updated, so it paints this very state with no image kept
        // from before.
        other.flow = panel.flow;
        std::copy (std::begin (panel.busLevels), std::end (panel.busLevels), std::begin (other.busLevels));
        return renderAt (other, scale);
    }

    Rig rig;
    // Declared after the rig because its initialiser reads rig.state; it is also destroyed first,
    // while the state still exists.
    SignalFlowPanel panel { rig.state.get() };
};
} // namespace

TEST_F (SignalFlow, SettledCablesComeFromOneImageThatMatchesTheirDirectPaint)
{
    SettledPanel settled;
    auto& panel = settled.panel;
    const auto first = render (panel);
    EXPECT_EQ (panel.getCableRenderCount(), 1);
    settled.tick (10);
    const auto later = render (panel);
    EXPECT_TRUE (panel.lastCablesWereCached());
    EXPECT_EQ (panel.getCableRenderCount(), 1) << "ropes at rest are not drawn again";
    EXPECT_EQ (differingPixels (later, settled.fresh()), 0);
    // The area lies between the channel ports and the bus boxes, so accent pixels there come from
    // cables. It guards against two equally empty images passing the comparison above.
    EXPECT_GT (countColour (later, palette()[pal::accent], { 190, 100, 130, 300 }), 0)
        << "the selected channel's cables";

    // A new route moves: drawn directly until it rests, then kept again.
    settled.rig.engine->strips[2].busMask.store (0b0001);
    // One tick is enough for the sync to make the new cable, which then starts to move.
    settled.tick();
    render (panel);
    EXPECT_FALSE (panel.lastCablesWereCached());
    settled.tick (400);
    EXPECT_EQ (differingPixels (render (panel), settled.fresh()), 0);
    EXPECT_TRUE (panel.lastCablesWereCached());
    // The count grows from 1 to 2 for the newly kept image; the paint made while the cable moved
    // didn't add to it.
    EXPECT_EQ (panel.getCableRenderCount(), 2);
}

namespace
{
// Every change the panel shows, each on a settled panel of its own.
struct VisibleChange
{
    const char* what;
    std::function<void (SettledPanel&)> change;
};

// The list is shared by the test of the pixels and the test of the key, so a case added here is
// checked for both. Each change must alter the picture and be complete when its function returns,
// since the caller renders without a further tick.
const std::vector<VisibleChange>& visibleChanges()
{
    static const std::vector<VisibleChange> cases = {
        { "another channel selected", [] (SettledPanel& s) { s.rig.state->selectedStrip = 3; } },
        { "a bus muted", [] (SettledPanel& s) { s.panel.handleBusMenuResult (3, 1); } },
        { "the cable colour of the palette",
          [] (SettledPanel&) { palette()[pal::dimText] = juce::Colour (0xff30a0f0); } },
        { "the theme", [] (SettledPanel&) { palette() = makePalette (1); } },
        { "a narrower panel", [] (SettledPanel& s) { s.panel.setSize (470, 480); } },
        { "a route added, its cable still straight",
          [] (SettledPanel& s) {
              s.rig.engine->strips[6].busMask.store (0b0001);
              s.tick();
          } },
        { "a route removed, its cable falling",
          [] (SettledPanel& s) {
              s.rig.engine->strips[3].busMask.store (0b0001);
              // Three ticks are 0.1 s, well within the 0.9 s of life, so the cable is still in the
              // air when it is painted.
              s.tick (3);
          } },
        { "a cable unplugged by a press on its bus port, before any tick",
          [] (SettledPanel& s) { s.panel.mouseDown (mouseAt (s.panel, busPort (1))); } },
        { "a cable dragged from a channel",
          [] (SettledPanel& s) {
              s.panel.mouseDown (mouseAt (s.panel, sourcePort (4)));
              s.panel.mouseDrag (mouseAt (s.panel, { 280.0f, 440.0f }, {}, sourcePort (4)));
              s.tick (2);
          } },
        { "a cable pulled from its bus and dropped on another",
          [] (SettledPanel& s) {
              s.panel.mouseDown (mouseAt (s.panel, busPort (1)));
              s.panel.mouseDrag (mouseAt (s.panel, { 300.0f, 250.0f }, {}, busPort (1)));
              s.tick (2);
              // There is no tick after the drop: the plugged cable must show from the mouse
              // release alone.
              s.panel.mouseUp (mouseAt (s.panel, busPort (2), {}, busPort (1)));
          } },
        { "a cable dragged again onto the bus it already goes to",
          [] (SettledPanel& s) {
              s.panel.mouseDown (mouseAt (s.panel, sourcePort (0)));
              s.panel.mouseDrag (mouseAt (s.panel, { 250.0f, 20.0f }, {}, sourcePort (0)));
              s.tick (4);
              // Channel 0 already goes to bus 0, so the route mask is the same before and after.
              // Only the shape of the rope differs, and anything that watched the masks alone
              // would miss it.
              s.panel.mouseUp (mouseAt (s.panel, busPort (0), {}, sourcePort (0)));
              s.tick();
          } },
        { "a track renamed", [] (SettledPanel& s) { s.rig.state->trackNames[4] = "Gitar"; } },
        { "a bus level", [] (SettledPanel& s) { s.panel.busLevels[2] = 0.5f; } },
        { "a bus device", [] (SettledPanel& s) { s.rig.engine->setup.busDevices[2] = "Kablo"; } },
        { "a channel with signal", [] (SettledPanel& s) { s.rig.engine->strips[2].stripMeterLeft.store (0.5f); } },
    };
    return cases;
}
} // namespace

TEST_F (SignalFlow, EveryChangeShowsAtOnceOverTheKeptImages)
{
    for (const auto& c : visibleChanges())
    {
        SCOPED_TRACE (c.what);
        // The palette is shared by the whole process and some cases change it, so it is put back
        // after each case, even when an assertion leaves the test early.
        PaletteScope restore (palette());
        SettledPanel settled;
        const auto before = render (settled.panel);
        // Two paints without a change must agree first, or the difference measured below would
        // prove nothing.
        ASSERT_EQ (differingPixels (render (settled.panel), before), 0);
        c.change (settled);
        const auto after = render (settled.panel);
        EXPECT_GT (differingPixels (after, before), 0) << "the change shows";
        // The change is compared with a panel that has kept nothing, which catches an image that
        // was only partly brought up to date.
        EXPECT_EQ (differingPixels (after, settled.fresh()), 0) << "and nothing kept is stale";
    }
}

// The tick repaints the panel only when its key moves: a settled panel at rest
// keeps it, every change that shows moves it.
TEST_F (SignalFlow, ShownKeyHoldsAtRestAndMovesWithEveryVisibleChange)
{
    for (const auto& c : visibleChanges())
    {
        SCOPED_TRACE (c.what);
        PaletteScope restore (palette());
        SettledPanel settled;
        const auto rest = settled.panel.shown();
        settled.tick (30);
        ASSERT_EQ (settled.panel.shown(), rest) << "a second at rest";
        c.change (settled);
        // The key is read straight after the change, without a paint or another tick, so it has to
        // come from the present state and not from the last picture.
        EXPECT_NE (settled.panel.shown(), rest);
    }
}

// The tick's repaint of the settled panel: nothing at rest, a bus meter's own
// strip when only its level moved, the whole panel for anything else.
TEST_F (SignalFlow, TickRepaintsAMovedMeterAloneAndNothingAtRest)
{
    Rig rig;
    RightPanel right (rig.state.get());
    right.setBounds (0, 0, 510, 740);
    rig.engine->strips[0].busMask.store (0b0101u);
    for (int i = 0; i < 400; ++i)
        right.updateSignalFlow (1.0f / 30.0f);
    // Watching starts only after the ropes have settled; the repaints of their movement would
    // otherwise be in the count.
    Watched watched (right.signalFlow);
    for (int i = 0; i < 30; ++i)
        right.updateSignalFlow (1.0f / 30.0f);
    EXPECT_EQ (watched.takeCount(), 0u) << "at rest";

    right.getBusLevels()[2] = 0.5f;
    right.updateSignalFlow (1.0f / 30.0f);
    ASSERT_EQ (watched.log->areas.size(), 1u);
    EXPECT_EQ (watched.log->areas.front(), SignalFlowPanel::meterArea (2));
    // Taking the count also empties the log, so the next check sees only its own repaint.
    watched.takeCount();

    rig.state->selectedStrip = 4;
    right.updateSignalFlow (1.0f / 30.0f);
    ASSERT_EQ (watched.log->areas.size(), 1u);
    // A repaint of the whole component is logged as this oversized square, not as the panel's own
    // bounds.
    EXPECT_EQ (watched.log->areas.front(), juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20)) << "the whole panel";
}

TEST_F (SignalFlow, KeptImagesFollowThePixelScale)
{
    SettledPanel settled;
    // Painting at scale 1 first leaves images of that size behind, which the paint at scale 2 must
    // not stretch and reuse.
    const auto plain = render (settled.panel);
    const auto doubled = renderAt (settled.panel, 2.0f);
    EXPECT_EQ (differingPixels (doubled, settled.fresh (2.0f)), 0);
    settled.rig.state->selectedStrip = 5;
    EXPECT_EQ (differingPixels (renderAt (settled.panel, 2.0f), settled.fresh (2.0f)), 0);
    // The selection changed while the panel was painted at scale 2, so going back to scale 1 must
    // not bring back the image made there before the change.
    EXPECT_EQ (differingPixels (render (settled.panel), settled.fresh()), 0);
    EXPECT_GT (differingPixels (render (settled.panel), plain), 0);
}

//==============================================================================
TEST_F (MasterPanelTest, MeterLawPutsZeroDecibelsOneFifthDown)
{
    struct Case
    {
        float db, position;
    };
    // The scale has three slopes: 30 dB per full height from +6 to -12, then 60 down to -24, then
    // 180 down to -60. For example, -9 dB gives 15 / 30 = 0.5 and -42 dB gives 0.8 + 18 / 180 =
    // 0.9. Values outside +6 and -60 stay at the ends.
    const Case cases[] = { { 12.0f, 0.0f },  { 6.0f, 0.0f },   { 3.0f, 0.1f },   { 0.0f, 0.2f },
                           { -6.0f, 0.4f },  { -9.0f, 0.5f },  { -12.0f, 0.6f }, { -24.0f, 0.8f },
                           { -42.0f, 0.9f }, { -60.0f, 1.0f }, { -61.0f, 1.0f }, { -200.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (masterMeterPosition (c.db), c.position, 1e-6f) << c.db;
    EXPECT_EQ (formatDb (-70.0f), tr ("-∞ dB"));

    // A bar at exactly 1.0 starts one fifth of the area (146) below its top (68).
    Rig rig;
    MasterPanel panel (rig.state.get());
    panel.setBounds (0, 0, 510, 252);
    panel.meterLevels[0] = 1.0f;
    const auto image = render (panel);
    const auto accent = palette()[pal::accent];
    // 146 * 0.2 = 29.2, so the bar's edge is at 97.2 and top is 98. The probes at rows 99 and 96
    // avoid row 97, which the bar covers only in part.
    const int top = 68 + (int) std::ceil (146.0f * 0.2f);
    EXPECT_TRUE (near (image.getPixelAt (245, top + 1), accent));
    EXPECT_FALSE (near (image.getPixelAt (245, top - 2), accent));
    EXPECT_FALSE (near (image.getPixelAt (306, top + 10), accent)) << "the right bar is empty";
}

// The tick offers the master meter every 33 ms: only a bar that moved asks for
// the meter box to be repainted.
TEST_F (MasterPanelTest, MeterBoxRepaintsOnlyWhenABarMoves)
{
    Rig rig;
    MasterPanel panel (rig.state.get());
    panel.setBounds (0, 0, 510, 252);
    Watched watched (panel);
    panel.meterLevels[0] = 0.5f;
    panel.repaintMeterWhenChanged();
    ASSERT_EQ (watched.log->areas.size(), 1u);
    EXPECT_EQ (watched.log->areas.front(), juce::Rectangle<int> (228, 38, 98, 182));
    watched.takeCount();
    panel.repaintMeterWhenChanged();
    EXPECT_EQ (watched.takeCount(), 0u);
    // 0.0005 is about -66 dB. The bar of the level before disappears, which is one repaint; going
    // on to 0 changes nothing visible, so what is compared must be the bar shown and not the raw
    // level.
    panel.meterLevels[0] = 0.0005f; // under -60 dB: no bar, as at 0
    panel.repaintMeterWhenChanged();
    EXPECT_EQ (watched.takeCount(), 1u);
    panel.meterLevels[0] = 0.0f;
    panel.repaintMeterWhenChanged();
    EXPECT_EQ (watched.takeCount(), 0u);
    panel.meterLevels[1] = 2.0f;
    panel.repaintMeterWhenChanged();
    EXPECT_EQ (watched.takeCount(), 1u);
}

TEST_F (MasterPanelTest, TabsSelectOrMuteAndTheKnobFollowsTheBus)
{
    Rig rig;
    RightPanel right (rig.state.get());
    right.setBounds (0, 0, 510, 740);
    EXPECT_EQ (right.signalFlow.getBounds(), juce::Rectangle<int> (0, 0, 510, 480));
    // The flow panel's 480 units, a gap of 8 and the master panel's 252 fill the height of 740.
    EXPECT_EQ (right.masterPanel.getBounds(), juce::Rectangle<int> (0, 488, 510, 252));
    auto& panel = right.masterPanel;
    auto& outputs = rig.engine->outputs;
    // -70 dB lies below the knob's minimum of -60, which is what the check after the left click
    // relies on.
    outputs[2].levelDb.store (-70.0f);
    panel.refresh();
    EXPECT_EQ (panel.levelKnob.getProperties()["midiHedef"].toString(), "A1.gain");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.muteButtons[i]->getProperties()["midiHedef"].toString(), outputBusName (i) + ".mute");
    EXPECT_EQ (panel.muteButtons[2]->text, "B1  " + rig.state->outputNames[2]);
    EXPECT_TRUE (panel.muteButtons[2]->on);

    // Right click on B1's tab: muted, not selected.
    panel.meterLevels[0] = 0.5f;
    // Tabs start at x = 128 and repeat every 50 units, so bus 2 begins at 228 and this click lands
    // 10 units into it.
    panel.mouseUp (rightClickAt (panel, { 128.0f + 100.0f + 10.0f, 20.0f }));
    EXPECT_EQ (outputs[2].mute.load(), 1);
    EXPECT_EQ (panel.selectedBus, 0);
    EXPECT_EQ (rig.published, 1);
    // Muting through a tab leaves the meter alone; only a change of the selected bus empties it,
    // as checked further down.
    EXPECT_EQ (panel.meterLevels[0], 0.5f);
    panel.refresh();
    EXPECT_EQ (panel.muteButtons[2]->text, tr ("B1  SESSİZ"));
    // The button is on while the bus is heard, so its state is the opposite of the mute flag.
    EXPECT_FALSE (panel.muteButtons[2]->on);

    // Left click: selected; the knob shows B1 at its minimum and names B1's gain.
    panel.mouseUp (mouseAt (panel, { 128.0f + 100.0f + 45.5f, 34.5f }));
    EXPECT_EQ (panel.selectedBus, 2);
    EXPECT_EQ (panel.meterLevels[0], 0.0f) << "the meter starts again";
    EXPECT_EQ (panel.levelKnob.value, -60.0f);
    EXPECT_EQ (panel.levelKnob.getProperties()["midiHedef"].toString(), "B1.gain");
    EXPECT_EQ (right.getSelectedOutput(), 2);

    // The gap between tabs does nothing.
    panel.mouseUp (mouseAt (panel, { 128.0f + 47.0f, 20.0f }));
    EXPECT_EQ (panel.selectedBus, 2);

    // The knob writes the selected bus.
    panel.levelKnob.setValue (-6.0f);
    EXPECT_FLOAT_EQ (outputs[2].levelDb.load(), -6.0f);
    // Bus 0 was selected until the tab click, so its untouched level shows that the knob now
    // writes to the new bus alone.
    EXPECT_FLOAT_EQ (outputs[0].levelDb.load(), 0.0f);

    // The mute button flips its own bus.
    panel.muteButtons[3]->onClick();
    EXPECT_EQ (outputs[3].mute.load(), 1);
}

TEST_F (MasterPanelTest, TooltipsLowerCaseTheSameUnderATurkishLocale)
{
    EXPECT_EQ (lowerCaseFixed (tr ("HOPARLÖR ÇIKIŞ ĞŞÜ İ")), tr ("hoparlör çikiş ğşü i"));
    EXPECT_EQ (lowerCaseFixed ("KULAKLIK 12"), "kulaklik 12");

    // A null locale only asks for the current one. The name is copied into a string because later
    // setlocale calls may overwrite the buffer returned.
    const std::string before = std::setlocale (LC_ALL, nullptr);
    const bool turkish = std::setlocale (LC_ALL, "tr_TR.UTF-8") != nullptr;
    Rig rig;
    // The panel is built after the locale is switched, so that its tooltips are made under the
    // Turkish rules if that locale is installed.
    MasterPanel panel (rig.state.get());
    const auto tooltip = panel.muteButtons[0]->getTooltip();
    // The locale belongs to the whole process, so it is put back as soon as the tooltip has been
    // read and before anything is compared.
    std::setlocale (LC_ALL, before.c_str());
    EXPECT_EQ (tooltip, "A1 " + lowerCaseFixed (rig.state->outputNames[0]) + tr (" çıkışını sustur / aç"));
    EXPECT_EQ (tooltip, tr ("A1 kulaklik çıkışını sustur / aç"));
    // Without the locale the checks above still ran, but under the one already set, so the log
    // notes that the Turkish case was not exercised.
    if (! turkish)
        GTEST_LOG_ (INFO) << "no tr_TR locale here: the table alone was checked";
}

} // namespace bramo::ui::test
