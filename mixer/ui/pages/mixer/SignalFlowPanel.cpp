/*
 * Draws the signal flow and ties its rope model to the app state. Mouse events go to Flow, and
 * apply turns the Actions it returns into changed bus masks, a new selection or a menu. On a tick,
 * update steps the ropes and notes whether they have settled; shown then gives a key and four
 * meter counts by which the owner decides what to repaint. paint draws the still parts through
 * caches and settled map cables from one image, kept together with the positions it was made from.
 * Without an app state it paints defaults.
 */
#include "ui/pages/mixer/SignalFlowPanel.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/TranslucentFill.h"

#include <bit>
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

// Cables within this distance (in units) of where their image drew them are
// still what it shows: far below what antialiasing can tell apart. The ropes
// creep on for seconds after they sag in, so an image is only made once a
// tick moves them less than a tenth of that.
constexpr float settledDistance = 0.05f;
// A rope that creeps 0.004 a tick counts as settled, and an image of it holds for 12 such ticks
// (0.048) before the drift passes settledDistance.
constexpr float settledStep = 0.005f;

// Measures each axis on its own, and a move of exactly distance still passes. The keys are
// compared first, so a cable added, removed or given another number of points makes the shapes
// differ whatever the positions; the loop also relies on the equal sizes.
template <typename ShapeT>
bool within (const ShapeT& a, const ShapeT& b, float distance)
{
    if (a.keys != b.keys || a.points.size() != b.points.size())
        return false;
    for (size_t i = 0; i < a.points.size(); ++i)
        if (std::abs (a.points[i].x - b.points[i].x) > distance || std::abs (a.points[i].y - b.points[i].y) > distance)
            return false;
    return true;
}

// Folds one value into a running key. The result depends on the order, so values have to be added
// in the same order each time for two keys to be comparable.
std::uint64_t mixKey (std::uint64_t hash, std::uint64_t v)
{
    hash ^= v + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash * 0xff51afd7ed558ccdull;
}

// Any nonzero value counts as set and turns to 0; zero turns to 1.
void flipFlag (std::atomic<std::uint8_t>& flag)
{
    const auto was = flag.load();
    flag.exchange (was != 0 ? 0 : 1);
}
} // namespace

// Builds the device field's text from the type's short name and the device. Bus 0 reads the master
// entries, buses 1 to 3 their own, with secondaryType standing in where a bus has no type. Without
// a device the text says that none is chosen. The index is clamped, so 7 reads as bus 3.
juce::String busDeviceFieldText (const EngineSetup& setup, int bus)
{
    const int b = juce::jlimit (0, 3, bus);
    if (b == 0)
        return setup.masterOutput.isEmpty() ? tr ("cihaz seçilmedi")
                                            : deviceTypeShortName (setup.masterType) + ": " + setup.masterOutput;
    const auto& device = setup.busDevices[(size_t) b];
    if (device.isEmpty())
        return tr ("cihaz seçilmedi");
    const auto& type = setup.busTypes[(size_t) b].isNotEmpty() ? setup.busTypes[(size_t) b] : setup.secondaryType;
    return deviceTypeShortName (type) + ": " + device;
}

// The ids 1 and 2 are the results that handleBusMenuResult acts on, so both places must change
// together. The mute item is ticked by the state at the time of opening.
juce::PopupMenu buildBusBoxMenu (int bus, bool muted)
{
    juce::PopupMenu menu;
    menu.addItem (1, juce::String (busNames[juce::jlimit (0, 3, bus)]) + " sessize al", true, muted);
    menu.addItem (2, tr ("Çıkış cihazı seç..."));
    return menu;
}

SignalFlowPanel::SignalFlowPanel (AppState* state) : appState (state)
{
    flow.resetPress();
}

SignalFlowPanel::~SignalFlowPanel() = default;

// Copies the eight masks, in which bit b is set when the channel feeds bus b. Without an engine
// they are all zero, so the next sync lets the map's cables fall.
Masks SignalFlowPanel::readMasks() const
{
    Masks masks {};
    if (appState != nullptr && appState->engine != nullptr)
        for (size_t c = 0; c < masks.size(); ++c)
            masks[c] = appState->engine->strips[c].busMask.load();
    return masks;
}

// Steps the ropes by one tick and measures how far the map cables moved. The first shape is taken
// after sync: a route switched in this tick would otherwise make the key lists differ, and the
// test would not speak of movement. Falling cables are left out, as the image never holds them. An
// empty map counts as settled.
void SignalFlowPanel::update (float dt)
{
    const auto masks = readMasks();
    flow.sync (masks); // so that the update's own sync finds nothing to do
    const auto before = shapeOf (flow.cables);
    flow.update (masks, dt);
    // Kept so that cacheSettledCables can tell whether the map has changed since this tick, for
    // example by a press that took a cable out.
    tickShape = shapeOf (flow.cables);
    tickSettled = within (before, tickShape, settledStep);
}

// Stores what the tick found for one channel; a channel outside 0 to 7 stores nothing. Any call
// also switches channelActive from the engine's meters to these stored flags.
void SignalFlowPanel::setChannelActive (int channel, bool active)
{
    if (channel >= 0 && channel < 8)
        activeByTick[(size_t) channel] = active;
    tickSetsActivity = true;
}

// c must be 0 to 7. Until a tick has reported activity, the strip's own meters decide: the louder
// side has to exceed 0.0001, which is -80 dB.
bool SignalFlowPanel::channelActive (int c) const
{
    if (tickSetsActivity)
        return activeByTick[(size_t) c];
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    if (engine == nullptr)
        return false;
    const auto& s = engine->strips[(size_t) c];
    return juce::jmax (s.stripMeterLeft.load(), s.stripMeterRight.load()) > 0.0001f;
}

// Used as the meter's cache area and as the area the owner repaints, so it has to cover all the
// segments. For bus 1 it starts at y = 86 + 96 + 65 = 247, one unit above them, and it reaches x =
// 491 while the last segment ends at 488.
juce::Rectangle<int> SignalFlowPanel::meterArea (int bus)
{
    return { 343, 86 + 96 * bus + 65, 148, 11 };
}

// The lit counts stand apart from the key so that a change of level alone can be repainted as one
// meter. Mute enters both, so switching it repaints the whole panel.
SignalFlowPanel::Shown SignalFlowPanel::shown() const
{
    Shown s;
    s.rest = restKey();
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    for (int b = 0; b < 4; ++b)
        s.lit[(size_t) b] =
            meterLitCount (busLevels[b], engine != nullptr && engine->outputs[(size_t) b].mute.load() != 0);
    return s;
}

// A value that paint uses but this key leaves out could change without the tick asking for a
// repaint, so the two have to be kept in step.
std::uint64_t SignalFlowPanel::restKey() const
{
    // Everything the picture is drawn from; settled map cables count by the
    // picture kept of them, not by the traces they still move.
    std::uint64_t key =
        mixKey (0xcbf29ce484222325ull, (std::uint64_t) (std::uint32_t) getWidth() << 32 | (std::uint32_t) getHeight());
    const auto add = [&key] (std::uint64_t v) { key = mixKey (key, v); };
    const auto addPoints = [&] (const std::vector<juce::Point<float>>& points) {
        // Exact bits, with x in the upper half and y in the lower, so that even the smallest move
        // gives another value.
        for (const auto& pt : points)
            add ((std::uint64_t) std::bit_cast<std::uint32_t> (pt.x) << 32 | std::bit_cast<std::uint32_t> (pt.y));
    };
    for (const int colour : { pal::accent, pal::text, pal::border, pal::secondaryText, pal::dimText, pal::raised,
                              pal::flowBox, pal::meterUnlit })
        add (pc (colour).getARGB());
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    add ((std::uint64_t) (appState != nullptr ? appState->selectedStrip : 0));
    for (const auto m : readMasks())
        add (m);
    for (int c = 0; c < 8; ++c)
    {
        add (channelActive (c));
        if (appState != nullptr)
        {
            add ((std::uint64_t) appState->getSourceKind (c));
            add ((std::uint64_t) appState->trackNames[(size_t) c].hashCode64());
        }
    }
    for (int b = 0; b < 4; ++b)
    {
        const bool isMuted = engine != nullptr && engine->outputs[(size_t) b].mute.load() != 0;
        add (isMuted ? 1u : 0u);
        if (appState != nullptr)
        {
            add ((std::uint64_t) appState->outputIcons[(size_t) b]);
            add ((std::uint64_t) appState->outputNames[(size_t) b].hashCode64());
        }
        // Whether the device is empty counts as well as the text, since paintBusBox picks the text
        // colour by it.
        if (engine != nullptr)
            add ((std::uint64_t) busDeviceFieldText (engine->setup, b).hashCode64()
                 ^ (engine->setup.busDevices[(size_t) b].isEmpty() ? 1u : 0u));
    }
    add (flow.cables.size());
    // Settling changes the key by itself, which brings one more paint, and in that paint the cable
    // image can be made.
    add (tickSettled);
    for (const auto& [k, cable] : flow.cables)
    {
        add ((std::uint64_t) k);
        // Moving ropes count by position, so each visible step repaints; once they have settled,
        // their slow creep no longer does.
        if (! tickSettled)
            addPoints (cable.points);
    }
    for (const auto& cable : flow.fallingCables)
    {
        addPoints (cable.points);
        // paintCables fades a falling cable by its life, so this counts even where the points hang
        // still.
        add (std::bit_cast<std::uint32_t> (cable.life));
    }
    add (flow.dragging);
    if (flow.dragging)
        addPoints (flow.dragCable.points);
    return key;
}

// Flattens the map into two lists. The map runs in ascending key order, so the same cables land at
// the same places in two shapes and can be compared index by index. Two ints are kept per cable,
// its key and its number of points.
SignalFlowPanel::Shape SignalFlowPanel::shapeOf (const std::map<int, Cable>& cables)
{
    Shape shape;
    shape.keys.reserve (cables.size() * 2);
    shape.points.reserve (cables.size() * (size_t) numPoints);
    for (const auto& [key, cable] : cables)
    {
        shape.keys.push_back (key);
        shape.keys.push_back ((int) cable.points.size());
        shape.points.insert (shape.points.end(), cable.points.begin(), cable.points.end());
    }
    return shape;
}

// Paints an area into the layer's image and records what it was made for. With no pixels, or more
// than 8192 along a side, the image is left invalid; the caller has to test that and draw
// directly.
void SignalFlowPanel::renderLayer (juce::Graphics& g, Layer& layer, juce::Rectangle<int> area, std::uint64_t key,
                                   const std::function<void (juce::Graphics&)>& painter)
{
    // On the pixels it lands on, so that it is copied, never resampled.
    const auto placement = placeOnPixels (g, area);
    layer.area = area;
    layer.grid = placement;
    layer.key = key;
    const int w = placement.size.getWidth(), h = placement.size.getHeight();
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
    {
        layer.image = {};
        return;
    }
    // An image of the right size is used again, but has to be cleared first: the painter covers
    // only parts of it, and the old strokes would show through.
    if (layer.image.isValid() && layer.image.getWidth() == w && layer.image.getHeight() == h)
        layer.image.clear (layer.image.getBounds());
    else
        layer.image = juce::Image (juce::Image::ARGB, w, h, true);
    juce::Graphics ig (layer.image);
    // Lets the painter work in the panel's own coordinates, so that one routine can draw both into
    // the image and straight to the screen.
    ig.addTransform (placement.toImage);
    painter (ig);
    ++layer.renders;
}

void SignalFlowPanel::drawLayer (juce::Graphics& g, const Layer& layer)
{
    juce::Graphics::ScopedSaveState saved (g);
    // An image is drawn with the opacity of the current fill, so a translucent colour set earlier
    // would fade the layer.
    g.setOpacity (1.0f);
    drawImageOnPixels (g, layer.image, placeOnPixels (g, layer.area));
}

// Carries out what Flow asked for. Only masks and selection change here; the cables follow the
// masks in the next sync. The cases that end in break go on to publishTrackNames, while the menu
// cases return early, as nothing has changed until the user picks something.
void SignalFlowPanel::apply (const Action& action)
{
    if (action.kind == Action::none || appState == nullptr || appState->engine == nullptr)
        return;
    auto& engine = *appState->engine;
    const auto bit = [] (int b) { return (std::uint32_t) 1u << b; };

    switch (action.kind)
    {
        case Action::selectChannel: appState->selectedStrip = action.channel; break;
        case Action::flipRoute:
        {
            auto& mask = engine.strips[(size_t) action.channel].busMask;
            // Mask 5 (buses 0 and 2) flipped at bus 1 gives 7, and a second flip gives 5 again.
            mask.exchange (mask.load() ^ bit (action.bus));
            break;
        }
        case Action::setRoute:
        {
            auto& mask = engine.strips[(size_t) action.channel].busMask;
            // The bit is set, not flipped, so dropping a cable on a bus that the channel already
            // feeds leaves the route on.
            mask.exchange (mask.load() | bit (action.bus));
            appState->selectedStrip = action.channel;
            break;
        }
        case Action::clearRoute:
        {
            auto& mask = engine.strips[(size_t) action.channel].busMask;
            // Sent when a pulled cable starts to move. sync leaves that channel and bus alone
            // until the press ends, so no second cable falls meanwhile.
            mask.exchange (mask.load() & ~bit (action.bus));
            break;
        }
        case Action::openDeviceMenu: showDeviceMenu (action.bus); return;
        case Action::openBusMenu:
        {
            const int b = action.bus;
            auto menu = buildBusBoxMenu (b, engine.outputs[(size_t) b].mute.load() != 0);
            // The menu answers later, when the panel may be gone. The weak reference then gives
            // null and the result is dropped.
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

// Runs some time after the menu opened, so state and engine are tested again. Closing a JUCE menu
// without a choice gives 0, which does nothing here.
void SignalFlowPanel::handleBusMenuResult (int bus, int result)
{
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

// Uses appState without a test; apply and handleBusMenuResult both return before this point when
// it is null.
void SignalFlowPanel::showDeviceMenu (int bus)
{
    appState->showBusDeviceMenu (bus, this, localAreaToGlobal (deviceFieldBounds (bus)));
}

void SignalFlowPanel::mouseDown (const juce::MouseEvent& e)
{
    flow.press (e.position, appState != nullptr ? appState->selectedStrip : 0, readMasks());
}

void SignalFlowPanel::mouseDrag (const juce::MouseEvent& e)
{
    // This moves only the pointer and may clear a route. The cable itself follows in the next
    // update, whose changed key brings the repaint.
    apply (flow.drag (e.position));
}

void SignalFlowPanel::mouseUp (const juce::MouseEvent& e)
{
    apply (flow.release (e.position, e.mods.isRightButtonDown(), appState != nullptr ? appState->selectedStrip : 0));
    // A release can move a cable to the map or let it fall without changing any mask, so the panel
    // repaints here and does not wait for the tick.
    repaint();
}

// Draws a smooth rope: the inner points serve as control points and the curve pieces meet halfway
// between them, so the line passes near the points, not through them. With 18 points the last
// piece runs straight from the middle of points 16 and 17 to the end. Fewer than two points draw
// nothing.
void SignalFlowPanel::drawCable (juce::Graphics& g, const Cable& cable, juce::Colour colour, float thickness)
{
    const auto& p = cable.points;
    const size_t n = p.size();
    if (n < 2)
        return;
    juce::Path path;
    path.startNewSubPath (p[0]);
    for (size_t i = 1; i + 1 < n; ++i)
        path.quadraticTo (p[i], (p[i] + p[i + 1]) * 0.5f);
    path.lineTo (p[n - 1]);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // Diameter of the end dot. The thickest map cable, 2.4, gets 7.68, so the dot reaches 3.84
    // from its point and fits the margin of 6 in cacheSettledCables. A thicker stroke may need a
    // wider margin there.
    const float d = 3.2f * thickness;
    g.fillEllipse (p[n - 1].x - d * 0.5f, p[n - 1].y - d * 0.5f, d, d);
}

void SignalFlowPanel::paint (juce::Graphics& g)
{
    // The still parts go through paint caches, which follow whatever their
    // drawing shows; the settled cables keep an image of their own, as
    // fingerprinting them would build every stroke again.
    paintHeadings (g);
    // Comes before the rows and boxes, so that these cover the cables where they overlap and the
    // port dots lie on top of the cable ends.
    paintCables (g);
    for (int c = 0; c < 8; ++c)
        paintChannelRow (g, c);
    const auto masks = readMasks();
    for (int b = 0; b < 4; ++b)
    {
        paintBusBox (g, b, masks);
        paintBusMeter (g, b);
    }
    paintHelpLine (g);
}

bool SignalFlowPanel::busMuted (int bus) const
{
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    return engine != nullptr && engine->outputs[(size_t) bus].mute.load() != 0;
}

void SignalFlowPanel::paintHeadings (juce::Graphics& g)
{
    const auto text = pc (pal::text), border = pc (pal::border), secondary = pc (pal::secondaryText);
    const float width = (float) getWidth();
    // The area is at least 486 wide because the right heading ends at x = 336 + 160 = 496, and 12
    // + 486 = 498 covers it. The intersection then cuts off what lies outside a narrow panel.
    headCache.paint (
        g, juce::Rectangle<int> (12, 10, juce::jmax (486, getWidth() - 24), 68).getIntersection (getLocalBounds()),
        [&] (juce::Graphics& hg) {
        hg.setColour (text);
        hg.setFont (makeFont (17.0f, 1, true, 0.08f));
        hg.drawText (tr ("SİNYAL AKIŞI"), juce::Rectangle<float> (14, 12, 200, 26), juce::Justification::centredLeft);
        hg.setColour (border);
        hg.fillRect (juce::Rectangle<float> (14.0f, 50.0f, juce::jmax (0.0f, width - 28.0f), 1.0f));
        hg.setColour (secondary);
        hg.setFont (makeFont (13.0f, 1, false, 0.08f));
        hg.drawText (tr ("GİRİŞLER"), juce::Rectangle<float> (22, 58, 100, 18), juce::Justification::centredLeft);
        hg.drawText (tr ("ÇIKIŞLAR"), juce::Rectangle<float> (336, 58, 160, 18), juce::Justification::centred);
        });
}

void SignalFlowPanel::paintCables (juce::Graphics& g)
{
    // Once the physics has settled the map cables are drawn from an image of
    // them, for as long as none has moved visibly since; while they move,
    // directly. Falling cables and the one in the user's hand come after them
    // and are always drawn directly.
    const auto accent = pc (pal::accent), dimText = pc (pal::dimText);
    const int selected = appState != nullptr ? appState->selectedStrip : 0;
    const auto dim = dimText.withMultipliedAlpha (0.75f);
    // Two passes, so that the selected channel's cables lie over all the others. The same lambda
    // serves the image and direct drawing, which keeps both looking alike.
    const auto mapCables = [&] (juce::Graphics& cg) {
        for (const auto& [key, cable] : flow.cables)
            if (key / 4 != selected)
                drawCable (cg, cable, dim, 1.6f);
        for (const auto& [key, cable] : flow.cables)
            if (key / 4 == selected)
                drawCable (cg, cable, accent, 2.4f);
    };
    cablesCached = false;
    // The map must not be empty, as cacheSettledCables reads the first point.
    if (! flow.cables.empty())
        cacheSettledCables (g, cableStyleKey (accent, dim, selected), mapCables);
    if (cablesCached)
        drawLayer (g, cableLayer);
    else
        mapCables (g);
    // Full strength until 0.4 s are left, then a linear fade: a cable dropped with 0.9 s keeps its
    // colour for 0.5 s, and at 0.2 s its alpha is 0.5 * 0.75 = 0.375.
    for (const auto& cable : flow.fallingCables)
        drawCable (g, cable, dimText.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, cable.life / 0.4f) * 0.75f), 1.6f);
    if (flow.dragging)
        drawCable (g, flow.dragCable, accent, 2.6f);
}

// Covers what the cable image depends on apart from the positions: panel size, both colours and
// the selected channel. The positions are left to within, because a hash would tell even an
// invisible move apart.
std::uint64_t SignalFlowPanel::cableStyleKey (juce::Colour accent, juce::Colour dim, int selected) const
{
    std::uint64_t key =
        mixKey (0xcbf29ce484222325ull, (std::uint64_t) (std::uint32_t) getWidth() << 32 | (std::uint32_t) getHeight());
    for (const auto v :
         { (std::uint64_t) accent.getARGB(), (std::uint64_t) dim.getARGB(), (std::uint64_t) (std::uint32_t) selected })
        key = mixKey (key, v);
    return key;
}

// Decides whether the map cables can come from the image and makes a new one if that is worth
// while. The result is left in cablesCached; when it stays false, paintCables draws them directly.
void SignalFlowPanel::cacheSettledCables (juce::Graphics& g, std::uint64_t style,
                                          const std::function<void (juce::Graphics&)>& mapCables)
{
    const auto now = shapeOf (flow.cables);
    // The image still serves if style and pixel grid are the same and no point lies more than 0.05
    // from where it was drawn. It may do so even in a tick that did not count as settled.
    cablesCached = cableLayer.image.isValid() && cableLayer.key == style
                   && placeOnPixels (g, cableLayer.area).sameGrid (cableLayer.grid)
                   && within (now, cableShot, settledDistance);
    // A new image waits for still ropes. tickSettled speaks only for the shape of the last tick,
    // so a map changed since then, say by a release, has to wait for the next one.
    if (cablesCached || ! tickSettled || now != tickShape)
        return;
    auto low = now.points.front(), high = low;
    for (const auto& p : now.points)
    {
        low = { std::min (low.x, p.x), std::min (low.y, p.y) };
        high = { std::max (high.x, p.x), std::max (high.y, p.y) };
    }
    const juce::Rectangle<float> extent (low, high);
    // The widest stroke with its end dot, and a pixel of antialiasing.
    const auto area = extent.getSmallestIntegerContainer().expanded (6).getIntersection (getLocalBounds());
    renderLayer (g, cableLayer, area, style, mapCables);
    // Later paints measure the drift from these positions. Measured from tick to tick, a slow
    // creep would never add up and the image would grow stale.
    cableShot = now;
    // False when renderLayer refused the size; the cables are then drawn directly.
    cablesCached = cableLayer.image.isValid();
}

void SignalFlowPanel::paintChannelRow (juce::Graphics& g, int c)
{
    const auto accent = pc (pal::accent), text = pc (pal::text), border = pc (pal::border), dimText = pc (pal::dimText),
               raised = pc (pal::raised);
    const bool isSelected = c == (appState != nullptr ? appState->selectedStrip : 0);
    const bool active = channelActive (c);
    const int kind = appState != nullptr ? appState->getSourceKind (c) : 1;
    const auto name = appState != nullptr ? appState->trackNames[(size_t) c] : juce::String();
    // The port lies outside the row, so the area joins both: row 0 spans x from 14 to 170, its dot
    // from 174 to 182, and with the margin of 2 the cache covers 12 to 184.
    const auto rowArea = sourceRowBounds (c)
                             .getUnion ({ sourcePort (c).x - 4.0f, sourcePort (c).y - 4.0f, 8.0f, 8.0f })
                             .getSmallestIntegerContainer()
                             .expanded (2);
    rowCaches[(size_t) c].paint (g, rowArea, [&] (juce::Graphics& rg) {
        const auto row = sourceRowBounds (c);
        rg.setColour (raised);
        rg.fillRoundedRectangle (row, 4.0f);
        rg.setColour (isSelected ? accent.withMultipliedAlpha (0.8f) : border);
        rg.drawRoundedRectangle (row.reduced (0.5f), 4.0f, 1.0f);

        rg.setColour (accent);
        rg.setFont (makeFont (16.0f, 1, false, 0.0f));
        rg.drawText (juce::String (c + 1).paddedLeft ('0', 2), row.withX (row.getX() + 8.0f).withWidth (36.0f),
                     juce::Justification::centredLeft);

        drawIcon (rg, kind, { 56.0f, 84.0f + 47.0f * (float) c + 9.0f, 24.0f, 21.0f }, text, 1.6f);

        rg.setColour (text);
        rg.setFont (makeFont (13.5f, 0, false, 0.0f));
        const auto nameArea = row.withTrimmedLeft (76.0f).withTrimmedRight (22.0f).toNearestInt();
        rg.drawFittedText (name, nameArea, juce::Justification::centredLeft, 1, 0.85f);

        // The selected channel keeps its dot at full strength with or without signal; others show
        // a half-strength one only while active.
        if (isSelected || active)
        {
            rg.setColour (isSelected ? accent : accent.withMultipliedAlpha (0.5f));
            rg.fillEllipse (row.getRight() - 18.0f, row.getCentreY() - 4.0f, 8.0f, 8.0f);
        }

        const auto port = sourcePort (c);
        rg.setColour (isSelected ? accent : dimText);
        rg.fillEllipse (port.x - 4.0f, port.y - 4.0f, 8.0f, 8.0f);
    });
}

void SignalFlowPanel::paintBusBox (juce::Graphics& g, int b, const signalflow::Masks& masks)
{
    // The box with its "SESSİZ"; the meter apart, as it changes with every
    // tick of sound.
    const auto accent = pc (pal::accent), text = pc (pal::text), border = pc (pal::border),
               secondary = pc (pal::secondaryText), dimText = pc (pal::dimText), raised = pc (pal::raised),
               flowBox = pc (pal::flowBox);
    Engine* engine = appState != nullptr ? appState->engine : nullptr;
    const int selected = appState != nullptr ? appState->selectedStrip : 0;
    const float y0 = 86.0f + 96.0f * (float) b;
    const bool isMuted = busMuted (b);
    // The outline takes the accent colour when the selected channel feeds this bus. The masks come
    // from one reading in paint, so all four boxes go by the same values.
    const bool sent = ((masks[(size_t) juce::jlimit (0, 7, selected)] >> b) & 1u) != 0;
    const int icon = appState != nullptr ? appState->outputIcons[(size_t) b] : 8 + b;
    const auto outputName = appState != nullptr ? appState->outputNames[(size_t) b] : juce::String();
    bool noDevice = false;
    juce::String fieldText;
    if (engine != nullptr)
    {
        fieldText = busDeviceFieldText (engine->setup, b);
        noDevice = b != 0 && engine->setup.busDevices[(size_t) b].isEmpty();
    }
    const auto boxPort = busPort (b);
    // The port's dot reaches out of the box on the left: for bus 0 it spans x from 325 to 335,
    // while the box starts at 336. The cache has to cover both.
    const auto boxArea =
        busBoxBounds (b)
            .getUnion (
                juce::Rectangle<float> (boxPort.x - 5.0f, boxPort.y - 5.0f, 10.0f, 10.0f).getSmallestIntegerContainer())
            .expanded (2);
    boxCaches[(size_t) b].paint (g, boxArea, [&] (juce::Graphics& rg) {
        rg.setColour (raised);
        rg.fillRoundedRectangle (busBoxBounds (b).toFloat(), 5.0f);
        rg.setColour (sent ? accent.withMultipliedAlpha (0.7f) : border);
        // Half a unit in from the 160 by 84 box, so that the outline, 1 unit wide, stays inside
        // it.
        rg.drawRoundedRectangle ({ 336.5f, y0 + 0.5f, 159.0f, 83.0f }, 5.0f, 1.0f);

        const auto port = busPort (b);
        rg.setColour (accent);
        rg.fillEllipse (port.x - 5.0f, port.y - 5.0f, 10.0f, 10.0f);

        rg.setFont (makeFont (17.0f, 1, true, 0.0f));
        rg.drawText (busNames[b], juce::Rectangle<float> (344.0f, y0 + 10.0f, 26.0f, 26.0f),
                     juce::Justification::centredLeft);
        drawIcon (rg, icon, { 376.0f, y0 + 12.0f, 22.0f, 22.0f }, text, 1.6f);
        rg.setColour (isMuted ? dimText : text);
        rg.setFont (makeFont (13.5f, 1, true, 0.03f));
        rg.drawFittedText (outputName, juce::Rectangle<int> (404, (int) y0 + 12, 88, 22),
                           juce::Justification::centredLeft, 1, 0.8f);

        drawDeviceField (rg, deviceFieldBounds (b).toFloat(), fieldText, noDevice ? dimText : secondary, flowBox);

        // Clear of the meter, so it may come before it.
        if (isMuted)
        {
            rg.setColour (accent);
            rg.setFont (makeFont (10.5f, 2, false, 0.0f));
            rg.drawText (tr ("SESSİZ"), juce::Rectangle<float> (440.0f, y0 + 2.0f, 52.0f, 12.0f),
                         juce::Justification::centredRight);
        }
    });
}

// Draws the field with its down arrow. The text leaves 16 units free on the right, as the arrow
// lies 5 to 11 units from that edge.
void SignalFlowPanel::drawDeviceField (juce::Graphics& g, juce::Rectangle<float> field, const juce::String& fieldText,
                                       juce::Colour textColour, juce::Colour fill)
{
    g.setColour (fill);
    g.fillRoundedRectangle (field, 3.0f);
    g.setColour (textColour);
    g.setFont (makeFont (10.5f, 0, false, 0.0f));
    g.drawFittedText (fieldText, field.withTrimmedLeft (6.0f).withTrimmedRight (16.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.75f);
    juce::Path chevron;
    chevron.startNewSubPath (field.getRight() - 11.0f, field.getCentreY() - 2.0f);
    chevron.lineTo (field.getRight() - 8.0f, field.getCentreY() + 1.0f);
    chevron.lineTo (field.getRight() - 5.0f, field.getCentreY() - 2.0f);
    g.strokePath (chevron, juce::PathStrokeType (1.3f));
}

void SignalFlowPanel::paintBusMeter (juce::Graphics& g, int b)
{
    const auto accent = pc (pal::accent), unlit = pc (pal::meterUnlit);
    const float y0 = 86.0f + 96.0f * (float) b;
    const int lit = meterLitCount (busLevels[b], busMuted (b));
    // Each of the 22 steps is 6.64 wide, 2 of which stay empty as a gap. The last segment starts
    // at 344 + 21 * 6.64 = 483.4 and ends at 488, flush with the device field.
    const float segment = 146.0f / 22.0f;
    meterCaches[(size_t) b].paint (g, meterArea (b), [&] (juce::Graphics& mg) {
        for (int i = 0; i < 22; ++i)
        {
            mg.setColour (i < lit ? accent : unlit);
            mg.fillRect (juce::Rectangle<float> (344.0f + (float) i * segment, y0 + 66.0f, segment - 2.0f, 9.0f));
        }
    });
}

void SignalFlowPanel::paintHelpLine (juce::Graphics& g)
{
    const auto dimText = pc (pal::dimText);
    // Lies below everything else: the last bus box ends at y = 86 + 96 * 3 + 84 = 458 and the last
    // channel row at 452.
    const auto helpArea = juce::Rectangle<int> (14, 461, juce::jmax (0, getWidth() - 28), 16);
    helpCache.paint (g, helpArea.expanded (2).getIntersection (getLocalBounds()), [&] (juce::Graphics& hg) {
        hg.setColour (dimText);
        hg.setFont (makeFont (10.5f, 0, false, 0.0f));
        hg.drawFittedText (tr ("Girişin noktasından çıkışa kablo çek ya da girişe, sonra çıkışa tıkla.  Kabloyu "
                               "çıkıştan çekip çıkarabilirsin."),
                           helpArea, juce::Justification::centred, 1, 0.8f);
    });
}

} // namespace bramo::ui
