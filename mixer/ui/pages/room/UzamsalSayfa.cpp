/*
 * Shows and edits a room in which eight channels stand round a listener, with a column of controls
 * for the room and the selected channel. Widgets and mouse handlers write straight into the
 * spatializer's settings, and refresh copies these back to the widgets. While the page is visible
 * a timer tick takes the meter peaks and asks for repaints. Painting keeps two images: roomLayer,
 * the background without markers, and frame, the finished page. A changed view renders both anew;
 * a changed glow redraws only its spot in frame, starting from roomLayer.
 */
#include "ui/pages/room/UzamsalSayfa.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/ShownKey.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"
#include "ui/pages/room/RoomGeometry.h"

#include "app/AppState.h"
#include "engine/Engine.h"
#include "engine/Spatializer.h"
#include "platform/SoundSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bramo::ui
{

namespace
{
juce::String tr (const char* utf8)
{
    // The literals hold Turkish letters as UTF-8, which juce::String's plain char constructor does
    // not decode; texts with such letters must come through here.
    return juce::String::fromUTF8 (utf8);
}

const char* const busNames[] = { "A1", "A2", "B1", "B2" };

juce::String percentText (float v)
{
    // Turkish puts the sign first: 35 becomes "%35".
    return "%" + juce::String (juce::roundToInt (v));
}

juce::String twoDigits (int n)
{
    return juce::String (n).paddedLeft ('0', 2);
}

constexpr float toRadians (float degrees)
{
    return degrees * 0.017453292f;
}

juce::Point<float> onCircle (float cx, float cy, float radius, float degrees)
{
    // The same convention as the room's azimuth: 0 is up and 90 is to the right, so drawn lines
    // meet the markers placed by room::channelPosition.
    return { cx + std::sin (toRadians (degrees)) * radius, cy - std::cos (toRadians (degrees)) * radius };
}

void drawRoomLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, juce::Colour colour)
{
    g.setColour (colour);
    g.setFont (makeFont (11.0f, 2, false, 0.14f));
    g.drawText (text, juce::Rectangle<float> (80.0f, 18.0f).withCentre (at), juce::Justification::centred, false);
}

void fillDashed (juce::Graphics& g, const juce::Path& path, std::initializer_list<float> dashes, float thickness)
{
    juce::Path dashed;
    const std::vector<float> d (dashes);
    // The lengths alternate between drawn and empty: { 3, 6 } draws 3 and skips 6.
    juce::PathStrokeType (thickness).createDashedStroke (dashed, path, d.data(), (int) d.size());
    g.fillPath (dashed);
}

void fitText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j,
              float minimumScale)
{
    // Keeps to one line: the text is squeezed down to the minimum scale first and shortened only
    // if it still does not fit.
    g.drawFittedText (text, area.toNearestInt(), j, 1, minimumScale);
}
} // namespace

// The edge tables of paths filled again and again while glows move under
// them (the markers' bodies and rings), each with the path and transform it
// was made for.
struct UzamsalSayfa::KeptTables
{
    struct Table
    {
        juce::Path path;
        juce::AffineTransform transform;
        juce::EdgeTable table;
    };
    // Holds the tables across glow repaints; renderWhole empties it, since places and transform
    // may have changed by then.
    std::vector<Table> tables;
};

namespace
{
// The renderer a glow's area is drawn with: it fills a path it has met before
// from the edge table made for it then. A table made over the whole path is
// the same in every row and column as one made over the clip, but for the
// clip's outer columns (where a new table piles up the edges left and right
// of it); those columns are put back after each glow's drawing anyway.
class KeepingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // Holds the tables by reference: a renderer lives for one glow area, while the tables stay
    // with the page and serve the next one.
    KeepingRenderer (const juce::Image& image, UzamsalSayfa::KeptTables& kept)
        : juce::LowLevelGraphicsSoftwareRenderer (image), keptTables (kept)
    {
    }

    void fillKept (const juce::Path& path)
    {
        auto& state = *stack;
        // A null clip means that nothing is left to draw into.
        if (state.clip == nullptr || path.isEmpty())
            return;
        // Tables are in image pixels, so the full transform is part of what identifies them; the
        // same path at another scale needs another table.
        const auto transform = state.transform.getTransformWith ({});
        const auto area = path.getBoundsTransformed (transform).getSmallestIntegerContainer();
        // Tested before the search, so a path out of the clip's reach costs no table.
        if (! area.intersects (state.clip->getClipBounds()))
            return;

        auto& tables = keptTables.tables;
        auto kept = std::find_if (tables.begin(), tables.end(),
                                  [&] (const auto& t) { return t.transform == transform && t.path == path; });
        if (kept == tables.end())
        {
            // A bound on memory. Eight markers with a body and a ring each need 16 entries, so
            // between whole renders the limit is not met.
            if (tables.size() >= 64)
                tables.clear();
            // wide enough that no edge is piled onto its sides
            tables.push_back ({ path, transform, juce::EdgeTable (area.expanded (2), path, transform) });
            // push_back may move the storage, and the clear above drops it, so the iterator is
            // taken again.
            kept = tables.end() - 1;
        }
        using Region =
            juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::EdgeTableRegion;
        // The region gets its own copy of the table, so the clipping done while filling leaves the
        // kept one whole. It is reference counted and freed once the fill lets go of it.
        state.fillShape (*new Region (kept->table), false);
    }

private:
    UzamsalSayfa::KeptTables& keptTables;
};

// Fills as Graphics::fillPath does, from a kept table where the context keeps them.
void fillKept (juce::Graphics& g, const juce::Path& path)
{
    // renderGlows draws through a KeepingRenderer; renderWhole uses a plain image context and
    // takes the ordinary fill.
    if (auto* keeping = dynamic_cast<KeepingRenderer*> (&g.getInternalContext()))
        keeping->fillKept (path);
    else
        g.fillPath (path);
}
} // namespace

UzamsalSayfa::UzamsalSayfa (AppState* state)
    : appState (state), clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      keptTables (std::make_unique<KeptTables>())
{
    // Holds because renderWhole fills the whole area with the background colour before anything
    // else.
    setOpaque (true);
    // With an engine the page edits the engine's own spatializer, which it does not own and which
    // must outlive it. Without one it makes its own, so the controls still have settings to read
    // and write.
    if (appState != nullptr && appState->engine != nullptr)
        settings = &appState->engine->spatializer;
    else
    {
        ownSettings = std::make_unique<Spatializer>();
        settings = ownSettings.get();
    }

    setUpRoomControls();
    setUpChannelControls();

    addAndMakeVisible (roomSwitch);
    addAndMakeVisible (busSegment);
    for (auto& card : layoutCards)
        addAndMakeVisible (card);
    addAndMakeVisible (reflectionSlider);
    addAndMakeVisible (roomSizeSegment);
    addAndMakeVisible (channelSwitch);
    addAndMakeVisible (directionSlider);
    addAndMakeVisible (distanceSlider);
    addAndMakeVisible (widthSlider);
    addAndMakeVisible (compareButton);

    // Comes last: it puts the current settings into widgets whose items, ranges and callbacks are
    // set by now.
    refresh();
}

// Gives the room's controls their texts, ranges and callbacks. The callbacks write the setting
// first and save after, so what is stored holds the new value.
void UzamsalSayfa::setUpRoomControls()
{
    roomSwitch.setTooltip (tr ("3B odayı aç / kapat. Kapalıyken ses hiç değişmez."));
    roomSwitch.onClick = [this] {
        spatial().enabled.exchange (! spatial().enabled.load());
        save();
        // A full refresh, as the switch's lit state is taken from the setting there.
        refresh();
    };

    busSegment.fontHeight = 11.5f;
    busSegment.onChange = [this] (int i) {
        spatial().bus.exchange (i);
        save();
        // The status line in the right column names the bus, so the page is painted again.
        repaint();
    };

    // Titles and descriptions share one index with the cards, and that index is also the
    // spatializer's layout number; reordering one list alone would make a card apply another
    // layout than it names.
    const char* const titles[] = { "Önde", "Etrafımda", "Hoparlör gibi", "Benim" };
    const char* const descriptions[] = {
        "Kanallar önünde bir yay üzerinde (sahne gibi)",
        "Kanallar kafanın çevresine eşit aralıkla dağılır",
        "Hepsi önde ve geniş: masadaki iki hoparlörden dinler gibi",
        "Kendi yerleşimin: kanalları elle taşıyınca buraya kaydedilir, hazır birini seçsen de kaybolmaz",
    };
    for (int k = 0; k < 4; ++k)
    {
        auto& card = layoutCards[(size_t) k];
        card.layout = k;
        card.title = tr (titles[k]);
        card.setTooltip (tr (descriptions[k]));
        // k is captured by value, as the loop's variable is gone when the click comes.
        card.onClick = [this, k] { clickLayoutCard (k); };
    }

    reflectionSlider.label = tr ("Yansıma");
    reflectionSlider.minimum = 0.0f;
    reflectionSlider.maximum = 100.0f;
    reflectionSlider.defaultValue = 35.0f;
    reflectionSlider.formatter = percentText;
    reflectionSlider.setTooltip (
        tr ("Duvarlardan gelen yansımalar. Sesin kafanın dışında duyulmasını sağlar; 0'da yalnızca yön kalır."));
    // Dragging changes the sound at once; the state is saved only on commit, not on each step.
    reflectionSlider.onChange = [this] (float v) { spatial().reflections.exchange (v); };
    reflectionSlider.onCommit = [this] { save(); };

    roomSizeSegment.items = { tr ("Küçük oda"), "Orta", tr ("Büyük salon") };
    // The page draws nothing of its own from the room size, so no repaint of the page is asked for
    // here.
    roomSizeSegment.onChange = [this] (int i) {
        spatial().roomSize.exchange (i);
        save();
    };
}

// Gives the selected channel's controls their texts, ranges and callbacks. The callbacks look up
// selectedChannel when they run, so one set of widgets serves all eight channels and follows the
// selection.
void UzamsalSayfa::setUpChannelControls()
{
    channelSwitch.setTooltip (tr ("Kapalıysa bu kanal 3B'ye girmez, normal stereo duyulur (ör. kendi mikrofonun)."));
    channelSwitch.onClick = [this] {
        auto& included = spatial().channels[(size_t) selectedChannel].included;
        included.exchange (! included.load());
        save();
        // Refreshes so that the three sliders are enabled or disabled along with the switch.
        refresh();
    };

    directionSlider.label = tr ("Yön");
    directionSlider.minimum = -180.0f;
    directionSlider.maximum = 180.0f;
    directionSlider.defaultValue = 0.0f;
    // The range is symmetric with 0 for the front, so the fill starts from the middle.
    directionSlider.fromCentre = true;
    directionSlider.formatter = room::formatDirection;
    directionSlider.onChange = [this] (float v) {
        spatial().channels[(size_t) selectedChannel].azimuth.exchange (v);
        // The marker, its spread and the dial all show the azimuth, so the page is repainted with
        // each step.
        repaint();
    };

    distanceSlider.label = tr ("Uzaklık");
    // These limits are the same as room::minDistance and room::maxDistance, so the slider and a
    // marker drag cover the same range.
    distanceSlider.minimum = 0.5f;
    distanceSlider.maximum = 4.0f;
    distanceSlider.defaultValue = 1.5f;
    distanceSlider.formatter = room::formatDistance;
    distanceSlider.onChange = [this] (float v) {
        spatial().channels[(size_t) selectedChannel].distance.exchange (v);
        repaint();
    };

    widthSlider.label = tr ("Genişlik");
    widthSlider.minimum = 0.0f;
    widthSlider.maximum = 100.0f;
    widthSlider.defaultValue = 40.0f;
    widthSlider.formatter = percentText;
    widthSlider.setTooltip (
        tr ("Stereo kanallarda sol ve sağ sesin ne kadar açılacağı (müzik için geniş, ses için dar)."));
    widthSlider.onChange = [this] (float v) {
        // The slider works in percent and the setting in 0 to 1: 40 is stored as 0.4.
        // refreshChannelControls does the reverse.
        spatial().channels[(size_t) selectedChannel].width.exchange (v * 0.01f);
        repaint();
    };

    // Dragging a channel slider is heard live; the layout is stored once at the end.
    for (auto* s : { &directionSlider, &distanceSlider, &widthSlider })
        s->onCommit = [this] { markCustomLayout(); };

    compareButton.text = tr ("KARŞILAŞTIR  ·  basılı tut: 3B'siz dinle");
    compareButton.setTooltip (tr ("Basılı tuttuğun sürece 3B kapanır; bırakınca geri gelir. Farkı duymak için."));
    // The hold is momentary: it is written to the spatializer but not saved, and visibilityChanged
    // clears it if the page is hidden meanwhile.
    compareButton.onHold = [this] (bool pressed) {
        spatial().compareHeld.exchange (pressed);
        compareButton.selected = pressed;
        compareButton.repaint();
    };
}

UzamsalSayfa::~UzamsalSayfa() = default;

// The positions are fixed page coordinates, as are the captions and boxes that paintRightColumn
// draws round the widgets; moving a widget means moving its caption too.
void UzamsalSayfa::resized()
{
    roomSwitch.setBounds (1425, 40, 52, 28);
    busSegment.setBounds (972, 114, 505, 38);
    // Cards are 120 wide with 8 between them: their left edges are at 972, 1100, 1228 and 1356.
    for (int k = 0; k < 4; ++k)
        layoutCards[(size_t) k].setBounds (972 + 128 * k, 186, 120, 84);
    reflectionSlider.setBounds (972, 304, 505, 44);
    roomSizeSegment.setBounds (972, 354, 505, 34);
    channelSwitch.setBounds (1415, 419, 46, 26);
    directionSlider.setBounds (1138, 458, 323, 44);
    distanceSlider.setBounds (1138, 514, 323, 44);
    widthSlider.setBounds (1138, 570, 323, 44);
    compareButton.setBounds (972, 668, 505, 40);
}

void UzamsalSayfa::save()
{
    if (appState != nullptr)
        (void) appState->save(); // a failure reaches the user through the state's own notice
}

juce::String UzamsalSayfa::trackName (int channel) const
{
    // Without a state the name is empty, and the painting code draws the rest as usual.
    return appState != nullptr ? appState->trackNames[(size_t) channel] : juce::String();
}

juce::String UzamsalSayfa::outputName (int bus) const
{
    return appState != nullptr ? appState->outputNames[(size_t) bus] : juce::String();
}

// Copies the settings into all the widgets by setting their fields directly, then repaints. It
// writes nothing to the spatializer, so it may follow any change of the settings, from a click
// here or from elsewhere.
void UzamsalSayfa::refresh()
{
    auto& s = spatial();

    roomSwitch.on = s.enabled.load();
    roomSwitch.repaint();

    // The output names are the state's, which may have been loaded or renamed since.
    busSegment.items.clear();
    // Items and tooltips are matched by position, so both lists are emptied and refilled together.
    busSegment.tooltips.clear();
    for (int i = 0; i < 4; ++i)
    {
        busSegment.items.add (juce::String (busNames[i]) + tr (" · ") + outputName (i));
        busSegment.tooltips.add (juce::String (busNames[i]) + " (" + outputName (i) + tr (") çıkışında 3B duyulsun"));
    }
    // Shown clamped; the stored value stays as it is.
    busSegment.selectedIndex = juce::jlimit (0, 3, (int) s.bus.load());
    busSegment.repaint();

    reflectionSlider.value = s.reflections.load();
    reflectionSlider.repaint();

    roomSizeSegment.selectedIndex = juce::jlimit (0, 2, (int) s.roomSize.load());
    roomSizeSegment.repaint();

    // A layout number outside 0 to 3 leaves all four cards unselected.
    const int chosen = s.layout.load();
    for (int k = 0; k < 4; ++k)
    {
        auto& card = layoutCards[(size_t) k];
        card.selected = chosen == k;
        // The user's own card is dimmed until a layout has been stored in it.
        card.dimmed = k == Spatializer::customLayoutIndex && ! s.hasCustomLayout;
        card.repaint();
    }

    refreshChannelControls();
    repaint();
}

// Shows the selected channel's settings in its four controls. It has to run after selectedChannel
// changes, or the sliders would go on showing the previous channel's values.
void UzamsalSayfa::refreshChannelControls()
{
    const auto& c = spatial().channels[(size_t) selectedChannel];
    const bool included = c.included.load();

    channelSwitch.on = included;
    directionSlider.value = c.azimuth.load();
    distanceSlider.value = c.distance.load();
    widthSlider.value = c.width.load() * 100.0f;
    for (juce::Component* w : { (juce::Component*) &channelSwitch, (juce::Component*) &directionSlider,
                                (juce::Component*) &distanceSlider, (juce::Component*) &widthSlider })
        w->repaint();
    // A channel outside the room keeps its stored place, but its sliders are disabled; the switch
    // stays usable to bring it back.
    for (auto* s : { &directionSlider, &distanceSlider, &widthSlider })
        s->setEnabled (included);
}

// Stores the current places as the user's own layout and lights its card. Slider commits, the end
// of a marker or dial drag, and a double click come here, after the new values are written.
void UzamsalSayfa::markCustomLayout()
{
    spatial().storeCustomLayout();
    for (int k = 0; k < 4; ++k)
    {
        auto& card = layoutCards[(size_t) k];
        card.selected = k == Spatializer::customLayoutIndex;
        // A layout has just been stored, so the card no longer counts as empty.
        if (card.selected)
            card.dimmed = false;
        card.repaint();
    }
    save();
}

// Applies the clicked card's layout: indices below customLayoutIndex are presets, the one at it is
// the user's own.
void UzamsalSayfa::clickLayoutCard (int k)
{
    auto& s = spatial();
    if (k < Spatializer::customLayoutIndex)
        s.applyPreset (k);
    else if (! s.applyCustomLayout())
        s.storeCustomLayout(); // nothing stored yet: the current places become the user's layout
    save();
    // Comes after the layout is applied, as the channel controls and markers must show the places
    // it has set.
    refresh();
}

// Collects the places and flags into plain arrays for room::channelAt. They are read anew on each
// call, so a marker is hit where its settings put it now.
int UzamsalSayfa::channelAt (juce::Point<float> point) const
{
    std::array<juce::Point<float>, 8> centres;
    std::array<bool, 8> included;
    for (size_t c = 0; c < 8; ++c)
    {
        const auto& ch = spatial().channels[c];
        centres[c] = room::channelPosition (ch.azimuth.load(), ch.distance.load());
        included[c] = ch.included.load();
    }
    return room::channelAt (point, selectedChannel, centres, included);
}

void UzamsalSayfa::dragDirectionDial (juce::Point<float> point, bool shift)
{
    // Inside the dead zone round the hub the angle would jump with tiny movements, so the azimuth
    // stays as it was.
    const auto azimuth = room::dialAzimuth (point, shift);
    if (! azimuth)
        return;
    spatial().channels[(size_t) selectedChannel].azimuth.exchange (*azimuth);
    refreshChannelControls();
    repaint();
}

// Decides what a press takes hold of, in the order dial, chip, marker. The dial sets dialDragging
// and a marker sets dragChannel; mouseDrag and mouseUp act on these two alone. A press that meets
// nothing keeps the selection.
void UzamsalSayfa::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const bool shift = e.mods.isShiftDown();

    // The dial works only for a channel in the room. For others the press falls through, where
    // neither chips nor markers reach this far right.
    if (room::inDialSquare (p) && spatial().channels[(size_t) selectedChannel].included.load())
    {
        dialDragging = true;
        // Applied at once, so a click without movement turns the dial too.
        dragDirectionDial (p, shift);
        return;
    }
    dialDragging = false;

    bool onChip = false;
    // The boxes are the ones paintOutsideRow last drew, so a press hits the chips as they appear
    // on screen.
    for (const auto& chip : outsideChips)
        if (chip.bounds.contains (p)) // left and top inclusive
        {
            selectedChannel = chip.channel;
            // A chip only selects. dragChannel keeps the -1 that mouseUp left, so moving on does
            // nothing and the release stores no layout.
            onChip = true;
            break;
        }

    if (! onChip)
    {
        const int c = channelAt (p);
        // Written even on a miss, so that a following drag has nothing to move.
        dragChannel = c;
        if (c < 0)
            return;
        selectedChannel = c;
    }

    refreshChannelControls();
    repaint();
}

// Moves what mouseDown took hold of; the changes are heard and seen live, and the layout is stored
// on release.
void UzamsalSayfa::mouseDrag (const juce::MouseEvent& e)
{
    const bool shift = e.mods.isShiftDown();
    if (dialDragging)
    {
        dragDirectionDial (e.position, shift);
        return;
    }
    if (dragChannel < 0)
        return;

    // The marker's centre goes to the pointer itself, without the offset of the first press. A
    // pointer at (624, 378) gives azimuth 90 and 2 m.
    const auto place = room::markerDragPlace (e.position, shift);
    auto& c = spatial().channels[(size_t) dragChannel];
    c.azimuth.exchange (place.azimuth);
    c.distance.exchange (place.distance);
    refreshChannelControls();
    repaint();
}

void UzamsalSayfa::mouseUp (const juce::MouseEvent&)
{
    // A press on a marker without movement stores the layout too.
    if (dragChannel >= 0 || dialDragging)
        markCustomLayout();
    // Reset after the test above, which needs both to tell whether anything was held.
    dragChannel = -1;
    dialDragging = false;
}

// Brings the marker under the pointer to the front, azimuth 0, and leaves its distance alone. The
// azimuth is written before markCustomLayout so that the stored layout contains it.
void UzamsalSayfa::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int c = channelAt (e.position);
    if (c < 0)
        return;
    spatial().channels[(size_t) c].azimuth.exchange (0.0f);
    selectedChannel = c;
    markCustomLayout();
    refreshChannelControls();
    repaint();
}

// Shows by the cursor what a press would do: a hand for dragging over markers and the dial, a
// pointing finger over chips.
void UzamsalSayfa::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (channelAt (p) >= 0 || room::inDialSquare (p))
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }
    for (const auto& chip : outsideChips)
        if (chip.bounds.contains (p))
        {
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
            return;
        }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Starts the tick when the page appears and stops it when the page goes, so peaks are taken only
// while they can be seen here.
void UzamsalSayfa::visibilityChanged()
{
    if (isVisible())
    {
        // The words kept rising while another page (or none) read them: start afresh.
        if (appState != nullptr && appState->engine != nullptr)
            for (auto& strip : appState->engine->strips)
            {
                (void) takePeak (strip.stripMeterLeft);
                (void) takePeak (strip.stripMeterRight);
            }
        // Levels held from the last showing would otherwise light the markers for a moment.
        heldLevels.fill (0.0f);
        // A negative time marks the first tick, which then assumes a step of 1/30 s instead of
        // counting the whole time spent hidden.
        lastTickMs = -1.0;
        roomTimer.start (timerMs);
        return;
    }

    roomTimer.stop();
    // The 3-D sound never stays bypassed behind a hidden page.
    spatial().compareHeld.exchange (false);
    // The page can be hidden while the button is still pressed, so its lit state is put out along
    // with the setting.
    compareButton.selected = false;
    compareButton.repaint();
}

// Updates the held levels, then works out the smallest repaint: none, the whole room part when the
// view key moved, or just the glows that changed.
void UzamsalSayfa::tick()
{
    const double now = clock();
    // Milliseconds become seconds, 33 ms giving 0.033; a clock that steps back counts as no time.
    const float dt = lastTickMs < 0.0 ? 1.0f / 30.0f : (float) juce::jmax (0.0, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    // While this page is shown it is the only reader of the post-fader words
    // (the mixer page's tick runs only on its own page), so it takes and clears them.
    if (appState != nullptr && appState->engine != nullptr)
        for (size_t c = 0; c < 8; ++c)
        {
            auto& strip = appState->engine->strips[c];
            // One glow stands for both sides, so the louder one counts.
            const float peak = juce::jmax (takePeak (strip.stripMeterLeft), takePeak (strip.stripMeterRight));
            releaseMeter (heldLevels[c], peak, dt);
        }

    // Left only after the levels are taken, so the meters keep moving while paints are held. The
    // shown keys stay untouched, so the first tick afterwards still finds the difference.
    if (TickPaints::held)
        return;
    if (shownView.changed (makeViewKey()))
    {
        // Something else the room draws changed (a place, a name, a source, the
        // theme), perhaps without the page being told: the room again, whole.
        for (size_t c = 0; c < 8; ++c)
            (void) shownGlows[c].changed (glowOf ((int) c));
        // The room's part ends at x 948, where the right-hand card begins.
        repaint (0, 0, 948, getHeight());
        return;
    }
    for (size_t c = 0; c < 8; ++c)
    {
        const auto glow = glowOf ((int) c);
        // A glow never shown counts as the empty key, the same one glowOf gives for no glow.
        const auto before = shownGlows[c].lastShown().value_or (GlowKey {});
        // The margin of 2 takes in the disc's smoothed edge pixels.
        if (shownGlows[c].changed (glow))
            repaint (glowChange ((int) c, before, glow).getSmallestIntegerContainer().expanded (2));
    }
}

juce::Rectangle<float> UzamsalSayfa::glowChange (int channel, GlowKey before, GlowKey now) const
{
    // Only the pixels either disc touches can change: the rest of the marker
    // and everything over it draws the same over an unchanged background.
    const float d = juce::jmax (before.diameter, now.diameter);
    if (d <= 0.0f)
        return {};
    const auto& ch = spatial().channels[(size_t) channel];
    return juce::Rectangle<float> (d, d).withCentre (room::channelPosition (ch.azimuth.load(), ch.distance.load()));
}

// Its size does not depend on the level, so it covers whatever glow the channel can have at its
// present place.
juce::Rectangle<int> UzamsalSayfa::glowArea (int channel) const
{
    const auto& ch = spatial().channels[(size_t) channel];
    // the selected marker's glow at full level: 42 + 8 + 18
    return juce::Rectangle<float> (68.0f, 68.0f)
        .withCentre (room::channelPosition (ch.azimuth.load(), ch.distance.load()))
        .getSmallestIntegerContainer()
        .expanded (1);
}

// Turns a held level into the glow's size and colour. An excluded or nearly silent channel gives
// the empty key, so its small level changes cause no repaint.
UzamsalSayfa::GlowKey UzamsalSayfa::glowOf (int c) const
{
    const auto& ch = spatial().channels[(size_t) c];
    if (! ch.included.load())
        return {};
    const float level = heldLevels[(size_t) c];
    // The test for zero keeps log10 from giving minus infinity; quieter levels stop at -60 dB.
    const float db = level > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (level)) : -60.0f;
    // -60 to 0 dB becomes 0 to 1, and louder is capped. Level 0.5 is about -6 dB, so glow is 0.9,
    // and a selected marker's disc is 42 + 8 + 16.2, about 66 across.
    const float glow = juce::jmin (1.0f, (db + 60.0f) / 60.0f);
    // Up to about -57 dB there is no glow.
    if (glow <= 0.05f)
        return {};
    const bool selected = c == selectedChannel;
    const float s = selected ? 42.0f : 38.0f;
    const auto colour = (selected ? pc (pal::accent) : kindColour (c)).withAlpha (0.08f + 0.16f * glow);
    // Diameter and packed colour are all the disc needs besides its place, so equal keys mean an
    // equal picture.
    return { s + 8.0f + 18.0f * glow, colour.getARGB() };
}

// Collects what the drawn page depends on apart from the glows. tick and paint compare it to
// decide on a full redraw, so anything new that the page draws must be added here, or the kept
// frame goes on showing the old value. Levels stay out, since they would force a whole render at
// nearly each tick.
UzamsalSayfa::ViewKey UzamsalSayfa::makeViewKey() const
{
    ViewKey k;
    const auto& p = palette();
    for (int i = 0; i < Palette::numColours; ++i)
        k.colours[(size_t) i] = p[i].getARGB();
    k.dark = p.dark;
    const auto& s = spatial();
    k.enabled = s.enabled.load();
    k.bus = s.bus.load();
    k.selected = selectedChannel;
    const auto* engine = appState != nullptr ? appState->engine : nullptr;
    for (size_t c = 0; c < 8; ++c)
    {
        const auto& ch = s.channels[c];
        // Three floats for each channel: channel 2 uses places 6, 7 and 8.
        k.places[c * 3] = ch.azimuth.load();
        k.places[c * 3 + 1] = ch.distance.load();
        k.places[c * 3 + 2] = ch.width.load();
        k.included[c] = ch.included.load();
        // A channel without a source device is drawn faded, so gaining or losing one changes the
        // picture.
        k.hasSource[c] = engine != nullptr && engine->setup.sources[c].device.isNotEmpty();
        // Without an engine the kind is 1, as in kindColour, which gives the neutral colour.
        k.kinds[c] = engine != nullptr ? appState->getSourceKind ((int) c) : 1;
        k.names[c] = trackName ((int) c);
    }
    for (size_t b = 0; b < 4; ++b)
        k.outputs[b] = outputName ((int) b);
    return k;
}

// The colour of a marker's ring and glow by its source kind. The four fixed colours also stand in
// paintOutsideRow's legend, and both places must change together.
juce::Colour UzamsalSayfa::kindColour (int channel) const
{
    const int kind = appState != nullptr && appState->engine != nullptr ? appState->getSourceKind (channel) : 1;
    switch (kind)
    {
        case 0: return juce::Colour (0xFFFBBF24);
        case 3: return juce::Colour (0xFF60A5FA);
        case 9: return juce::Colour (0xFFC4B5FD);
        case 6: return juce::Colour (0xFF34D399);
        default: return pc (pal::secondaryText);
    }
}

// Brings the kept frame up to date and copies it to the target. A new view or pixel grid renders
// the whole page; otherwise only the glows that differ from those in the frame are redrawn, and
// with no difference the paint is a single image copy.
void UzamsalSayfa::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    const auto placement = placeOnPixels (g, area);
    // Nothing is drawn for an empty area or for a side beyond 8192 pixels, which also bounds the
    // size of the two kept images.
    if (area.isEmpty() || placement.size.isEmpty() || placement.size.getWidth() > 8192
        || placement.size.getHeight() > 8192)
        return;

    auto view = makeViewKey();
    if (! frameView.has_value() || ! (*frameView == view) || ! framePlacement.sameGrid (placement)
        || framePlacement.toImage != placement.toImage)
    {
        // Set before the call, as renderWhole takes the image size and transform from it.
        framePlacement = placement;
        renderWhole (view);
        frameView = std::move (view);
    }
    else
    {
        std::vector<juce::Rectangle<float>> moved;
        for (size_t c = 0; c < 8; ++c)
        {
            // Compared with what the frame contains, not with the tick's shownGlows: ticks and
            // paints do not run one for one.
            const auto now = glowOf ((int) c);
            if (now == frameGlows[c])
                continue;
            // Needs the old glow as well as the new one, so it runs before the old one is
            // overwritten.
            moved.push_back (glowChange ((int) c, frameGlows[c], now));
            frameGlows[c] = now;
        }
        if (! moved.empty())
            renderGlows (moved);
    }

    // Where the page lies on the target changes from paint to paint (a
    // window paints into an image of only what it repaints).
    juce::Graphics::ScopedSaveState saved (g);
    // An image is drawn with the context's current opacity, so it is set to full first.
    g.setOpacity (1.0f);
    drawImageOnPixels (g, frame, placement);
}

namespace
{
// The image context starts as a component's paint does: the area's clip, in
// its coordinates.
void prepare (juce::Graphics& g, juce::Rectangle<int> area, const PixelPlacement& placement)
{
    // The transform goes first, so that the clip below is read in page coordinates.
    g.addTransform (placement.toImage);
    g.reduceClipRegion (area);
}
} // namespace

// Renders both images anew: first the background into roomLayer, then a copy of it with the
// foreground on top as frame. It reads framePlacement, which paint has just set, and records the
// glows it draws, so that renderGlows can later work from differences.
void UzamsalSayfa::renderWhole (const ViewKey& view)
{
    // Whole pixels at scale 1 take an image without alpha, which copies fastest.
    const auto& p = framePlacement;
    // At other scales or offsets the page's edge can cover part of a pixel, which needs alpha.
    const bool wholePixels = p.onPixels && p.scale == 1.0f && p.phase.isOrigin();
    const auto format = wholePixels ? juce::Image::RGB : juce::Image::ARGB;
    const auto area = getLocalBounds();
    roomLayer = juce::Image (format, p.size.getWidth(), p.size.getHeight(), true);
    {
        // Opaque: the corners get the flat colour that lies behind them (the
        // content's background), so nothing below this component is painted.
        juce::Graphics rg (roomLayer);
        prepare (rg, area, p);
        rg.fillAll (pc (pal::windowBackground));
        paintRoom (rg, view.enabled);
    }
    // A real copy: assigning a juce::Image would share its pixels, and the markers would then be
    // painted into the background that renderGlows restores from.
    frame = roomLayer.createCopy();
    // The old tables belong to earlier places or an earlier transform and would only take up room.
    keptTables->tables.clear();
    for (size_t c = 0; c < 8; ++c)
        frameGlows[c] = glowOf ((int) c);
    juce::Graphics fg (frame);
    prepare (fg, area, p);
    paintForeground (fg, view.enabled);
    ++wholeRenders;
}

// The box of all that a marker may draw: the widest possible glow, the name and, when selected,
// the information line. paintMarkers skips a marker whose box misses the clip, so a part drawn
// outside it would be lost in glow repaints.
juce::Rectangle<float> UzamsalSayfa::markerExtent (int c) const
{
    const auto& ch = spatial().channels[(size_t) c];
    const bool selected = c == selectedChannel;
    const auto P = room::channelPosition (ch.azimuth.load(), ch.distance.load());
    const auto labels = room::markerLabels (P, selected ? 42.0f : 38.0f);
    auto extent = juce::Rectangle<float> (68.0f, 68.0f).withCentre (P).getUnion (labels.name);
    if (selected)
        extent = extent.getUnion (labels.info);
    return extent.expanded (4.0f);
}

// Redraws spots of the frame in place: puts the background back from roomLayer, then paints the
// foreground over it within the spot. Needs a frame, roomLayer and frameView made by renderWhole,
// and both images in the same size and format, as rows are copied byte for byte.
void UzamsalSayfa::renderGlows (const std::vector<juce::Rectangle<float>>& areas)
{
    // The changed pixels, with one column more on either side, are drawn
    // again within a plain rectangle each (far faster to clip to than a
    // list); areas that meet are taken as one, so each part is drawn once. A
    // fill cut by a clip's side edge has its edges moved onto the clip's first
    // and last column, whose pixels then round otherwise than in a whole
    // paint; the top and bottom edges cut exactly (rows are drawn each on
    // their own). Those two columns lie outside every changed pixel, so they
    // are put back as they were.
    const auto bounds = frame.getBounds();
    std::vector<juce::Rectangle<int>> spans;
    for (const auto& area : areas)
    {
        // From page coordinates to image pixels, cut to the image so that the row copies below
        // stay within it.
        const auto changed = area.transformedBy (framePlacement.toImage)
                                 .getSmallestIntegerContainer()
                                 .expanded (1)
                                 .getIntersection (bounds);
        if (! changed.isEmpty())
            spans.push_back (changed.expanded (1, 0).getIntersection (bounds));
    }
    for (size_t i = 0; i < spans.size(); ++i)
        for (size_t j = i + 1; j < spans.size(); ++j)
            if (spans[i].intersects (spans[j]))
            {
                spans[i] = spans[i].getUnion (spans[j]);
                spans.erase (spans.begin() + (std::ptrdiff_t) j);
                // Starts again behind i: the grown rectangle can meet a span that the smaller one
                // had missed.
                j = i;
            }

    for (const auto& r : spans)
    {
        const int height = r.getHeight();
        const std::array<int, 2> sides { r.getX(), r.getRight() - 1 };
        {
            const juce::Image::BitmapData from (roomLayer, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData to (frame, juce::Image::BitmapData::readWrite);
            const auto pixel = (size_t) to.pixelStride;
            // Holds the first column from top to bottom, then the second: with height 40, row 5 of
            // the second is at slot 45.
            keptColumns.resize (2 * (size_t) height * pixel);
            for (int y = r.getY(); y < r.getBottom(); ++y)
            {
                // Saved before the row copy below overwrites the same pixels.
                for (size_t i = 0; i < 2; ++i)
                    std::memcpy (keptColumns.data() + (i * (size_t) height + (size_t) (y - r.getY())) * pixel,
                                 to.getPixelPointer (sides[i], y), pixel);
                // Without the background put back first, the half-transparent glow and smoothed
                // edges would be laid over their own earlier picture and grow denser with each
                // repaint.
                std::memcpy (to.getPixelPointer (r.getX(), y), from.getPixelPointer (r.getX(), y),
                             (size_t) r.getWidth() * pixel);
            }
        }
        {
            // Opened only after the block above has closed its direct access to the frame's
            // pixels.
            KeepingRenderer renderer (frame, *keptTables);
            juce::Graphics fg (renderer);
            // This clip is in image pixels, so it has to come before prepare adds the page's
            // transform.
            fg.reduceClipRegion (r);
            prepare (fg, getLocalBounds(), framePlacement);
            // frameView is set here: paint reaches this call only when it holds a view equal to
            // the current one.
            paintForeground (fg, frameView->enabled);
        }
        juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
        const auto pixel = (size_t) to.pixelStride;
        // Puts the two side columns back, undoing whatever the clipped fills did to them.
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (size_t i = 0; i < 2; ++i)
                std::memcpy (to.getPixelPointer (sides[i], y),
                             keptColumns.data() + (i * (size_t) height + (size_t) (y - r.getY())) * pixel, pixel);
    }
    ++glowRenders;
}

// What lies over the room: the markers, the chips, the notice, the right-hand
// column. Parts outside the clip are left out.
void UzamsalSayfa::paintForeground (juce::Graphics& g, bool enabled)
{
    // The markers come first, so the chips, the notice and the right-hand column lie over any
    // label that reaches them.
    paintMarkers (g, enabled);
    // Skipping the row keeps outsideChips as last drawn, and it is still right, since a change of
    // channels or names leads to a whole render. The test areas here must cover what each part
    // draws.
    if (g.clipRegionIntersects ({ 16, 670, 916, 50 }))
        paintOutsideRow (g);

    // The notice box with 2 more on each side, for its outline.
    if (! enabled && g.clipRegionIntersects ({ 242, 60, 464, 38 }))
    {
        const juce::Rectangle<float> box (474.0f - 230.0f, 16.0f + 46.0f, 460.0f, 34.0f);
        g.setColour (pc (pal::well).withMultipliedAlpha (0.92f));
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (pc (pal::strongBorder));
        g.drawRoundedRectangle (box, 8.0f, 1.0f);
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (12.5f, 1, false, 0.0f));
        g.drawText (tr ("3B kapalı: ses normal stereo. Sağ üstten açabilirsin."), box, juce::Justification::centred,
                    true);
    }

    if (g.clipRegionIntersects ({ 946, 0, juce::jmax (0, getWidth() - 946), getHeight() }))
    {
        paintRightColumn (g, enabled);
        paintDial (g);
    }
}

// Draws the background that goes into roomLayer. Nothing here may depend on the levels, as this
// layer is made again only when the view key or the pixel grid changes.
void UzamsalSayfa::paintRoom (juce::Graphics& g, bool enabled)
{
    drawCard (g, { 16.0f, 16.0f, 916.0f, 708.0f }, 10.0f, false);
    drawCaption (g, tr ("ODA  ·  YUKARIDAN"), { 38.0f, 34.0f, 300.0f, 18.0f });
    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (11.5f, 0, false, 0.0f));
    g.drawText (tr ("Sürükle: yön ve uzaklık  ·  Shift: 15°  ·  çift tık: öne al"),
                juce::Rectangle<float> (510.0f, 34.0f, 400.0f, 18.0f), juce::Justification::centredRight, true);

    paintFloor (g);
    // Between floor and listener, so that the head stays on top of the ray and the spread.
    paintSelectedSpread (g);
    paintListener (g, enabled);
}

// The floor with its front sector, distance rings, cross lines, rim ticks and labels.
void UzamsalSayfa::paintFloor (juce::Graphics& g) const
{
    using namespace room;
    const auto accent = pc (pal::accent);

    // Floor.
    const juce::Rectangle<float> floor (174.0f, 78.0f, 600.0f, 600.0f);
    // The floor is the circle of floorRadius round the centre: 474 - 300 is 174 and 378 - 300 is
    // 78. Its shading runs from a lighter middle to a darker rim.
    const auto well = wellColour();
    g.setGradientFill (juce::ColourGradient (well.brighter (0.12f), centreX, centreY, well.darker (0.15f),
                                             centreX + floorRadius, centreY, true));
    g.fillEllipse (floor);
    g.setColour (pc (pal::border));
    g.drawEllipse (floor, 1.0f);

    // The front sector.
    juce::Path front;
    // A wedge from 30° left to 30° right of the front; the 0 makes it reach to the centre.
    front.addPieSegment (floor, toRadians (-30.0f), toRadians (30.0f), 0.0f);
    g.setColour (accent.withAlpha (0.045f));
    g.fillPath (front);

    // Distance rings.
    for (int m = 1; m <= 3; ++m)
    {
        // The rings are at 75, 150 and 225 units; 4 m needs none, being the rim itself.
        const float r = (float) m * unitsPerMetre;
        juce::Path ring;
        ring.addEllipse (centreX - r, centreY - r, 2.0f * r, 2.0f * r);
        g.setColour (pc (pal::strongBorder).withAlpha (0.55f));
        fillDashed (g, ring, { 3.0f, 6.0f }, 1.0f);
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (10.0f, 0, false, 0.0f));
        g.drawText (juce::String (m) + " m", juce::Rectangle<float> (482.0f, centreY - r + 2.0f, 30.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }

    // Cross lines.
    g.setColour (pc (pal::border).withAlpha (0.6f));
    g.drawLine (174.0f, centreY, 774.0f, centreY, 1.0f);
    g.drawLine (centreX, 78.0f, centreX, 678.0f, 1.0f);

    // Rim ticks every 15°.
    g.setColour (pc (pal::strongBorder));
    for (int a = 0; a < 360; a += 15)
    {
        // Quarter turns get the longest ticks, other multiples of 30 medium ones and the rest
        // short ones: 90 gives 12, 60 gives 7 and 45 gives 4.
        const float length = a % 90 == 0 ? 12.0f : (a % 30 == 0 ? 7.0f : 4.0f);
        g.drawLine (juce::Line<float> (onCircle (centreX, centreY, floorRadius, (float) a),
                                       onCircle (centreX, centreY, floorRadius - length, (float) a)),
                    1.5f);
    }

    // Angle labels.
    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (10.0f, 0, false, 0.0f));
    for (int a : { 30, 60, 120, 150 })
        for (int side : { -1, 1 })
        {
            // 18 units outside the rim. The sign picks the side only, so the text shows the same
            // angle left and right.
            const auto at = onCircle (centreX, centreY, 318.0f, (float) (a * side));
            g.drawText (juce::String (a) + tr ("°"), juce::Rectangle<float> (at.x - 20.0f, at.y - 7.0f, 40.0f, 14.0f),
                        juce::Justification::centred, false);
        }

    drawRoomLabel (g, tr ("ÖN"), { centreX, 64.0f }, accent);
    drawRoomLabel (g, "ARKA", { centreX, 692.0f }, pc (pal::secondaryText));
    drawRoomLabel (g, "SOL", { 144.0f, centreY }, pc (pal::secondaryText));
    drawRoomLabel (g, tr ("SAĞ"), { 804.0f, centreY }, pc (pal::secondaryText));
}

// The selected channel's spread and its ray to the listener.
void UzamsalSayfa::paintSelectedSpread (juce::Graphics& g) const
{
    using namespace room;
    const auto accent = pc (pal::accent);
    const auto& sel = spatial().channels[(size_t) selectedChannel];
    if (sel.included.load())
    {
        const float az = sel.azimuth.load(), width = sel.width.load();
        // Measured from the marker's own position, so the arc runs through its centre.
        const float d = channelPosition (az, sel.distance.load()).getDistanceFrom ({ centreX, centreY });
        if (width > 0.01f)
        {
            juce::Path arc;
            // Full width spreads 40° to either side: azimuth 30 with width 0.5 runs from 10 to 50.
            // paintDial uses the same factor, and both should change together.
            arc.addCentredArc (centreX, centreY, d, d, 0.0f, toRadians (az - width * 40.0f),
                               toRadians (az + width * 40.0f), true);
            g.setColour (accent.withAlpha (0.32f));
            g.strokePath (arc,
                          juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        // The ray runs from 22 units inside the marker's centre to 30 from the listener. At 56
        // just 4 units would be left, and below 52 it would point the wrong way.
        if (d > 56.0f)
        {
            juce::Path ray;
            ray.startNewSubPath (onCircle (centreX, centreY, d - 22.0f, az));
            ray.lineTo (onCircle (centreX, centreY, 30.0f, az));
            g.setColour (accent.withAlpha (0.55f));
            fillDashed (g, ray, { 4.0f, 5.0f }, 1.5f);
        }
    }
}

void UzamsalSayfa::paintListener (juce::Graphics& g, bool enabled) const
{
    using namespace room;
    // The headphones carry the on and off state: accent when the room is on, grey text colour when
    // it is off.
    const auto band = enabled ? pc (pal::accent) : pc (pal::secondaryText);
    juce::Path headband;
    headband.addCentredArc (centreX, centreY, 26.0f, 26.0f, 0.0f, toRadians (-90.0f), toRadians (90.0f), true);
    g.setColour (band);
    g.strokePath (headband, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const juce::Rectangle<float> head (451.0f, 355.0f, 46.0f, 46.0f);
    g.setColour (pc (pal::raised).brighter (0.04f));
    g.fillEllipse (head);
    g.setColour (pc (pal::strongBorder));
    g.drawEllipse (head, 1.0f);
    juce::Path nose;
    // The tip points up, to the room's front.
    nose.addTriangle (467.0f, 357.0f, 481.0f, 357.0f, 474.0f, 347.0f);
    g.fillPath (nose);
    g.setColour (band);
    g.fillRoundedRectangle (442.0f, 367.0f, 9.0f, 22.0f, 3.0f);
    g.fillRoundedRectangle (497.0f, 367.0f, 9.0f, 22.0f, 3.0f);
}

// Paints the markers of the channels in the room, each as glow, body with ring and number, and
// then its labels. Called for whole renders and for small glow spots alike, so each part is tested
// against the clip before it is drawn.
void UzamsalSayfa::paintMarkers (juce::Graphics& g, bool)
{
    using namespace room;
    const auto accent = pc (pal::accent);
    const auto* engine = appState != nullptr ? appState->engine : nullptr;

    // Ascending with the selected one last; room::channelAt searches the other way round, so a
    // press takes the marker that is seen on top.
    std::vector<int> order;
    for (int c = 0; c < 8; ++c)
        if (c != selectedChannel && spatial().channels[(size_t) c].included.load())
            order.push_back (c);
    if (spatial().channels[(size_t) selectedChannel].included.load())
        order.push_back (selectedChannel); // on top

    for (const int c : order)
    {
        const auto& ch = spatial().channels[(size_t) c];
        const bool selected = c == selectedChannel;
        const float s = selected ? 42.0f : 38.0f;
        const auto P = channelPosition (ch.azimuth.load(), ch.distance.load());
        const auto kind = kindColour (c);
        const bool hasSource = engine != nullptr && engine->setup.sources[(size_t) c].device.isNotEmpty();
        // A channel with no source device keeps its place but is drawn faint.
        const float fade = hasSource ? 1.0f : 0.45f;

        const auto labels = markerLabels (P, s);
        // The extent allows for the widest glow, so a marker that passes may still draw little or
        // nothing.
        if (! g.clipRegionIntersects (markerExtent (c).getSmallestIntegerContainer()))
            continue;

        // Each part only where the clip can reach it: a glow's own small
        // repaint meets few of them.
        const auto reaches = [&g] (juce::Rectangle<float> part) {
            return g.clipRegionIntersects (part.expanded (4.0f).getSmallestIntegerContainer());
        };
        // A disc and its edge pixels against the clip's bounds.
        const auto clip = g.getClipBounds().toFloat();
        const auto discReaches = [&] (float diameter) {
            // The distance from the marker's centre to the nearest point of the clip, 0 on an axis
            // where the centre lies within it. A clip starting 30 to the right is out of reach of
            // a 42 wide body, whose reach is 24.
            const float dx = juce::jmax (clip.getX() - P.x, 0.0f, P.x - clip.getRight());
            const float dy = juce::jmax (clip.getY() - P.y, 0.0f, P.y - clip.getBottom());
            const float reach = diameter / 2.0f + 3.0f;
            return dx * dx + dy * dy < reach * reach;
        };

        // Glow from the held level.
        if (const auto glow = glowOf (c); glow.diameter > 0.0f)
        {
            const auto disc = juce::Rectangle<float> (glow.diameter, glow.diameter).withCentre (P);
            if (discReaches (glow.diameter))
            {
                // Painted before the body, so only its outer rim shows round the marker.
                g.setColour (juce::Colour (glow.argb));
                g.fillEllipse (disc);
            }
        }

        const auto body = juce::Rectangle<float> (s, s).withCentre (P);
        if (discReaches (s))
        {
            // The bodies and rings go through fillKept because their paths stay the same while
            // only the glows beneath them change.
            g.setColour ((selected ? accent : pc (pal::raised)).withMultipliedAlpha (fade));
            // As Graphics::fillEllipse and, for a circle, drawEllipse make them.
            juce::Path disc;
            disc.addEllipse (body);
            fillKept (g, disc);
            g.setColour ((selected ? accent.brighter (0.35f) : kind).withMultipliedAlpha (fade));
            const auto ringArea = juce::Rectangle<float> (s - 2.0f, s - 2.0f).withCentre (P);
            juce::Path ring;
            // Two ellipses, 1 outside and 1 inside the middle line, give a ring 2 thick: for s 38
            // the diameters are 38 and 34. The even-odd rule set below leaves the inside open.
            ring.addEllipse (ringArea.expanded (1.0f));
            ring.addEllipse (ringArea.reduced (1.0f));
            ring.setUsingNonZeroWinding (false);
            fillKept (g, ring);

            g.setColour (pc (selected ? pal::textOnAccent : pal::text).withMultipliedAlpha (fade));
            g.setFont (makeFont (12.5f, 2, false, 0.0f));
            // Channels count from 0 in the code and from 01 on screen.
            g.drawText (twoDigits (c + 1), body, juce::Justification::centred, false);
        }

        if (reaches (labels.name))
        {
            g.setColour (pc (selected ? pal::text : pal::secondaryText).withMultipliedAlpha (fade));
            g.setFont (selected ? makeFont (12.0f, 1, false, 0.0f) : makeFont (11.0f, 0, false, 0.0f));
            fitText (g, trackName (c), labels.name, juce::Justification::centred, 0.7f);
        }

        if (selected && reaches (labels.info))
        {
            auto info = formatDirection (ch.azimuth.load()) + tr (" · ") + formatDistance (ch.distance.load());
            // The word for a wide channel is added from 60 percent on.
            if (ch.width.load() >= 0.6f)
                info << tr (" · geniş");
            g.setColour (pc (pal::secondaryText));
            g.setFont (makeFont (10.5f, 0, false, 0.0f));
            g.drawText (info, labels.info, juce::Justification::centred, true);
        }
    }
}

// Draws the channels that are not in the room as chips, and the legend of the source colours. It
// also refills outsideChips, which mouseDown and mouseMove test the pointer against.
void UzamsalSayfa::paintOutsideRow (juce::Graphics& g)
{
    const float rowY = room::chipRowY;
    drawCaption (g, tr ("3B DIŞI"), { 38.0f, 685.0f, 60.0f, 18.0f });

    const auto chipFont = makeFont (11.5f, 1, false, 0.0f);
    std::vector<room::ChipText> outside;
    std::array<juce::String, 8> texts;
    for (int c = 0; c < 8; ++c)
        if (! spatial().channels[(size_t) c].included.load())
        {
            // Indexed by channel, not by place in the row, because layoutChips may leave out chips
            // and returns channel numbers.
            texts[(size_t) c] = twoDigits (c + 1) + " " + trackName (c) + tr (" · stereo");
            // Measured in the font it is drawn with; the chip's width is derived from this.
            outside.push_back ({ c, textWidth (chipFont, texts[(size_t) c]) });
        }

    outsideChips.clear();
    for (const auto& chip : room::layoutChips (outside))
    {
        const bool selected = chip.channel == selectedChannel;
        const auto colour = selected ? pc (pal::accent) : pc (pal::strongBorder);
        juce::Path pill;
        pill.addRoundedRectangle (chip.bounds.reduced (0.5f), 12.0f);
        g.setColour (colour);
        fillDashed (g, pill, { 3.0f, 3.0f }, 1.0f);
        g.setColour (selected ? pc (pal::accent) : pc (pal::secondaryText));
        g.setFont (chipFont);
        // The text area is 20 narrower than the chip: a text of 100 gets a chip of 122 and 102 to
        // draw in. A text cut by the 220 limit is squeezed.
        fitText (g, texts[(size_t) chip.channel], chip.bounds.reduced (10.0f, 0.0f), juce::Justification::centredLeft,
                 0.8f);
        outsideChips.push_back ({ chip.bounds, chip.channel });
    }
    // Asks whether any channel is outside, not whether a chip was drawn.
    if (outside.empty())
    {
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (11.5f, 0, false, 0.0f));
        g.drawText (tr ("yok · bütün kanallar odada"), juce::Rectangle<float> (102.0f, rowY, 220.0f, 24.0f),
                    juce::Justification::centredLeft, true);
    }

    // The legend, right-aligned, built from the right.
    const auto legendFont = makeFont (11.0f, 0, false, 0.0f);
    // Starts at 910, which is 22 inside the card's right edge.
    float right = 16.0f + 916.0f - 22.0f;
    const std::pair<const char*, juce::uint32> entries[] = {
        { "DAW", 0xFF34D399 }, { "Sanal aygıt", 0xFFC4B5FD }, { "Uygulama", 0xFF60A5FA }, { "Mikrofon", 0xFFFBBF24 }
    };
    // The list runs from the right, so the first entry ends up rightmost. Each one's text width
    // sets where the next begins, so longer words push the others left without overlap.
    for (const auto& [text, colour] : entries)
    {
        const auto label = tr (text);
        const float w = textWidth (legendFont, label) + 2.0f;
        const float textX = right - w;
        g.setColour (pc (pal::secondaryText));
        g.setFont (legendFont);
        g.drawText (label, juce::Rectangle<float> (textX, rowY, w, 24.0f), juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (colour));
        g.drawEllipse (textX - 15.0f, rowY + 7.5f, 9.0f, 9.0f, 2.0f);
        // 15 for the coloured ring and 14 as a gap to the next entry.
        right = textX - 15.0f - 14.0f;
    }
}

// Draws what lies behind and between the child widgets of the column: the card, title, status
// line, captions and the selected channel's box. The widgets paint themselves at the bounds set in
// resized.
void UzamsalSayfa::paintRightColumn (juce::Graphics& g, bool enabled)
{
    const auto accent = pc (pal::accent);
    auto& s = spatial();

    drawCard (g, { 948.0f, 16.0f, 553.0f, 708.0f }, 10.0f, false);
    drawIcon (g, 19, { 972.0f, 40.0f, 28.0f, 28.0f }, enabled ? accent : pc (pal::secondaryText), 1.8f);

    g.setColour (pc (pal::text));
    g.setFont (makeFont (17.0f, 2, false, 0.04f));
    g.drawText ("3B KULAKLIK ODASI", juce::Rectangle<float> (1012.0f, 36.0f, 395.0f, 24.0f),
                juce::Justification::centredLeft, true);

    juce::String status;
    if (enabled)
    {
        // Clamped as in refresh: the stored value may lie outside the range, and it is used as an
        // index into busNames.
        const int bus = juce::jlimit (0, 3, (int) s.bus.load());
        int inRoom = 0;
        // Counts the included channels, whether or not they have a source.
        for (const auto& c : s.channels)
            inRoom += c.included.load() ? 1 : 0;
        status = tr ("Açık · ") + busNames[bus] + " " + outputName (bus) + tr (" · ") + juce::String (inRoom)
                 + " kanal odada";
    }
    else
        status = tr ("Kapalı · ses normal stereo");
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    g.drawText (status, juce::Rectangle<float> (1012.0f, 60.0f, 395.0f, 16.0f), juce::Justification::centredLeft, true);

    drawCaption (g, tr ("UYGULANAN ÇIKIŞ"), { 972.0f, 94.0f, 505.0f, 16.0f });
    drawCaption (g, tr ("HAZIR YERLEŞİM"), { 972.0f, 166.0f, 505.0f, 16.0f });
    drawCaption (g, "ODA", { 972.0f, 284.0f, 505.0f, 16.0f });

    // The box surrounds the channel switch, the dial and the three sliders, which resized places
    // inside it.
    const juce::Rectangle<float> box (972.0f, 404.0f, 505.0f, 252.0f);
    g.setColour (pc (pal::raised));
    g.fillRoundedRectangle (box, 12.0f);
    g.setColour (pc (pal::strongBorder));
    g.drawRoundedRectangle (box.reduced (0.5f), 12.0f, 1.0f);

    g.setColour (accent);
    g.setFont (makeFont (15.0f, 2, false, 0.0f));
    // The same number from 01 as on the marker.
    g.drawText (twoDigits (selectedChannel + 1), juce::Rectangle<float> (988.0f, 418.0f, 28.0f, 28.0f),
                juce::Justification::centredLeft, false);
    g.setColour (pc (pal::text));
    g.setFont (makeFont (15.0f, 1, false, 0.0f));
    fitText (g, trackName (selectedChannel), { 1020.0f, 418.0f, 325.0f, 28.0f }, juce::Justification::centredLeft,
             0.8f);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (11.5f, 0, false, 0.0f));
    g.drawText (tr ("3B'de"), juce::Rectangle<float> (1355.0f, 418.0f, 52.0f, 28.0f), juce::Justification::centredRight,
                false);
}

// Draws the dial of the selected channel on top of the box made by paintRightColumn, so it has to
// be called after it. room::inDialSquare and room::dialAzimuth use the same centre, and the face
// must stay in step with them.
void UzamsalSayfa::paintDial (juce::Graphics& g)
{
    const auto accent = pc (pal::accent);
    const float cx = room::dialCentreX, cy = room::dialCentreY;
    const auto& ch = spatial().channels[(size_t) selectedChannel];
    const bool included = ch.included.load();

    // The dial's centre with 60 to each side.
    const juce::Rectangle<float> face (994.0f, 462.0f, 120.0f, 120.0f);
    g.setColour (wellColour());
    g.fillEllipse (face);
    g.setColour (pc (pal::border));
    g.drawEllipse (face, 1.0f);
    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (9.0f, 2, false, 0.0f));
    g.drawText (tr ("ÖN"), juce::Rectangle<float> (1039.0f, 466.0f, 30.0f, 11.0f), juce::Justification::centred, false);

    if (included)
    {
        const float az = ch.azimuth.load();
        // At least 4° to either side, so that a narrow channel still shows a slice: width 0.4
        // gives 16, width 0.05 would give 2 and is raised to 4.
        const float spread = juce::jmax (ch.width.load() * 40.0f, 4.0f);
        juce::Path slice;
        slice.addPieSegment (face, toRadians (az - spread), toRadians (az + spread), 0.0f);
        // The cast picks the overload that takes alpha from 0 to 255 and not a fraction.
        g.setColour (accent.withAlpha ((juce::uint8) 56));
        g.fillPath (slice);
        // The knob's centre is at 48 and its radius is 7, so it ends at 55, inside the face's 60.
        const auto tip = onCircle (cx, cy, 48.0f, az);
        g.setColour (accent);
        g.drawLine ({ { cx, cy }, tip }, 3.0f);
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (tip));
    }

    // Drawn after the needle to cover its start; room::dialAzimuth ignores the 6 units round its
    // centre.
    const juce::Rectangle<float> hub (1043.0f, 511.0f, 22.0f, 22.0f);
    g.setColour (pc (pal::raised).brighter (0.04f));
    g.fillEllipse (hub);
    g.setColour (pc (pal::strongBorder));
    g.drawEllipse (hub, 1.0f);

    // A channel outside the room has no direction to show, so the word takes the needle's place.
    if (! included)
    {
        g.setColour (pc (pal::secondaryText));
        g.setFont (makeFont (11.0f, 1, false, 0.0f));
        g.drawText ("stereo", juce::Rectangle<float> (1014.0f, 538.0f, 80.0f, 14.0f), juce::Justification::centred,
                    false);
    }

    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (11.0f, 0, false, 0.0f));
    g.drawText (tr ("sürükle ya da çevir"), juce::Rectangle<float> (988.0f, 594.0f, 132.0f, 16.0f),
                juce::Justification::centred, false);
}

} // namespace bramo::ui
