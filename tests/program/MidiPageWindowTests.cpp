// The MIDI page in the program's own window on the X display, with stand-in
// MIDI ports in place of the system's: a device plugged in shows on its card,
// its DİNLE switch opens it, and what it sends shows in the live monitor.
#include "ProgramTestSupport.h"

#include "MainComponent.h"

#include "midi/MidiInputFake.h"
#include "midi/MidiOutputFake.h"

#include "ui/content/Content.h"
#include "midi/MidiTargets.h"
#include "ui/pages/midi/MidiSayfasi.h"
#include "ui/widgets/Palette.h"

#include <chrono>

namespace bramo::test
{

namespace
{
// Runs the message loop (the content's tick included) until the condition holds.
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

// A left click delivered to the window's peer, as the display server would.
void clickThroughWindow (juce::Component& window, juce::Component& target, juce::Point<float> local)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto inPeer = peer->globalToLocal (target.localPointToGlobal (local));
    const auto time = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (mouse, inPeer, {}, juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (mouse, inPeer, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 1);
    peer->handleMouseEvent (mouse, inPeer, {}, juce::MouseInputSource::defaultPressure, 0.0f, time + 60);
}

} // namespace

class MidiPageWindow : public IsolatedFolders
{};

TEST_F (MidiPageWindow, PluggedDeviceIsListenedToAndItsMessagesShowInTheMonitor)
{
    auto inputs = std::make_shared<midi::test::FakeInputs>();
    auto outputs = std::make_shared<midi::test::FakeOutputs>();

    // A finished setup: the first-run guide would cover the page.
    appData().createDirectory();
    ASSERT_TRUE (appData().getChildFile ("state.json").replaceWithText ("{\"version\": 2, \"kurulum\": true}"));

    ui::MainComponent main;
    ASSERT_NE (main.content, nullptr);
    auto& content = *main.content;
    content.state.midiInputs.setPortSystem (std::make_unique<midi::test::FakeInputSystem> (inputs));
    content.state.midiOutputs.setPortSystem (std::make_unique<midi::test::FakeOutputSystem> (outputs));

    main.setSize (1654, 897);
    main.addToDesktop (0);
    main.setVisible (true);
    content.setPage (ui::midiPageIndex);

    auto* page = dynamic_cast<ui::MidiSayfasi*> (content.midiPage.get());
    ASSERT_NE (page, nullptr) << "the program builds the MIDI page";
    ASSERT_TRUE (page->isShowing());
    const juce::Rectangle<int> firstCard (32, 74, 308, 100);
    const auto emptyCard = page->createComponentSnapshot (firstCard);

    // Plugged in: the page's own tick lists the devices again about every two seconds.
    inputs->add ("LPX MIDI", "in-lpx");
    outputs->add ("LPX MIDI", "out-lpx");
    ASSERT_TRUE (pumpUntil ([&] { return page->listDevices().size() == 1; }));
    const auto entry = page->listDevices().front();
    EXPECT_EQ (entry.name, "LPX MIDI");
    EXPECT_TRUE (entry.hasInput && entry.hasOutput);
    EXPECT_FALSE (entry.inputEnabled);
    pumpUntil ([] { return false; }, 150); // a repaint or two
    EXPECT_FALSE (sameImage (page->createComponentSnapshot (firstCard), emptyCard)) << "the card shows the device";

    // DİNLE.
    clickThroughWindow (main, *page, { 100.0f, 147.0f });
    EXPECT_TRUE (content.state.midiInputs.isOpen ("in-lpx"));
    EXPECT_TRUE (page->listDevices().front().inputEnabled);
    ASSERT_EQ (inputs->senders.count ("in-lpx"), 1u);

    // A control change from the device, through the input's driver-thread path.
    const auto monitor = page->createComponentSnapshot ({ 16, 264, 340, 60 });
    ASSERT_TRUE (inputs->send ("in-lpx", juce::MidiMessage::controllerEvent (1, 7, 100)));
    ASSERT_TRUE (pumpUntil ([&] { return ! page->monitorLines.empty(); }));
    EXPECT_EQ (page->monitorLines.front(), (ui::MidiMonitorLine { "CC", "CC 7 = 100", "LPX MIDI" }));
    pumpUntil ([] { return false; }, 150);
    EXPECT_FALSE (sameImage (page->createComponentSnapshot ({ 16, 264, 340, 60 }), monitor)) << "the line is painted";
    EXPECT_GT (page->listDevices().front().lastMessageMs, 0.0);

    // DİNLE again: off and closed.
    clickThroughWindow (main, *page, { 100.0f, 147.0f });
    EXPECT_FALSE (content.state.midiInputs.isOpen ("in-lpx"));
    EXPECT_EQ (inputs->senders.count ("in-lpx"), 0u);

    main.removeFromDesktop();
}

// The macro in the state file on disk, by its index, or void.
juce::var savedMacro (ui::AppState& state, int index)
{
    const auto saved = juce::JSON::parse (state.getStateFile().loadFileAsString());
    const auto* list = saved.getProperty ("midi", {}).getProperty ("makrolar", {}).getArray();
    return list != nullptr && index < list->size() ? (*list)[index] : juce::var();
}

TEST_F (MidiPageWindow, MacroMadeLearnedAndBoundDrivesTheFaderAndIsSavedAtOnce)
{
    auto inputs = std::make_shared<midi::test::FakeInputs>();
    auto outputs = std::make_shared<midi::test::FakeOutputs>();

    ui::MainComponent main;
    ASSERT_NE (main.content, nullptr);
    auto& content = *main.content;
    auto& state = content.state;
    state.midiInputs.setPortSystem (std::make_unique<midi::test::FakeInputSystem> (inputs));
    state.midiOutputs.setPortSystem (std::make_unique<midi::test::FakeOutputSystem> (outputs));
    inputs->add ("Kontrol", "in-k");
    state.midiInputs.setInputEnabled ({ "Kontrol", "in-k" }, true);
    ASSERT_TRUE (state.midiInputs.isOpen ("in-k"));

    main.setSize (1654, 897);
    main.addToDesktop (0);
    main.setVisible (true);
    content.setPage (ui::midiPageIndex);
    auto* page = dynamic_cast<ui::MidiSayfasi*> (content.midiPage.get());
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (page->newMacroButton.isShowing());

    // "+ YENİ MAKRO": saved before any timed save could run, and waiting for its source.
    clickThroughWindow (main, page->newMacroButton, page->newMacroButton.getLocalBounds().getCentre().toFloat());
    ASSERT_EQ (state.macros.size(), 1u);
    EXPECT_EQ (page->learnMacro, 0);
    EXPECT_EQ (savedMacro (state, 0).getProperty ("ad", {}).toString(), "Makro 1");

    // The first control change from the device becomes its source.
    ASSERT_TRUE (inputs->send ("in-k", juce::MidiMessage::controllerEvent (1, 21, 0)));
    ASSERT_TRUE (pumpUntil ([&] { return state.macros[0].source.tur == midi::MidiControl::controlChange; }));
    EXPECT_EQ (state.macros[0].source.numara, 21);
    EXPECT_EQ (page->learnMacro, -1);
    EXPECT_EQ ((int) savedMacro (state, 0).getProperty ("numara", {}), 21) << "the learned source is on disk";

    // Bound to the first channel's fader, as the target menu's choice does.
    const auto names = page->targetNames();
    const auto menu = ui::midipage::buildTargetMenu (
        state.macros[0], midi::buildTargetCatalogue (names.tracks, names.outputs, names.scenes));
    const int fader = menu.ids.indexOf ("s1.gain") + 1;
    ASSERT_GT (fader, 0);
    page->applyTargetChoice (0, fader, menu.ids);
    const auto saved = savedMacro (state, 0);
    const auto* targets = saved.getProperty ("hedefler", {}).getArray();
    ASSERT_NE (targets, nullptr);
    ASSERT_EQ (targets->size(), 1);
    EXPECT_EQ ((*targets)[0].getProperty ("id", {}).toString(), "s1.gain");

    // Moving the control moves the fader.
    const auto info = midi::describeTarget ("s1.gain");
    const float before = midi::getTargetValue (info, content.targetContext);
    ASSERT_TRUE (inputs->send ("in-k", juce::MidiMessage::controllerEvent (1, 21, 127)));
    ASSERT_TRUE (pumpUntil ([&] { return midi::getTargetValue (info, content.targetContext) > 0.99f; }))
        << "the fader stayed at " << before;

    main.removeFromDesktop();
}

// Every live text editor keeps the desktop polling the pointer (its global
// mouse listener): the search field lives only while the page shows (not
// while the window is minimised on it), and what was typed in it outlives it. The desktop's listener list is private; no
// editor left under the window is the same fact.
TEST_F (MidiPageWindow, SearchFieldLivesOnlyWhileThePageShowsAndKeepsItsText)
{
    appData().createDirectory();
    ASSERT_TRUE (appData().getChildFile ("state.json").replaceWithText ("{\"version\": 2, \"kurulum\": true}"));
    ui::MainComponent main;
    ASSERT_NE (main.content, nullptr);
    auto& content = *main.content;
    auto* page = dynamic_cast<ui::MidiSayfasi*> (content.midiPage.get());
    ASSERT_NE (page, nullptr);
    // Enough matches for the list to scroll.
    std::vector<int> guitars;
    for (int i = 0; i <= 12; ++i)
    {
        midi::Macro m;
        m.ad = i == 0 ? juce::String ("Vokal") : "Gitar " + juce::String (i);
        content.state.macros.push_back (m);
        if (i > 0)
            guitars.push_back (i);
    }
    std::function<int (juce::Component&)> editorsUnder = [&] (juce::Component& c) {
        int n = dynamic_cast<juce::TextEditor*> (&c) != nullptr ? 1 : 0;
        for (auto* child : c.getChildren())
            n += editorsUnder (*child);
        return n;
    };
    EXPECT_EQ (editorsUnder (main), 0) << "the window is not on the desktop yet";

    main.setSize (1654, 897);
    main.addToDesktop (0);
    main.setVisible (true);
    EXPECT_EQ (editorsUnder (main), 0) << "the mixer page shows";
    content.setPage (ui::midiPageIndex);
    ASSERT_TRUE (page->isShowing());
    ASSERT_NE (page->searchBox, nullptr);
    EXPECT_EQ (editorsUnder (main), 1);
    EXPECT_TRUE (page->searchBox->isShowing());
    const auto fieldBounds = page->searchBox->getBounds();
    page->searchBox->insertTextAtCaret ("gitar");
    pumpUntil ([] { return false; }, 60); // the editor tells its change later
    EXPECT_EQ (page->filteredMacroIndices(), guitars);

    // Another page chosen, the window hidden, the window gone to the tray.
    const std::pair<const char*, std::function<void (bool)>> hides[] = {
        { "another page", [&] (bool shown) { content.setPage (shown ? ui::midiPageIndex : ui::mixerPage); } },
        { "window hidden", [&] (bool shown) { main.setVisible (shown); } },
        // As the tick finds it; its expose paints the field it would have, before the tick sees it back.
        { "window minimised",
          [&] (bool shown) {
              if (! shown)
              {
                  content.windowMinimised = true;
                  content.runTick();
                  return;
              }
              const auto exposed = main.createComponentSnapshot (main.getLocalBounds());
              content.runTick();
              EXPECT_TRUE (sameImage (exposed, main.createComponentSnapshot (main.getLocalBounds())))
                  << "the paint on return showed another field";
          } },
        { "window in the tray",
          [&] (bool shown) {
              if (shown)
              {
                  main.addToDesktop (0);
                  main.setVisible (true);
              }
              else
              {
                  main.setVisible (false);
                  main.removeFromDesktop();
              }
          } },
    };
    for (const auto& [name, show] : hides)
    {
        show (false);
        EXPECT_EQ (editorsUnder (main), 0) << name;
        EXPECT_EQ (page->searchBox, nullptr) << name;
        EXPECT_EQ (page->filteredMacroIndices(), guitars) << name;

        page->macroScroll = 1;
        show (true);
        ASSERT_NE (page->searchBox, nullptr) << name;
        EXPECT_EQ (editorsUnder (main), 1) << name;
        EXPECT_TRUE (page->searchBox->isShowing()) << name;
        EXPECT_EQ (page->searchBox->getBounds(), fieldBounds) << name;
        EXPECT_EQ (page->searchBox->getText(), "gitar") << name;
        pumpUntil ([] { return false; }, 60);
        EXPECT_EQ (page->macroScroll, 1) << name << ": the text given back is no new search";
        EXPECT_EQ (page->filteredMacroIndices(), guitars) << name;
    }

    // Escape clears, and the cleared text stays cleared across a page change.
    page->searchBox->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpUntil ([] { return false; }, 60);
    EXPECT_EQ (page->filteredMacroIndices().size(), 13u);
    content.setPage (ui::mixerPage);
    content.setPage (ui::midiPageIndex);
    ASSERT_NE (page->searchBox, nullptr);
    EXPECT_EQ (page->searchBox->getText(), juce::String());
    EXPECT_EQ (page->filteredMacroIndices().size(), 13u);

    main.removeFromDesktop();
}

} // namespace bramo::test
