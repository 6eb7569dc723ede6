/*
 * Covers the window while a MIDI control is being bound to something on screen. Callbacks supply
 * the learnable areas and the pass-through rectangles afresh for each click and paint. A left
 * click stores an area's id in target, and showBinding, called with the control that was bound,
 * clears it again and starts a short flash on that area. Painting first gathers everything visible
 * into a Look, then either draws it directly or goes through Layer, which redraws its kept picture
 * only when the Look or the pixel grid has changed.
 */
#include "ui/overlays/MidiOgrenmeKatmani.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "midi/MidiLearn.h"
#include "midi/MidiTargets.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/PaintRoutines.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/TranslucentFill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bramo::ui
{

namespace
{
// The texts hold Turkish letters and arrows as UTF-8 bytes, which a juce::String built straight
// from a char pointer would not decode.
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// Grows a rectangle by 2 on each side, so 20, 20, 10 x 10 becomes 18, 18, 14 x 14. Clicks and
// outlines both use this result, which keeps the clickable part equal to the drawn one. The jmax
// keeps a strongly negative size from staying negative.
juce::Rectangle<int> marked (const juce::Rectangle<int>& r)
{
    return { r.getX() - 2, r.getY() - 2, juce::jmax (0, r.getWidth() + 4), juce::jmax (0, r.getHeight() + 4) };
}

// Matches the frame paintSidePanel draws: x from 6 to 124, y from 404 to 6 above the bottom. The
// right and bottom edges are excluded. Moving the panel means changing both places.
bool insidePanel (float x, float y, float h)
{
    return x >= 6.0f && y >= 404.0f && x < 124.0f && y < h - 6.0f;
}

// Returns the first macro that lists the id among its hedefler, or null when none does. The
// pointer leads into the given vector, so it holds only until that vector is changed.
const midi::Macro* bindingOf (const std::vector<midi::Macro>& macros, const juce::String& id)
{
    for (const auto& m : macros)
        for (const auto& t : m.hedefler)
            if (t.id == id)
                return &m;
    return nullptr;
}

void fitted (juce::Graphics& g, const juce::String& text, juce::Colour colour, const juce::Font& font,
             juce::Rectangle<int> area, juce::Justification j, int lines, float scale)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, area, j, lines, scale);
}
} // namespace

MidiOgrenmeKatmani::MidiOgrenmeKatmani (AppState* state) : appState (state)
{
    // Without keyboard focus the Escape key would not reach keyPressed.
    setWantsKeyboardFocus (true);
}

juce::String MidiOgrenmeKatmani::displayName (const juce::String& targetId) const
{
    // With no state there are no user-given names to pass, so the lookup gets null for all three
    // tables.
    if (appState == nullptr)
        return midi::targetDisplayName (targetId, nullptr, nullptr, nullptr);
    return midi::targetDisplayName (targetId, appState->trackNames.data(), appState->outputNames.data(),
                                    appState->sceneNames.data());
}

// Where areas overlap, the smallest one under the point wins, so a 20 x 20 control inside a 200 x
// 100 area can still be picked. Sizes are compared without the 2 pixel margin, and on a tie the
// earlier area stays. Returns -1 when nothing is hit.
int MidiOgrenmeKatmani::pickArea (const std::vector<Alan>& areas, juce::Point<int> point)
{
    int best = -1;
    long long bestSize = 0;
    for (size_t i = 0; i < areas.size(); ++i)
    {
        if (! marked (areas[i].bounds).contains (point))
            continue;
        const long long size = (long long) areas[i].bounds.getWidth() * areas[i].bounds.getHeight();
        if (best < 0 || size < bestSize)
        {
            best = (int) i;
            bestSize = size;
        }
    }
    return best;
}

// Pass-through rectangles are tested first and win even over the panel. After them everything from
// x = 132 on is taken, and left of that only the side panel. The rest of the sidebar, including
// the strip from 124 to 131, stays usable beneath the overlay.
bool MidiOgrenmeKatmani::takesClick (const std::vector<juce::Rectangle<int>>& passThrough, int x, int y, int h)
{
    for (const auto& r : passThrough)
        if (r.contains (x, y))
            return false;
    if (x >= 132)
        return true;
    return insidePanel ((float) x, (float) y, (float) h);
}

bool MidiOgrenmeKatmani::hitTest (int x, int y)
{
    return takesClick (getPassThroughAreas ? getPassThroughAreas() : std::vector<juce::Rectangle<int>> {}, x, y,
                       getHeight());
}

void MidiOgrenmeKatmani::mouseUp (const juce::MouseEvent& e)
{
    const float h = (float) getHeight();
    const auto p = e.position;
    // The button lies inside the panel, so it must be tested before the panel check below, which
    // would swallow the click. The numbers are those of paintDoneButton: 102 x 44 at x = 14,
    // starting 58 above the bottom.
    if (p.x >= 14.0f && p.y >= h - 58.0f && p.x < 116.0f && p.y < h - 58.0f + 44.0f)
    {
        if (onDone)
            onDone();
        return;
    }
    // A click on the panel's texts keeps the current target, whereas a click on an empty spot
    // outside it clears the target.
    if (insidePanel (p.x, p.y, h))
        return;

    const auto areas = getAreas ? getAreas() : std::vector<Alan> {};
    const int found = pickArea (areas, e.getPosition());
    if (found < 0)
        target = {};
    else if (! e.mods.isRightButtonDown())
        target = areas[(size_t) found].targetId;
    else
    {
        // The reference points into the local areas vector, which lives to the end of the
        // function, so the id is still valid after the unbinding.
        const auto& id = areas[(size_t) found].targetId;
        if (appState != nullptr)
            midi::unbindTarget (appState->macros, id);
        status = displayName (id) + tr ("  bağlantısı kaldırıldı");
        target = {};
    }
    repaint();
}

bool MidiOgrenmeKatmani::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only a plain Escape is consumed. Returning false lets JUCE offer the key to the parent
    // components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (onDone)
        onDone();
    return true;
}

void MidiOgrenmeKatmani::showBinding (const juce::String& targetId, const midi::MidiControl& control)
{
    auto text = displayName (targetId) + tr ("  ←  ");
    if (control.cihazAdi.isNotEmpty())
        text << control.cihazAdi << tr ("  ·  ");
    status = text + midi::describeMessage (control);
    lastBoundTarget = targetId;
    lastBoundTime = clock();
    // Cleared after the last use of targetId: that is a reference, and if a caller passed target
    // itself, clearing earlier would empty the id too.
    target = {};
    repaint();
}

namespace
{
// Everything the outlines, badges and side panel draw, so that two equal
// looks draw the same pixels and a cached picture can be checked against it.
struct Look
{
    struct Mark
    {
        juce::Rectangle<int> bounds; // the marked rectangle
        bool picked = false, flashing = false, bound = false;
        juce::String badge;

        bool operator== (const Mark& o) const
        {
            return bounds == o.bounds && picked == o.picked && flashing == o.flashing && bound == o.bound
                   && badge == o.badge;
        }
    };

    int width = 0, height = 0;
    juce::Colour accent, onAccent, raised, text, secondaryText, dimText;
    std::vector<juce::Rectangle<int>> passThrough;
    std::vector<Mark> marks;
    bool picking = false;
    juce::String targetName, status;

    // Each field that influences the drawing has to be compared here. A new one left out would let
    // Layer show an old picture after that field alone had changed.
    bool operator== (const Look& o) const
    {
        return width == o.width && height == o.height && accent == o.accent && onAccent == o.onAccent
               && raised == o.raised && text == o.text && secondaryText == o.secondaryText && dimText == o.dimText
               && passThrough == o.passThrough && marks == o.marks && picking == o.picking && targetName == o.targetName
               && status == o.status;
    }
};

// A learnable area's outline, and its source badge when bound.
void paintMark (juce::Graphics& g, const Look::Mark& mark, const Look& look, const juce::Font& badgeFont)
{
    const auto accent = look.accent;
    const auto r = mark.bounds.toFloat();
    // A picked area gets the strong fill and thick outline and skips the flash; the badge below is
    // added in either case if the area is bound.
    if (mark.picked)
    {
        g.setColour (accent.withAlpha (0.28f));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (accent);
        g.drawRoundedRectangle (r, 5.0f, 2.5f);
    }
    else
    {
        if (mark.flashing)
        {
            g.setColour (accent.withAlpha (0.45f));
            g.fillRoundedRectangle (r, 5.0f);
        }
        g.setColour (mark.bound ? accent.withAlpha (0.9f) : juce::Colours::white.withAlpha (0.55f));
        g.drawRoundedRectangle (r, 5.0f, 1.2f);
    }
    if (mark.bound)
    {
        const float w = std::ceil (textWidth (badgeFont, mark.badge)) + 10.0f;
        // The badge sticks out 4 past the right edge and 8 above the top of the marked rectangle.
        // A text 22.3 wide gives 23 + 10 = 33, leaving about 5 of padding on each side.
        const juce::Rectangle<float> badge (r.getRight() - w + 4.0f, r.getY() - 8.0f, w, 16.0f);
        g.setColour (accent);
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (look.onAccent);
        g.setFont (badgeFont);
        g.drawText (mark.badge, badge, juce::Justification::centred, true);
    }
}

// The side panel's frame and texts: what to do, the last result and the keys.
void paintSidePanel (juce::Graphics& g, const Look& look)
{
    const auto accent = look.accent;
    const float h = (float) look.height;
    g.setColour (look.raised);
    g.fillRoundedRectangle (6.0f, 404.0f, 118.0f, h - 410.0f, 8.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (6.75f, 404.75f, 116.5f, h - 411.5f, 8.0f, 1.5f);

    const auto topLeft = juce::Justification::topLeft;
    fitted (g, tr ("MIDI ÖĞRENME"), accent, makeFont (13.0f, 2, false, 0.06f), { 16, 414, 98, 20 },
            juce::Justification::centredLeft, 1, 0.7f);
    if (! look.picking)
    {
        fitted (g, tr ("Bir kontrole tıkla, sonra MIDI cihazında bir pot çevir ya da tuşa bas."), look.text,
                makeFont (13.0f, 1, false, 0.0f), { 16, 442, 98, 90 }, topLeft, 6, 0.9f);
        fitted (g, tr ("Aynı potu birden çok kontrole bağlayabilirsin."), look.secondaryText,
                makeFont (11.5f, 0, false, 0.0f), { 16, 538, 98, 34 }, topLeft, 3, 0.9f);
    }
    else
    {
        fitted (g, look.targetName, look.text, makeFont (13.0f, 1, false, 0.0f), { 16, 442, 98, 50 }, topLeft, 3, 0.8f);
        fitted (g, tr ("Şimdi MIDI cihazında bir pot çevir ya da tuşa bas."), accent, makeFont (12.5f, 1, false, 0.0f),
                { 16, 482, 98, 64 }, topLeft, 4, 0.9f);
    }
    if (look.status.isNotEmpty())
    {
        // The last result moves up by 26 while an area is picked, because the texts above it then
        // end at 546 instead of 572.
        const int L = look.picking ? 552 : 578;
        const int S = look.picking ? 568 : 594;
        g.setColour (look.dimText);
        g.setFont (makeFont (10.5f, 1, false, 0.08f));
        g.drawText ("SON", juce::Rectangle<int> (16, L, 98, 14), juce::Justification::centredLeft, true);
        fitted (g, look.status, look.secondaryText, makeFont (11.5f, 0, false, 0.0f), { 16, S, 98, 76 }, topLeft, 5,
                0.85f);
    }
    // B is the top of the done button. The key hints fill 102 above it with a gap of 8: at a
    // height of 800, B is 742 and the hints run from 632 to 734.
    const int B = (int) (h - 58.0f);
    fitted (g, tr ("Sağ tık: bağı kaldır\nEfektler'de soldan kanal seçip onun potlarını bağla\nEsc: bitir"),
            look.dimText, makeFont (11.0f, 0, false, 0.0f), { 16, B - 110, 98, 102 }, juce::Justification::bottomLeft,
            7, 0.85f);
}

// "BİTTİ".
void paintDoneButton (juce::Graphics& g, const Look& look)
{
    const juce::Rectangle<float> done (14.0f, (float) look.height - 58.0f, 102.0f, 44.0f);
    g.setColour (look.accent);
    g.fillRoundedRectangle (done, 6.0f);
    g.setColour (look.onAccent);
    g.setFont (makeFont (15.0f, 2, false, 0.0f));
    g.drawText (tr ("BİTTİ"), done, juce::Justification::centred, true);
}

// Steps 2 to 6 of the overlay's paint, from the look alone.
void paintLook (juce::Graphics& g, const Look& look)
{
    // 2. The pass-through rectangles.
    for (const auto& r : look.passThrough)
        drawDashedOutline (g, r.toFloat().reduced (1.0f), 6.0f, look.accent.withAlpha (0.55f));

    // 3. The learnable areas.
    const auto badgeFont = makeFont (11.0f, 2, false, 0.0f);
    // Marks are drawn in list order, so a later area's outline and badge lie over an earlier
    // one's.
    for (const auto& mark : look.marks)
        paintMark (g, mark, look, badgeFont);

    // 4 and 5. The side panel and its texts.
    paintSidePanel (g, look);

    // 6. The button that ends learning.
    paintDoneButton (g, look);
}

// The pixels of an ARGB image that are not fully transparent, as rectangles
// over bands of 8 rows and groups of 4 columns: the outlines leave most of
// the window empty, and only these parts are worth blending.
juce::RectangleList<int> inkOf (const juce::Image& image)
{
    constexpr int rows = 8, columns = 4, gap = 2; // gap: empty column groups a run may span
    juce::RectangleList<int> ink;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const int w = image.getWidth(), h = image.getHeight();
    // Rounded up so that a partial group at the right edge counts: a width of 10 gives 3 groups,
    // the last holding columns 8 and 9.
    const int groups = (w + columns - 1) / columns;
    std::vector<std::uint8_t> used ((size_t) groups);
    for (int y0 = 0; y0 < h; y0 += rows)
    {
        const int y1 = juce::jmin (h, y0 + rows);
        std::fill (used.begin(), used.end(), std::uint8_t (0));
        for (int y = y0; y < y1; ++y)
        {
            // Reads each pixel as one 32-bit value, so the image must be ARGB, as Layer creates
            // it. Colours are stored premultiplied, which makes a fully transparent pixel zero.
            const auto* line = reinterpret_cast<const std::uint32_t*> (pixels.getLinePointer (y));
            for (int x = 0; x < w; ++x)
                used[(size_t) (x / columns)] |= (std::uint8_t) (line[x] != 0);
        }
        for (int k = 0; k < groups;)
        {
            if (used[(size_t) k] == 0)
            {
                ++k;
                continue;
            }
            int last = k;
            // Extends the run across at most two empty groups, giving fewer rectangles for a few
            // blank pixels. Used groups 1 and 4 join into columns 4 to 19, while 1 and 5 are three
            // empty groups apart and become two runs.
            for (int j = k + 1; j < groups && j - last <= gap + 1; ++j)
                if (used[(size_t) j] != 0)
                    last = j;
            const int left = k * columns, right = juce::jmin (w, (last + 1) * columns);
            ink.addWithoutMerging ({ left, y0, right - left, y1 - y0 });
            k = last + 1;
        }
    }
    return ink;
}
} // namespace

// The look last drawn, its picture at the context's pixel scale and the parts
// of it that hold any ink.
struct MidiOgrenmeKatmani::Layer
{
    Look look;
    juce::Image image;
    PixelPlacement grid;
    juce::RectangleList<int> ink;
    int renders = 0;

    void paint (juce::Graphics& g, Look&& wanted)
    {
        // On the pixels it lands on, so that it is copied, never resampled.
        const auto placement = placeOnPixels (g, { 0, 0, wanted.width, wanted.height });
        const int w = placement.size.getWidth(), h = placement.size.getHeight();
        if (w <= 0 || h <= 0)
            return;
        // Beyond 8192 pixels on a side no picture is kept and the look is drawn directly; an
        // earlier picture stays as it was.
        if (w > 8192 || h > 8192)
        {
            paintLook (g, wanted);
            return;
        }
        // The look covers what is drawn and the grid where it lands on the pixels. A change in
        // either makes the picture stale, and so does having none yet.
        if (image.isNull() || ! placement.sameGrid (grid) || ! (wanted == look))
        {
            // An image of the right size is reused, but must be wiped first, since the new
            // translucent drawing would otherwise blend over the old.
            if (image.getWidth() == w && image.getHeight() == h)
                image.clear (image.getBounds());
            else
                image = juce::Image (juce::Image::ARGB, w, h, true);
            {
                // The inner block destroys this context before inkOf reads the pixels, so the
                // drawing is complete by then.
                juce::Graphics ig (image);
                ig.addTransform (placement.toImage);
                paintLook (ig, wanted);
            }
            ink = inkOf (image);
            // The look is moved only after paintLook has used it; wanted must not be read below
            // this point.
            look = std::move (wanted);
            grid = placement;
            ++renders;
        }

        if (ink.isEmpty())
            return;
        juce::Graphics::ScopedSaveState saved (g);
        // Image drawing in JUCE follows the context's current opacity, so a value left by earlier
        // painting would fade the picture. The saved state restores it afterwards.
        g.setOpacity (1.0f);
        drawImageOnPixels (g, image, placement, &ink);
    }
};

// Defaulted below Layer's body because destroying a unique_ptr needs the complete type.
MidiOgrenmeKatmani::~MidiOgrenmeKatmani() = default;

// Counts how often the kept picture was redrawn. Direct drawing does not count, and the result is
// 0 before a layer exists.
int MidiOgrenmeKatmani::imageRenders() const noexcept
{
    return layer != nullptr ? layer->renders : 0;
}

void MidiOgrenmeKatmani::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto passThrough = getPassThroughAreas ? getPassThroughAreas() : std::vector<juce::Rectangle<int>> {};
    const auto areas = getAreas ? getAreas() : std::vector<Alan> {};
    const double now = clock();

    // 1. Dimming right of the sidebar, the pass-through rectangles left clear.
    if (W - 132 > 0 && H > 0)
    {
        // The dimming is painted afresh each time and is not part of the kept picture, which holds
        // only outlines, badges and the panel.
        juce::RectangleList<int> dim (juce::Rectangle<int> (132, 0, W - 132, H));
        for (const auto& r : passThrough)
            dim.subtract (r);
        fillTranslucent (g, dim, juce::Colours::black.withAlpha (0.38f));
    }

    // 2 to 6: what the outlines, badges and side panel draw now.
    Look look;
    look.width = W;
    look.height = H;
    look.accent = pc (pal::accent);
    look.onAccent = pc (pal::textOnAccent);
    look.raised = pc (pal::raised);
    look.text = pc (pal::text);
    look.secondaryText = pc (pal::secondaryText);
    look.dimText = pc (pal::dimText);
    look.passThrough = passThrough;
    look.marks.reserve (areas.size());
    for (const auto& area : areas)
    {
        Look::Mark mark;
        mark.bounds = marked (area.bounds);
        mark.picked = target.isNotEmpty() && area.targetId == target;
        // The flash lasts while less than 900 has passed on clock() since showBinding. Because the
        // flag is part of the look, its end also makes the kept picture stale at the next paint.
        mark.flashing = ! mark.picked && area.targetId == lastBoundTarget && now - lastBoundTime < 900.0;
        if (const auto* macro = appState != nullptr ? bindingOf (appState->macros, area.targetId) : nullptr)
        {
            mark.bound = true;
            mark.badge = midiSourceShortLabel (macro->source);
        }
        look.marks.push_back (std::move (mark));
    }
    look.picking = target.isNotEmpty();
    if (look.picking)
        look.targetName = displayName (target);
    look.status = status;

    if (! keepImage)
    {
        paintLook (g, look);
        return;
    }
    if (layer == nullptr)
        layer = std::make_unique<Layer>();
    layer->paint (g, std::move (look));
}

} // namespace bramo::ui
