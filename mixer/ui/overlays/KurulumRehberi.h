#pragma once

#include "ui/widgets/FlatButton.h"
#include "ui/widgets/ToggleSwitch.h"

#include "app/GuideChoices.h"

#include "ui/widgets/CardShield.h"
#include "ui/widgets/PaintCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace bramo::ui
{

class AppState;

// The first-run setup guide: an overlay over the whole content with a card of
// eight steps (0 to 7). Each device choice is applied the moment it is clicked.
class KurulumRehberi : public juce::Component, public juce::Timer
{
public:
    explicit KurulumRehberi (AppState& state);
    ~KurulumRehberi() override;

    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void moved() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    // Shows step n, clamped to 0 .. 7.
    void goToStep (int n);
    // The next button and Enter.
    void nextStep();
    void backStep();
    // Closes the guide: marks the setup done and saves; on step 7 the start-up
    // switches are applied too.
    void finish (bool startTour);

    // The fields an opening starts from.
    void resetForOpening (const juce::String& voicemeeterSettingsFile, bool keepInTray);
    // The Voicemeeter file is there (tested at every step change and paint).
    bool hasVoicemeeterFile() const;

    // The device list of the current step, built from the engine at each call.
    std::vector<GuideChoice> buildChoices() const;
    bool isCurrentChoice (const GuideChoice& choice) const;

    // The card's top-left corner in the guide's coordinates.
    juce::Point<float> cardOrigin() const;
    // Row k of the list, relative to the card.
    juce::Rectangle<int> rowBounds (int k) const;

    static constexpr int cardWidth = 1000;
    static constexpr int cardHeight = 720;
    static constexpr int lastStep = 7;

    std::function<void (bool startTour)> onFinish;
    // Writes or removes the program's autostart entry; the program sets it.
    std::function<void (bool on)> setAutostart;
    // Opens the desktop's sound settings (false when nothing could), and tells the user what to do then.
    std::function<bool (bool appVolume)> openSoundSettings;
    std::function<void (const juce::String& text)> showMessage;

    AppState* const state;
    int step = 0;
    int scrollOffset = 0;
    float micLevel = 0.0f;
    bool useSuggestedNames = false;
    bool voicemeeterImported = false;
    juce::String voicemeeterFile;
    juce::String voicemeeterSummary;

    FlatButton backButton, nextButton, skipButton, voicemeeterButton, soundButton, appVolumeButton, tourButton,
        closeButton;
    ToggleSwitch autostartSwitch, traySwitch;

private:
    // Keeps the pages under the opaque card from being painted.
    CardShield shield;
    void placeShield();
    void choose (const GuideChoice& choice);
    void importVoicemeeter();

    void paintFrame (juce::Graphics&);
    void paintWelcomeStep (juce::Graphics&);
    void paintDeviceList (juce::Graphics&);
    void paintMicrophoneMeter (juce::Graphics&);
    void paintChannelsStep (juce::Graphics&);
    void paintOtherProgramsStep (juce::Graphics&);
    void paintWindowsSoundStep (juce::Graphics&);
    void paintFinishStep (juce::Graphics&);
    void paintHeading (juce::Graphics&, int y, const juce::String& text);
    void paintRouteRow (juce::Graphics&, int y, const juce::String& label, const juce::String& device,
                        const juce::String& note);
    void paintNumberBadge (juce::Graphics&, int y, int number);
    void paintSwitchLabel (juce::Graphics&, const ToggleSwitch&, const juce::String& title,
                           const juce::String& description);

    std::unique_ptr<juce::Drawable> logo;
    juce::Colour logoColour;
    PaintCache cardCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KurulumRehberi)
};

} // namespace bramo::ui
