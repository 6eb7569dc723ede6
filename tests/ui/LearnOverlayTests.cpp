// The MIDI learn overlay: what it takes, what a click picks or unbinds, the
// Escape key, the result of a binding, and learn mode in the content.
#include "support/ProcessFolders.h"
#include "UiTestSupport.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "midi/MidiLearn.h"
#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/overlays/MidiOgrenmeKatmani.h"
#include "ui/pages/midi/MidiSayfasi.h"
#include "ui/content/MixerPageParts.h"
#include "ui/pages/mixer/MixerPanel.h"
#include "ui/pages/mixer/RightPanel.h"
#include "ui/content/RightPanelParts.h"
#include "ui/pages/mixer/Sidebar.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace bramo::ui::test
{

namespace
{
using Alan = MidiOgrenmeKatmani::Alan;

// Decodes a literal as UTF-8, since the expected status texts hold characters outside ASCII that
// must compare equal to what the overlay writes.
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// The process's folders, fresh for one test.
struct Folders : testsupport::ProcessFolders
{
    Folders() : ProcessFolders ("kalvor-learn-test") {}
};

// An overlay with its own state and engine, fed from plain fields. Member order matters: the
// folders are set up before the engine and the state are built, and the overlay is destroyed
// before the state it points to.
struct OverlayRig
{
    // The callbacks read the rig's fields when they are called, so a test can change areas,
    // pass-through areas or the time between two calls without installing anything again.
    OverlayRig()
    {
        // The click positions and the sidebar panel's lower edge in the tests are worked out for
        // this size, the height of 897 above all.
        overlay.setBounds (0, 0, 1654, 897);
        overlay.getAreas = [this] { return areas; };
        overlay.getPassThroughAreas = [this] { return passThrough; };
        overlay.onDone = [this] { ++done; };
        // Time stands still until a test moves it, so the flash after a binding can be checked on
        // either side of its end without waiting.
        overlay.clock = [this] { return now; };
    }

    Folders folders;
    Engine engine { Engine::DeviceTypeList {} };
    AppState state { &engine };
    MidiOgrenmeKatmani overlay { &state };
    std::vector<Alan> areas;
    std::vector<juce::Rectangle<int>> passThrough;
    int done = 0;
    double now = 1000.0;
};

// Two calls with the same number describe the same control, as device and channel are fixed. The
// tests rely on that to add a second target to an existing macro.
midi::MidiControl cc (int number)
{
    midi::MidiControl c;
    c.cihaz = "dev-1";
    c.cihazAdi = "Pult";
    c.tur = midi::MidiControl::controlChange;
    c.kanal = 1;
    c.numara = number;
    return c;
}

// The right button has to be in the event's modifiers, because a mouse-up tells the overlay which
// button it was through them.
juce::MouseEvent rightClickAt (juce::Component& c, juce::Point<float> p)
{
    return mouseAt (c, p, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
}
} // namespace

class LearnOverlay : public WidgetTest
{};

//==============================================================================
TEST_F (LearnOverlay, PicksTheSmallestAreaAndTheEarlierOnEqualSize)
{
    // Rectangles are x, y, width, height. The first two overlap and differ in size, the last two
    // coincide, so size and list order are tested apart.
    const std::vector<Alan> areas = {
        { { 200, 200, 100, 400 }, "s1.gain" }, // a strip-sized area
        { { 220, 220, 40, 40 }, "s1.pan" },    // inside it
        { { 500, 100, 30, 30 }, "A1.mute" },
        { { 500, 100, 30, 30 }, "A2.mute" }, // same size, later
    };
    struct Case
    {
        juce::Point<int> at;
        int expected;
    };
    // Each area also takes points up to 2 units outside it. (230, 230) lies in both of the first
    // two areas, and 40 x 40 beats 100 x 400. (262, 240) is 3 beyond the knob's last pixel at 259
    // and falls to the strip around it. (531, 131) is 2 beyond 529 and still hits, while x = 532
    // misses.
    const Case cases[] = {
        { { 230, 230 }, 1 },  { { 210, 500 }, 0 },
        { { 510, 110 }, 2 },  { { 198, 198 }, 0 }, // 2 units outside the top left
        { { 197, 300 }, -1 }, { { 261, 261 }, 1 }, // the knob's last pixel is 259: 2 beyond
        { { 262, 240 }, 0 },  { { 531, 131 }, 2 },
        { { 532, 110 }, -1 }, { { 900, 900 }, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiOgrenmeKatmani::pickArea (areas, c.at), c.expected) << c.at.toString();
    // With no areas at all the answer is the same -1 as for a miss.
    EXPECT_EQ (MidiOgrenmeKatmani::pickArea ({}, { 10, 10 }), -1);
}

TEST_F (LearnOverlay, HitTestLetsThroughTheSidebarAndThePassThroughAreas)
{
    // Covers x from 153 to 392 and y from 173 to 880, which gives the edge cases at the end of the
    // table below.
    const std::vector<juce::Rectangle<int>> pass = { { 153, 173, 240, 708 } };
    const int H = 897;
    struct Case
    {
        int x, y;
        bool takes;
    };
    // The sidebar column is x below 132 and lets clicks through, except for the overlay's own
    // panel in it: x from 6 to 123 and y from 404 to H - 7, which is 890 here. Each edge is tested
    // with the last point that is taken and the first that is not.
    const Case cases[] = {
        { 132, 10, true },   { 131, 10, false },  { 60, 120, false }, // sidebar page buttons
        { 60, 404, true },   { 6, 500, true },    { 5, 500, false },   { 123, 500, true },
        { 124, 500, false }, { 60, 403, false },  { 60, H - 7, true }, { 60, H - 6, false },
        { 153, 173, false }, { 392, 880, false }, { 393, 500, true },  { 152, 500, true }, // pass-through edges
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiOgrenmeKatmani::takesClick (pass, c.x, c.y, H), c.takes) << c.x << "," << c.y;

    // The same rule through the component: hitTest has to ask the callback for the areas and use
    // its own height.
    OverlayRig rig;
    rig.passThrough = pass;
    EXPECT_FALSE (rig.overlay.hitTest (200, 200));
    EXPECT_TRUE (rig.overlay.hitTest (600, 100));
    // Without a callback there are no pass-through areas, so the point that was let through above
    // is taken now.
    rig.overlay.getPassThroughAreas = nullptr;
    EXPECT_TRUE (rig.overlay.hitTest (200, 200));
}

TEST_F (LearnOverlay, ClicksPickUnbindOrClearTheTarget)
{
    OverlayRig rig;
    auto& o = rig.overlay;
    rig.areas = { { { 300, 300, 40, 40 }, "s2.mute" }, { { 400, 300, 40, 40 }, "s2.solo" } };

    // A click on an area picks it, one in the side panel leaves the pick alone, and one on empty
    // ground drops it. The three run in this order because each starts from the target the one
    // before left.
    o.mouseUp (mouseAt (o, { 310.0f, 310.0f }));
    EXPECT_EQ (o.target, "s2.mute");
    o.mouseUp (mouseAt (o, { 60.0f, 500.0f })); // in the side panel, not on "BİTTİ"
    EXPECT_EQ (o.target, "s2.mute");
    EXPECT_EQ (rig.done, 0);
    o.mouseUp (mouseAt (o, { 800.0f, 800.0f }));
    EXPECT_TRUE (o.target.isEmpty()) << "nothing there";

    // Right click on an unbound control still reports.
    o.target = "s2.mute";
    // The right click acts on the control under the pointer, s2.solo, and not on the picked
    // s2.mute, yet it drops the pick as well.
    o.mouseUp (rightClickAt (o, { 410.0f, 310.0f }));
    EXPECT_EQ (o.status, o.displayName ("s2.solo") + tr ("  bağlantısı kaldırıldı"));
    EXPECT_TRUE (o.target.isEmpty());

    // Bound twice: the macro that held only it goes, the other keeps its other target.
    auto& macros = rig.state.macros;
    // The result is the index of the macro that holds the binding. The third call uses the same
    // control as the second, so it extends macro 1 instead of adding a third.
    ASSERT_EQ (midi::addLearnedBinding (macros, cc (7), "s2.mute", "a"), 0);
    ASSERT_EQ (midi::addLearnedBinding (macros, cc (8), "s2.mute", "b"), 1);
    ASSERT_EQ (midi::addLearnedBinding (macros, cc (8), "s1.gain", "b"), 1);
    // The area spans 300 to 339 both ways, so y = 341 is 2 beyond its edge and still counts. Right
    // clicks share the tolerance of left clicks.
    o.mouseUp (rightClickAt (o, { 339.0f, 341.0f }));
    // Unbinding removes s2.mute from both macros. The cc 7 macro has no target left and is erased,
    // so the cc 8 macro moves down to index 0.
    ASSERT_EQ (macros.size(), 1u);
    ASSERT_EQ (macros[0].hedefler.size(), 1u);
    EXPECT_EQ (macros[0].hedefler[0].id, "s1.gain");

    // "BİTTİ".
    o.mouseUp (mouseAt (o, { 20.0f, 897.0f - 50.0f }));
    EXPECT_EQ (rig.done, 1);
}

TEST_F (LearnOverlay, EscapeWithoutModifiersLeaves)
{
    OverlayRig rig;
    auto& o = rig.overlay;
    using K = juce::ModifierKeys;
    // With a modifier held the key must be reported as unused, so that it can travel on to other
    // handlers, and the overlay stays open.
    for (const int mod : { K::shiftModifier, K::ctrlModifier, K::altModifier })
    {
        EXPECT_FALSE (o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, K (mod), 0))) << mod;
        EXPECT_EQ (rig.done, 0) << mod;
    }
    EXPECT_FALSE (o.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (rig.done, 1);
    // Escape is consumed even when nobody listens for the end of learn mode; otherwise the key
    // would go on to whatever lies behind the overlay.
    o.onDone = nullptr;
    EXPECT_TRUE (o.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "still used";
}

TEST_F (LearnOverlay, ShowBindingReportsClearsTheTargetAndFlashes)
{
    OverlayRig rig;
    auto& o = rig.overlay;
    rig.areas = { { { 300, 300, 40, 40 }, "s3.gain" } };
    o.target = "s3.gain";
    // The binding is stored before it is reported, because the outline and the badge checked
    // further down are drawn from the macros.
    midi::addLearnedBinding (rig.state.macros, cc (7), "s3.gain", "Pult CC7");
    o.showBinding ("s3.gain", cc (7));
    EXPECT_EQ (o.status, o.displayName ("s3.gain") + tr ("  ←  Pult  ·  ") + midi::describeMessage (cc (7)));
    EXPECT_TRUE (o.target.isEmpty());
    EXPECT_EQ (o.lastBoundTarget, "s3.gain");
    EXPECT_EQ (o.lastBoundTime, 1000.0);

    // A control without a device name: the name and the dot after it are both left out, so the
    // arrow is followed directly by the message.
    auto noName = cc (9);
    noName.cihazAdi = {};
    o.showBinding ("s3.gain", noName);
    EXPECT_EQ (o.status, o.displayName ("s3.gain") + tr ("  ←  ") + midi::describeMessage (noName));

    // Flash within 900 ms, then only the bound outline; the badge sits on the top right.
    const auto accent = palette()[pal::accent];
    const auto flashing = render (o);
    // The binding was shown at 1000, so 1950 is 50 ms past the end of the flash.
    rig.now += 950.0;
    const auto after = render (o);
    EXPECT_NE (flashing.getPixelAt (320, 330), after.getPixelAt (320, 330));
    // The area's right edge is at 340 and its top at 300, so the badge reaches 9 pixels above the
    // control it marks.
    EXPECT_TRUE (near (after.getPixelAt (338, 291), accent)) << "badge";
    // The sidebar column above the panel is not dimmed; the pages are.
    EXPECT_EQ (after.getPixelAt (60, 100).getAlpha(), 0);
    EXPECT_GT (after.getPixelAt (800, 100).getAlpha(), 0);
}

//==============================================================================
namespace
{
// Pixels whose channels differ by more than rounding between two pictures.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! near (a.getPixelAt (x, y), b.getPixelAt (x, y), 6))
                ++n;
    return n;
}

// The overlay painted from its kept picture and drawn straight, at a pixel scale.
std::pair<juce::Image, juce::Image> keptAndStraight (MidiOgrenmeKatmani& o, float scale = 1.0f)
{
    const auto paintAt = [&] { return renderAt (o, scale); };
    auto kept = paintAt();
    o.keepImage = false;
    auto straight = paintAt();
    o.keepImage = true;
    return { kept, straight };
}
} // namespace

TEST_F (LearnOverlay, KeptPictureFollowsEveryChangeAtOnce)
{
    OverlayRig rig;
    auto& o = rig.overlay;
    auto& macros = rig.state.macros;
    rig.areas = { { { 300, 300, 40, 40 }, "s1.mute" },
                  { { 400, 300, 40, 40 }, "s1.solo" },
                  { { 600, 200, 60, 300 }, "s1.gain" } };
    ASSERT_EQ (midi::addLearnedBinding (macros, cc (7), "s1.solo", "a"), 0);

    // Nothing changed: the second paint comes from the kept picture.
    render (o);
    // The counter is read after the first paint, which may have to build the picture. An unchanged
    // second paint must leave it where it is.
    const int renders = o.imageRenders();
    render (o);
    EXPECT_EQ (o.imageRenders(), renders) << "repainted without a change";

    // One change to something the picture depends on. The changes add up, so a step can rely on
    // what earlier ones left behind.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool shows = true; // whether the picture changes
    };
    // The order carries the test. The flash starts at 1000, is still on at 1850 and over at 1950.
    // Macro 0 is the cc 7 binding of s1.solo until the right click removes it, and the next right
    // click meets the unbound s1.mute, so the status line is all that changes.
    const Step steps[] = {
        { "a control picked", [&] { o.mouseUp (mouseAt (o, { 310.0f, 310.0f })); } },
        { "another picked", [&] { o.mouseUp (mouseAt (o, { 610.0f, 400.0f })); } },
        { "the picked one renamed", [&] { rig.state.trackNames[0] = "Vokal"; } },
        { "bound and flashing",
          [&] {
              midi::addLearnedBinding (macros, cc (9), "s1.gain", "b");
              o.showBinding ("s1.gain", cc (9));
          } },
        { "still flashing", [&] { rig.now += 850.0; }, false },
        { "the flash over", [&] { rig.now += 100.0; } },
        { "a binding's source changed", [&] { macros[0].source.numara = 71; } },
        { "unbound by a right click", [&] { o.mouseUp (rightClickAt (o, { 410.0f, 310.0f })); } },
        { "only the status line", [&] { o.mouseUp (rightClickAt (o, { 310.0f, 310.0f })); } },
        { "a binding added elsewhere", [&] { midi::addLearnedBinding (macros, cc (3), "s1.mute", "c"); } },
        { "the areas moved", [&] { rig.areas[0].bounds += juce::Point<int> (0, 60); } },
        { "an area gone", [&] { rig.areas.pop_back(); } },
        { "pass-through areas", [&] { rig.passThrough = { { 153, 173, 240, 708 } }; } },
        { "the accent changed", [&] { palette()[pal::accent] = juce::Colour (0xff20c0f0); } },
        { "the panel colour changed", [&] { palette()[pal::raised] = juce::Colour (0xff402020); } },
        { "resized", [&] { o.setBounds (0, 0, 1400, 760); } },
    };
    auto before = render (o);
    for (const auto& step : steps)
    {
        step.change();
        const auto [kept, straight] = keptAndStraight (o);
        // A stale kept picture shows up here, as the straight paint reads the state afresh.
        EXPECT_EQ (differingPixels (kept, straight), 0) << step.what;
        // Guards the step itself: a change that left the picture as it was would make the
        // comparison above pass without testing anything.
        EXPECT_EQ (differingPixels (before, kept) != 0, step.shows) << step.what;
        before = kept;
    }
}

TEST_F (LearnOverlay, KeptPictureMatchesAtAnotherPixelScale)
{
    OverlayRig rig;
    auto& o = rig.overlay;
    o.setBounds (0, 0, 700, 640);
    rig.areas = { { { 300, 300, 40, 40 }, "s2.mute" } };
    midi::addLearnedBinding (rig.state.macros, cc (5), "s2.mute", "a");
    // The scale goes up and then down on one overlay, so a picture kept for one scale is at hand
    // each time another is asked for and must not be reused.
    for (const float scale : { 1.0f, 2.0f, 1.5f })
    {
        const auto [kept, straight] = keptAndStraight (o, scale);
        EXPECT_EQ (differingPixels (kept, straight), 0) << scale;
    }
    // The kept picture was last built at 1.5, so this paint faces a changed pick and a changed
    // scale together.
    o.mouseUp (mouseAt (o, { 310.0f, 310.0f }));
    const auto [kept, straight] = keptAndStraight (o, 2.0f);
    EXPECT_EQ (differingPixels (kept, straight), 0) << "picked at scale 2";
}

//==============================================================================
namespace
{
// A whole content window with just the parts these tests need. The parts table is shared by the
// process, so the rig saves it, fills it from empty and puts it back at the end.
struct ContentRig
{
    ContentRig()
    {
        saved = contentParts();
        contentParts() = {};
        installMixerPage (contentParts());
        installMidiPage (contentParts());
        installRightPanel (contentParts());
        installLearnOverlay (contentParts());
        // Built last, because the content takes its pages and the overlay from the parts installed
        // above.
        content = std::make_unique<Content> (engine.get(), nullptr);
    }
    ~ContentRig()
    {
        // The content goes first, while the parts it was built from and the engine it points to
        // still exist.
        content.reset();
        contentParts() = saved;
    }

    MidiOgrenmeKatmani& overlay() { return *dynamic_cast<MidiOgrenmeKatmani*> (content->learnOverlay.get()); }

    Folders folders;
    std::unique_ptr<Engine> engine = std::make_unique<Engine> (Engine::DeviceTypeList {});
    ContentParts saved;
    std::unique_ptr<Content> content;
};

// Returns the first match or null. The pointer leads into the given list, so that list has to
// outlive it and stay unchanged.
const Alan* findArea (const std::vector<Alan>& areas, const juce::String& id)
{
    for (const auto& a : areas)
        if (a.targetId == id)
            return &a;
    return nullptr;
}
} // namespace

TEST_F (LearnOverlay, ContentEntersAndLeavesLearnModeAndListsTheControls)
{
    ContentRig r;
    auto* right = dynamic_cast<RightPanel*> (r.content->rightPanel.get());
    ASSERT_NE (right, nullptr);
    // The panel ends at the right and bottom edges: 1144 + 510 = 1654 and 157 + 740 = 897.
    EXPECT_EQ (right->getBounds(), juce::Rectangle<int> (1144, 157, 510, 740));
    EXPECT_EQ (right->masterPanel.levelKnob.getProperties()["midiHedef"].toString(), "A1.gain") << "refreshed";

    r.content->setPage (midiPageIndex);
    auto* page = dynamic_cast<MidiSayfasi*> (r.content->midiPage.get());
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (page->onLearnMode);
    // A target left from an earlier round must be cleared on entry, or the next message would be
    // bound to a control the user did not pick.
    r.overlay().target = "stale";
    page->onLearnMode();
    EXPECT_EQ (r.content->currentPage, mixerPage);
    EXPECT_TRUE (r.overlay().isVisible());
    EXPECT_TRUE (r.overlay().target.isEmpty());
    EXPECT_EQ (r.overlay().getBounds(), juce::Rectangle<int> (0, 0, 1654, 897));

    const auto areas = learnableAreas (*r.content);
    auto* panel = dynamic_cast<MixerPanel*> (r.content->mixerPanel.get());
    ASSERT_NE (panel, nullptr);
    const auto* fader = findArea (areas, "s1.gain");
    ASSERT_NE (fader, nullptr);
    // Areas are in the content's coordinates, so the fader's own bounds are converted through all
    // its parents before comparing.
    EXPECT_EQ (fader->bounds,
               r.content->getLocalArea (&panel->strips[0]->fader, panel->strips[0]->fader.getLocalBounds()));
    const auto* knob = findArea (areas, "A1.gain");
    ASSERT_NE (knob, nullptr);
    // The panel's origin plus the knob's place in it gives (1169, 685), which catches an offset
    // lost between panel and content.
    EXPECT_EQ (knob->bounds, juce::Rectangle<int> (1144 + 25, 157 + 488 + 40, 160, 160));
    EXPECT_NE (findArea (areas, "B2.mute"), nullptr);
    const auto* previous = findArea (areas, "sahne.onceki");
    ASSERT_NE (previous, nullptr);
    EXPECT_EQ (previous->bounds, juce::Rectangle<int> (137 + 1250, 68, 32, 32));
    EXPECT_NE (findArea (areas, "sahne.4"), nullptr);
    EXPECT_TRUE (learnPassThroughAreas (*r.content).empty()) << "only on the effects page";

    // The picked control takes the next message in the tick.
    r.overlay().mouseUp (mouseAt (r.overlay(), knob->bounds.getCentre().toFloat()));
    EXPECT_EQ (r.overlay().target, "A1.gain");

    // Escape leaves for the MIDI page and saves.
    EXPECT_TRUE (r.overlay().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (r.overlay().isVisible());
    EXPECT_TRUE (r.overlay().target.isEmpty());
    EXPECT_EQ (r.content->currentPage, midiPageIndex);
    EXPECT_TRUE (r.content->state.getStateFile().existsAsFile());

    // The sidebar's MIDI item leaves learn mode the same way.
    enterLearnMode (*r.content);
    r.overlay().target = "A1.gain";
    auto* sidebar = dynamic_cast<Sidebar*> (r.content->sidebar.get());
    ASSERT_NE (sidebar, nullptr);
    sidebar->onSelect (midiPageIndex);
    EXPECT_FALSE (r.overlay().isVisible());
    EXPECT_TRUE (r.overlay().target.isEmpty());
    EXPECT_EQ (r.content->currentPage, midiPageIndex);
}

} // namespace bramo::ui::test
