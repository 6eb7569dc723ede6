/*
 * Runs the mixer page's top bar: two level meters, four transport buttons, a clock readout and a
 * scene picker. A periodic update takes the engine's peaks, compares the transport state with what
 * was last shown and repaints only the regions that differ, while paint draws the bar through a
 * cache. Clicks go the other way, through the seam functions to the engine or through the
 * application state to the scenes and settings. All positions are fixed coordinates shared between
 * layout, painting, hit tests and repaint regions, so moving an element means changing each of
 * them together.
 */
#include "ui/pages/mixer/TopBar.h"

#include "app/AppState.h"
#include "app/TextRoutines.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/widgets/ClickRules.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/Palette.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// The literals here hold Turkish letters as UTF-8 bytes, which juce::String's plain char
// constructor does not accept, so such text has to pass through here.
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// One row of the meter sensitivity menu; the lower the reference, the more sensitive the setting.
struct Sensitivity
{
    // The dBFS level that the menu announces as 0 VU.
    float reference;
    const char* name;
};

// The position in this table fixes the menu id (index + 1), and the loop and range check below
// count on exactly five rows.
constexpr Sensitivity sensitivities[5] = {
    { -6.0f, "Az hassas" },   { -9.0f, "Normal" },     { -12.0f, "Hassas" },
    { -18.0f, "Çok hassas" }, { -24.0f, "En hassas" },
};

// Both defaults are also rows of the table, so after a reset the menu ticks "Çok hassas" for the
// input or "Normal" for the output.
constexpr float defaultInputReference = -18.0f;
constexpr float defaultOutputReference = -9.0f;

// The lit bars (a .. g as bits 0 .. 6) of the digits 0 .. 9.
constexpr int segmentBits[10] = { 0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F };

// In the bar's own coordinates. A digit advances by its width plus a 4.2 gap (15.6 + 4.2 = 19.8),
// and clockLeft repeats that 4.2, so the two must change together.
constexpr float digitWidth = 15.6f, digitHeight = 30.0f, digitTop = 58.0f, barThickness = 3.3f;
constexpr float digitAdvance = 19.8f, colonAdvance = 6.6f;

// Pads but never cuts: 7 gives "007", while 1234 stays "1234".
juce::String threeDigits (int n)
{
    return juce::String (n).paddedLeft ('0', 3);
}
} // namespace

//==============================================================================
TopBar::TransportButton::TransportButton() = default;
TopBar::TransportButton::~TransportButton() = default;

// The hover tint is read inside paint, so entering and leaving must ask for a repaint. The stop
// button depends on this, since update does not check it for changes.
void TopBar::TransportButton::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void TopBar::TransportButton::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

// A release outside the button cancels the click. A right click without a handler does nothing; it
// does not fall back to onClick.
void TopBar::TransportButton::mouseUp (const juce::MouseEvent& e)
{
    if (! releasedInside (*this, e))
        return;
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();
    }
    else if (onClick)
        onClick();
}

// The glyph follows kind, which the bar's constructor numbers: 0 stop, 1 play, 2 record and
// anything else the capture ring.
void TopBar::TransportButton::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const bool hover = isMouseOver();
    // Leaves a one pixel margin on each side and never goes negative while the button has no size
    // yet. At 66 x 60 this gives w = 64, h = 58 and the centre (33, 30).
    const float w = juce::jmax ((float) getWidth() - 2.0f, 0.0f), h = juce::jmax ((float) getHeight() - 2.0f, 0.0f);
    const float cx = w / 2.0f + 1.0f, cy = h / 2.0f + 1.0f;
    const auto display = p[pal::displayText];

    if (active)
    {
        g.setColour (p[pal::accent].withAlpha ((juce::uint8) 46));
        g.fillRoundedRectangle (1.0f, 1.0f, w, h, 10.0f);
        g.setColour (p[pal::accent].withAlpha ((juce::uint8) 140));
        // The 1.5 wide stroke is centred on its path, so the extra 0.75 inset puts its outer edge
        // flush with the fill.
        g.drawRoundedRectangle (1.75f, 1.75f, w - 1.5f, h - 1.5f, 10.0f, 1.5f);
    }
    else
    {
        g.setColour (display.withAlpha (hover ? 0.12f : 0.07f));
        g.fillRoundedRectangle (1.0f, 1.0f, w, h, 10.0f);
    }

    const auto glyph = active ? p[pal::accent] : display.withAlpha (hover ? 0.95f : 0.8f);

    switch (kind)
    {
        case 0:
            g.setColour (glyph);
            g.fillRoundedRectangle (cx - 8.0f, cy - 8.0f, 16.0f, 16.0f, 3.0f);
            break;
        case 1:
        {
            juce::Path triangle;
            triangle.addTriangle (cx - 7.0f, cy - 10.0f, cx - 7.0f, cy + 10.0f, cx + 10.0f, cy);
            g.setColour (glyph);
            g.fillPath (triangle.createPathWithRoundedCorners (2.5f));
            break;
        }
        // The record dot keeps the accent colour in every state; only the plate behind it shows
        // that a recording is running.
        case 2:
            g.setColour (p[pal::accent]);
            g.fillEllipse (cx - 9.0f, cy - 9.0f, 18.0f, 18.0f);
            break;
        default:
        {
            const auto ring = disabled ? display.withAlpha ((juce::uint8) 89) : glyph;
            const juce::PathStrokeType track (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

            juce::Path arc;
            // JUCE measures arc angles clockwise from the top, so the ring runs from lower left
            // over the top to lower right and leaves a gap at the bottom.
            arc.addCentredArc (cx, cy, 13.0f, 13.0f, 0.0f, -2.4f, 2.2f, true);
            g.setColour (disabled ? ring : ring.withMultipliedAlpha (0.35f));
            g.strokePath (arc, track);

            const bool filling = ! disabled && progress > 0.0f;
            if (filling)
            {
                juce::Path done;
                // The full sweep is 2.2 + 2.4 = 4.6 radians. A progress of 0.5 ends at -2.4 + 2.3
                // = -0.1, almost at the top; 1 ends exactly where the track does.
                done.addCentredArc (cx, cy, 13.0f, 13.0f, 0.0f, -2.4f, -2.4f + 4.6f * progress, true);
                g.setColour (p[pal::accent]);
                g.strokePath (done,
                              juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }

            // The end point of the track at angle 2.2. With angles counted from the top, x takes
            // the sine and y the negated cosine, about (cx + 10.5, cy + 7.7). The arrow head is
            // built around it.
            const juce::Point<float> tip (cx + 13.0f * std::sin (2.2f), cy - 13.0f * std::cos (2.2f));
            juce::Path head;
            head.addTriangle (tip.x - 5.5f, tip.y - 1.0f, tip.x + 1.5f, tip.y - 5.5f, tip.x + 1.0f, tip.y + 3.0f);
            g.setColour (filling ? p[pal::accent] : (disabled ? ring : glyph));
            g.fillPath (head);

            // Disabled wins over busy. A busy dot swaps between accent and text colour every 250
            // ms, with the same clock test that repaintWhenChanged uses to schedule the repaints.
            juce::Colour dot = p[pal::accent];
            if (disabled)
                dot = ring;
            else if (busy && (juce::Time::getMillisecondCounter() / 250) % 2 == 0)
                dot = p[pal::text];
            g.setColour (dot);
            g.fillEllipse (cx - 4.5f, cy - 4.5f, 9.0f, 9.0f);
            break;
        }
    }
}

//==============================================================================
TopBar::TopBar (AppState* state) : appState (state)
{
    setOpaque (true);
    inputMeter.label = tr ("GİRİŞ");
    inputMeter.caption = "TRACK 1 (01)";
    inputMeter.setTooltip (tr ("Hassasiyeti ayarlamak için tıkla"));
    inputMeter.onClick = [this] { showMeterSensitivityMenu (true); };

    outputMeter.label = tr ("ÇIKIŞ");
    outputMeter.caption = "A1 + A2";
    outputMeter.setTooltip (tr ("Hassasiyeti ayarlamak için tıkla"));
    outputMeter.onClick = [this] { showMeterSensitivityMenu (false); };

    // The order matters: k picks the glyph in the button's paint, pairs the id with its button,
    // and matches the captions drawn by paintTransportCaptions.
    const char* ids[4] = { "durdur", "oynat", "kayit", "anlar" };
    TransportButton* buttons[4] = { &stopButton, &playButton, &recordButton, &captureButton };
    for (int k = 0; k < 4; ++k)
    {
        buttons[k]->kind = k;
        buttons[k]->getProperties().set ("midiHedef", ids[k]);
    }

    stopButton.onClick = [this] { stopTransport(); };
    playButton.onClick = [this] { playLastRecording(); };
    recordButton.onClick = [this] { startSessionRecording(); };
    // The callback is looked up at click time, so the owner may set it after construction or leave
    // it empty.
    captureButton.onClick = [this] {
        if (onCapture)
            onCapture();
    };
    captureButton.onRightClick = [this] {
        if (onCaptureMenu)
            onCaptureMenu();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &inputMeter, &outputMeter, &stopButton, &playButton,
                                                             &recordButton, &captureButton })
        addAndMakeVisible (c);
}

TopBar::~TopBar() = default;

// Takes a fresh snapshot on every call. Without an installed reader it returns a default
// TransportView.
TransportView TopBar::view() const
{
    const auto& read = mixerPageSeams().transportView;
    return read ? read (*appState->engine) : TransportView();
}

// The buttons sit 73 pixels apart, the same step as their captions: the first button's centre, 917
// + 33 = 950, is also the centre of its caption, 912 + 38.
void TopBar::resized()
{
    inputMeter.setBounds (20, 14, 330, 120);
    outputMeter.setBounds (362, 14, 330, 120);
    stopButton.setBounds (917, 40, 66, 60);
    playButton.setBounds (990, 40, 66, 60);
    recordButton.setBounds (1063, 40, 66, 60);
    captureButton.setBounds (1136, 40, 66, 60);
}

// One tick, with dt handed on to the meters. The order is deliberate: meters first, then the check
// for held painting, then the work that exists only for the screen.
void TopBar::update (float dt)
{
    auto& engine = *appState->engine;

    inputMeter.referenceDbfs = appState->vuRefIn;
    outputMeter.referenceDbfs = appState->vuRefOut;

    // The first comparison avoids building a string on every tick; the second avoids a repaint
    // when the new name gives the caption already shown, such as the constructor's "TRACK 1 (01)".
    if (const auto& name = appState->trackNames[0]; name != captionTrackName)
    {
        captionTrackName = name;
        const auto caption = name + " (01)";
        if (caption != inputMeter.caption)
        {
            inputMeter.caption = caption;
            inputMeter.repaint();
        }
    }

    // Peaks are taken before the held check below, so the meters keep following the engine while
    // painting is held.
    inputMeter.setLevel (takePeak (engine.strips[0].topMeterPeak), dt);
    const float a2 = takePeak (engine.outputs[1].topMeterPeak);
    const float a1 = takePeak (engine.outputs[0].topMeterPeak);
    // One meter stands for both outputs and shows the louder of the two.
    outputMeter.setLevel (juce::jmax (a2, a1), dt);

    // The rest only feeds what is painted: held, the paint on the window's
    // return brings the buttons up to date.
    if (TickPaints::held)
    {
        // Tells paint to call showButtons itself, because the button states set on earlier ticks
        // may be out of date by then.
        buttonsBehind = true;
        return;
    }
    const auto v = view();
    // Two stages: the texts are built only when an input differs, and the region is repainted only
    // when the resulting readout differs too. The deleted file of a past recording, for example,
    // changes an input but not necessarily the text.
    if (auto inputs = readoutInputs (v); inputs != readoutInputsSeen)
    {
        if (readoutShown.changed (readout (inputs)))
            repaint (715, 14, 190, 126);
        // Stored after its last use, since the move empties the local copy.
        readoutInputsSeen = std::move (inputs);
    }
    repaintScenesIfChanged();
    showButtons (v);

    // The tooltip depends only on these three settings, so the hot key is described again only
    // when one of them changes.
    const auto tipFor = std::make_tuple (appState->retroEnabled, appState->retroHotKey, appState->retroHotKeyModifiers);
    if (tipFor != captureTipMadeFor)
    {
        captureTipMadeFor = tipFor;
        captureButton.setTooltip (appState->retroEnabled
                                      ? tr ("Tıkla: son anları kaydet (")
                                            + describeHotkey (appState->retroHotKey, appState->retroHotKeyModifiers)
                                            + tr (")  ·  Sağ tık: süre / kapat")
                                      : tr ("Son anları kaydet kapalı: tıkla ya da sağ tıkla, tampon süresini seç"));
    }

    // Stop is left out because showButtons never changes its state; its look follows the mouse
    // alone.
    for (auto* b : { &playButton, &recordButton, &captureButton })
        b->repaintWhenChanged();
}

// Copies the snapshot into the button fields without asking for repaints. After a tick,
// repaintWhenChanged does that; when called from paint, the buttons are drawn right after the bar
// anyway.
void TopBar::showButtons (const TransportView& v)
{
    buttonsBehind = false;
    playButton.active = v.playing;
    recordButton.active = v.recording;
    // Lit only when the feature is switched on and its buffer is really running, whereas the
    // disabled look follows the setting alone.
    captureButton.active = appState->retroEnabled && v.retroRunning;
    captureButton.disabled = ! appState->retroEnabled;
    captureButton.busy = v.retroPendingSaves > 0 || v.retroSaving;
    captureButton.progress = captureProgress (v);
}

void TopBar::TransportButton::repaintWhenChanged()
{
    // The busy light blinks at 2 Hz.
    const bool blinkOn = busy && (juce::Time::getMillisecondCounter() / 250) % 2 == 0;
    // Compares the values the button is drawn from with those of the last check. Because blinkOn
    // is one of them, a busy button is repainted when the light flips, not on every tick.
    if (shown.changed ({ active, disabled, busy, blinkOn, isMouseOver(), progress, getWidth(), getHeight() }))
        repaint();
}

// How full the capture buffer is, from 0 to 1. For example, 480000 frames at 48000 Hz are 10 s,
// which in a 40 s buffer gives 0.25.
float TopBar::captureProgress (const TransportView& v)
{
    if (! v.retroRunning)
        return 0.0f;
    // A length under one second counts as full, which also keeps a zero length out of the division
    // below.
    if (v.retroLengthSeconds < 1.0)
        return 1.0f;
    const double filled = (double) v.retroBufferedFrames / juce::jmax (v.retroSampleRate, 1.0) / v.retroLengthSeconds;
    return (float) juce::jlimit (0.0, 1.0, filled);
}

// Playback wins over recording when both run. Otherwise the time comes from the recorded frames,
// with the rate held at 1 or more so that a zero rate cannot divide.
double TopBar::clockSeconds (const TransportView& v, double engineRate)
{
    if (v.playing)
        return v.playPositionSeconds;
    return (double) v.recordedFrames / juce::jmax (engineRate, 1.0);
}

// Negative times show as zero and fractions are dropped: 3725.9 gives "01:02:05". Hours do not
// wrap, so 100 hours produce a third hour digit.
juce::String TopBar::clockText (double seconds)
{
    const auto s = (std::int64_t) juce::jmax (0.0, seconds);
    const auto two = [] (std::int64_t n) { return juce::String (n).paddedLeft ('0', 2); };
    return two (s / 3600) + ":" + two ((s / 60) % 60) + ":" + two (s % 60);
}

// The left edge that centres the text on x = 806, the middle of the display window (722 + 168 /
// 2). Gaps count once less than digits. "01:02:05" has 6 digits and 2 colons: 21 + 93.6 + 13.2 =
// 127.8 wide, so it starts at 742.1.
float TopBar::clockLeft (const juce::String& text)
{
    int digits = 0, colons = 0;
    for (auto c : text)
        (c == ':' ? colons : digits) += 1;
    return 806.0f - ((float) (digits - 1) * 4.2f + (float) digits * digitWidth + (float) colons * colonAdvance) / 2.0f;
}

// Shows the last recording's name while its file exists or is being written, otherwise the name
// that the next recording's counter would give.
juce::String TopBar::recordingName (const juce::String& lastPath, bool fileExists, bool recording, int counter)
{
    if (lastPath.isNotEmpty() && (fileExists || recording))
    {
        // Both separators: a path written on Windows keeps its backslashes.
        auto name = lastPath.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        if (name.containsChar ('.'))
            name = name.upToLastOccurrenceOf (".", false, false);
        // Drops the date and time that sessionFileName appends: "OTURUM_007_20240131_120000"
        // becomes "OTURUM_007". Any other name also loses up to two trailing parts, so
        // "my_take_two" becomes "my".
        for (int k = 0; k < 2; ++k)
            if (name.containsChar ('_'))
                name = name.upToLastOccurrenceOf ("_", false, false);
        return name;
    }
    return "OTURUM_" + threeDigits (counter);
}

// recordingName takes this pattern apart by its last two underscores, so a change to the stamp has
// to be made in both.
juce::String TopBar::sessionFileName (int counter, juce::Time when)
{
    return "OTURUM_" + threeDigits (counter) + "_" + when.formatted ("%Y%m%d_%H%M%S") + ".wav";
}

juce::PopupMenu TopBar::makeSensitivityMenu (bool input, float reference)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr (input ? "GİRİŞ göstergesi hassasiyeti" : "ÇIKIŞ göstergesi hassasiyeti"));
    for (int k = 0; k < 5; ++k)
    {
        const auto& s = sensitivities[k];
        // Ticks the row within 0.1 dB of the current reference, avoiding an exact float
        // comparison. A value between rows, such as -10, ticks none.
        menu.addItem (k + 1,
                      tr (s.name).paddedRight (' ', 17) + "(0 VU = " + juce::String ((int) s.reference) + " dBFS)",
                      true, std::abs (reference - s.reference) < 0.1f);
    }
    menu.addSeparator();
    menu.addItem (10, tr ("Varsayılana dön"));
    return menu;
}

// Reverses the ids of makeSensitivityMenu: 3 gives sensitivities[2], -12 dBFS. A dismissed menu
// returns 0 and, like any unknown id, yields no value, so the setting stays.
std::optional<float> TopBar::sensitivityForResult (int r, bool input)
{
    if (r == 10)
        return input ? defaultInputReference : defaultOutputReference;
    if (r >= 1 && r <= 5)
        return sensitivities[r - 1].reference;
    return std::nullopt;
}

void TopBar::showMeterSensitivityMenu (bool input)
{
    auto menu = makeSensitivityMenu (input, input ? appState->vuRefIn : appState->vuRefOut);
    // The menu answers later, when the bar may already be gone; the safe pointer turns null then
    // and the callback stops before touching any member.
    juce::Component::SafePointer<TopBar> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (input ? &inputMeter : &outputMeter),
                        [self, input] (int r) {
        if (self == nullptr)
            return;
        const auto reference = sensitivityForResult (r, input);
        if (! reference)
            return;
        (input ? self->appState->vuRefIn : self->appState->vuRefOut) = *reference;
        (void) self->appState->save(); // a failure is reported through the state's own notice
    });
}

// Works as a toggle: a click during a recording stops it. The state is read fresh from the engine,
// not from the button's active flag, which may lag by a tick.
void TopBar::startSessionRecording()
{
    auto& seams = mixerPageSeams();
    auto& engine = *appState->engine;

    if (view().recording)
        seams.stopRecording (engine);
    else
    {
        const auto file = appState->recordFolder.getChildFile (
            sessionFileName (appState->recordingNumber, juce::Time::getCurrentTime()));
        // The counter moves on only after a successful start, so a failed attempt leaves its
        // number for the next one.
        if (seams.startRecording (engine, file, appState->recordBus))
            ++appState->recordingNumber;
        else if (seams.showWarning)
            seams.showWarning (tr (recordFailedText));
    }
    appState->publishTrackNames();
}

// Refuses, with a warning if one can be shown, while the last file is still being written.
void TopBar::playLastRecording()
{
    auto& seams = mixerPageSeams();
    const auto v = view();
    // The file under the running writer has no valid header yet.
    if (v.recording && v.lastRecordingPath.isNotEmpty())
    {
        if (seams.showWarning)
            seams.showWarning (tr (playWhileRecordingText));
        return;
    }
    seams.playFile (*appState->engine, v.lastRecordingPath);
    appState->publishTrackNames();
}

// Called on every tick with painting allowed and after every mouse release, so a click on the bar
// shows at once. The last shown index and name are both kept, because renaming the current scene
// must repaint too.
void TopBar::repaintScenesIfChanged()
{
    // The scene changes from the arrows, the dots, the sidebar, MIDI and hot keys alike.
    const int scene = juce::jlimit (0, 3, appState->currentScene);
    const auto& name = appState->sceneNames[(size_t) scene];
    if (scene == shownScene && name == shownSceneName)
        return;
    shownScene = scene;
    shownSceneName = name;
    // Exactly the panel that paintScenes draws, so the rest of the bar is left alone.
    repaint (1233, 36, 270, 104);
}

// Stops both without asking which one is running.
void TopBar::stopTransport()
{
    auto& seams = mixerPageSeams();
    seams.stopRecording (*appState->engine);
    seams.stopPlayback (*appState->engine);
    appState->publishTrackNames();
}

// The arrows and dots are only painted, not child components, so clicks are matched against their
// coordinates here.
void TopBar::mouseUp (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;
    // The upper bound is excluded, so neighbouring areas can never both match.
    const auto in = [] (float v, float lo, float hi) { return v >= lo && v < hi; };

    if (in (x, 1250.0f, 1282.0f) && in (y, 68.0f, 100.0f))
        appState->selectScene (appState->currentScene - 1);
    else if (in (x, 1454.0f, 1486.0f) && in (y, 68.0f, 100.0f))
        appState->selectScene (appState->currentScene + 1);
    else if (in (y, 108.0f, 132.0f))
        for (int i = 0; i < 4; ++i)
            if (in (x, 1300.0f + 37.0f * (float) i, 1324.0f + 37.0f * (float) i))
                appState->selectScene (i);
    repaintScenesIfChanged();
}

// Draws from left to right, starting where clockLeft says and moving by the same advances that it
// counted.
void TopBar::paintClock (juce::Graphics& g, const juce::String& text)
{
    const auto& p = palette();
    float x = clockLeft (text);
    SegmentContext context { barThickness, digitTop, digitHeight, g, p[pal::segmentLit], p[pal::segmentUnlit] };

    for (auto c : text)
    {
        if (c == ':')
        {
            const float d = 1.1f * barThickness;
            g.setColour (p[pal::segmentLit]);
            // Half of colonAdvance, so the dots are centred in the colon's cell.
            g.fillEllipse (x + 3.3f - d / 2.0f, digitTop + 9.0f - d / 2.0f, d, d);
            g.fillEllipse (x + 3.3f - d / 2.0f, digitTop + 19.8f - d / 2.0f, d, d);
            x += colonAdvance;
            continue;
        }
        // The clamp keeps the table index valid for any character.
        const int bits = segmentBits[juce::jlimit (0, 9, (int) (c - '0'))];
        const float w = digitWidth, half = digitHeight / 2.0f;
        // Tests one bar's bit. The digit 4 is 0x66, bits 1, 2, 5 and 6, which lights b, c, f and
        // g; the other bars are still passed on, marked as unlit.
        const auto lit = [bits] (int bar) { return (bits >> bar & 1) != 0; };
        addSegmentBar (context, x, digitTop, w, true, lit (0));                // a
        addSegmentBar (context, x + w, digitTop, half, false, lit (1));        // b
        addSegmentBar (context, x + w, digitTop + half, half, false, lit (2)); // c
        addSegmentBar (context, x, digitTop + digitHeight, w, true, lit (3));  // d
        addSegmentBar (context, x, digitTop + half, half, false, lit (4));     // e
        addSegmentBar (context, x, digitTop, half, false, lit (5));            // f
        addSegmentBar (context, x, digitTop + half, w, true, lit (6));         // g
        x += digitAdvance;
    }
}

// Catches up on button states skipped while painting was held, before the bar itself is drawn.
void TopBar::paint (juce::Graphics& g)
{
    // The buttons paint after the bar.
    if (buttonsBehind)
        showButtons (view());
    // Opaque: the corners get the flat colour that lies behind them (the content's background), so
    // nothing below this component is painted.
    paintCache.paintOver (g, getLocalBounds(), pc (pal::windowBackground),
                          [this] (juce::Graphics& c) { paintContent (c); });
}

// Gathers the values the readout depends on, in a form that can be compared cheaply from tick to
// tick.
TopBar::ReadoutInputs TopBar::readoutInputs (const TransportView& v) const
{
    auto& engine = *appState->engine;
    ReadoutInputs in;
    in.accent = palette()[pal::accent];
    in.playing = v.playing;
    in.recording = v.recording;
    // The light blinks at 1 Hz while recording.
    in.blinkDim = v.recording && (juce::Time::getMillisecondCounter() / 500) % 2 == 1;
    // Cut to whole seconds, so a running clock changes the inputs once a second instead of on
    // every tick.
    in.clockSecond = (std::int64_t) juce::jmax (0.0, clockSeconds (v, engine.sampleRate));
    in.rate = engine.runningMasterRate();
    in.lastRecordingPath = v.lastRecordingPath;
    // juce::File expects an absolute path, so an empty or relative one becomes an empty File,
    // which then counts as not existing.
    const juce::File last (juce::File::isAbsolutePath (v.lastRecordingPath) ? v.lastRecordingPath : juce::String());
    in.lastRecordingExists = last.existsAsFile();
    in.recordingNumber = appState->recordingNumber;
    return in;
}

// Turns the inputs into the colour and texts to show. The light follows recording alone, while the
// status word gives playback precedence, so both running together reads "OYNATILIYOR" beside a
// blinking light.
TopBar::Readout TopBar::readout (const ReadoutInputs& in) const
{
    Readout r;
    r.light = in.accent.withAlpha (0.85f);
    if (in.recording)
    {
        r.light = in.accent;
        // The dim phase scales the colour channels to 62.5 % and keeps the alpha.
        if (in.blinkDim)
            r.light = juce::Colour::fromFloatRGBA (r.light.getFloatRed() * 0.625f, r.light.getFloatGreen() * 0.625f,
                                                   r.light.getFloatBlue() * 0.625f, r.light.getFloatAlpha());
    }
    r.status = in.playing ? "OYNATILIYOR" : (in.recording ? "KAYITTA" : "KAYIT");
    r.clock = clockText ((double) in.clockSecond);
    // The rate is shown in kHz with one decimal, 44100 as "44.1", or as "--" while there is no
    // running rate.
    r.rate = "24-bit     " + (in.rate.has_value() ? juce::String (*in.rate / 1000.0, 1) : juce::String ("--")) + " kHz";
    r.recording = recordingName (in.lastRecordingPath, in.lastRecordingExists, in.recording, in.recordingNumber);
    return r;
}

// The plate has to come first, since it fills the whole area and would cover the other parts.
void TopBar::paintContent (juce::Graphics& g)
{
    paintPlate (g);
    paintDisplay (g, readout (view()));
    paintTransportCaptions (g);
    paintScenes (g);
}

void TopBar::paintPlate (juce::Graphics& g)
{
    const auto& p = palette();
    const float W = (float) getWidth(), H = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (p[pal::topBarTop], 0.0f, 0.0f, p[pal::topBarBottom], 0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 6.0f);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    // The half pixel inset centres the one pixel line on the pixel grid, which keeps straight
    // edges sharp and inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 6.0f, 1.0f);
}

// Everything drawn here must stay within the 190 x 126 region at (715, 14) that update repaints,
// or changes outside it would leave old pixels behind.
void TopBar::paintDisplay (juce::Graphics& g, const Readout& shown)
{
    const auto& p = palette();
    g.setColour (shown.light);
    g.fillEllipse (727.0f, 26.0f, 12.0f, 12.0f);

    g.setColour (p[pal::displayText]);
    g.setFont (makeFont (15.0f, 1, false, 0.06f));
    g.drawText (shown.status, juce::Rectangle<float> (752.0f, 22.0f, 140.0f, 20.0f), juce::Justification::centredLeft,
                false);

    g.setColour (p[pal::displayWindow]);
    g.fillRoundedRectangle (722.0f, 48.0f, 168.0f, 50.0f, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (722.0f, 48.0f, 168.0f, 50.0f, 4.0f, 1.0f);

    paintClock (g, shown.clock);

    g.setColour (p[pal::displayCaption]);
    g.setFont (makeFont (13.0f, 0, false, 0.0f));
    g.drawText (shown.rate, juce::Rectangle<float> (728.0f, 104.0f, 170.0f, 16.0f), juce::Justification::centredLeft,
                false);
    g.drawText (shown.recording, juce::Rectangle<float> (728.0f, 120.0f, 170.0f, 16.0f),
                juce::Justification::centredLeft, false);
}

void TopBar::paintTransportCaptions (juce::Graphics& g)
{
    const auto& p = palette();
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (905.0f, 22.0f, 1.0f, 114.0f);

    g.setFont (makeFont (12.5f, 1, false, 0.04f));
    const char* captions[4] = { "DURDUR", "OYNAT", "KAYDET", "YAKALA" };
    for (int k = 0; k < 4; ++k)
    {
        // Only the capture caption dims, using the palette entry of the unselected scene dots,
        // when that feature is switched off.
        g.setColour (k == 3 && ! appState->retroEnabled ? p[28] : p[pal::displayText]);
        g.drawText (captions[k], juce::Rectangle<float> (912.0f + 73.0f * (float) k, 110.0f, 76.0f, 18.0f),
                    juce::Justification::centred, false);
    }
}

// Draws the panel, name field, arrows, name and dots in that order, each on top of the one before.
// The arrow squares and dot positions must match the areas tested in mouseUp.
void TopBar::paintScenes (juce::Graphics& g)
{
    const auto& p = palette();
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillRoundedRectangle (1233.0f, 36.0f, 270.0f, 104.0f, 5.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRoundedRectangle (1233.0f, 36.0f, 270.0f, 104.0f, 5.0f, 1.0f);

    g.setColour (p[pal::displayText]);
    g.setFont (makeFont (15.0f, 1, false, 0.06f));
    g.drawText ("SAHNELER", juce::Rectangle<float> (1248.0f, 40.0f, 160.0f, 22.0f), juce::Justification::centredLeft,
                false);

    g.setColour (p[29]);
    g.fillRoundedRectangle (1248.0f, 66.0f, 240.0f, 36.0f, 4.0f);
    paintSceneArrows (g);

    const int scene = juce::jlimit (0, 3, appState->currentScene);
    g.setColour (p[pal::accent]);
    g.setFont (makeFont (17.0f, 1, true, 0.04f));
    g.drawText (appState->sceneNames[(size_t) scene], juce::Rectangle<float> (1284.0f, 66.0f, 168.0f, 36.0f),
                juce::Justification::centred, true);

    for (int i = 0; i < 4; ++i)
    {
        g.setColour (i == scene ? p[pal::accent] : p[28]);
        g.fillEllipse (1307.0f + 37.0f * (float) i, 115.0f, 10.0f, 10.0f);
    }
}

void TopBar::paintSceneArrows (juce::Graphics& g)
{
    // The left edges of both squares; with the 32 pixel size they equal the click areas in
    // mouseUp.
    for (float ax : { 1250.0f, 1454.0f })
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (242, 242, 242), 0.0f, 68.0f,
                                                 juce::Colour (189, 189, 189), 0.0f, 100.0f, false));
        g.fillRoundedRectangle (ax, 68.0f, 32.0f, 32.0f, 3.0f);
    }
    juce::Path heads;
    heads.addTriangle (1270.0f, 77.0f, 1270.0f, 91.0f, 1261.0f, 84.0f);
    heads.addTriangle (1466.0f, 77.0f, 1466.0f, 91.0f, 1475.0f, 84.0f);
    g.setColour (juce::Colour (34, 34, 34));
    g.fillPath (heads);
}

} // namespace bramo::ui
