// The signal-flow panel and MIDI learn in the program's own window on the X
// display, driven by xdotool as a user's pointer would: a cable dragged from a
// channel to B1 routes it in the engine; in learn mode a clicked control is
// bound by the next message of a stand-in MIDI device.
#include "ProgramTestSupport.h"
#include "XDisplay.h"

#include "MainComponent.h"

#include "midi/MidiInputFake.h"
#include "midi/MidiOutputFake.h"

#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/pages/mixer/MixerPanel.h"
#include "ui/pages/mixer/RightPanel.h"
#include "ui/pages/mixer/SignalFlow.h"

#include <chrono>
#include <functional>
#include <cmath>

namespace bramo::test
{

namespace
{
template <typename Predicate>
bool pumpUntil (Predicate done, int timeoutMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    return true;
}

// Runs xdotool with the arguments while the message loop goes on.
bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command ("xdotool");
    command.addArray (args);
    juce::ChildProcess child;
    if (! child.start (command))
        return false;
    if (! pumpUntil ([&] { return ! child.isRunning(); }))
    {
        child.kill();
        return false;
    }
    return child.getExitCode() == 0;
}

juce::String coord (float v)
{
    return juce::String (juce::roundToInt (v));
}

// Runs the message loop for `ms`, `feed` leaving what the audio thread would
// between ticks before each turn (its argument counts the turns).
void runWhileFed (int ms, const std::function<void (int)>& feed)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (int step = 0; (int) (juce::Time::getMillisecondCounter() - start) < ms; ++step)
    {
        feed (step);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

// Every channel's meters at `level`, as the audio thread leaves them.
void setChannelLevels (Engine& engine, float level)
{
    for (auto& strip : engine.strips)
    {
        strip.stripMeterLeft.store (level);
        strip.stripMeterRight.store (level * 0.5f);
        strip.preFxPeak.store (level);
        strip.postFxPeak.store (level * 0.8f);
        strip.topMeterPeak.store (level);
    }
}

// A point of a component on the screen.
juce::Point<float> onScreen (juce::Component& c, juce::Point<float> local)
{
    return c.localPointToGlobal (local);
}

juce::StringArray moveTo (juce::Point<float> p)
{
    return { "mousemove", "--sync", coord (p.x), coord (p.y) };
}

// Pixels of the window on the X server that differ from a paint of the whole
// window now (-1 when it cannot be read).
int differingFromAPaint (XDisplay& display, juce::Component& main)
{
    const auto shown = display.capture ((unsigned long) (juce::pointer_sized_uint) main.getWindowHandle());
    const auto fresh = main.createComponentSnapshot (main.getLocalBounds());
    if (! shown.has_value() || shown->getWidth() != fresh.getWidth() || shown->getHeight() != fresh.getHeight())
        return -1;
    int differing = 0;
    for (int y = 0; y < fresh.getHeight(); ++y)
        for (int x = 0; x < fresh.getWidth(); ++x)
        {
            const auto a = shown->getPixelAt (x, y), b = fresh.getPixelAt (x, y);
            differing += std::abs (a.getRed() - b.getRed()) > 2 || std::abs (a.getGreen() - b.getGreen()) > 2
                         || std::abs (a.getBlue() - b.getBlue()) > 2;
        }
    return differing;
}

// The same after up to `looks` more looks with `settle` run before each: a
// stale part stays stale however long one looks, so the looks only wait out a
// paint still on its way on a loaded machine.
int differingAfterLooks (XDisplay& display, juce::Component& main, int looks, const std::function<void()>& settle)
{
    int n = differingFromAPaint (display, main);
    for (int look = 0; look < looks && n != 0; ++look)
    {
        settle();
        n = differingFromAPaint (display, main);
    }
    return n;
}

struct Window
{
    explicit Window (juce::Point<int> size = { 1654, 897 })
    {
        main.setSize (size.x, size.y);
        main.setTopLeftPosition (0, 0);
        main.addToDesktop (0);
        main.setVisible (true);
        pumpUntil ([this] { return main.isShowing() && main.getPeer() != nullptr; });
        pumpUntil ([] { return false; }, 300); // mapped and painted
    }
    ~Window() { main.removeFromDesktop(); }

    ui::MainComponent main;
};
} // namespace

class RightPanelWindow : public IsolatedFolders
{};

TEST_F (RightPanelWindow, CableDraggedFromAChannelToB1RoutesIt)
{
    Window w;
    auto& content = *w.main.content;
    auto* right = dynamic_cast<ui::RightPanel*> (content.rightPanel.get());
    ASSERT_NE (right, nullptr) << "the program builds the right panel";
    auto& flow = right->signalFlow;
    ASSERT_TRUE (flow.isShowing());

    auto& channel = content.engine->strips[3];
    channel.busMask.store (0);
    pumpUntil ([] { return false; }, 100);

    const auto from = onScreen (flow, ui::signalflow::sourcePort (3));
    const auto to = onScreen (flow, ui::signalflow::busPort (2));
    ASSERT_TRUE (xdotool (moveTo (from)));
    ASSERT_TRUE (xdotool ({ "mousedown", "1" }));
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE (xdotool (moveTo (from + (to - from) * ((float) i / 6.0f))));
    EXPECT_TRUE (flow.flow.dragging) << "the panel follows the drag";
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));

    ASSERT_TRUE (pumpUntil ([&] { return channel.busMask.load() != 0; }, 5000));
    EXPECT_EQ (channel.busMask.load(), 0b0100u) << "B1 only";
    EXPECT_EQ (content.state.selectedStrip, 3);
    EXPECT_EQ (flow.flow.cables.count (3 * 4 + 2), 1u);

    // The strip's B1 button follows through the refresh.
    auto* panel = dynamic_cast<ui::MixerPanel*> (content.mixerPanel.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->strips[3]->routeButtons[2]->on);
}

TEST_F (RightPanelWindow, LearnModeBindsTheClickedControlToTheNextMessage)
{
    auto inputs = std::make_shared<midi::test::FakeInputs>();
    auto outputs = std::make_shared<midi::test::FakeOutputs>();
    Window w;
    auto& content = *w.main.content;
    content.state.midiInputs.setPortSystem (std::make_unique<midi::test::FakeInputSystem> (inputs));
    content.state.midiOutputs.setPortSystem (std::make_unique<midi::test::FakeOutputSystem> (outputs));
    inputs->add ("Pult", "in-pult");
    content.state.midiInputs.setInputEnabled (juce::MidiDeviceInfo ("Pult", "in-pult"), true);
    content.state.midiInputs.updateOpenInputs();
    ASSERT_EQ (inputs->senders.count ("in-pult"), 1u);

    const auto& enter = ui::contentParts().enterLearnMode;
    ASSERT_TRUE (enter) << "the program fills learn mode";
    enter (content);
    ASSERT_TRUE (content.learnOverlay->isVisible());

    // A click on channel 2's mute button picks it; the button itself stays unchanged.
    auto* panel = dynamic_cast<ui::MixerPanel*> (content.mixerPanel.get());
    ASSERT_NE (panel, nullptr);
    auto& mute = panel->strips[1]->muteButton;
    const auto at = onScreen (mute, mute.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (xdotool (moveTo (at)));
    ASSERT_TRUE (xdotool ({ "click", "1" }));
    auto* overlay = content.learnOverlayTick();
    ASSERT_NE (overlay, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return overlay->target.isNotEmpty(); }, 5000));
    EXPECT_EQ (overlay->target, "s2.mute");
    EXPECT_EQ (content.engine->strips[1].mute.load(), 0) << "the overlay took the click";

    // The controller's next message binds it.
    ASSERT_TRUE (inputs->send ("in-pult", juce::MidiMessage::controllerEvent (2, 21, 127)));
    ASSERT_TRUE (pumpUntil ([&] { return ! content.state.macros.empty(); }, 5000));
    const auto& macro = content.state.macros.front();
    EXPECT_EQ (macro.source.tur, midi::MidiControl::controlChange);
    EXPECT_EQ (macro.source.kanal, 2);
    EXPECT_EQ (macro.source.numara, 21);
    ASSERT_EQ (macro.hedefler.size(), 1u);
    EXPECT_EQ (macro.hedefler[0].id, "s2.mute");
    EXPECT_EQ (macro.ad, "Pult CC21");
    EXPECT_TRUE (overlay->target.isEmpty()) << "one message binds once";
    EXPECT_EQ (content.engine->strips[1].mute.load(), 0) << "the learned message is not applied";
}

// The tick repaints only the meters that moved: the window's pixels, read
// back from the X server, match a fresh paint of the whole window once a
// moving signal holds still, and again once it has stopped and the meters fell.
TEST_F (RightPanelWindow, MetersOnScreenMatchAFreshPaintAfterASignalMovedThem)
{
    Window w;
    auto& content = *w.main.content;
    auto& engine = *content.engine;
    XDisplay display;
    ASSERT_TRUE (display.isOpen());

    // What the audio thread leaves between ticks, kept there while the loop runs.
    const auto playFor = [&] (int ms, const std::function<float (int)>& levelAt) {
        runWhileFed (ms, [&] (int step) {
            const float level = levelAt (step);
            setChannelLevels (engine, level);
            for (auto& out : engine.outputs)
            {
                out.peakLeft.store (level);
                out.peakRight.store (level);
                out.rmsLeft.store (level * 0.7f);
                out.rmsRight.store (level * 0.6f);
                out.topMeterPeak.store (level);
            }
        });
    };
    // The looks also wait out a meter still settling.
    const auto stale = [&] (float level) {
        return differingAfterLooks (display, w.main, 25, [&] { playFor (200, [level] (int) { return level; }); });
    };

    playFor (1500, [] (int step) { return 0.05f + 0.9f * (0.5f + 0.5f * std::sin ((float) step * 0.4f)); });
    playFor (1000, [] (int) { return 1.0f; }); // held at full scale: every needle rests at its end
    EXPECT_EQ (stale (1.0f), 0) << "after the meters moved";

    playFor (3000, [] (int) { return 0.0f; }); // every meter falls to rest
    EXPECT_EQ (stale (0.0f), 0) << "after they fell";
}

} // namespace bramo::test

namespace bramo::test
{

class RoomWindow : public IsolatedFolders
{};

// The room page's tick repaints only the glows that moved, from the picture it
// keeps: the window's pixels, read back from the X server, match a paint of the
// whole window after levels moved every glow, and again once they went out.
TEST_F (RoomWindow, TheRoomOnScreenMatchesAWholePaintAfterASignalMovedItsGlows)
{
    // A finished setup: the first-run guide would cover the page.
    appData().createDirectory();
    ASSERT_TRUE (appData().getChildFile ("state.json").replaceWithText ("{\"version\": 2, \"kurulum\": true}"));
    Window w;
    auto& content = *w.main.content;
    auto& engine = *content.engine;
    content.setPage (ui::spatialPageIndex);
    ASSERT_TRUE (content.spatialPage->isShowing());
    engine.spatializer.enabled = true;
    content.refresh();
    XDisplay display;
    ASSERT_TRUE (display.isOpen());

    const auto playFor = [&] (int ms, const std::function<float (int, int)>& levelAt) {
        runWhileFed (ms, [&] (int step) {
            for (int c = 0; c < 8; ++c)
            {
                engine.strips[(size_t) c].stripMeterLeft.store (levelAt (step, c));
                engine.strips[(size_t) c].stripMeterRight.store (levelAt (step, c) * 0.5f);
            }
        });
    };
    // Briefly, as the page is repainted whole now and then (the engine's device
    // retries refresh it), which would hide a glow left stale.
    const auto stale = [&] (float level) {
        return differingAfterLooks (display, w.main, 3, [&] { playFor (100, [level] (int, int) { return level; }); });
    };

    playFor (1500, [] (int step, int c) {
        return 0.05f + 0.9f * (0.5f + 0.5f * std::sin ((float) step * 0.4f + (float) c));
    });
    playFor (500, [] (int, int) { return 0.7f; }); // held: every glow steady
    EXPECT_EQ (stale (0.7f), 0) << "after the glows moved";

    playFor (3000, [] (int, int) { return 0.0f; }); // every glow goes out
    EXPECT_EQ (stale (0.0f), 0) << "after they went out";
}

} // namespace bramo::test

namespace bramo::test
{

class EffectsWindow : public IsolatedFolders
{};

// The effects page is opaque, and the main component leaves the content's
// whole pixels to it: in a scaled window, where neither lies on whole pixels,
// the pixels read back from the X server match a paint of the whole window
// after a signal moved the page's meters, bars and spectrum, and after it went.
TEST_F (EffectsWindow, TheScaledPageOnScreenMatchesAWholePaintAfterASignalMovedIt)
{
    appData().createDirectory();
    ASSERT_TRUE (appData().getChildFile ("state.json").replaceWithText ("{\"version\": 2, \"kurulum\": true}"));
    Window w ({ 1500, 813 });
    auto& content = *w.main.content;
    auto& engine = *content.engine;
    content.setPage (ui::effectsPage);
    ASSERT_TRUE (content.fxPage->isShowing());
    XDisplay display;
    ASSERT_TRUE (display.isOpen());

    const auto playFor = [&] (int ms, const std::function<float (int)>& levelAt) {
        runWhileFed (ms, [&] (int step) {
            const float level = levelAt (step);
            setChannelLevels (engine, level);
            auto pos = (std::uint32_t) engine.spectrumWritePos.load();
            for (int i = 0; i < 480; ++i, ++pos)
                engine.spectrumRing[pos & 8191u] = level * std::sin ((float) pos * 0.05f * (1.0f + (float) (step % 7)));
            engine.spectrumWritePos.store ((int) pos);
        });
    };
    const auto stale = [&] (float level) {
        return differingAfterLooks (display, w.main, 10, [&] { playFor (200, [level] (int) { return level; }); });
    };

    playFor (1500, [] (int step) { return 0.05f + 0.9f * (0.5f + 0.5f * std::sin ((float) step * 0.4f)); });
    playFor (500, [] (int) { return 0.0f; });
    EXPECT_EQ (stale (0.0f), 0) << "after the signal moved the page";
    playFor (4000, [] (int) { return 0.0f; }); // every meter and the spectrum fall to rest
    EXPECT_EQ (stale (0.0f), 0) << "after it went";
}

} // namespace bramo::test
