/*
 * Runs one channel strip of the mixer. Its controls write straight into the atomic fields of the
 * engine's Strip, and refreshFromEngine copies those fields back into the controls. A change of
 * input source takes another path: a copy of the engine setup is edited and then handed to
 * applyEngineSetup. The input menu is split into a builder that gives out item ids and a function
 * that decodes them, so both must keep the same number ranges. Layout, drawing and hit testing
 * share fixed pixel positions, so moving a part means changing resized, paintContent and mouseUp
 * together.
 */
#include "ui/pages/mixer/StripComponent.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/pages/effects/EqCurve.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Levels.h"
#include "ui/pages/mixer/MixerPageSeams.h"
#include "ui/widgets/Palette.h"
#include "app/TextRoutines.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
// Literals with Turkish letters or dashes must pass through here, because juce::String's plain
// char constructor expects ASCII.
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// The position in this array is also the bit number in a channel's busMask: A1 is bit 0, B2 is bit
// 3.
const char* const busNames[4] = { "A1", "A2", "B1", "B2" };

void addHeader (juce::PopupMenu& menu, const juce::String& text)
{
    menu.addSectionHeader (text);
}

void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled, bool ticked)
{
    menu.addItem (id, text, enabled, ticked);
}
} // namespace

// Ids given out: 1 no input, 2 the fixed input, 1000 and up the master's channels, 4099 to 4106
// the DAW items, and 5000 as the base passed for devices. The same choices vector must later go to
// applyInputMenuResult, which looks devices up by position.
juce::PopupMenu buildInputMenu (AppState& state, int index, std::vector<DeviceChoice>& choices)
{
    auto& engine = *state.engine;
    const auto& setup = engine.setup;
    const auto& s = setup.sources[(size_t) juce::jlimit (0, 7, index)];
    juce::PopupMenu menu;

    // Programs started since the last look are offered too.
    if (auto* apps = engine.findDeviceType ("Application"))
        apps->scanForDevices();

    // The first five channels may choose their source. The others get one ticked, disabled item
    // whose id 2 would change nothing in applyInputMenuResult.
    if (index < 5)
    {
        addItem (menu, 1, tr ("Giriş yok"), true, s.device.isEmpty());

        const auto inputs = engine.getMasterInputChannelNames();
        const int n = inputs.size();
        if (n > 0)
        {
            addHeader (menu, "A1  " + deviceTypeShortName (setup.masterType) + tr ("  —  ") + setup.masterOutput);
            const bool onMaster = s.device == EngineSetup::masterDeviceName;
            for (int c = 0; c < n; ++c)
            {
                // Two ids per master channel, even for mono and odd for stereo: channel 0 has 1000
                // and 1001, channel 1 has 1002 and 1003.
                addItem (menu, 1000 + 2 * c,
                         tr ("Giriş (") + juce::String (c + 1) + " + " + juce::String (c + 1) + ")   mono   "
                             + inputs[c],
                         true, onMaster && s.channel == c && ! s.stereo);
                // A stereo pair needs a right-hand neighbour, so the last channel is offered as
                // mono alone.
                if (c + 1 < n)
                    addItem (menu, 1001 + 2 * c,
                             tr ("Giriş (") + juce::String (c + 1) + " + " + juce::String (c + 2) + ")   stereo", true,
                             onMaster && s.channel == c && s.stereo);
            }
        }

        // A source without a type of its own falls back to the setup's secondary type. The master
        // device is passed on as an empty name, since its tick belongs to the channel items above.
        // With no buildDeviceMenu set, the device section is left out.
        const auto type = s.type.isNotEmpty() ? s.type : setup.secondaryType;
        const auto current = s.device == EngineSetup::masterDeviceName ? juce::String() : s.device;
        if (const auto& build = mixerPageSeams().buildDeviceMenu)
            build (menu, engine, true, false, type, current, choices, 5000);
    }
    else
    {
        addHeader (menu, tr ("SANAL GİRİŞ  —  sabit aygıt"));
        addItem (menu, 2, tr ("KALVOR:  ") + s.device + tr ("   (bu kanalın sabit girişi)"), false, true);
    }

    // Stands outside the branch above, so the fixed channels can have a DAW pair mixed in too.
    if (engine.isAsioBridgeOpen())
    {
        addHeader (menu, tr ("DAW EKLE  —  DAW'ın sesi bu kanala, buradaki sesle birlikte gelir"));
        addItem (menu, 4099, tr ("DAW ekleme yok"), true, s.dawMix < 0);
        // The id carries the pair's first channel: k = 3 gives id 4104, which is decoded as dawMix
        // 4 and ticked when dawMix is 4.
        for (int k = 1; k <= 4; ++k)
            addItem (menu, 4098 + 2 * k,
                     "DAW " + juce::String (k) + "  (DAW'da DAW " + juce::String (k) + " L / R)  ekle", true,
                     s.dawMix == 2 * (k - 1));
    }
    return menu;
}

// Turns a menu id into a change of one source and returns true if the id was recognised. On false
// the setup is untouched and the caller must not apply it. The DAW ids change dawMix alone, and
// the source ids leave dawMix as it is, so the two choices are independent.
bool applyInputMenuResult (int r, EngineSetup& setup, int index, const std::vector<DeviceChoice>& choices)
{
    // 0 is what JUCE reports when the menu is dismissed. A bad index is rejected here, not clamped
    // as elsewhere, so no other channel gets edited by mistake.
    if (r == 0 || index < 0 || index >= (int) setup.sources.size())
        return false;
    auto& s = setup.sources[(size_t) index];

    if (r == 4099)
        s.dawMix = -1;
    else if (r >= 4100 && r <= 4107)
        s.dawMix = r - 4100;
    else if (r == 1)
    {
        s.type = {};
        s.device = {};
        s.channel = 0;
        s.stereo = true;
    }
    else if (r >= 5000 && r - 5000 < (int) choices.size())
    {
        // The test above bounds the lookup; an id past the end of choices falls through to the
        // final return false.
        const auto& choice = choices[(size_t) (r - 5000)];
        s.type = choice.type;
        s.device = choice.name;
        s.channel = 0;
        s.stereo = true;
    }
    else if (r >= 1000 && r <= 4098)
    {
        // The master is recognised by its reserved device name, so the type stays empty.
        s.type = {};
        s.device = EngineSetup::masterDeviceName;
        // Integer division drops the stereo bit: id 1005 gives channel 2, and the odd remainder
        // makes it stereo, matching 1001 + 2 * 2 in the builder.
        s.channel = (r - 1000) / 2;
        s.stereo = (r - 1000) % 2 == 1;
    }
    else
        return false;
    return true;
}

StripComponent::StripComponent (AppState* state, int channelIndex) : appState (state), index (channelIndex)
{
    setOpaque (true);
    // Builds the control's MIDI target name from the one-based channel number: the fader of index
    // 2 gets "s3.gain".
    const auto id = [this] (const char* word) { return "s" + juce::String (index + 1) + "." + word; };

    fader.value = 0.0f;
    fader.defaultValue = 0.0f;
    fader.getProperties().set ("midiHedef", id ("gain"));
    fader.onChange = [this] (float v) {
        channel().levelDb.exchange (v);
        // Redraws just the band where paintContent prints the fader's dB value; the rest of the
        // strip doesn't depend on it.
        repaint (0, 520, getWidth(), 30);
    };

    panKnob.leftLabel = "L";
    panKnob.rightLabel = "R";
    panKnob.getProperties().set ("midiHedef", id ("pan"));
    panKnob.onChange = [this] (float v) { channel().balance.exchange (v); };

    muteButton.text = "M";
    muteButton.setTooltip ("Sessiz (mute)");
    muteButton.getProperties().set ("midiHedef", id ("mute"));
    // Mute and solo pass false, so using them leaves the selected strip as it is, unlike mono, the
    // send and the bus buttons.
    muteButton.onClick = [this] { flip (channel().mute, false); };

    soloButton.text = "S";
    soloButton.setTooltip (tr ("Solo: sadece bu kanalı dinle"));
    soloButton.getProperties().set ("midiHedef", id ("solo"));
    soloButton.onClick = [this] { flip (channel().solo, false); };

    monoSwitch.setTooltip (tr ("Mono: sol ve sağ birleşir, iki yandan aynı ses gelir (tek yanda kalan mikrofon / "
                               "kayıt için)"));
    monoSwitch.getProperties().set ("midiHedef", id ("mono"));
    monoSwitch.onClick = [this] { flip (channel().mono, true); };

    nameLabel.setEditable (false, true, false);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setTooltip (tr ("Adı değiştirmek için çift tıkla"));
    nameLabel.onTextChange = [this] { nameEdited(); };

    for (int i = 0; i < 4; ++i)
    {
        auto* b = routeButtons.add (new FlatButton());
        b->text = busNames[i];
        b->fontHeight = 11.5f;
        b->setTooltip (tr ("Bu kanalı ") + busNames[i] + tr (" çıkışına gönder"));
        b->getProperties().set ("midiHedef", id (busNames[i]));
        b->onClick = [this, i] {
            // XOR toggles this bus and keeps the others: mask 5 (A1 and B1) with i = 1 becomes 7,
            // which adds A2.
            auto& mask = channel().busMask;
            const auto m = mask.load();
            mask.exchange (m ^ (1u << i));
            select();
            appState->publishTrackNames();
        };
    }

    sendButton.text = "KALVOR";
    sendButton.fontHeight = 11.5f;
    sendButton.setTooltip (tr (sendTooltip));
    sendButton.getProperties().set ("midiHedef", id ("kalvor"));
    sendButton.onClick = [this] { flip (channel().sendToLink, true); };

    for (auto* c : std::initializer_list<juce::Component*> { &fader, &panKnob, &muteButton, &soloButton, &monoSwitch,
                                                             &nameLabel })
        addAndMakeVisible (c);
    for (auto* b : routeButtons)
        addAndMakeVisible (b);
    // Added without being shown; setSendVisible reveals it and makes room for it.
    addChildComponent (sendButton);
}

StripComponent::~StripComponent() = default;

Strip& StripComponent::channel() const
{
    return appState->engine->strips[(size_t) juce::jlimit (0, 7, index)];
}

// The outline colour comes from the shared selectedStrip, so a change affects two strips. The old
// one is a sibling, which is why the parent is repainted when there is one.
void StripComponent::select()
{
    const bool changed = appState->selectedStrip != index;
    appState->selectedStrip = index;
    // The outline of the old and the new selection, also when no refresh follows.
    if (changed)
    {
        if (auto* parent = getParentComponent())
            parent->repaint();
        else
            repaint();
    }
}

// Any non-zero value counts as on and becomes 0. The new value is stored before publishTrackNames
// is called.
void StripComponent::flip (std::atomic<std::uint8_t>& flag, bool selects)
{
    const auto was = flag.load();
    flag.exchange (was != 0 ? 0 : 1);
    if (selects)
        select();
    appState->publishTrackNames();
}

void StripComponent::nameEdited()
{
    // Cutting after the upper-casing bounds the stored name at 12 characters. The label gets this
    // stored form back in refreshFromEngine.
    appState->trackNames[(size_t) juce::jlimit (0, 7, index)] = toUpperTurkish (nameLabel.getText()).substring (0, 12);
    appState->publishTrackNames();
}

// Handles clicks on the parts that are painted and not child components: the input box, the stereo
// mark and the EQ area. The strip is selected first, whichever part was hit, and the first two
// parts return early.
void StripComponent::mouseUp (const juce::MouseEvent& e)
{
    select();

    const auto p = e.getPosition();
    const int W = getWidth();
    const int x = p.x, y = p.y;

    if (x >= 4 && x < W - 4 && y >= 74 && y < 110)
    {
        showInputMenu();
        return;
    }

    if (x >= W - 30 && x < W - 6 && y >= 10 && y < 34)
    {
        // The engine's own setup stays unchanged here; the edited copy goes through
        // applyEngineSetup, as the menu's result does.
        auto copy = appState->engine->setup;
        auto& s = copy.sources[(size_t) juce::jlimit (0, 7, index)];
        s.stereo = ! s.stereo;
        mixerPageSeams().applyEngineSetup (*appState, copy);
        return;
    }

    if (juce::Rectangle<int> (4, 120, W - 8, 62).contains (p) && onOpenEffects)
        onOpenEffects (index);
    appState->publishTrackNames();
}

void StripComponent::showInputMenu()
{
    // The menu answers after this function has returned, so the choices are shared with the
    // callback to keep them alive until then.
    auto choices = std::make_shared<std::vector<DeviceChoice>>();
    auto menu = buildInputMenu (*appState, index, *choices);

    juce::WeakReference<StripComponent> self (this);
    const int channelIndex = index;
    const auto area = localAreaToGlobal (juce::Rectangle<int> (4, 74, getWidth() - 8, 36));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area),
                        [self, choices, channelIndex] (int r) {
        // The strip may be deleted while the menu is open; the weak reference then gives null and
        // the answer is dropped.
        auto* strip = self.get();
        if (strip == nullptr || strip->index != channelIndex)
            return;
        // The setup is copied when the answer arrives, not when the menu opens, so changes made in
        // between are kept.
        auto copy = strip->appState->engine->setup;
        if (applyInputMenuResult (r, copy, channelIndex, *choices))
            mixerPageSeams().applyEngineSetup (*strip->appState, copy);
    });
}

// Brings the controls in line with the engine after changes made elsewhere. The values are
// assigned to the controls' fields directly, which is why the children are repainted at the end.
void StripComponent::refreshFromEngine()
{
    auto& s = channel();
    fader.value = juce::jlimit (-60.0f, 12.0f, s.levelDb.load());
    panKnob.value = juce::jlimit (panKnob.minimum, panKnob.maximum, s.balance.load());
    muteButton.on = s.mute.load() != 0;
    soloButton.on = s.solo.load() != 0;
    monoSwitch.on = s.mono.load() != 0;
    const auto mask = s.busMask.load();
    // Bit i lights button i: mask 6 lights A2 and B1.
    for (int i = 0; i < routeButtons.size(); ++i)
        routeButtons[i]->on = (mask >> i & 1u) != 0;

    sendButton.on = s.sendToLink.load() != 0;
    // Listening changes the button's text and tooltip; whether it is lit depends on sendToLink
    // alone.
    const bool listening = s.listen.load() != 0;
    sendButton.text = listening ? tr ("KALVOR · İZLE") : juce::String ("KALVOR");
    sendButton.setTooltip (tr (listening ? listenTooltip : sendTooltip));

    // Without dontSendNotification this would call nameEdited and publish the names again on each
    // refresh.
    nameLabel.setText (appState->trackNames[(size_t) juce::jlimit (0, 7, index)], juce::dontSendNotification);
    nameLabel.setFont (makeFont (19.0f, 1, true, 0.03f));
    nameLabel.setColour (juce::Label::textColourId, pc (pal::text));

    for (auto* c : getChildren())
        c->repaint();
    repaint();
}

void StripComponent::showMeterLevels()
{
    fader.showMeters (meterLevels[0], meterLevels[1]);
}

void StripComponent::setSendVisible (bool visible)
{
    if (sendButton.isVisible() == visible)
        return;
    // Visibility must change before resized, which reads it to place the mute and solo buttons.
    sendButton.setVisible (visible);
    resized();
    repaint();
}

void StripComponent::resized()
{
    const int W = getWidth();
    nameLabel.setBounds (6, 40, W - 12, 26);
    monoSwitch.setBounds (38, 12, 42, 20);
    panKnob.setBounds (4, 216, W - 8, 58);
    fader.setBounds (0, 282, W - 4, 236);

    // Four equal columns inside a 6 pixel margin: a width of 112 gives q = 25, so the buttons
    // start at 6, 31, 56 and 81 and are 23 wide, with a gap of 2.
    const float q = (float) (W - 12) / 4.0f;
    for (int i = 0; i < routeButtons.size(); ++i)
        routeButtons[i]->setBounds ((int) ((float) i * q + 6.0f), 554, (int) q - 2, 30);

    sendButton.setBounds (6, 588, W - 14, 26);
    const bool send = sendButton.isVisible();
    // The send button ends at y = 614, so while it shows, mute and solo start at 620 and shrink a
    // little; otherwise they move up to 598.
    const int y = send ? 620 : 598, size = send ? 42 : 44;
    muteButton.setBounds (8, y, size, size);
    soloButton.setBounds (W - size - 8, y, size, size);
}

// The response curve, made again only when the channel's EQ or the strip's
// width changes: a hundred filter responses per paint cost more than the
// curve's stroke.
const juce::Path& StripComponent::eqLine()
{
    const auto& s = channel();
    // Holds the values that decide the curve's shape. A further setting used by EqCurve must be
    // added here, or the old path stays on screen. The key is read before the curve is computed,
    // so a value that changes in between differs at the next call and causes a rebuild.
    const std::array<float, 11> key { (float) s.fxBypass.load(), s.lowcut_hz.load(),  (float) s.eq_acik.load(),
                                      s.eq_bas_db.load(),        s.eq_orta_db.load(), s.eq_tiz_db.load(),
                                      s.eq_bas_hz.load(),        s.eq_orta_hz.load(), s.eq_tiz_hz.load(),
                                      s.eq_orta_q.load(),        (float) getWidth() };
    if (key == eqLineKey && ! eqLinePath.isEmpty())
        return eqLinePath;
    eqLineKey = key;

    const int Wi = getWidth();
    EqCurve curve;
    curve.update (s, 48000.0);
    auto& line = eqLinePath;
    line.clear();
    for (int x = 0; x <= Wi - 8; x += 2)
    {
        // Logarithmic axis from 40 Hz at the left to 16000 Hz at the right; the middle is 40 * 20
        // = 800 Hz.
        const double f = 40.0 * std::pow (400.0, (double) x / (double) (Wi - 8));
        const double d = juce::jlimit (-15.0, 15.0, curve.magnitudeDb (f, -1, 48000.0));
        // y = 151 is the middle of the EQ box and stands for 0 dB. The limits of 15 dB move it by
        // 27.9 pixels, to about 123 and 179, so the line stays inside 120 to 182.
        const juce::Point<float> pt ((float) x + 4.0f, (float) (151.0 - d / 15.0 * 62.0 * 0.45));
        if (x == 0)
            line.startNewSubPath (pt);
        else
            line.lineTo (pt);
    }
    return eqLinePath;
}

void StripComponent::paint (juce::Graphics& g)
{
    // Opaque: the corners get the flat colour that lies behind them (the mixer panel's well), so
    // nothing below this component is painted. The meter column repaints 30 times a second over
    // the quiet middle, which is copied from the image without running the drawing.
    const PaintCache::QuietArea quiet { quietArea(),
                                        PaintKey().add (pc (pal::well)).add (pc (pal::alternate)).value() };
    // The quiet area's key holds two colours because just the strip's fill shows there; selection
    // or text changes don't affect it.
    paintCache.paintOver (
        g, getLocalBounds(), pc (pal::well), [this] (juce::Graphics& c) { paintContent (c); }, quiet);
}

// paintContent must draw nothing but the fill in this rectangle. Anything placed there later has
// to shrink the area or join its key.
juce::Rectangle<int> StripComponent::quietArea() const
{
    // Under the fader's travel, inside the outline: nothing but the strip's fill.
    return { 2, fader.getY(), getWidth() - 4, fader.getHeight() };
}

void StripComponent::paintContent (juce::Graphics& g)
{
    const auto& p = palette();
    const float W = (float) getWidth(), H = (float) getHeight();
    const int Wi = getWidth();
    const auto& source = appState->engine->setup.sources[(size_t) juce::jlimit (0, 7, index)];

    g.setColour (p[pal::alternate]);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 5.0f);
    g.setColour (appState->selectedStrip == index ? p[pal::strongBorder] : p[pal::border]);
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 5.0f, 1.0f);

    g.setColour (p[pal::text]);
    g.setFont (makeFont (14.0f, 0, false, 0.0f));
    g.drawText (juce::String (index + 1).paddedLeft ('0', 2), juce::Rectangle<float> (10.0f, 12.0f, 40.0f, 20.0f),
                juce::Justification::centredLeft, false);

    // Stereo mark: two linked pills, struck through when the source is mono.
    {
        // The pills span 16 pixels from x0 and are turned about their common centre, x0 + 8 and y
        // = 22.
        const float x0 = W - 26.0f;
        juce::Path rings;
        rings.addRoundedRectangle (x0, 19.0f, 8.8f, 6.0f, 3.0f);
        rings.addRoundedRectangle (x0 + 7.2f, 19.0f, 8.8f, 6.0f, 3.0f);
        rings.applyTransform (juce::AffineTransform::rotation (-0.75f, x0 + 8.0f, 22.0f));
        g.setColour (source.stereo ? p[pal::secondaryText] : p[pal::dimText]);
        g.strokePath (rings, juce::PathStrokeType (1.5f));
        if (! source.stereo)
        {
            g.setColour (p[pal::accent]);
            g.drawLine (x0, 30.0f, x0 + 16.0f, 14.0f, 1.5f);
        }
    }

    // Input box.
    g.setColour (p[pal::raised]);
    g.fillRoundedRectangle (4.0f, 74.0f, W - 8.0f, 36.0f, 4.0f);
    g.setColour (p[pal::border]);
    g.drawRoundedRectangle (4.5f, 74.5f, W - 9.0f, 35.0f, 4.0f, 1.0f);
    drawIcon (g, appState->getSourceKind (index), juce::Rectangle<float> (12.0f, 82.0f, 18.0f, 20.0f), p[pal::text],
              1.6f);
    g.setColour (p[pal::text]);
    g.setFont (makeFont (11.0f, 0, false, 0.0f));
    // The text ends 20 pixels before the right edge to leave room for the chevron; jmax keeps the
    // width from going negative on a very narrow strip.
    g.drawFittedText (appState->describeSource (index), juce::Rectangle<int> (36, 74, juce::jmax (0, Wi - 56), 36),
                      juce::Justification::centredLeft, 2, 0.8f);
    {
        juce::Path chevron;
        chevron.startNewSubPath (W - 17.0f, 90.0f);
        chevron.lineTo (W - 13.0f, 94.0f);
        chevron.lineTo (W - 9.0f, 90.0f);
        g.setColour (p[pal::text]);
        g.strokePath (chevron, juce::PathStrokeType (1.5f));
    }

    // EQ curve area with its grid.
    const float cw = W - 8.0f;
    g.setColour (p[pal::meterWell]);
    g.fillRect (4.0f, 120.0f, cw, 62.0f);
    g.setColour (p[pal::border].withMultipliedAlpha (0.6f));
    // Quarter lines cut to whole pixels: y = 135, 151 and 166. The middle one is the curve's 0 dB
    // level.
    for (int i = 1; i <= 3; ++i)
        g.fillRect (4.0f, (float) (120 + (int) (15.5f * (float) i)), cw, 1.0f);
    // The inverse of eqLine's frequency axis, so both must change together: with cw = 100, 1000 Hz
    // lands at x = 57.
    for (double f : { 100.0, 1000.0, 10000.0 })
        g.fillRect ((float) (int) (std::log10 (f / 40.0) / std::log10 (400.0) * cw + 4.0), 120.0f, 1.0f, 62.0f);

    g.setColour (p[pal::accent]);
    g.strokePath (eqLine(), juce::PathStrokeType (1.6f));

    g.setColour (p[pal::secondaryText]);
    g.setFont (makeFont (11.0f, 0, false, 0.0f));
    g.drawText ("100", juce::Rectangle<float> (8.0f, 188.0f, 30.0f, 14.0f), juce::Justification::centredLeft, false);
    g.drawText ("1k", juce::Rectangle<float> (cw / 2.0f - 11.0f, 188.0f, 30.0f, 14.0f), juce::Justification::centred,
                false);
    g.drawText ("10k", juce::Rectangle<float> (W - 38.0f, 188.0f, 30.0f, 14.0f), juce::Justification::centredRight,
                false);

    g.setColour (p[pal::text]);
    g.setFont (makeFont (19.0f, 0, false, 0.0f));
    // Prints the fader's own value, which refreshFromEngine has limited to -60 to 12 dB, not the
    // engine's level.
    g.drawText (formatDb (fader.value), juce::Rectangle<float> (0.0f, 520.0f, W, 30.0f), juce::Justification::centred,
                false);
}

} // namespace bramo::ui
