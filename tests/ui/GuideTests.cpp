// The setup guide, the guided tour and the toast, as components and in the content.
#include "UiTestSupport.h"

#include "app/AppTestSupport.h"

#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/overlays/Bildirim.h"
#include "ui/content/Content.h"
#include "ui/content/GuideParts.h"
#include "ui/overlays/KurulumRehberi.h"
#include "ui/overlays/RehberTuru.h"

using namespace bramo;
using namespace bramo::ui;

namespace
{
// The Turkish literals passed through here are UTF-8 bytes, while the plain const char*
// constructor of juce::String is meant for ASCII.
juce::String u (const char* s)
{
    return fromUtf8 (s);
}

// The text character stays 0, so a handler under test can go only by the key code and the
// modifiers.
juce::KeyPress key (int code, juce::ModifierKeys mods = {})
{
    return juce::KeyPress (code, mods, 0);
}

// A guide on an engine that lists devices and opens none, in its own home.
class Guide : public bramo::ui::test::WidgetTest
{
protected:
    // The callbacks only record what they receive, so the tests can check both the values and the
    // number of calls. The size of 1654 by 897 is the basis of the fixed coordinates used below.
    Guide()
    {
        state.showDeviceError = [this] (const juce::String& text) { deviceErrors.add (text); };
        guide.setAutostart = [this] (bool on) { autostartWrites.push_back (on); };
        guide.onFinish = [this] (bool tour) { finished.push_back (tour); };
        guide.setBounds (0, 0, 1654, 897);
        guide.setVisible (true);
    }

    // The lists include one output and one ASIO driver whose names begin with "Kalvor". The choice
    // list of step 1 leaves both out, which is why the row numbers in the tests skip them.
    static Engine::DeviceTypeList types (juce::StringArray outputs)
    {
        return bramo::test::makeTypes ({ { "ALSA", std::move (outputs), { "Mic", "Webcam" }, true },
                                         { "ASIO", { "Focusrite USB", "Kalvor Tessel ASIO" }, {}, false } });
    }

    // A click at a point of the card.
    void click (int x, int y)
    {
        // Points are given relative to the card and moved to the guide's coordinates here. Only
        // the release is sent, with no press before it, so the guide has to act on mouseUp alone.
        const auto p = guide.cardOrigin() + juce::Point<float> ((float) x, (float) y);
        guide.mouseUp (bramo::ui::test::mouseAt (guide, p));
    }
    // Rows start at y 196 of the card and are 54 px apart; the extra 20 px lands inside the row.
    // Row 2 is therefore clicked at 196 + 108 + 20 = 324.
    void clickRow (int k) { click (100, 196 + 54 * k + 20); }

    // The order of these members matters: the state is built from the engine and the guide from
    // the state, and destruction runs the other way round.
    bramo::test::TempHome home;
    std::unique_ptr<Engine> engine = std::make_unique<Engine> (types ({ "Card", "Kalvor Out B1", "Headset" }));
    AppState state { engine.get() };
    KurulumRehberi guide { state };
    juce::StringArray deviceErrors;
    std::vector<bool> autostartWrites, finished;
};

// A content in folders of its own with the given stand-in pages.
class ContentGuide : public bramo::ui::test::WidgetTest
{
protected:
    explicit ContentGuide (bool withPanels = true)
    {
        saved = contentParts();
        auto& parts = contentParts();
        parts.openEngine = [] (Content&) { return juce::String(); };
        parts.offerVoicemeeterImport = [this] (Content&) { ++offers; };
        if (withPanels)
        {
            parts.mixerPanel = [] (Content&) {
                // Eight strips at a pitch of 123.5 px with the fraction cut off: the first starts
                // at x 8, the second at 131 (from 131.5), the third at 255.
                return withChildren (8,
                                     [] (int i) { return juce::Rectangle<int> ((int) (8 + 123.5 * i), 34, 114, 670); });
            };
            parts.rightPanel = [] (Content&) {
                return withChildren (2, [] (int i) {
                    // Two stacked boxes with a gap of 6 px: the upper one ends at 482, the lower
                    // one runs from 488 to 740. The tour test expects exactly these areas.
                    return i == 0 ? juce::Rectangle<int> (0, 0, 510, 482) : juce::Rectangle<int> (0, 488, 510, 252);
                });
            };
        }
        else
        {
            // Bare panels: the program's own mixer page would give the tour its strips.
            parts.mixerPanel = nullptr;
            parts.rightPanel = nullptr;
        }
        content = std::make_unique<Content> (&engine, nullptr);
    }

    ~ContentGuide() override
    {
        // The content goes while the parts it was made with are still installed, and only then
        // does the next test get the old parts back.
        content.reset();
        contentParts() = saved;
    }

    static std::unique_ptr<juce::Component> withChildren (int n, std::function<juce::Rectangle<int> (int)> bounds)
    {
        struct Panel : juce::Component
        {
            // The array owns the children. As a member it is destroyed before the Component base,
            // so the children can still detach themselves from a living parent.
            juce::OwnedArray<juce::Component> children;
        };
        auto panel = std::make_unique<Panel>();
        for (int i = 0; i < n; ++i)
        {
            auto* c = panel->children.add (new juce::Component());
            c->setBounds (bounds (i));
            panel->addAndMakeVisible (c);
        }
        return panel;
    }

    // The content holds its overlays by a more general type, so the tests downcast to reach the
    // members of the guide and the tour.
    KurulumRehberi& guide() { return *dynamic_cast<KurulumRehberi*> (content->setupGuide.get()); }
    RehberTuru& tour() { return *dynamic_cast<RehberTuru*> (content->tour.get()); }

    bramo::test::TempHome home;
    ContentParts saved;
    int offers = 0;
    // Declared before the content, which receives its address, so that the engine outlives it.
    Engine engine { bramo::test::makeTypes ({ { "ALSA", { "Card" }, { "Mic" }, true } }) };
    std::unique_ptr<Content> content;
};

// TEST_F default-constructs its fixture, so the variant with empty panel hooks needs a class of
// its own.
class ContentGuideWithoutPanels : public ContentGuide
{
protected:
    ContentGuideWithoutPanels() : ContentGuide (false) {}
};
} // namespace

TEST_F (Guide, GoToStepClampsAndShowsThatStepsControls)
{
    struct Case
    {
        int asked, shown;
        bool back, skip, tour, windowsButtons, switches;
        const char* next;
    };
    // Steps run from 0 to 7: a request for -2 ends at 0 and one for 9 at 7. The last step swaps
    // the skip button for the tour button, since nothing is left to skip.
    const Case cases[] = {
        { -2, 0, false, true, false, false, false, "BAŞLAYALIM" },
        { 0, 0, false, true, false, false, false, "BAŞLAYALIM" },
        { 1, 1, true, true, false, false, false, "İLERİ" },
        { 6, 6, true, true, false, true, false, "İLERİ" },
        { 7, 7, true, false, true, false, true, "BİTİR" },
        { 9, 7, true, false, true, false, true, "BİTİR" },
    };
    for (const auto& c : cases)
    {
        guide.goToStep (c.asked);
        EXPECT_EQ (guide.step, c.shown) << c.asked;
        EXPECT_EQ (guide.backButton.isVisible(), c.back) << c.asked;
        EXPECT_EQ (guide.skipButton.isVisible(), c.skip) << c.asked;
        EXPECT_EQ (guide.tourButton.isVisible(), c.tour) << c.asked;
        EXPECT_EQ (guide.soundButton.isVisible(), c.windowsButtons) << c.asked;
        EXPECT_EQ (guide.appVolumeButton.isVisible(), c.windowsButtons) << c.asked;
        EXPECT_EQ (guide.autostartSwitch.isVisible(), c.switches) << c.asked;
        EXPECT_EQ (guide.traySwitch.isVisible(), c.switches) << c.asked;
        EXPECT_TRUE (guide.nextButton.isVisible() && guide.closeButton.isVisible());
        EXPECT_EQ (guide.nextButton.text, u (c.next)) << c.asked;
        EXPECT_FALSE (guide.voicemeeterButton.isVisible()) << "no Voicemeeter file";
    }
    // The card is centred; children sit at the truncated corner.
    EXPECT_EQ (guide.cardOrigin(), juce::Point<float> (327.0f, 88.5f));
    // The card measures 1000 by 720, which leaves (1654 - 1000) / 2 = 327 and (897 - 720) / 2 =
    // 88.5. Component bounds are whole numbers, so the half pixel is dropped and the button's top
    // is 88 + 650 = 738.
    EXPECT_EQ (guide.nextButton.getBounds(), juce::Rectangle<int> (327 + 760, 88 + 650, 200, 44));
}

TEST_F (Guide, TheSoundSettingsButtonsOpenTheirPageOrSayWhatToInstall)
{
    guide.goToStep (6);
    std::vector<bool> asked;
    juce::StringArray told;
    bool opens = true;
    // Stands in for the launcher, so the test starts no real program. The argument tells the two
    // buttons apart, and the result says whether a program opened.
    guide.openSoundSettings = [&] (bool appVolume) {
        asked.push_back (appVolume);
        return opens;
    };
    guide.showMessage = [&] (const juce::String& text) { told.add (text); };

    guide.soundButton.onClick();
    guide.appVolumeButton.onClick();
    EXPECT_EQ (asked, (std::vector<bool> { false, true })) << "the devices, then the programs' volumes";
    EXPECT_TRUE (told.isEmpty()) << "an opened program needs no word";

    // From here the launcher reports failure. Both buttons must then give a message that names the
    // program to install, one message per click.
    opens = false;
    guide.soundButton.onClick();
    guide.appVolumeButton.onClick();
    ASSERT_EQ (told.size(), 2);
    for (const auto& text : told)
        EXPECT_TRUE (text.contains ("pavucontrol")) << text;
}

TEST_F (Guide, ClickingARowAppliesTheChoiceToTheEngineAtOnce)
{
    guide.goToStep (1);
    const auto choices = guide.buildChoices();
    // Five names are on offer, three outputs and two ASIO drivers; without the two "Kalvor" ones
    // three remain, so the ASIO driver is row 2.
    ASSERT_EQ (choices.size(), 3u); // Card, Headset, the ASIO driver
    EXPECT_EQ (choices[2].type, "ASIO");

    // Any value other than 256 would do: it proves that the click itself writes the buffer size
    // checked below.
    engine->setup.bufferSize = 512;
    clickRow (2);
    EXPECT_EQ (engine->setup.masterType, "ASIO");
    EXPECT_EQ (engine->setup.masterOutput, "Focusrite USB");
    // An ASIO driver serves both directions, so its one name goes into the output and the input.
    EXPECT_EQ (engine->setup.masterInput, "Focusrite USB");
    EXPECT_EQ (engine->setup.bufferSize, 256);
    // The stored setup takes the choice even though the device fails to open.
    EXPECT_EQ (state.storedSetup.masterOutput, "Focusrite USB");
    // The device does not open here: the state reports it, the row is current all the same.
    EXPECT_EQ (deviceErrors.size(), 1);
    EXPECT_TRUE (guide.isCurrentChoice (guide.buildChoices()[2]));
    EXPECT_EQ (guide.step, 1);

    clickRow (0);
    EXPECT_EQ (engine->setup.masterType, "ALSA");
    EXPECT_EQ (engine->setup.masterOutput, "Card");
    // Going back to an ALSA output must clear the input that the ASIO choice filled in; otherwise
    // the driver's name would stay behind under the wrong type.
    EXPECT_TRUE (engine->setup.masterInput.isEmpty());
    EXPECT_EQ (engine->setup.bufferSize, 256);

    // Below the last row nothing is chosen.
    clickRow (3);
    EXPECT_EQ (engine->setup.masterOutput, "Card");

    guide.goToStep (2);
    // Step 2 sets bus 1. Its first row means "no speakers" and pushes the outputs down by one, so
    // Headset is row 2 here although it is the second usable output.
    clickRow (0); // "Hoparlörüm yok"
    EXPECT_TRUE (engine->setup.busDevices[1].isEmpty());
    clickRow (2);
    EXPECT_EQ (engine->setup.busDevices[1], "Headset");
    EXPECT_EQ (engine->setup.busTypes[1], "ALSA");

    guide.goToStep (3);
    // Seeded with a level to show that picking another microphone clears the meter, so the old
    // device's level does not linger.
    guide.micLevel = 0.7f;
    // The microphone list has no "none" row, so row 1 is directly the second input, Webcam.
    clickRow (1);
    EXPECT_EQ (engine->setup.sources[0].device, "Webcam");
    EXPECT_EQ (guide.micLevel, 0.0f);
}

TEST_F (Guide, ALongListOpensWithTheCurrentRowLastAndScrollsByTheWheel)
{
    juce::StringArray outputs;
    for (int i = 1; i <= 12; ++i)
        outputs.add ("Out " + juce::String (i));
    engine = std::make_unique<Engine> (bramo::test::makeTypes ({ { "ALSA", outputs, {}, true } }));
    AppState longState (engine.get());
    KurulumRehberi longGuide (longState);
    longGuide.setBounds (0, 0, 1654, 897);
    // The current device is set before goToStep, because that call works out the scroll offset
    // from it.
    engine->setup.masterType = "ALSA";
    engine->setup.masterOutput = "Out 10";

    longGuide.goToStep (1);
    // "Out 10" is choice 9. Seven rows fit, so an offset of 3 shows choices 3 to 9 with the
    // current one at the bottom.
    EXPECT_EQ (longGuide.scrollOffset, 3);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.1f;
    // A wheel event moves the list by one row. Four of them would lead from 3 to 7, but the offset
    // stops at 12 - 7 = 5, where the last choice is on the bottom row.
    for (int i = 0; i < 4; ++i)
        longGuide.mouseWheelMove (bramo::ui::test::mouseAt (longGuide, { 500, 400 }), wheel);
    EXPECT_EQ (longGuide.scrollOffset, 5);
    wheel.deltaY = 0.1f;
    longGuide.mouseWheelMove (bramo::ui::test::mouseAt (longGuide, { 500, 400 }), wheel);
    EXPECT_EQ (longGuide.scrollOffset, 4);

    // The first visible row is choice 4 now.
    const auto p = longGuide.cardOrigin() + juce::Point<float> (100.0f, 216.0f);
    // The click below also reports a device error, since no device opens here. The fixture's
    // handler belongs to its own state, so this one gets an empty handler.
    longState.showDeviceError = [] (const juce::String&) {};
    longGuide.mouseUp (bramo::ui::test::mouseAt (longGuide, p));
    EXPECT_EQ (engine->setup.masterOutput, "Out 5");

    // A short list does not scroll.
    guide.goToStep (1);
    guide.mouseWheelMove (bramo::ui::test::mouseAt (guide, { 500, 400 }), wheel);
    wheel.deltaY = -0.1f;
    guide.mouseWheelMove (bramo::ui::test::mouseAt (guide, { 500, 400 }), wheel);
    EXPECT_EQ (guide.scrollOffset, 0);
}

TEST_F (Guide, OnlyFinishingOnTheLastStepAppliesAutostartAndTray)
{
    struct Case
    {
        int step;
        // A pointer to member lets the table name the button, which is then looked up on the
        // fixture's guide.
        FlatButton KurulumRehberi::*button;
        bool applies, tour;
    };
    // The close button appears for both steps on purpose: on step 3 it discards the switches, on
    // step 7 it counts as finishing and applies them.
    const Case cases[] = {
        { 3, &KurulumRehberi::skipButton, false, false }, { 3, &KurulumRehberi::closeButton, false, false },
        { 7, &KurulumRehberi::nextButton, true, false },  { 7, &KurulumRehberi::closeButton, true, false },
        { 7, &KurulumRehberi::tourButton, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        // Removes what the previous case saved, so the state file read below must have been
        // written by this one.
        home.configFolder().deleteRecursively();
        autostartWrites.clear();
        finished.clear();
        state.setupDone = false;
        state.keepInTray = true;
        guide.setVisible (true);
        // Puts both switches on: the tray switch follows the second argument, and autostart starts
        // on. One click each therefore turns them off.
        guide.resetForOpening ({}, state.keepInTray);
        guide.goToStep (c.step);
        // The handlers are called directly, so the switches change even on step 3, where they are
        // hidden. That makes the check meaningful: a changed switch must still have no effect when
        // the guide is left early.
        guide.autostartSwitch.onClick(); // off
        guide.traySwitch.onClick();      // off

        (guide.*c.button).onClick();

        EXPECT_FALSE (guide.isVisible());
        // Leaving early also counts as done and is saved under "kurulum", so the startup check
        // does not open the guide again.
        EXPECT_TRUE (state.setupDone);
        const auto saved = juce::JSON::parse (home.stateFile());
        EXPECT_TRUE ((bool) saved["kurulum"]) << home.stateFile().getFullPathName();
        EXPECT_EQ (finished, std::vector<bool> { c.tour });
        if (c.applies)
        {
            // Comparing the whole list also proves that autostart is written once, not twice.
            EXPECT_EQ (autostartWrites, std::vector<bool> { false });
            EXPECT_FALSE (state.keepInTray);
        }
        else
        {
            EXPECT_TRUE (autostartWrites.empty());
            EXPECT_TRUE (state.keepInTray);
        }
    }
}

TEST_F (Guide, EnterGoesOnWithoutModifiersAndEscapeIsKeptFromTheContent)
{
    guide.goToStep (2);
    // Unhandled keys return false, which in JUCE passes them on to the parent component. Enter
    // with a modifier is left to the parent in this way.
    EXPECT_FALSE (guide.keyPressed (key (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier)));
    EXPECT_FALSE (guide.keyPressed (key (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (guide.step, 2);
    // Escape is consumed without any effect: the guide neither closes nor changes its step, and
    // the parent never sees the key. With Alt held it is passed on like any other key.
    EXPECT_TRUE (guide.keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (guide.isVisible());
    EXPECT_EQ (guide.step, 2);
    EXPECT_FALSE (guide.keyPressed (key (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier)));
    EXPECT_FALSE (guide.keyPressed (key ('a')));

    EXPECT_TRUE (guide.keyPressed (key (juce::KeyPress::returnKey)));
    EXPECT_EQ (guide.step, 3);
    // On the last step Enter does what the next button does there: it finishes the guide without
    // asking for the tour.
    guide.goToStep (7);
    EXPECT_TRUE (guide.keyPressed (key (juce::KeyPress::returnKey)));
    EXPECT_FALSE (guide.isVisible());
    EXPECT_EQ (finished, std::vector<bool> { false });
}

TEST_F (Guide, TheMicrophoneMeterTakesChannelOnesPeakOnStepThreeOnly)
{
    // A reference to the live atomic of channel 1, so the test can play the audio side by writing
    // peaks into it.
    auto& peak = engine->strips[0].topMeterPeak;
    guide.goToStep (2);
    peak = 0.5f;
    // Outside step 3 a tick must leave the peak alone, because reading it there would also clear
    // it.
    guide.timerCallback();
    EXPECT_EQ (guide.micLevel, 0.0f);
    EXPECT_EQ (peak.load(), 0.5f);

    guide.goToStep (3);
    // On step 3 a tick takes the peak and sets it back to 0, so one peak is counted once.
    guide.timerCallback();
    EXPECT_FLOAT_EQ (guide.micLevel, 0.5f);
    EXPECT_EQ (peak.load(), 0.0f);
    // The level is the larger of the new peak and 0.86 times the old level. With no new peak 0.5
    // falls to 0.43; a peak of 0.2 is below 0.43 * 0.86 = 0.3698 and changes nothing; 0.9 is above
    // it and shows at once.
    guide.timerCallback();
    EXPECT_FLOAT_EQ (guide.micLevel, 0.43f);
    peak = 0.2f;
    guide.timerCallback();
    EXPECT_FLOAT_EQ (guide.micLevel, 0.43f * 0.86f);
    peak = 0.9f;
    guide.timerCallback();
    EXPECT_FLOAT_EQ (guide.micLevel, 0.9f);
}

TEST_F (Guide, SuggestedNamesAreTakenOnlyGoingForwardFromStepFour)
{
    const auto before = state.trackNames;
    guide.goToStep (4);
    click (50, 590); // the box
    EXPECT_TRUE (guide.useSuggestedNames);
    // Ticking the box alone renames nothing, and leaving backwards must not either.
    guide.backStep();
    EXPECT_EQ (state.trackNames, before);

    guide.goToStep (4);
    // The tick survived the way back, so going forward now applies the names. Among the channels
    // checked, 0 and 7 get a suggestion while 1 and 2 keep what they had.
    guide.nextStep();
    EXPECT_EQ (guide.step, 5);
    EXPECT_EQ (state.trackNames[0], u ("MİKROFON"));
    EXPECT_EQ (state.trackNames[1], before[1]);
    EXPECT_EQ (state.trackNames[2], before[2]);
    EXPECT_EQ (state.trackNames[7], u ("MASAÜSTÜ"));

    // The same spot as on step 4, now on step 5, where a click must not toggle the hidden box.
    click (50, 590);
    EXPECT_TRUE (guide.useSuggestedNames) << "the box is on step 4 only";
}

TEST_F (Guide, AVoicemeeterImportJumpsToStepFiveAndBackReturnsToTheStart)
{
    const auto file = home.home.getChildFile ("Documents/Voicemeeter/VoicemeeterBanana_LastSettings.xml");
    file.getParentDirectory().createDirectory();
    // The fixture is copied into the temporary home because the test deletes the file later on.
    ASSERT_TRUE (juce::File (KALVOR_SOURCE_DIR "/tests/fixtures/voicemeeter/layout_5_3_5.xml").copyFileTo (file));

    guide.resetForOpening (file.getFullPathName(), true);
    // The offer's visibility is settled by the step change, so goToStep has to follow
    // resetForOpening.
    guide.goToStep (0);
    EXPECT_TRUE (guide.voicemeeterButton.isVisible());
    guide.voicemeeterButton.onClick();
    EXPECT_TRUE (guide.voicemeeterImported);
    EXPECT_EQ (guide.step, 5);
    // The import skipped steps 1 to 4, so going back must not land on one of them but on the
    // start.
    guide.backStep();
    EXPECT_EQ (guide.step, 0);

    // Without the import flag the same step goes back by one as usual, so it is the flag that
    // decides and not the step.
    guide.voicemeeterImported = false;
    guide.goToStep (5);
    guide.backStep();
    EXPECT_EQ (guide.step, 4);

    // A file that is gone hides the offer at the next step change.
    file.deleteFile();
    guide.goToStep (0);
    EXPECT_FALSE (guide.voicemeeterButton.isVisible());
}

TEST_F (Guide, EveryStepPaintsItsCard)
{
    for (int s = 0; s <= 7; ++s)
    {
        guide.goToStep (s);
        // Card point (500, 690) lies left of the next button, which starts at 760, and above the
        // card's bottom at 720, so the bare face shows there.
        const auto image = bramo::ui::test::render (guide);
        // The card's face (role 3) inside, the dimming outside.
        const auto face = image.getPixelAt (327 + 500, 88 + 690);
        EXPECT_TRUE (bramo::ui::test::near (face, palette()[pal::raised])) << s << " " << face.toString();
        // The dimming is a translucent layer of alpha 158, about 0.62 of 255, and stays the same
        // on each step.
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 158) << s;
    }
}

TEST (Tour, CardGoesRightLeftOrCentredAndIsClamped)
{
    bramo::ui::test::PaletteScope scope (bramo::ui::test::distinctPalette());
    RehberTuru tour;
    tour.setBounds (0, 0, 1654, 897);
    // The card is 420 by 220 with a gap of 24 and a margin of 12. To the right of the first area:
    // 137 + 1000 + 24 = 1161. The second leaves no room there, so the card goes left: 1373 - 24 -
    // 420 = 929. The fourth has no room on either side, so x is centred at 137 + 548 = 685; below
    // would start at 921 and above at -87, and y ends at the margin.
    const std::pair<juce::Rectangle<int>, juce::Point<int>> cases[] = {
        { { 137, 157, 1000, 740 }, { 1161, 157 } }, { { 1373, 26, 266, 116 }, { 929, 26 } },
        { { 0, 100, 130, 300 }, { 154, 100 } },     { { 137, 157, 1517, 740 }, { 685, 12 } },
        { { 100, 100, 1200, 200 }, { 490, 324 } }, // centred below
        { { 1500, 850, 150, 40 }, { 1056, 665 } }, // left, y limited to 12 + 897 - 244
    };
    for (const auto& [area, corner] : cases)
    {
        // The bounds are worked out from the current step and the size of the tour, so no layout
        // call is needed in between.
        tour.steps = { { area, "T", "X" } };
        tour.index = 0;
        const auto c = tour.cardBounds();
        EXPECT_EQ (c.getPosition(), corner) << area.toString();
        EXPECT_EQ (c.getWidth(), 420);
        EXPECT_EQ (c.getHeight(), 220);
    }

    // When the window is too small the card shrinks to what the margins leave, 400 - 24 = 376 by
    // 200 - 24 = 176. At 10 by 10 that would be negative, so the size stops at 0.
    tour.setBounds (0, 0, 400, 200);
    tour.steps = { { { 50, 50, 100, 100 }, "T", "X" } };
    EXPECT_EQ (tour.cardBounds(), juce::Rectangle<int> (12, 12, 376, 176));
    tour.setBounds (0, 0, 10, 10);
    EXPECT_EQ (tour.cardBounds(), juce::Rectangle<int> (12, 12, 0, 0));
}

TEST (Tour, OneStepReadsBittiAndEnterClosesIt)
{
    bramo::ui::test::PaletteScope scope (bramo::ui::test::distinctPalette());
    RehberTuru tour;
    tour.setBounds (0, 0, 1654, 897);
    int closes = 0;
    tour.onClose = [&] { ++closes; };
    tour.steps = { { { 137, 157, 1000, 740 }, "Kanallar", "..." } };
    tour.index = 0;
    tour.setVisible (true);
    // The steps are set by hand here, so the buttons only get their texts, places and visibility
    // from this call.
    tour.layoutStep();

    // A single step is both first and last: there is nothing to go back to, and the next button
    // already reads as the end.
    EXPECT_FALSE (tour.backButton.isVisible());
    EXPECT_EQ (tour.nextButton.text, u ("BİTTİ"));
    // The button keeps 22 px from the card's right edge (132 - 110) and 18 px from its bottom (52
    // - 34).
    EXPECT_EQ (tour.nextButton.getBounds(), juce::Rectangle<int> (1161 + 420 - 132, 157 + 220 - 52, 110, 34));
    // The left arrow is consumed on the first step although the index cannot go lower.
    EXPECT_TRUE (tour.keyPressed (key (juce::KeyPress::leftKey)));
    EXPECT_EQ (tour.index, 0);
    EXPECT_FALSE (tour.keyPressed (key (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier)));
    EXPECT_TRUE (tour.isVisible());
    EXPECT_TRUE (tour.keyPressed (key (juce::KeyPress::returnKey)));
    EXPECT_FALSE (tour.isVisible());
    EXPECT_EQ (closes, 1);
}

TEST (Tour, StepsMoveByKeysAndButtonsAndEscapeCloses)
{
    bramo::ui::test::PaletteScope scope (bramo::ui::test::distinctPalette());
    RehberTuru tour;
    tour.setBounds (0, 0, 1654, 897);
    int closes = 0;
    tour.onClose = [&] { ++closes; };
    tour.steps = { { { 0, 0, 10, 10 }, "1", "" }, { { 0, 0, 10, 10 }, "2", "" }, { { 0, 0, 10, 10 }, "3", "" } };
    tour.setVisible (true);
    tour.layoutStep();
    EXPECT_EQ (tour.nextButton.text, u ("İLERİ"));
    // The keys and the buttons lay out the new step themselves; the back button appears without
    // another layoutStep.
    EXPECT_TRUE (tour.keyPressed (key (juce::KeyPress::rightKey)));
    EXPECT_EQ (tour.index, 1);
    EXPECT_TRUE (tour.backButton.isVisible());
    tour.nextButton.onClick();
    EXPECT_EQ (tour.index, 2);
    EXPECT_EQ (tour.nextButton.text, u ("BİTTİ"));
    tour.backButton.onClick();
    EXPECT_EQ (tour.index, 1);
    EXPECT_TRUE (tour.keyPressed (key (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (tour.isVisible());
    EXPECT_EQ (closes, 1);
    // Showing the tour again is enough for a second close to be reported, so onClose runs once per
    // closing and not once per tour.
    tour.setVisible (true);
    tour.closeButton.onClick();
    EXPECT_EQ (closes, 2);
}

TEST (Tour, PaintsNothingWithoutStepsAndKeepsTheHoleClear)
{
    bramo::ui::test::PaletteScope scope (bramo::ui::test::distinctPalette());
    RehberTuru tour;
    tour.setBounds (0, 0, 1654, 897);
    // The buttons are children and would paint by themselves; hiding them leaves only what the
    // tour draws.
    for (auto* b : { &tour.backButton, &tour.nextButton, &tour.closeButton })
        b->setVisible (false);
    EXPECT_TRUE (tour.cardBounds().isEmpty());
    EXPECT_FALSE (bramo::ui::test::paintedInside (bramo::ui::test::render (tour), tour.getLocalBounds()));

    // A hole at the corner is clipped to start at (3, 3).
    tour.steps = { { { 2, 2, 300, 200 }, "T", "X" } };
    tour.layoutStep();
    const auto image = bramo::ui::test::render (tour);
    EXPECT_EQ (image.getPixelAt (100, 100).getAlpha(), 0) << "inside the hole";
    // Alpha 168 is the tour's dimming, slightly stronger than the guide's 158.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 168) << "outside the clipped hole";
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (3, 100), palette()[pal::accent], 40)) << "the hole's edge";
    // The card starts at 2 + 300 + 24 = 326 and ends at 746, so this point is clear of both the
    // card and the hole.
    EXPECT_EQ (image.getPixelAt (1000, 800).getAlpha(), 168);
}

TEST (Toast, OpacityRisesStaysAndFalls)
{
    // The toast rises for 150 ms, so 75 gives 75 / 150 = 0.5, and stays full until 3600. It then
    // falls over 400 ms: 3800 gives (4000 - 3800) / 400 = 0.5. Beyond 4000 the value stays at 0.
    const std::pair<double, float> cases[] = { { 0, 0.0f },    { 75, 0.5f },   { 150, 1.0f },  { 2000, 1.0f },
                                               { 3600, 1.0f }, { 3800, 0.5f }, { 4000, 0.0f }, { 4001, 0.0f } };
    for (const auto& [t, a] : cases)
        EXPECT_NEAR (Bildirim::opacityAt (t), a, 1e-6f) << t;
}

TEST (Toast, HidesAtTheFirstTickAfterItsLifetimeAndASecondShowRestarts)
{
    bramo::ui::test::PaletteScope scope (bramo::ui::test::distinctPalette());
    Bildirim toast;
    toast.setBounds (0, 0, 660, 46);
    double now = 10000.0;
    // The toast reads the time through this hook and the ticks are called by hand, so the test
    // runs without waiting.
    toast.clock = [&] { return now; };

    toast.show ("Tampon kapatıldı", false);
    EXPECT_TRUE (toast.isVisible());
    EXPECT_TRUE (toast.isTimerRunning());
    EXPECT_EQ (toast.getTimerInterval(), 33);
    // At exactly 4000 ms the toast is already transparent but still visible; it hides and stops
    // its timer only once the age is greater than that.
    now += 4000.0;
    toast.timerCallback();
    EXPECT_TRUE (toast.isVisible());
    now += 1.0;
    toast.timerCallback();
    EXPECT_FALSE (toast.isVisible());
    EXPECT_FALSE (toast.isTimerRunning());

    now = 20000.0;
    toast.show ("A", false);
    now += 3900.0;
    // The second call comes 100 ms before the first would end. It replaces the text and the kind
    // and starts the age at 0, so the toast fades in anew.
    toast.show ("B", true);
    EXPECT_EQ (toast.text, "B");
    EXPECT_TRUE (toast.problem);
    EXPECT_NEAR (Bildirim::opacityAt (now - toast.startMs), 0.0f, 1e-6f);
    // Ages of 3999 and then 4001 ms, counted from the second show, fall on either side of the
    // limit.
    now += 3999.0;
    toast.timerCallback();
    EXPECT_TRUE (toast.isVisible()) << "a full lifetime from the second show";
    now += 2.0;
    toast.timerCallback();
    EXPECT_FALSE (toast.isVisible());
}

TEST (Toast, BoxFitsTheTextUpToTheWholeWidth)
{
    bramo::ui::test::PaletteScope scope (bramo::ui::test::distinctPalette());
    // An empty text leaves the fixed 64 px around it. The long text of 60 words would need more
    // than the given width and is cut to 660.
    EXPECT_FLOAT_EQ (Bildirim::boxWidth ({}, 660.0f), 64.0f);
    EXPECT_FLOAT_EQ (Bildirim::boxWidth (juce::String::repeatedString ("uzun ", 60), 660.0f), 660.0f);

    Bildirim toast;
    toast.setBounds (0, 0, 660, 46);
    double now = 0.0;
    toast.clock = [&] { return now; };
    toast.show ({}, true);
    // One second after the show the toast is between rise and fall, so its colours are drawn at
    // full strength.
    now = 1000.0;
    const auto image = bramo::ui::test::render (toast);
    // The box spans x 298 .. 362; the dot sits 18 px in.
    EXPECT_TRUE (bramo::ui::test::paintedInside (image, { 300, 10, 60, 20 }));
    // The box is centred: (660 - 64) / 2 = 298. The two outer areas stop at 296 and start at 364,
    // which leaves 2 px for soft edges.
    EXPECT_FALSE (bramo::ui::test::paintedInside (image, { 0, 0, 296, 46 }));
    EXPECT_FALSE (bramo::ui::test::paintedInside (image, { 364, 0, 296, 46 }));
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (298 + 23, 23), juce::Colour (0xFFF87171), 8));

    // Clicks reach what lies below; the focus stays where it is.
    EXPECT_EQ (toast.getComponentAt (330, 23), nullptr);
    EXPECT_FALSE (toast.getWantsKeyboardFocus());
}

TEST_F (ContentGuide, AFirstStartOpensTheGuideAndADoneSetupOffersTheImport)
{
    EXPECT_FALSE (content->state.setupDone) << "no state file";
    EXPECT_FALSE (content->setupGuide->isVisible());
    EXPECT_EQ (Content::startupCheckDelayMs, 1500);

    // Starts from another page, so the check below proves that opening the guide switches back to
    // the mixer.
    content->setPage (settingsPageIndex);
    // Called directly instead of waiting for the startup delay.
    content->runStartupCheck();
    EXPECT_TRUE (guide().isVisible());
    EXPECT_EQ (guide().step, 0);
    EXPECT_TRUE (guide().isTimerRunning());
    EXPECT_EQ (guide().getTimerInterval(), 33);
    EXPECT_EQ (content->currentPage, mixerPage);
    // A higher child index is further in front in JUCE, so the window buttons stay usable above
    // the guide.
    EXPECT_GT (content->getIndexOfChildComponent (&content->windowButtons),
               content->getIndexOfChildComponent (content->setupGuide.get()));
    EXPECT_EQ (offers, 0);

    // Finishing marks the setup as done, which sends the second startup check down its other
    // branch: no guide, but the import offer. The first check made no offer, so the two never come
    // together.
    guide().finish (false);
    EXPECT_FALSE (guide().isTimerRunning());
    EXPECT_TRUE (content->state.setupDone);
    content->runStartupCheck();
    EXPECT_FALSE (guide().isVisible());
    EXPECT_EQ (offers, 1);
}

TEST_F (ContentGuide, OpeningFindsTheVoicemeeterFileAndMarksTheOfferAsMade)
{
    const auto file = home.home.getChildFile ("Documents/Voicemeeter/Voicemeeter_LastSettings.xml");
    file.getParentDirectory().createDirectory();
    // A bare root element is enough, since the guide only has to find the file here and not to
    // import it.
    ASSERT_TRUE (file.replaceWithText ("<VBAudioVoicemeeterSettings/>"));
    // The tray state and the switch are set against each other and the box is ticked, so leftovers
    // from an earlier opening would show. Opening has to take the tray switch from the state, turn
    // autostart on and clear the box.
    content->state.keepInTray = false;
    guide().traySwitch.on = true;
    guide().useSuggestedNames = true;

    content->openSetupGuide();
    // The guide makes the offer itself, so opening it already counts as having asked.
    EXPECT_TRUE (content->state.voicemeeterAsked);
    EXPECT_EQ (guide().voicemeeterFile, file.getFullPathName());
    EXPECT_TRUE (guide().voicemeeterButton.isVisible());
    EXPECT_FALSE (guide().traySwitch.on);
    EXPECT_TRUE (guide().autostartSwitch.on);
    EXPECT_FALSE (guide().useSuggestedNames);
}

TEST_F (ContentGuide, NoticesShowAsTheToast)
{
    content->showNotice (u ("Henüz tutulan ses yok"), true);
    auto* toast = dynamic_cast<Bildirim*> (content->notice.get());
    ASSERT_NE (toast, nullptr);
    EXPECT_TRUE (toast->isVisible());
    EXPECT_EQ (toast->text, u ("Henüz tutulan ses yok"));
    EXPECT_TRUE (toast->problem);
    // The content also keeps the last notice's text, apart from the toast that displays it.
    EXPECT_EQ (content->lastNotice, toast->text);
}

TEST_F (ContentGuide, TheTourRunsItsSevenStepsOverThePanelsControls)
{
    content->openSetupGuide();
    guide().goToStep (7);
    // Finishes the guide with the wish for a tour, which the content answers by hiding the guide
    // and starting the tour.
    guide().tourButton.onClick();

    EXPECT_FALSE (guide().isVisible());
    ASSERT_TRUE (tour().isVisible());
    EXPECT_EQ (tour().index, 0);
    // An ASSERT, because the loop below indexes seven steps.
    ASSERT_EQ (tour().steps.size(), 7u);
    // Areas are in the content's coordinates. The mixer panel sits at (137, 157) and the right
    // panel at (1144, 157), so their children's bounds are shifted by that: the first strip at (8,
    // 34) comes out at (145, 191).
    const juce::Rectangle<int> areas[] = {
        { 137, 157, 1000, 740 },       { 137 + 8, 157 + 34, 114, 670 }, { 1144, 157, 510, 482 },
        { 1144, 157 + 488, 510, 252 }, { 1373, 26, 266, 116 },          { 850, 18, 492, 118 },
        { 0, 100, 130, 300 },
    };
    const char* titles[] = { "Kanallar", "Bir kanalın düğmeleri", "Sinyal akışı", "Çıkışlar", "Sahneler",
                             "Kayıt",    "Diğer sayfalar" };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (tour().steps[i].area, areas[i]) << i;
        EXPECT_EQ (tour().steps[i].title, u (titles[i]));
        EXPECT_TRUE (tour().steps[i].text.isNotEmpty());
    }
    EXPECT_TRUE (tour().steps[6].text.contains ("KURULUM REHBER"));
    EXPECT_EQ (content->currentPage, mixerPage);
    EXPECT_GT (content->getIndexOfChildComponent (&content->windowButtons),
               content->getIndexOfChildComponent (content->tour.get()));

    // Opening the guide again hides the tour.
    content->openSetupGuide();
    EXPECT_FALSE (tour().isVisible());
}

TEST_F (ContentGuideWithoutPanels, StepsWhoseControlIsMissingAreLeftOut)
{
    // With bare panels the three steps that point at their children drop out: the strip, the
    // signal flow and the outputs. The others keep their order.
    const auto steps = makeTourSteps (*content);
    juce::StringArray titles;
    for (const auto& s : steps)
        titles.add (s.title);
    EXPECT_EQ (titles.joinIntoString ("|"), u ("Kanallar|Sahneler|Kayıt|Diğer sayfalar"));

    // A lookup of the page's own takes over.
    juce::Component strip;
    content->mixerPanel->addAndMakeVisible (strip);
    strip.setBounds (10, 20, 30, 40);
    auto savedLookup = tourTargetLookup();
    // Finds only the first strip and answers null for the other targets, so one step joins the
    // four from before, in second place.
    tourTargetLookup() = [&strip] (Content&, TourTarget t) { return t == TourTarget::firstStrip ? &strip : nullptr; };
    const auto withStrip = makeTourSteps (*content);
    // Put back before the assertion, which would leave the test on failure and keep a lambda
    // installed that refers to a local component.
    tourTargetLookup() = savedLookup;
    ASSERT_EQ (withStrip.size(), 5u);
    // The strip's own position plus the mixer panel's: 137 + 10 = 147 and 157 + 20 = 177.
    EXPECT_EQ (withStrip[1].area, juce::Rectangle<int> (147, 177, 30, 40));
    // The strip is a local that the panel does not own, so it is taken out before it goes out of
    // scope.
    content->mixerPanel->removeChildComponent (&strip);
}
