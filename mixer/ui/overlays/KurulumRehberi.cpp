/*
 * Leads the user through the first setup on a card drawn over the window. The current step decides
 * which buttons show, what is painted and what a click means, and goToStep is where it changes.
 * Steps 1 to 3 list devices built afresh from the engine, and a click hands the changed setup to
 * the state at once. The two switches are different: they take effect when the guide is finished
 * from its last step. Painting and hit tests use card coordinates, while the child components are
 * placed in the guide's own.
 */
#include "ui/overlays/KurulumRehberi.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"
#include "ui/pages/settings/SoundSettings.h"
#include "ui/widgets/TranslucentFill.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

namespace bramo::ui
{

namespace
{
// Fixed in every theme, unlike the palette colours used beside it.
const juce::Colour loudRed (0xFFEF4444);

using R = juce::Rectangle<int>;

juce::String t (const char* utf8)
{
    return fromUtf8 (utf8);
}

struct StepTexts
{
    const char* title;
    const char* body;
};

// Indexed by step without a bounds check in paintFrame. The eight entries serve steps 0 to 7, so a
// step added to the guide needs its entry here at the same position.
const StepTexts stepTexts[] = {
    { "Hoş geldin! Birlikte kuralım.",
      "Kalvor Tessel bilgisayarındaki bütün sesleri tek yerden yönetir: mikrofonun, müzik, oyun, Discord. Her ses "
      "ayrı bir kanalda; kimin neyi duyacağına sen karar verirsin. Birkaç adımda hazır olacak." },
    { "Sesi nereden duyacaksın?",
      "Bu senin A1 çıkışın: kendi duyduğun ses buradan gelir. Genellikle kulaklığın ya da ses kartın. Seçtiğin an "
      "uygulanır." },
    { "Hoparlörün de var mı?",
      "A2 ikinci çıkış: masadaki hoparlör gibi. Yoksa \"Hoparlörüm yok\" de, sonra da ekleyebilirsin." },
    { "Mikrofonun hangisi?",
      "Mikrofonun 1. kanala (MİKROFON) bağlanır. Seç ve konuş: sağdaki çubuk hareket ediyorsa doğru mikrofon." },
    { "Kanalların hazır",
      "Her programın sesi kendi kanalına gelir; fader'larla ayrı ayrı ayarlarsın. Kanalların girişleri aşağıda: boş "
      "bir kanala cihazı ya da programı mikserde o kanalın kutusundan seçersin." },
    { "Diğer programlara ses gönder",
      "B1 ve B2 sanal mikrofon gibi çalışır: Discord, OBS, Zoom ya da oyun içi sohbet, hangi programda seçersen o "
      "çıkışa gönderdiğin kanallar o programa gider. Hangisini nerede kullanacağın sana kalmış." },
    { "Bilgisayarın sesini Tessel'e yönlendir",
      "Bilgisayarın sesi Tessel'ten geçince her şeyi tek yerden ayarlarsın. İki küçük ayar:" },
    { "Hepsi bu kadar!",
      "Kurulum tamam. Ayarları istediğin zaman değiştirebilirsin; bu rehber Ayarlar > KURULUM REHBERİ'nde." },
};

const StepTexts welcomePoints[] = {
    { "Kanallar", "Mikrofon, müzik, oyun, Discord: her biri ayrı fader. Biri çok yüksekse sadece onu kısarsın." },
    { "Çıkışlar",
      "A1 kulaklığın, A2 hoparlörün. B1 ve B2 başka programlara (Discord, OBS, Zoom...) mikrofon gibi gider. Her "
      "kanalın nereye gideceğini sen seçersin." },
    { "Sahneler", "Stüdyo, yayın, oyun, toplantı: tek tıkla bütün karışımı değiştir." },
};

// Leaves its colour and font set on the graphics context, so callers set their own colour before
// drawing shapes. A minScale of 1 forbids squeezing the text sideways; callers with device names
// of unknown length pass 0.8.
void text (juce::Graphics& g, const juce::String& s, R area, float height, int weight, juce::Colour colour,
           juce::Justification j = juce::Justification::topLeft, int lines = 1, float minScale = 1.0f,
           float kerning = 0.0f)
{
    g.setColour (colour);
    g.setFont (makeFont (height, weight, false, kerning));
    g.drawFittedText (s, area, j, lines, minScale);
}

// The channel the guide suggests for the whole computer's sound: one of those that take any source.
constexpr size_t systemSoundChannel = 1;

bool plainKey (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    return ! (m.isShiftDown() || m.isCtrlDown() || m.isAltDown());
}
} // namespace

// Sets up labels, callbacks and default switch positions, but shows no button: they are added
// hidden, and goToStep has to run before they appear.
KurulumRehberi::KurulumRehberi (AppState& s) : state (&s)
{
    backButton.text = t ("GERİ");
    nextButton.on = true; // the accent face
    skipButton.text = t ("ŞİMDİLİK ATLA");
    skipButton.fontHeight = 13.0f;
    skipButton.setTooltip (t ("Rehberi kapatır. Ayarlar > KURULUM REHBERİ ile istediğin zaman tekrar açabilirsin."));
    voicemeeterButton.text = "VOICEMEETER AYARLARIMI AKTAR";
    voicemeeterButton.fontHeight = 13.0f;
    soundButton.text = t ("SES AYARLARINI AÇ");
    soundButton.fontHeight = 13.0f;
    appVolumeButton.text = t ("UYGULAMA SES AYARLARINI AÇ");
    appVolumeButton.fontHeight = 13.0f;
    tourButton.text = t ("KISA TURA BAŞLA");
    tourButton.fontHeight = 14.0f;
    closeButton.text = t ("×");
    closeButton.fontHeight = 20.0f;
    closeButton.setTooltip ("Rehberi kapat");

    backButton.onClick = [this] { backStep(); };
    nextButton.onClick = [this] { nextStep(); };
    skipButton.onClick = [this] { finish (false); };
    closeButton.onClick = [this] { finish (false); };
    tourButton.onClick = [this] { finish (true); };
    voicemeeterButton.onClick = [this] { importVoicemeeter(); };
    // Kept in a member so that another function can be put in its place. The ui:: prefix is needed
    // because the member's name hides the free function inside the class.
    openSoundSettings = [] (bool appVolume) { return ui::openSoundSettings (appVolume); };
    showMessage = [] (const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Kalvor Tessel", message);
    };
    // Both buttons share one handler; the init capture fixes which one was pressed, false for the
    // sound settings and true for the per-application volumes.
    for (auto* button : { &soundButton, &appVolumeButton })
        button->onClick = [this, appVolume = button == &appVolumeButton] {
            // An empty function counts as a failure, just like one that returns false: in both
            // cases the user gets the message, provided showMessage is set.
            if (! (openSoundSettings && openSoundSettings (appVolume)) && showMessage)
                showMessage (t (noSoundSettingsText));
        };
    // A click changes the switch's own position and nothing else. The choice reaches the system
    // and the state in finish.
    for (auto* sw : { &autostartSwitch, &traySwitch })
        sw->onClick = [sw] {
            sw->on = ! sw->on;
            sw->repaint();
        };
    autostartSwitch.on = true;
    traySwitch.on = state->keepInTray;

    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &nextButton, &skipButton, &voicemeeterButton,
                                                             &soundButton, &appVolumeButton, &tourButton, &closeButton,
                                                             &autostartSwitch, &traySwitch })
        addChildComponent (c);

    // Needed for keyPressed to receive Enter and Escape.
    setWantsKeyboardFocus (true);
}

KurulumRehberi::~KurulumRehberi()
{
    stopTimer();
}

// The card is centred. An odd difference in size gives a half pixel, for example 150.5, and a
// component smaller than the card gives a negative origin.
juce::Point<float> KurulumRehberi::cardOrigin() const
{
    return { ((float) getWidth() - (float) cardWidth) / 2.0f, ((float) getHeight() - (float) cardHeight) / 2.0f };
}

// In card coordinates. Rows are 48 high and 54 apart, so row 1 spans y 250 to 298 and the 6 pixels
// between two rows belong to neither. Step 3 ends its rows at x 630 to leave room for the
// microphone meter, which starts at 670.
juce::Rectangle<int> KurulumRehberi::rowBounds (int k) const
{
    return { 40, 196 + 54 * k, step == 3 ? 590 : 920, 48 };
}

// The shield is handed the card's rectangle in this component's coordinates, with the same corner
// radius of 14 that the card is painted with. Both have to change together.
void KurulumRehberi::placeShield()
{
    shield.follow (
        *this, juce::Rectangle<float> (cardOrigin().x, cardOrigin().y, (float) cardWidth, (float) cardHeight), 14.0f);
}

// Showing, reparenting, moving and resizing can each change where the card is or whether it shows,
// so the four callbacks place the shield again.
void KurulumRehberi::visibilityChanged()
{
    placeShield();
}

void KurulumRehberi::parentHierarchyChanged()
{
    placeShield();
}

void KurulumRehberi::moved()
{
    placeShield();
}

void KurulumRehberi::resized()
{
    placeShield();
    const auto o = cardOrigin();
    // Cut to whole pixels for the child components. paintSwitchLabel subtracts the same truncated
    // values, which keeps the labels lined up with their switches.
    const int x0 = (int) o.x, y0 = (int) o.y;
    const auto place = [x0, y0] (juce::Component& c, R r) { c.setBounds (r.translated (x0, y0)); };
    place (closeButton, { 948, 14, 38, 34 });
    place (backButton, { 40, 650, 130, 44 });
    place (nextButton, { 760, 650, 200, 44 });
    place (skipButton, { 580, 654, 160, 36 });
    // Overlaps the skip button's place. The two are not shown together: goToStep shows the skip
    // button before the last step and the tour button on it.
    place (tourButton, { 540, 650, 200, 44 });
    place (voicemeeterButton, { 40, 470, 300, 40 });
    place (soundButton, { 660, 200, 300, 40 });
    place (appVolumeButton, { 660, 360, 300, 40 });
    place (autostartSwitch, { 40, 210, 52, 28 });
    place (traySwitch, { 40, 290, 52, 28 });
}

// Clears what an earlier run of the guide left behind. The step is not touched, so goToStep still
// has to follow; it also decides the import button from the file name stored here.
void KurulumRehberi::resetForOpening (const juce::String& settingsFile, bool keepInTray)
{
    voicemeeterFile = settingsFile;
    voicemeeterImported = false;
    voicemeeterSummary = {};
    useSuggestedNames = false;
    autostartSwitch.on = true;
    traySwitch.on = keepInTray;
    scrollOffset = 0;
}

bool KurulumRehberi::hasVoicemeeterFile() const
{
    // The path is tested first because juce::File expects an absolute one. The disk is asked again
    // on each call, so a file that has gone since the guide opened is noticed.
    return voicemeeterFile.isNotEmpty() && juce::File::isAbsolutePath (voicemeeterFile)
           && juce::File (voicemeeterFile).existsAsFile();
}

std::vector<GuideChoice> KurulumRehberi::buildChoices() const
{
    // Empty without an engine and on steps that have no device list, so callers can loop over the
    // result without a check of their own.
    if (state->engine == nullptr || step < 1 || step > 3)
        return {};
    return buildGuideChoices (step, readGuideDeviceLists (*state->engine));
}

bool KurulumRehberi::isCurrentChoice (const GuideChoice& choice) const
{
    return state->engine != nullptr && isCurrentGuideChoice (step, choice, state->engine->setup);
}

// Moves to a step and brings the whole card in line with it. The number is clamped, so going back
// from step 0 stays at step 0.
void KurulumRehberi::goToStep (int n)
{
    scrollOffset = 0;
    // Set before the list is built, because buildChoices and isCurrentChoice both read it.
    step = juce::jlimit (0, lastStep, n);

    if (step >= 1 && step <= 3)
    {
        const auto choices = buildChoices();
        for (int i = 0; i < (int) choices.size(); ++i)
            if (isCurrentChoice (choices[(size_t) i]))
            {
                // Opens the list with the device now in use taken into account, so that a long
                // list does not simply start at its top.
                scrollOffset = guideScrollOffsetFor (i, (int) choices.size());
                break;
            }
    }

    backButton.setVisible (step >= 1);
    skipButton.setVisible (step < lastStep);
    tourButton.setVisible (step == lastStep);
    // The file is looked up when the step is entered, not while it is showing.
    voicemeeterButton.setVisible (step == 0 && hasVoicemeeterFile());
    soundButton.setVisible (step == 6);
    appVolumeButton.setVisible (step == 6);
    autostartSwitch.setVisible (step == lastStep);
    traySwitch.setVisible (step == lastStep);
    closeButton.setVisible (true);
    nextButton.setVisible (true);
    nextButton.text = step == 0 ? t ("BAŞLAYALIM") : step == lastStep ? t ("BİTİR") : t ("İLERİ");

    // Labels are assigned straight to the buttons' fields, so the children are asked to repaint
    // here.
    for (auto* c : getChildren())
        c->repaint();
    repaint();
}

void KurulumRehberi::nextStep()
{
    // The suggested names are a preview on step 4 and are written when the user goes forward from
    // it. Going back, skipping or closing leaves the channel names as they were.
    if (step == 4 && useSuggestedNames)
    {
        applySuggestedTrackNames (state->trackNames);
        // Published after the change, so that the new names are the ones passed on.
        state->publishTrackNames();
    }
    if (step == lastStep)
        finish (false);
    else
        goToStep (step + 1);
}

void KurulumRehberi::backStep()
{
    // The import skipped steps 1 to 4.
    if (step == 5 && voicemeeterImported)
        goToStep (0);
    else
        goToStep (step - 1);
}

// The one way out, for the skip, close and tour buttons as well as the last step's next button.
// Skipping counts as done too: setupDone is set whatever the step.
void KurulumRehberi::finish (bool startTour)
{
    // Closed earlier, the guide leaves autostart and the tray setting alone, since the user has
    // not yet seen the switches.
    if (step == lastStep)
    {
        if (setAutostart)
            setAutostart (autostartSwitch.on);
        state->keepInTray = traySwitch.on;
    }
    // Set before the save, together with the tray setting above, so that both are in what is
    // written.
    state->setupDone = true;
    (void) state->save(); // a failure reaches the user through the state's own report
    stopTimer();
    setVisible (false);
    // Called last, with the guide already hidden and its settings stored, so the receiver can
    // start the tour over the mixer.
    if (onFinish)
        onFinish (startTour);
}

void KurulumRehberi::importVoicemeeter()
{
    juce::String message;
    // The file test comes first and stops the import when the file is gone. The message then stays
    // empty, and the general one below takes its place.
    const bool ok = hasVoicemeeterFile() && state->importVoicemeeterSettings (juce::File (voicemeeterFile), message);
    if (! ok && message.isEmpty())
        message = t ("Voicemeeter ayar dosyası okunamadı.");
    // Kept after success and failure alike: the welcome step shows it in up to three lines, step 5
    // its first line after an import.
    voicemeeterSummary = message;
    if (ok)
    {
        // Remembered so that backStep returns from step 5 to the welcome step instead of to step
        // 4.
        voicemeeterImported = true;
        goToStep (5);
    }
    else
    {
        // Stays on the welcome step, where the repaint brings up the reason.
        repaint();
    }
}

// Applies the choice straight away. The engine's present setup goes in together with the step,
// which tells withGuideChoice what the device is for, and the result is handed over as a whole
// setup.
void KurulumRehberi::choose (const GuideChoice& choice)
{
    auto* engine = state->engine;
    if (engine == nullptr)
        return;
    state->applyEngineSetup (
        withGuideChoice (engine->setup, step, choice, engine->hasSeparateInputsAndOutputs (choice.type)));
    // The level shown so far belongs to the microphone used before, so the meter starts again from
    // zero.
    if (step == 3)
        micLevel = 0.0f;
    repaint();
}

void KurulumRehberi::mouseUp (const juce::MouseEvent& e)
{
    // Taken into card coordinates, the ones rowBounds and the painting use.
    const auto p = (e.position - cardOrigin()).toInt();

    if (step >= 1 && step <= 3)
    {
        const auto choices = buildChoices();
        for (int k = 0; k < guideVisibleRows; ++k)
        {
            // Visible rows are counted from the scroll position: with scrollOffset 3, a click at
            // card y 260 falls in row 1 and picks entry 4.
            const int index = scrollOffset + k;
            if (index < (int) choices.size() && rowBounds (k).contains (p))
            {
                choose (choices[(size_t) index]);
                return;
            }
        }
    }
    else if (step == 4 && R (40, 582, 360, 32).contains (p))
    {
        // The clickable area, 360 wide and 32 high, takes in the label as well as the small box
        // painted at its left end.
        useSuggestedNames = ! useSuggestedNames;
        repaint();
    }
}

void KurulumRehberi::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const int count = (int) buildChoices().size();
    // One row per wheel event, however large its delta. The clamp keeps the position within the
    // present list.
    scrollOffset = clampGuideScroll (scrollOffset + (wheel.deltaY > 0.0f ? -1 : 1), count);
    repaint();
}

bool KurulumRehberi::keyPressed (const juce::KeyPress& key)
{
    // Enter or Escape with Shift, Ctrl or Alt is not used here and is passed on by returning
    // false.
    if (! plainKey (key))
        return false;
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        nextStep();
        return true;
    }
    // The guide is closed on purpose only: Escape stays here.
    return key.getKeyCode() == juce::KeyPress::escapeKey;
}

// Runs the microphone meter on step 3 and does nothing on the others. Channel 1 is strip 0, the
// one the guide connects the microphone to.
void KurulumRehberi::timerCallback()
{
    if (step != 3 || state->engine == nullptr)
        return;
    micLevel = nextMicLevel (micLevel, takePeak (state->engine->strips[0].topMeterPeak));
    const auto o = cardOrigin();
    // Just the strip of the card from x 650 to 1000 is repainted, which holds the meter. Rounding
    // outwards covers a card that lies on a half pixel.
    repaint (juce::Rectangle<float> (o.x + 650.0f, o.y, 350.0f, (float) cardHeight).getSmallestIntegerContainer());
}

void KurulumRehberi::paint (juce::Graphics& g)
{
    const auto o = cardOrigin();
    {
        // The card is opaque: nothing under its inside needs dimming or a shadow.
        const juce::Rectangle<float> card (o.x, o.y, (float) cardWidth, (float) cardHeight);
        juce::Graphics::ScopedSaveState dimmed (g);
        // Clips the card's inside away for the dimming and the shadow. The saved state ends with
        // this block, so the card itself is drawn without that clip.
        excludeRoundedInterior (g, card, 14.0f);
        fillTranslucent (g, getLocalBounds(), juce::Colours::black.withAlpha ((juce::uint8) 158));
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 102));
        g.fillRoundedRectangle (card.translated (0.0f, 6.0f), 14.0f);
    }

    // The card and its step are kept as an image: texts, lists and the logo
    // cost far more than a copy, and only the microphone meter moves.
    const juce::Rectangle<float> card (o.x, o.y, (float) cardWidth, (float) cardHeight);
    cardCache.paint (g, card.getSmallestIntegerContainer(), [this, o] (juce::Graphics& cg) {
        juce::Graphics::ScopedSaveState saved (cg);
        // Moves the origin to the card's corner, so the step painters can use fixed card
        // coordinates wherever the card lies.
        cg.addTransform (juce::AffineTransform::translation (o.x, o.y));
        paintFrame (cg);
        switch (step)
        {
            case 0: paintWelcomeStep (cg); break;
            case 1:
            case 2:
            case 3: paintDeviceList (cg); break;
            case 4: paintChannelsStep (cg); break;
            case 5: paintOtherProgramsStep (cg); break;
            case 6: paintWindowsSoundStep (cg); break;
            // Step 7 lands here, as would a higher number, so a new step needs its own case before
            // this one.
            default: paintFinishStep (cg); break;
        }
    });

    // Drawn over the cached card on each paint, because its level changes while the rest of the
    // step stands still. It needs the same shift to card coordinates again.
    if (step == 3)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (o.x, o.y));
        paintMicrophoneMeter (g);
    }
}

void KurulumRehberi::paintFrame (juce::Graphics& g)
{
    const auto card = juce::Rectangle<float> (0.0f, 0.0f, (float) cardWidth, (float) cardHeight);
    const auto accent = pc (pal::accent);

    g.setColour (pc (pal::raised));
    g.fillRoundedRectangle (card, 14.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 178));
    g.drawRoundedRectangle (card.reduced (0.75f), 14.0f, 1.5f);

    // The logo is built for one colour and kept. A theme with another logo colour makes it anew,
    // and so does an earlier attempt that gave nothing.
    if (logo == nullptr || logoColour != pc (pal::logo))
    {
        logoColour = pc (pal::logo);
        logo = makeLogo (logoColour);
    }
    if (logo != nullptr)
        logo->drawWithin (g, { 36.0f, 26.0f, 46.0f, 38.0f }, juce::RectanglePlacement::centred, 1.0f);

    text (g, step == 0 ? juce::String ("KALVOR TESSEL KURULUMU") : guideStepCounter (step), { 96, 28, 500, 18 }, 12.5f,
          2, accent, juce::Justification::centredLeft, 1, 1.0f, 0.14f);

    // One bar for each step after the welcome, 24 wide and 30 apart, so bar 3 starts at x 156. On
    // step 3 bars 1 and 2 are full accent, bar 3 is translucent and the later ones are off; on the
    // welcome step they are all off.
    for (int i = 1; i <= lastStep; ++i)
    {
        const auto colour = step == 0 || i > step ? pc (pal::trackOff)
                            : i < step            ? accent
                                                  : accent.withAlpha ((juce::uint8) 178);
        g.setColour (colour);
        g.fillRoundedRectangle ((float) (96 + 30 * (i - 1)), 54.0f, 24.0f, 5.0f, 2.5f);
    }

    const auto& texts = stepTexts[step];
    text (g, t (texts.title), { 40, 84, 920, 40 }, 28.0f, 2, pc (pal::text), juce::Justification::centredLeft, 1, 1.0f,
          0.01f);
    text (g, t (texts.body), { 40, 128, 920, 50 }, 15.5f, 0, pc (pal::secondaryText), juce::Justification::topLeft, 3,
          0.95f);
}

void KurulumRehberi::paintWelcomeStep (juce::Graphics& g)
{
    for (int i = 0; i < 3; ++i)
    {
        // The three points start at y 200, 282 and 364, which leaves the space from 440 on for the
        // import line and its button.
        const int y = 200 + 82 * i;
        g.setColour (pc (pal::accent));
        g.fillEllipse (44.0f, (float) y + 7.0f, 10.0f, 10.0f);
        text (g, t (welcomePoints[i].title), { 66, y, 300, 24 }, 17.0f, 1, pc (pal::text),
              juce::Justification::centredLeft);
        text (g, t (welcomePoints[i].body), { 66, y + 26, 880, 40 }, 14.5f, 0, pc (pal::secondaryText),
              juce::Justification::topLeft, 2);
    }

    // The same test that goToStep uses for the import button, which sits just below this line at y
    // 470.
    if (hasVoicemeeterFile())
        text (g, t ("Daha önce Voicemeeter kullandın mı? Ayarlarını tek tıkla aktarabilirsin:"), { 40, 440, 800, 22 },
              14.5f, 1, pc (pal::text), juce::Justification::centredLeft);

    if (voicemeeterSummary.isNotEmpty())
        text (g, voicemeeterSummary, { 40, 520, 920, 60 }, 13.0f, 0, pc (pal::accent), juce::Justification::topLeft, 3);

    text (g, t ("Yaklaşık 2 dakika sürer. Enter ile ilerleyebilirsin."), { 40, 608, 600, 20 }, 13.0f, 0,
          pc (pal::dimText), juce::Justification::centredLeft);
}

void KurulumRehberi::paintDeviceList (juce::Graphics& g)
{
    const auto choices = buildChoices();
    const int count = (int) choices.size();
    // Clamped again while painting, because devices may have gone since the offset was set and the
    // list is then shorter.
    scrollOffset = clampGuideScroll (scrollOffset, count);
    const auto accent = pc (pal::accent);

    // On step 2 a single row still brings the message. It is placed at y 254 there, below that
    // row's bottom edge at 244; on the other steps the list is empty and it starts at 200.
    if (count == 0 || (step == 2 && count == 1))
        text (g, t ("Cihaz bulunamadı. Cihazı takıp birkaç saniye bekle; sonra GERİ / İLERİ ile bu adıma dön."),
              { 40, step == 2 ? 254 : 200, 800, 40 }, 15.0f, 0, pc (pal::dimText), juce::Justification::topLeft, 2);

    // Stops at the end of the list or when the visible rows are used up, whichever comes first.
    // Rows are placed by k, entries are taken from scrollOffset + k.
    for (int k = 0; k < guideVisibleRows && scrollOffset + k < count; ++k)
    {
        const auto& c = choices[(size_t) (scrollOffset + k)];
        const bool current = isCurrentChoice (c);
        const auto row = rowBounds (k).toFloat();

        g.setColour (current ? accent.withAlpha (0.16f) : pc (pal::well));
        g.fillRoundedRectangle (row, 8.0f);
        g.setColour (current ? accent : pc (pal::border));
        g.drawRoundedRectangle (row.reduced (0.5f), 8.0f, current ? 2.0f : 1.0f);

        // The ring is 20 high with 14 above and below, which centres it in the 48 of the row. The
        // dot inside marks the current choice.
        const auto ring = juce::Rectangle<float> (row.getX() + 16.0f, row.getY() + 14.0f, 20.0f, 20.0f);
        g.setColour (current ? accent : pc (pal::dimText));
        g.drawEllipse (ring.reduced (1.0f), 2.0f);
        if (current)
        {
            g.setColour (accent);
            g.fillEllipse (ring.withSizeKeepingCentre (10.0f, 10.0f));
        }

        const int icon = step == 3 ? 0 : c.none ? 1 : step == 1 ? 8 : 9;
        drawIcon (g, icon, { row.getX() + 50.0f, row.getY() + 13.0f, 22.0f, 22.0f },
                  current ? accent : pc (pal::secondaryText), 1.6f);

        // The width leaves 86 before the label, for ring and icon, and 14 after it. Long device
        // names are squeezed to 0.8 at most.
        text (g, c.label, R ((int) row.getX() + 86, (int) row.getY(), (int) row.getWidth() - 100, 48), 16.0f,
              current ? 1 : 0, current ? pc (pal::text) : pc (pal::secondaryText), juce::Justification::centredLeft, 1,
              0.8f);
    }

    if (const auto hint = guideScrollHint (scrollOffset, count); hint.isNotEmpty())
        text (g, hint, { 40, 574, 500, 18 }, 12.5f, 0, pc (pal::dimText), juce::Justification::centredLeft);
}

void KurulumRehberi::paintMicrophoneMeter (juce::Graphics& g)
{
    const auto accent = pc (pal::accent);
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (670.0f, 196.0f, 290.0f, 372.0f, 10.0f);
    text (g, t ("MİKROFON SEVİYESİ"), { 670, 196, 290, 40 }, 12.0f, 2, pc (pal::dimText), juce::Justification::centred,
          1, 1.0f, 0.12f);

    const auto track = juce::Rectangle<float> (785.0f, 244.0f, 60.0f, 242.0f);
    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle (track, 6.0f);

    const float db = micLevelDb (micLevel);
    // The fraction fills the track from below: 0.5 gives a bar of 121 in the track's 242, with its
    // top edge at y 365.
    const float barHeight = micBarFraction (db) * track.getHeight();
    if (barHeight > 0.0f)
    {
        // Above -6 dB the upper end turns red. The gradient spans the whole track, not the bar, so
        // a quiet signal shows just the lower colours and red comes in as the bar rises.
        const auto top = db > -6.0f ? loudRed : accent.brighter (0.3f);
        g.setGradientFill (
            juce::ColourGradient (accent, track.getX(), track.getBottom(), top, track.getX(), track.getY(), false));
        g.fillRoundedRectangle (track.withTop (track.getBottom() - barHeight), 6.0f);
    }

    // Source 0 is channel 1, the microphone's. Without an engine or a chosen device the user is
    // asked to choose one first.
    const bool hasSource = state->engine != nullptr && state->engine->setup.sources[0].device.isNotEmpty();
    juce::String status;
    juce::Colour colour;
    // The four cases each set both text and colour. A new status needs a case here, or an empty
    // text is drawn.
    switch (micStatus (hasSource, db))
    {
        case MicStatus::chooseMicrophone:
            status = t ("Soldan mikrofonunu seç");
            colour = pc (pal::secondaryText);
            break;
        case MicStatus::tryTalking:
            status = t ("Konuşmayı dene...");
            colour = pc (pal::secondaryText);
            break;
        case MicStatus::tooLoud:
            status = t ("Çok yüksek: biraz uzaklaş");
            colour = loudRed;
            break;
        case MicStatus::signalOk:
            status = t ("Ses geliyor, harika!");
            colour = accent;
            break;
    }
    text (g, status, { 680, 500, 270, 50 }, 15.0f, 1, colour, juce::Justification::centredTop, 2);
}

void KurulumRehberi::paintChannelsStep (juce::Graphics& g)
{
    const auto accent = pc (pal::accent);
    const auto captions = juce::Justification::centredLeft;
    text (g, "KANAL", { 40, 186, 200, 16 }, 11.5f, 2, pc (pal::dimText), captions, 1, 1.0f, 0.1f);
    text (g, t ("NEREDEN GELİYOR"), { 300, 186, 300, 16 }, 11.5f, 2, pc (pal::dimText), captions, 1, 1.0f, 0.1f);
    text (g, t ("AYGIT"), { 640, 186, 300, 16 }, 11.5f, 2, pc (pal::dimText), captions, 1, 1.0f, 0.1f);

    // A copy, or a default setup without an engine, so the rows below can be painted in both
    // cases.
    const EngineSetup setup = state->engine != nullptr ? state->engine->setup : EngineSetup();
    for (int i = 0; i < 8; ++i)
    {
        // Eight rows 44 apart, 40 high: the last one spans y 516 to 556 and stays clear of the
        // name option at 582.
        const int y = 208 + 44 * i;
        g.setColour (pc (pal::well).withMultipliedAlpha (i % 2 == 1 ? 0.5f : 1.0f));
        g.fillRoundedRectangle (40.0f, (float) y, 920.0f, 40.0f, 6.0f);

        text (g, juce::String (i + 1).paddedLeft ('0', 2), { 52, y, 30, 40 }, 13.0f, 2, accent,
              juce::Justification::centredLeft);
        const auto& suggested = suggestedTrackNames()[(size_t) i];
        // With the option ticked the row previews the suggested name; a channel without a
        // suggestion keeps its own. Nothing is renamed until nextStep.
        const auto name = useSuggestedNames && suggested.isNotEmpty() ? suggested : state->trackNames[(size_t) i];
        text (g, name, { 88, y, 200, 40 }, 15.0f, 2, pc (pal::text), juce::Justification::centredLeft);
        text (g, state->engine != nullptr ? state->describeSource (i) : juce::String(), { 300, y, 330, 40 }, 13.5f, 0,
              pc (pal::secondaryText), juce::Justification::centredLeft);

        const auto device = windowsDeviceForChannel (setup, i);
        // Without a device the row says where one comes from: the step before for channel 1, the
        // mixer for the others.
        if (device.isNotEmpty())
            text (g, device, { 640, y, 310, 40 }, 13.5f, 0, pc (pal::text), juce::Justification::centredLeft, 1, 0.8f);
        else
            text (g, i == 0 ? t ("mikrofonun (önceki adım)") : t ("kanaldan seçilir: cihaz ya da program"),
                  { 640, y, 310, 40 }, 13.5f, 0, pc (pal::dimText), juce::Justification::centredLeft, 1, 0.8f);
    }

    const auto box = juce::Rectangle<float> (40.0f, 588.0f, 20.0f, 20.0f);
    if (useSuggestedNames)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (box, 4.0f);
        // The tick is drawn as a path in three points within the box: left middle, bottom, top
        // right.
        juce::Path check;
        check.startNewSubPath (box.getX() + 4.5f, box.getCentreY());
        check.lineTo (box.getX() + 8.5f, box.getBottom() - 5.0f);
        check.lineTo (box.getRight() - 4.0f, box.getY() + 5.0f);
        g.setColour (pc (pal::textOnAccent));
        g.strokePath (check, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (useSuggestedNames ? accent : pc (pal::dimText));
    g.drawRoundedRectangle (box.reduced (1.0f), 4.0f, 2.0f);
    text (g, t ("Önerilen kanal adlarını kullan"), { 70, 582, 330, 32 }, 14.5f, 0, pc (pal::text),
          juce::Justification::centredLeft);

    if (! state->areVirtualInputsPresent())
        text (g,
              t ("Kalvor sanal aygıtları henüz hazır değil. Kurulumdan sonra bilgisayarı yeniden başlatman "
                 "gerekebilir; sonra bu rehberi Ayarlar'dan tekrar açabilirsin."),
              { 420, 578, 540, 40 }, 13.0f, 0, accent, juce::Justification::topLeft, 2);
}

void KurulumRehberi::paintHeading (juce::Graphics& g, int y, const juce::String& s)
{
    text (g, s, { 40, y, 700, 26 }, 17.0f, 2, pc (pal::text), juce::Justification::centredLeft);
}

void KurulumRehberi::paintRouteRow (juce::Graphics& g, int y, const juce::String& label, const juce::String& device,
                                    const juce::String& note)
{
    // Three columns: the label from 60, the device box from 260 to 540 and the note from 555 to
    // 975, within the card's content edge or close to it.
    constexpr int x = 60;
    text (g, label, { x, y, 200, 30 }, 14.5f, 0, pc (pal::secondaryText), juce::Justification::centredLeft);
    g.setColour (pc (pal::accentTint));
    g.fillRoundedRectangle ((float) x + 200.0f, (float) y, 280.0f, 30.0f, 6.0f);
    text (g, device, { x + 212, y, 256, 30 }, 15.0f, 2, pc (pal::text), juce::Justification::centredLeft, 1, 0.8f);
    text (g, note, { x + 495, y, 420, 30 }, 13.0f, 0, pc (pal::dimText), juce::Justification::centredLeft, 2);
}

void KurulumRehberi::paintOtherProgramsStep (juce::Graphics& g)
{
    const EngineSetup setup = state->engine != nullptr ? state->engine->setup : EngineSetup();
    // Bus index 2 is B1 and 3 is B2, the same numbers describeRoutedChannels is given below. An
    // output without a device shows its default name.
    const auto b1 = setup.busDevices[2].isNotEmpty() ? setup.busDevices[2] : juce::String ("Kalvor Out B1");
    const auto b2 = setup.busDevices[3].isNotEmpty() ? setup.busDevices[3] : juce::String ("Kalvor Out B2");

    int dy = 0;
    if (voicemeeterImported)
    {
        text (g,
              t ("Voicemeeter ayarların aktarıldı. ") + voicemeeterSummary.upToFirstOccurrenceOf ("\n", false, false),
              { 40, 168, 920, 22 }, 13.0f, 0, pc (pal::accent), juce::Justification::centredLeft);
        // The import line occupies y 168 to 190, so everything below moves down by 12 to keep its
        // distance. Just the summary's first line is used, as there is room for one.
        dy = 12;
    }

    // Taken once for both rows, so B1 and B2 are described from the same values. The loads are
    // relaxed because each mask is used by itself; without an engine they stay zero.
    std::array<std::uint32_t, 8> masks {};
    if (state->engine != nullptr)
        for (size_t i = 0; i < masks.size(); ++i)
            masks[i] = state->engine->strips[i].busMask.load (std::memory_order_relaxed);

    paintHeading (g, 196 + dy, t ("Programın seni duyması  →  programın giriş / mikrofon ayarı"));
    paintRouteRow (g, 236 + dy, t ("B1 çıkışı için"), b1, describeRoutedChannels (2, state->trackNames, masks, setup));
    paintRouteRow (g, 276 + dy, t ("B2 çıkışı için"), b2, describeRoutedChannels (3, state->trackNames, masks, setup));

    paintHeading (g, 346 + dy, t ("Programın sesini Tessel'te duymak  →  programın çıkış / hoparlör ayarı"));
    // Index 5 is channel 6. A \"Bramo\" source with a device shows that device; a source of
    // another type, or an empty one, shows the channel's default virtual input.
    const auto& discord = setup.sources[5];
    const auto discordDevice = discord.type == "Bramo" && discord.device.isNotEmpty()
                                   ? discord.device
                                   : fromUtf8 (virtualInputNames()[5].c_str());
    paintRouteRow (g, 386 + dy, t ("Örneğin Discord çıkışı"), discordDevice,
                   t ("Programın sesi ") + state->trackNames[5]
                       + t (" kanalına gelir; fader'dan ayrı ayarlarsın. Kanallar adımındaki aygıtlardan birini seç."));

    text (g,
          t ("İpucu: bir kanalın B1 ya da B2'ye gidip gitmeyeceğini mikserde o kanalın altındaki düğmeler seçer. Bir "
             "programın kendi sesini, onun mikrofonu olan çıkışa gönderme; karşı taraf kendi sesini yankı olarak "
             "duyar."),
          { 40, 456 + dy, 920, 44 }, 13.5f, 0, pc (pal::dimText), juce::Justification::topLeft, 3);
}

void KurulumRehberi::paintNumberBadge (juce::Graphics& g, int y, int number)
{
    g.setColour (pc (pal::accent));
    g.fillEllipse (40.0f, (float) y, 30.0f, 30.0f);
    text (g, juce::String (number), { 40, y, 30, 30 }, 15.0f, 2, pc (pal::textOnAccent), juce::Justification::centred);
}

void KurulumRehberi::paintWindowsSoundStep (juce::Graphics& g)
{
    const EngineSetup setup = state->engine != nullptr ? state->engine->setup : EngineSetup();

    // The two numbered parts start at y 196 and 356, beside the buttons placed at 200 and 360.
    // Their texts end at x 644, short of the buttons at 660.
    paintNumberBadge (g, 196, 1);
    text (g, t ("Bilgisayarın bütün sesi"), { 84, 196, 500, 30 }, 17.0f, 2, pc (pal::text),
          juce::Justification::centredLeft);
    // The virtual cables are no sound devices of this desktop: the whole sound is captured by application.
    text (
        g,
        t ("Mikserde ") + state->trackNames[systemSoundChannel]
            + t (" kanalının cihaz kutusuna tıkla  →  \"Tüm sistem sesi (Kalvor Tessel hariç)\". Böylece bilgisayarın "
                 "sesi ")
            + state->trackNames[systemSoundChannel] + t (" kanalından geçer ve sen A1'den duyarsın."),
        { 84, 230, 560, 66 }, 14.5f, 0, pc (pal::secondaryText), juce::Justification::topLeft, 3);

    paintNumberBadge (g, 356, 2);
    text (g, t ("Ya da programları ayrı kanallara al"), { 84, 356, 560, 30 }, 17.0f, 2, pc (pal::text),
          juce::Justification::centredLeft);
    // Captured twice, a program would be heard twice: the channels of their own replace step 1.
    text (g, t ("1. adımın yerine kanalın cihaz kutusunda programı seç. Örneğin:"), { 84, 390, 560, 22 }, 14.5f, 0,
          pc (pal::secondaryText), juce::Justification::centredLeft);

    // Channels 1 to 5 take any source; 6 to 8 keep their virtual inputs.
    const std::pair<const char*, int> examples[] = { { "Spotify", 3 }, { "Oyun", 4 }, { "Chrome / tarayıcı", 2 } };
    // The three examples land at y 420, 450 and 480. Their channel numbers count from 0, so
    // \"Spotify\" with 3 uses the name of channel 4, and a renamed channel shows its present name.
    int y = 420;
    for (const auto& [label, channel] : examples)
    {
        text (g, t (label), { 104, y, 170, 26 }, 14.5f, 1, pc (pal::text), juce::Justification::centredLeft);
        text (g, t ("→"), { 274, y, 30, 26 }, 14.5f, 1, pc (pal::accent), juce::Justification::centredLeft);
        text (g, exampleSourceForChannel (t (label), state->trackNames[(size_t) channel]), { 308, y, 360, 26 }, 14.5f,
              0, pc (pal::secondaryText), juce::Justification::centredLeft, 1, 0.8f);
        y += 30;
    }

    text (g,
          t ("Not: Tessel kapalıyken programların sesi kanallara gelmez. Bu yüzden son adımdaki \"Oturumla başlat\" "
             "açık kalsın."),
          { 40, 602, 920, 36 }, 13.0f, 0, pc (pal::dimText), juce::Justification::topLeft, 2);
}

void KurulumRehberi::paintSwitchLabel (juce::Graphics& g, const ToggleSwitch& sw, const juce::String& title,
                                       const juce::String& description)
{
    const auto o = cardOrigin();
    // The switch's bounds are in the guide's coordinates, but painting is already shifted to the
    // card. Taken back, the autostart switch is at 40, 210 and 52 wide, so its title starts at x
    // 110, y 206.
    const auto b = sw.getBounds().translated (-(int) o.x, -(int) o.y);
    text (g, title, { b.getRight() + 18, b.getY() - 4, 600, 24 }, 17.0f, 1, pc (pal::text),
          juce::Justification::centredLeft);
    text (g, description, { b.getRight() + 18, b.getY() + 22, 760, 36 }, 14.0f, 0, pc (pal::secondaryText),
          juce::Justification::topLeft, 2);
}

void KurulumRehberi::paintFinishStep (juce::Graphics& g)
{
    // Here just the labels are painted: the switches are child components and draw themselves. The
    // labels take their place from the switches, so moving one in resized moves its text too.
    paintSwitchLabel (g, autostartSwitch, t ("Oturumla başlat"),
                      t ("Oturum açılınca Tessel simge tepsisinde kendiliğinden başlar; sesin hep hazır olur."));
    paintSwitchLabel (g, traySwitch, t ("Kapatınca tepside çalış"),
                      t ("Pencereyi kapatınca ses kesilmez. Tamamen kapatmak için tepsi simgesine sağ tıkla  →  "
                         "Çıkış."));
    text (g, t ("Arayüzü tanımak ister misin?"), { 40, 400, 600, 24 }, 16.0f, 1, pc (pal::text),
          juce::Justification::centredLeft);
    text (g, t ("\"Kısa tura başla\" ile mikserin bölümlerini sırayla gösterip anlatırım (1 dakika)."),
          { 40, 428, 800, 40 }, 14.0f, 0, pc (pal::secondaryText), juce::Justification::topLeft, 2);
}

} // namespace bramo::ui
