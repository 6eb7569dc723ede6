/*
 * Draws the routing diagram and turns mouse gestures into changes of the engine's route masks, the
 * bus mutes and the selected channel. The mouse handlers pass positions to flow, and apply carries
 * out the Action that drag or release returns: it edits state at once or opens a menu, whose
 * result comes back through handleBusMenuResult. update reads the masks from the engine again and
 * hands them to flow, so routes have one source of truth. paint takes cables from flow and meter
 * levels from busLevels. Without a state or an engine, edits are ignored and paint falls back to
 * defaults.
 */
#include "ui/SignalFlowPanel.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
using namespace signalflow;

const char* const busNames[4] = { "A1", "A2", "B1", "B2" };

juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

void flipFlag (std::atomic<std::uint8_t>& flag)
{
    // Any non-zero value counts as set and becomes 0; 0 becomes 1.
    const auto was = flag.load();
    flag.exchange (was != 0 ? 0 : 1);
}
} // namespace

juce::String busDeviceFieldText (const EngineSetup& setup, int bus)
{
    // An index out of range is clamped, not refused: 7 reads as bus 3 and -1 as bus 0.
    const int b = juce::jlimit (0, 3, bus);
    // Bus 0 is the master output and has its own fields. The other buses use the arrays, and an
    // empty type there falls back to secondaryType.
    if (b == 0)
        return setup.masterOutput.isEmpty() ? tr ("cihaz seçilmedi")
                                            : deviceTypeShortName (setup.masterType) + ": " + setup.masterOutput;
    const auto& device = setup.busDevices[(size_t) b];
    if (device.isEmpty())
        return tr ("cihaz seçilmedi");
    const auto& type = setup.busTypes[(size_t) b].isNotEmpty() ? setup.busTypes[(size_t) b] : setup.secondaryType;
    return deviceTypeShortName (type) + ": " + device;
}

juce::PopupMenu buildBusBoxMenu (int bus, bool muted)
{
    juce::PopupMenu menu;
    // handleBusMenuResult tests for these ids, so the two must change together. JUCE reports 0 for
    // a dismissed menu, which matches neither.
    menu.addItem (1, juce::String (busNames[juce::jlimit (0, 3, bus)]) + " sessize al", true, muted);
    menu.addItem (2, tr ("Çıkış cihazı seç..."));
    return menu;
}

SignalFlowPanel::SignalFlowPanel (AppState* state) : appState (state)
{
    flow.resetPress();
}

SignalFlowPanel::~SignalFlowPanel() = default;

Masks SignalFlowPanel::readMasks() const
{
    // Starts as all zeros, so a missing state or engine reads as no routes.
    Masks masks {};
    if (appState != nullptr && appState->engine != nullptr)
        for (size_t c = 0; c < masks.size(); ++c)
            masks[c] = appState->engine->strips[c].busMask.load();
    return masks;
}

void SignalFlowPanel::update (float dt)
{
    flow.update (readMasks(), dt);
}

void SignalFlowPanel::apply (const Action& action)
{
    // This test covers every case below. The channel and bus are used as indices without a check,
    // so flow has to supply valid ones.
    if (action.kind == Action::none || appState == nullptr || appState->engine == nullptr)
        return;
    auto& engine = *appState->engine;
    // Bus b is bit b of a mask: a channel sent to A1 and B1 holds 1 + 4 = 5.
    const auto bit = [] (int b) { return (std::uint32_t) 1u << b; };

    switch (action.kind)
    {
        case Action::selectChannel: appState->selectedStrip = action.channel; break;
        case Action::flipRoute:
        {
            auto& mask = engine.strips[(size_t) action.channel].busMask;
            // XOR turns over one route and leaves the others: 5 with bus 0 becomes 4, and 4 with
            // bus 0 becomes 5.
            mask.exchange (mask.load() ^ bit (action.bus));
            break;
        }
        case Action::setRoute:
        {
            auto& mask = engine.strips[(size_t) action.channel].busMask;
            // Setting a route that exists already changes nothing in the mask. Unlike a flip or a
            // clear, this also selects the channel.
            mask.exchange (mask.load() | bit (action.bus));
            appState->selectedStrip = action.channel;
            break;
        }
        case Action::clearRoute:
        {
            auto& mask = engine.strips[(size_t) action.channel].busMask;
            // Only the named bus is removed: 5 without bus 2 becomes 1.
            mask.exchange (mask.load() & ~bit (action.bus));
            break;
        }
        // The menu cases return rather than break, because nothing has been edited yet and the
        // call after the switch is not due. handleBusMenuResult makes it once a mute has been
        // flipped.
        case Action::openDeviceMenu: showDeviceMenu (action.bus); return;
        case Action::openBusMenu:
        {
            const int b = action.bus;
            auto menu = buildBusBoxMenu (b, engine.outputs[(size_t) b].mute.load() != 0);
            // The menu is asynchronous and may outlast the panel. The weak reference then gives
            // null and the choice is dropped.
            juce::WeakReference<SignalFlowPanel> self (this);
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                                    localAreaToGlobal (busBoxBounds (b))),
                                [self, b] (int result) {
                if (auto* panel = self.get())
                    panel->handleBusMenuResult (b, result);
            });
            return;
        }
        case Action::none: return;
    }
    appState->publishTrackNames();
}

void SignalFlowPanel::handleBusMenuResult (int bus, int result)
{
    // Checked afresh because the result arrives after apply has returned, and because the method
    // is public and takes any bus number.
    if (appState == nullptr || appState->engine == nullptr || bus < 0 || bus > 3)
        return;
    if (result == 1)
    {
        flipFlag (appState->engine->outputs[(size_t) bus].mute);
        appState->publishTrackNames();
    }
    else if (result == 2)
        showDeviceMenu (bus);
}

void SignalFlowPanel::showDeviceMenu (int bus)
{
    // Uses appState without a test: apply and handleBusMenuResult, which call this, have both
    // checked it.
    appState->showBusDeviceMenu (bus, this, localAreaToGlobal (deviceFieldBounds (bus)));
}

void SignalFlowPanel::mouseDown (const juce::MouseEvent& e)
{
    flow.press (e.position, appState != nullptr ? appState->selectedStrip : 0, readMasks());
}

void SignalFlowPanel::mouseDrag (const juce::MouseEvent& e)
{
    // An action that comes back during the drag is carried out at once, before the button is
    // released.
    apply (flow.drag (e.position));
}

void SignalFlowPanel::mouseUp (const juce::MouseEvent& e)
{
    // In mouseUp, JUCE's modifiers still include the button that was let go, which is how a right
    // click is recognised here.
    apply (flow.release (e.position, e.mods.isRightButtonDown(), appState != nullptr ? appState->selectedStrip : 0));
    repaint();
}

void SignalFlowPanel::drawCable (juce::Graphics& g, const Cable& cable, juce::Colour colour, float thickness)
{
    const auto& p = cable.points;
    const size_t n = p.size();
    // With no points, p[0] would be invalid and n - 1 would wrap round to a huge index.
    if (n < 2)
        return;
    juce::Path path;
    path.startNewSubPath (p[0]);
    // Each inner point is the control point of a curve ending halfway to the next point, so
    // neighbouring curves join without a kink. Four points give two curves, ending midway between
    // p[1] and p[2] and between p[2] and p[3], then a straight piece to p[3]. Two points give just
    // the line.
    for (size_t i = 1; i + 1 < n; ++i)
        path.quadraticTo (p[i], (p[i] + p[i + 1]) * 0.5f);
    path.lineTo (p[n - 1]);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // The end dot scales with the cable: a thickness of 2.4 gives a diameter of 7.68.
    const float d = 3.2f * thickness;
    g.fillEllipse (p[n - 1].x - d * 0.5f, p[n - 1].y - d * 0.5f, d, d);
}

void SignalFlowPanel::paint (juce::Graphics& g)
{
    const auto accent = pc (pal::accent);
    const float width = (float) getWidth();
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    const int selected = appState != nullptr ? appState->selectedStrip : 0;
    const auto masks = readMasks();
    const auto muted = [engine] (int b) { return engine != nullptr && engine->outputs[(size_t) b].mute.load() != 0; };

    // 1. Title, rule and headings.
    g.setColour (pc (pal::text));
    g.setFont (makeFont (17.0f, 1, true, 0.08f));
    g.drawText (tr ("SİNYAL AKIŞI"), juce::Rectangle<float> (14, 12, 200, 26), juce::Justification::centredLeft);
    g.setColour (pc (pal::border));
    g.fillRect (juce::Rectangle<float> (14.0f, 50.0f, juce::jmax (0.0f, width - 28.0f), 1.0f));
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (13.0f, 1, false, 0.08f));
    g.drawText (tr ("GİRİŞLER"), juce::Rectangle<float> (22, 58, 100, 18), juce::Justification::centredLeft);
    g.drawText (tr ("ÇIKIŞLAR"), juce::Rectangle<float> (336, 58, 160, 18), juce::Justification::centred);

    // 2. Cables.
    for (const auto& [key, cable] : flow.cables)
        if (key / 4 != selected)
            drawCable (g, cable, pc (pal::dimText).withMultipliedAlpha (0.75f), 1.6f);
    // A key divided by 4 is its channel, so key 9 belongs to channel 2. The selected channel's
    // cables get this second pass so that they lie over the others.
    for (const auto& [key, cable] : flow.cables)
        if (key / 4 == selected)
            drawCable (g, cable, accent, 2.4f);
    // A falling cable has the full 0.75 alpha while its life is 0.4 or more, then fades in
    // proportion: a life of 0.2 gives 0.375.
    for (const auto& cable : flow.fallingCables)
        drawCable (g, cable,
                   pc (pal::dimText).withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, cable.life / 0.4f) * 0.75f), 1.6f);
    if (flow.dragging)
        drawCable (g, flow.dragCable, accent, 2.6f);

    // 3. Channel rows.
    for (int c = 0; c < 8; ++c)
    {
        // Each row is kept as an image: names, icons and frames cost far more
        // than copying them, and the cables below move every frame.
        const auto rowArea = sourceRowBounds (c)
                                 .getUnion ({ sourcePort (c).x - 4.0f, sourcePort (c).y - 4.0f, 8.0f, 8.0f })
                                 .getSmallestIntegerContainer()
                                 .expanded (2);
        // The area joins the row with its port dot and adds 2 pixels of margin, because the lambda
        // paints both. New drawing here has to stay within it.
        rowCaches[(size_t) c].paint (g, rowArea, [&] (juce::Graphics& rg) {
            const auto row = sourceRowBounds (c);
            const bool isSelected = c == selected;
            rg.setColour (pc (pal::raised));
            rg.fillRoundedRectangle (row, 4.0f);
            rg.setColour (isSelected ? accent.withMultipliedAlpha (0.8f) : pc (pal::border));
            rg.drawRoundedRectangle (row.reduced (0.5f), 4.0f, 1.0f);

            rg.setColour (accent);
            rg.setFont (makeFont (16.0f, 1, false, 0.0f));
            rg.drawText (juce::String (c + 1).paddedLeft ('0', 2), row.withX (row.getX() + 8.0f).withWidth (36.0f),
                         juce::Justification::centredLeft);

            // The icon's position is worked out here with a pitch of 47 pixels, so channel 2 gets
            // 84 + 94 + 9 = 187. It has to agree with sourceRowBounds, which places the rest of
            // the row.
            drawIcon (rg, appState != nullptr ? appState->getSourceKind (c) : 1,
                      { 56.0f, 84.0f + 47.0f * (float) c + 9.0f, 24.0f, 21.0f }, pc (pal::text), 1.6f);

            rg.setColour (pc (pal::text));
            rg.setFont (makeFont (13.5f, 0, false, 0.0f));
            // The name starts past the number and the icon, and ends 22 pixels before the right
            // edge, clear of the dot that begins 18 pixels from it.
            const auto nameArea = row.withTrimmedLeft (76.0f).withTrimmedRight (22.0f).toNearestInt();
            rg.drawFittedText (appState != nullptr ? appState->trackNames[(size_t) c] : juce::String(), nameArea,
                               juce::Justification::centredLeft, 1, 0.85f);

            bool active = false;
            if (engine != nullptr)
            {
                const auto& s = engine->strips[(size_t) c];
                // The louder side decides, so sound on one side alone is enough.
                active = juce::jmax (s.stripMeterLeft.load(), s.stripMeterRight.load()) > 0.0001f;
            }
            // The selected channel has its dot even when silent; another channel has it only while
            // active, at half strength.
            if (isSelected || active)
            {
                rg.setColour (isSelected ? accent : accent.withMultipliedAlpha (0.5f));
                rg.fillEllipse (row.getRight() - 18.0f, row.getCentreY() - 4.0f, 8.0f, 8.0f);
            }

            const auto port = sourcePort (c);
            rg.setColour (isSelected ? accent : pc (pal::dimText));
            rg.fillEllipse (port.x - 4.0f, port.y - 4.0f, 8.0f, 8.0f);
        });
    }

    // 4. Bus boxes.
    for (int b = 0; b < 4; ++b)
    {
        // Boxes repeat every 96 pixels, so box 2 starts at 278. The frame, icon, name and meter
        // are placed from y0 but the fill from busBoxBounds, so the two have to agree.
        const float y0 = 86.0f + 96.0f * (float) b;
        const bool isMuted = muted (b);
        // Tells whether the selected channel feeds this bus: mask 5 shifted right by 2 leaves 1,
        // so B1 gets the accent frame. The clamp keeps the index within the eight masks.
        const bool sent = ((masks[(size_t) juce::jlimit (0, 7, selected)] >> b) & 1u) != 0;
        const auto boxPort = busPort (b);
        const auto boxArea = busBoxBounds (b)
                                 .getUnion (juce::Rectangle<float> (boxPort.x - 5.0f, boxPort.y - 5.0f, 10.0f, 10.0f)
                                                .getSmallestIntegerContainer())
                                 .expanded (2);
        boxCaches[(size_t) b].paint (g, boxArea, [&] (juce::Graphics& rg) {
            rg.setColour (pc (pal::raised));
            rg.fillRoundedRectangle (busBoxBounds (b).toFloat(), 5.0f);
            rg.setColour (sent ? accent.withMultipliedAlpha (0.7f) : pc (pal::border));
            rg.drawRoundedRectangle ({ 336.5f, y0 + 0.5f, 159.0f, 83.0f }, 5.0f, 1.0f);

            const auto port = busPort (b);
            rg.setColour (accent);
            rg.fillEllipse (port.x - 5.0f, port.y - 5.0f, 10.0f, 10.0f);

            rg.setFont (makeFont (17.0f, 1, true, 0.0f));
            rg.drawText (busNames[b], juce::Rectangle<float> (344.0f, y0 + 10.0f, 26.0f, 26.0f),
                         juce::Justification::centredLeft);
            drawIcon (rg, appState != nullptr ? appState->outputIcons[(size_t) b] : 8 + b,
                      { 376.0f, y0 + 12.0f, 22.0f, 22.0f }, pc (pal::text), 1.6f);
            rg.setColour (pc (isMuted ? pal::dimText : pal::text));
            rg.setFont (makeFont (13.5f, 1, true, 0.03f));
            rg.drawFittedText (appState != nullptr ? appState->outputNames[(size_t) b] : juce::String(),
                               juce::Rectangle<int> (404, (int) y0 + 12, 88, 22), juce::Justification::centredLeft, 1,
                               0.8f);

            // The device field.
            const auto field = deviceFieldBounds (b).toFloat();
            rg.setColour (pc (pal::flowBox));
            rg.fillRoundedRectangle (field, 3.0f);
            bool noDevice = false;
            juce::String text;
            if (engine != nullptr)
            {
                text = busDeviceFieldText (engine->setup, b);
                // Bus 0 is left out because its device is in masterOutput, not in this array. Its
                // text therefore keeps the normal colour even when no device is chosen.
                noDevice = b != 0 && engine->setup.busDevices[(size_t) b].isEmpty();
            }
            rg.setColour (pc (noDevice ? pal::dimText : pal::secondaryText));
            rg.setFont (makeFont (10.5f, 0, false, 0.0f));
            rg.drawFittedText (text, field.withTrimmedLeft (6.0f).withTrimmedRight (16.0f).toNearestInt(),
                               juce::Justification::centredLeft, 1, 0.75f);
            juce::Path chevron;
            chevron.startNewSubPath (field.getRight() - 11.0f, field.getCentreY() - 2.0f);
            chevron.lineTo (field.getRight() - 8.0f, field.getCentreY() + 1.0f);
            chevron.lineTo (field.getRight() - 5.0f, field.getCentreY() - 2.0f);
            rg.strokePath (chevron, juce::PathStrokeType (1.3f));
        });

        // The meter.
        const int lit = meterLitCount (busLevels[b], isMuted);
        // A segment takes about 6.64 pixels, 2 of them gap, so the last bar ends at 344 + 146 - 2
        // = 488.
        const float segment = 146.0f / 22.0f;
        for (int i = 0; i < 22; ++i)
        {
            g.setColour (i < lit ? accent : pc (pal::meterUnlit));
            g.fillRect (juce::Rectangle<float> (344.0f + (float) i * segment, y0 + 66.0f, segment - 2.0f, 9.0f));
        }

        if (isMuted)
        {
            g.setColour (accent);
            g.setFont (makeFont (10.5f, 2, false, 0.0f));
            g.drawText (tr ("SESSİZ"), juce::Rectangle<float> (440.0f, y0 + 2.0f, 52.0f, 12.0f),
                        juce::Justification::centredRight);
        }
    }

    // 5. Help line.
    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (10.5f, 0, false, 0.0f));
    // The text starts at 461, just under the last box, which ends at 458, and ends at 477, within
    // the 480 pixels RightPanel gives this panel.
    g.drawFittedText (tr ("Girişin noktasından çıkışa kablo çek ya da girişe, sonra çıkışa tıkla.  Kabloyu çıkıştan "
                          "çekip çıkarabilirsin."),
                      juce::Rectangle<int> (14, 461, juce::jmax (0, getWidth() - 28), 16), juce::Justification::centred,
                      1, 0.8f);
}

} // namespace bramo::ui
