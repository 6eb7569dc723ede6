// The effects page's painting: channel list, header, EQ card with its spectrum
// and the stage cards.
#include "ui/pages/effects/FxPage.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Dynamics.h"
#include "engine/Engine.h"
#include "ui/pages/effects/EqCurve.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Levels.h"
#include "ui/widgets/PanelPaint.h"
#include "ui/widgets/Palette.h"
#include "ui/widgets/ShownKey.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
using R = juce::Rectangle<float>;

// Indexed by EQ band: 0 low cut, 1 bass, 2 mid, 3 treble. The names array, the knob groups and the
// handle numbers use the same order, so a change of order has to be made in each of them together.
const juce::Colour bandColours[4] = { juce::Colour (0xFFC084FC), juce::Colour (0xFFFFB547), juce::Colour (0xFF4ADE80),
                                      juce::Colour (0xFF60A5FA) };
// These literals hold UTF-8 text outside ASCII ("TİZ"), so they go through u() before they become
// a juce::String.
const char* const names[4] = { "LOW CUT", "BAS", "ORTA", "TİZ" };
const juce::Colour green (0xFF4ADE80), teal (0xFF2DD4BF), pink (0xFFF472B6);

// The flags are bytes that other threads may write, so the load is atomic. Relaxed order is enough
// because a painter wants the current value of a single flag; it promises nothing about the order
// of two different fields, so two reads in one paint may come from different moments.
bool on (const std::atomic<std::uint8_t>& flag)
{
    return flag.load (std::memory_order_relaxed) != 0;
}

// Text with Turkish letters, arrows or middle dots must come through here, since juce::String's
// plain char constructor expects ASCII. Pure ASCII literals such as "KAPALI" are passed directly.
juce::String u (const char* text)
{
    return fromUtf8 (text);
}

// Whether the clip reaches into the area. Graphics::clipRegionIntersects only
// compares bounding boxes once the page is scaled into the window; narrowing
// the clip is exact.
bool reaches (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The saved state puts the clip back on return, so the test leaves the caller's graphics
    // context as it was. reduceClipRegion returns false when nothing is left of the clip.
    juce::Graphics::ScopedSaveState state (g);
    return g.reduceClipRegion (area);
}

// Rounds outwards, so an area that touches just part of a pixel still counts as reached.
bool reaches (juce::Graphics& g, R area)
{
    return reaches (g, area.getSmallestIntegerContainer());
}

// Whether anything drawn in r, give or take margin, can land in the clip.
bool inClip (juce::Graphics& g, R r, float margin)
{
    return reaches (g, r.expanded (margin));
}

// A path is filled over the whole bounding box of the clip: in a clip of
// scattered parts, a small shape is filled with the clip narrowed to its area.
struct Narrowed
{
    Narrowed (juce::Graphics& g, juce::Rectangle<int> area) : state (g), shows (g.reduceClipRegion (area)) {}
    Narrowed (juce::Graphics& g, R area) : Narrowed (g, area.getSmallestIntegerContainer()) {}

    // Must stay declared before shows: members are initialised in this order, so the state is
    // saved first and the clip narrowed afterwards. The other way round, the narrowed clip would
    // be what gets saved, and it would stay in force after this object is gone. The object has to
    // be a named local that lives as long as the drawing it limits.
    juce::Graphics::ScopedSaveState state;
    const bool shows;
};

// Text is laid out only where it can show: its glyphs stay within a font
// height of its box. A figure made anew on every tick is made only then too.
template <typename MakeText>
void textMade (juce::Graphics& g, MakeText&& make, R r, juce::Justification j)
{
    // The margin comes from the context's current font, so callers set the font before calling.
    // make() runs only when the box is reached, which spares building strings for text outside the
    // clip.
    if (inClip (g, r, g.getCurrentFont().getHeight()))
        g.drawText (make(), r, j, false);
}

void text (juce::Graphics& g, const juce::String& t, R r, juce::Justification j)
{
    // The explicit reference return type matters: without it the lambda would return a copy of the
    // string.
    textMade (
        g, [&t]() -> const juce::String& { return t; }, r, j);
}

void fitted (juce::Graphics& g, const juce::String& t, R r, juce::Justification j, int lines, float squeeze)
{
    // drawFittedText takes whole pixels, hence the rounding of the box. Text that is too wide may
    // be narrowed down to the squeeze factor and broken over up to the given number of lines.
    if (inClip (g, r, g.getCurrentFont().getHeight()))
        g.drawFittedText (t, r.toNearestInt(), j, lines, squeeze);
}

// Scale labels: 6 gives "+6", 0 gives "0" and -12 gives "-12".
juce::String signedWhole (int v)
{
    return (v > 0 ? "+" : "") + juce::String (v);
}

// A peak of 1.0 gives 0 dB and 0.5 about -6 dB. The cut at 1.0e-5 is where the formula itself
// reaches -100 dB, so there is no jump, and a peak of zero does not become minus infinity.
float levelDb (float peak)
{
    return peak <= 1.0e-5f ? -100.0f : 20.0f * std::log10 (peak);
}

// The compressor's transfer square: -60 to 0 dB on both axes.
const R compressorSquare (520.0f, 494.0f, 160.0f, 160.0f);

// -60 dB gives 0, -30 dB gives 0.5 and 0 dB gives 1. Levels outside the range stick to the edge,
// so points from compressorX and compressorY do not leave the square.
float compressorFraction (float db)
{
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

// The numbers repeat compressorSquare's left edge and width, so they must change with it: -12 dB
// is 0.8 of the way, at x 648.
float compressorX (float db)
{
    return 520.0f + 160.0f * compressorFraction (db);
}

float compressorY (float db)
{
    // Measured up from the square's bottom edge at 654, because page y grows downwards: -12 dB
    // lands at y 526.
    return 654.0f - 160.0f * compressorFraction (db);
}

// Where the moving parts draw, each with room for its edges' smoothing.
const R spectrumArea (288.0f, 104.0f, 1197.0f, 146.0f);
// The cards of the two tabs share the strip from x 272 to 1196 at y 438. repaintMovedParts
// repaints that strip as one rectangle, so a card moved or widened beyond it needs that rectangle
// changed too.
const R gateCard (272.0f, 438.0f, 220.0f, 286.0f), compressorCard (504.0f, 438.0f, 460.0f, 286.0f),
    limiterCard (976.0f, 438.0f, 220.0f, 286.0f), reverbCard (272.0f, 438.0f, 456.0f, 286.0f),
    delayCard (740.0f, 438.0f, 456.0f, 286.0f);
// The tick repaints these rectangles and the painters test or clip against them. A part drawn
// larger than its rectangle would be cut off or leave old pixels behind, so shape and rectangle
// have to grow together.
const R gateChipArea (392.0f, 449.0f, 86.0f, 24.0f), gateBarArea (422.0f, 536.0f, 22.0f, 164.0f),
    reductionTextArea (726.0f, 448.0f, 224.0f, 26.0f), reductionBarArea (900.0f, 596.0f, 28.0f, 96.0f),
    limiterBarArea (990.0f, 536.0f, 192.0f, 34.0f);
// Left edges of the two level wells, each 28 wide: index 0 is the input and 1 the output, as in
// levelFigure.
const float levelXs[2] = { 1284.5f, 1396.5f };

juce::Rectangle<int> rowBarArea (int k)
{
    // Row k starts at y 52 + 84k and its bar's well lies 10 below that, 5 wide and 56 high from x
    // 240. The area adds a pixel on each side, so row 0 gets y 61 to 119.
    return { 239, 61 + 84 * k, 7, 58 };
}

juce::Rectangle<int> levelArea (int m)
{
    // Covers the bar and its figure in one rectangle, 28 past the well on either side, because the
    // figure's text box is 80 wide and centred under a well of 28.
    return R (levelXs[m] - 28.0f, 490.0f, 84.0f, 180.0f).getSmallestIntegerContainer();
}

// The bar and the figure under it, within levelArea.
juce::Rectangle<int> levelBarArea (int m)
{
    return R (levelXs[m] + 1.0f, 490.0f, 26.0f, 144.0f).getSmallestIntegerContainer();
}

// Where a level bar that moved from one top to another changes: its rounded
// top between the two, as the gradient lies still on the page; the whole bar
// when it comes or goes, or is short enough for its bottom corners to change.
juce::Rectangle<int> levelBarMovedArea (int m, float fromTop, float toTop)
{
    // A move from top 520 to 530 gives a strip from y 517 to 533: 3 pixels beyond both tops, for
    // the 2 pixel corner radius and smoothing. This holds only while the gradient is fixed to the
    // page and does not stretch with the bar.
    const float top = juce::jmin (fromTop, toTop), bottom = juce::jmax (fromTop, toTop);
    // A negative top stands for no bar. The bars end at 632, so a top below 620 leaves a bar of
    // under 12 pixels, which is repainted whole.
    if (fromTop < 0.0f || toTop < 0.0f || bottom > 620.0f)
        return levelBarArea (m);
    return R (levelXs[m] + 1.0f, top - 3.0f, 26.0f, bottom - top + 6.0f)
        .getSmallestIntegerContainer()
        .getIntersection (levelBarArea (m));
}

juce::Rectangle<int> levelTextArea (int m)
{
    return R (levelXs[m] - 28.0f, 650.0f, 84.0f, 20.0f).getSmallestIntegerContainer();
}

juce::Rectangle<int> dotArea (juce::Point<float> c)
{
    // The dot has a radius of 5 and a 2 pixel outline centred on its edge, which reaches 6. The
    // seventh pixel is for smoothing.
    return R (c.x - 7.0f, c.y - 7.0f, 14.0f, 14.0f).getSmallestIntegerContainer();
}

float gateY (float v)
{
    // The gate's well runs from y 538 at 0 dB to 698 at -80 dB, so -40 dB sits at 618. Values
    // beyond the range stay on the nearer end.
    return 698.0f - 160.0f * juce::jlimit (0.0f, 1.0f, (v + 80.0f) / 80.0f);
}
} // namespace

//==============================================================================
std::vector<DelayEcho> FxPage::delayEchoes (float timeMs, float feedbackPercent, float mixPercent, float toneHz)
{
    std::vector<DelayEcho> echoes;
    // Equal-power mix: 50 percent gives sin(45°), about 0.71, the height of the first echo. The
    // dry bar in paintDelay uses the cosine of the same angle.
    float wet = std::sin (mixPercent / 100.0f * juce::MathConstants<float>::halfPi);
    const float fb = feedbackPercent / 100.0f;
    // Tone on a logarithmic scale, clamped to 0..1: 1000 Hz gives 0, 4000 Hz gives 0.5 and 16000
    // Hz gives 1.
    const float toneNorm = juce::jlimit (0.0f, 1.0f, std::log (toneHz / 1000.0f) / std::log (16.0f));
    // The fixed bound ends the loop when neither break can: with a time of 0 and full feedback,
    // neither the height nor the time would move.
    for (int k = 1; k <= 39; ++k)
    {
        const float t = (float) k * timeMs / 1000.0f;
        // The picture is 2 seconds wide, and an echo at or below 0.02 is too low to show. With 500
        // ms, 50 percent feedback and 50 percent mix, echoes of about 0.71, 0.35, 0.18 and 0.09
        // stand at 0.5, 1.0, 1.5 and 2.0 s, and the fifth, at 2.5 s, ends the loop.
        if (wet <= 0.02f || t > 2.0f)
            break;
        // A dark tone makes later echoes fainter: at 1000 Hz the alphas go 1.0, 0.88, 0.76 and so
        // on down to 0.25, while at 16000 Hz they stay at 1.
        echoes.push_back ({ t, wet, juce::jlimit (0.25f, 1.0f, 1.0f - (float) (k - 1) * (1.0f - toneNorm) * 0.12f) });
        wet *= fb;
    }
    return echoes;
}

float FxPage::compressorCurveOutput (float inputDb, float thresholdDb, float ratio, float makeupDb, bool switchOn)
{
    // Takes the compressor's own switch and knows nothing of the bypass, so a bypassed compressor
    // keeps its curve's shape and is only dimmed by the painter. A ratio up to 1.01 counts as no
    // compression, yet makeup still applies: -30 dB in with 3 dB makeup gives -27.
    const float reduction = switchOn && ratio > 1.01f ? compressorGainReductionDb (inputDb, thresholdDb, ratio) : 0.0f;
    return inputDb - reduction + (switchOn ? makeupDb : 0.0f);
}

float FxPage::levelMeterY (float v)
{
    // The six marks are spaced evenly, 28 pixels apart, though their dB steps differ, which gives
    // loud levels more room. For -9 dB the loop stops at i = 2, between -6 and -12; half of that
    // step makes p = 2.5 / 5, so y is 562.
    v = juce::jlimit (-60.0f, 6.0f, v);
    static constexpr float borders[6] = { 6.0f, 0.0f, -6.0f, -12.0f, -24.0f, -60.0f };
    int i = 0;
    // Stopping at 4 keeps borders[i + 1] inside the array at the lowest level.
    while (i < 4 && v < borders[i + 1])
        ++i;
    const float a = borders[i], b = borders[i + 1];
    const float p = ((float) i + (a - v) / (a - b)) / 5.0f;
    return 492.0f + 140.0f * p;
}

//==============================================================================
void FxPage::drawSectionCard (juce::Graphics& g, R r, const juce::String& title, float titleInset)
{
    g.setColour (pc (pal::raised));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (pc (pal::border));
    // The half pixel inset puts the centre of the 1 pixel line in the middle of a pixel, so it
    // covers whole pixels and is not smeared over two.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 6.0f, 1.0f);
    g.setColour (pc (pal::text));
    g.setFont (makeFont (16.0f, 2, true, 0.08f));
    text (g, title, { r.getX() + titleInset, r.getY() + 10.0f, 300.0f, 26.0f }, juce::Justification::centredLeft);
}

void FxPage::drawSectionState (juce::Graphics& g, R card, bool isOn, juce::Colour colour,
                               const juce::String& description)
{
    // Chip and description together, for drawing a card in one go. The limiter, reverb and delay
    // painters call the halves separately, because the description belongs to the base layer while
    // the chip follows switch and bypass and is painted live.
    drawSectionChip (g, card, isOn, colour);
    drawSectionDescription (g, card, description);
}

void FxPage::drawSectionChip (juce::Graphics& g, R card, bool isOn, juce::Colour colour)
{
    drawStateChip (g, { card.getRight() - 98.0f, card.getY() + 13.0f, 82.0f, 20.0f }, isOn ? u ("AÇIK") : "KAPALI",
                   isOn, colour);
}

void FxPage::drawSectionDescription (juce::Graphics& g, R card, const juce::String& description)
{
    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    fitted (g, description, { card.getX() + 16.0f, card.getY() + 44.0f, card.getWidth() - 32.0f, 30.0f },
            juce::Justification::topLeft, 2, 1.0f);
}

void FxPage::drawStateChip (juce::Graphics& g, R r, const juce::String& t, bool lit, juce::Colour colour)
{
    // The 2 pixel margin leaves room for the outline, which is centred on the edge of r and so
    // reaches outside it.
    const Narrowed area (g, r.expanded (2.0f));
    if (! area.shows)
        return;
    // Half the height as corner radius makes the ends full half circles.
    const float radius = r.getHeight() / 2.0f;
    juce::Colour textColour = pc (pal::dimText);
    if (lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 56));
        g.fillRoundedRectangle (r, radius);
        g.setColour (colour);
        g.drawRoundedRectangle (r, radius, 1.0f);
        // Keeps about 77 percent of a channel's distance to 255, so 0 becomes 58 and 255 stays
        // 255. The lighter text stands out against the faint fill of the same colour.
        auto towardsWhite = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) * 0.7692308f); };
        textColour = juce::Colour (towardsWhite (colour.getRed()), towardsWhite (colour.getGreen()),
                                   towardsWhite (colour.getBlue()));
    }
    else
    {
        g.setColour (pc (pal::border));
        g.drawRoundedRectangle (r, radius, 1.0f);
    }
    g.setColour (textColour);
    g.setFont (makeFont (10.0f, 2, false, 0.06f));
    text (g, t, r, juce::Justification::centred);
}

void FxPage::drawKnobCaption (juce::Graphics& g, int i) const
{
    const auto cell = knobCells[(size_t) i];
    // Captions hang from the knob's bottom edge but take their width from the cell, so moving a
    // knob moves its caption. The tested box of 29 covers both lines: 16 for the value and 13 for
    // the label.
    const float b = (float) knobs[i]->getBottom();
    if (! inClip (g, { cell.getX(), b + 1.0f, cell.getWidth(), 29.0f }, 14.0f))
        return;
    g.setColour (pc (pal::text));
    g.setFont (makeFont (13.0f, 1, false, 0.0f));
    text (g, formatValue (i), { cell.getX(), b + 1.0f, cell.getWidth(), 16.0f }, juce::Justification::centred);
    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (10.5f, 1, false, 0.08f));
    text (g, knobLabels[(size_t) i], { cell.getX(), b + 17.0f, cell.getWidth(), 13.0f }, juce::Justification::centred);
}

//==============================================================================
FxPage::BaseKey FxPage::baseLayerKey() const
{
    // The palette, the tab, the edited channel and each row's name, source
    // and lit chips.
    const auto& p = palette();
    // paint() compares this key with the one its image was made from, and repaintMovedParts
    // compares it to ask for a repaint. Whatever a painter draws with base set has to depend on
    // nothing outside this key and the pixel placement, or the cached image would go on showing
    // the old state.
    BaseKey key;
    key.width = getWidth();
    key.height = getHeight();
    key.tab = tab;
    key.strip = strip;
    key.dark = (int) p.dark;
    // A palette that gains a colour stops the build here, so the key cannot silently leave it out.
    static_assert (std::tuple_size_v<decltype (key.colours)> == Palette::numColours);
    for (size_t i = 0; i < key.colours.size(); ++i)
        key.colours[i] = p.colours[i].getARGB();
    // Without an engine paintLayer draws just the panel, so the rows keep their default values in
    // the key.
    if (engine() == nullptr)
        return key;
    for (int k = 0; k < 8; ++k)
    {
        key.names[(size_t) k] = appState->trackNames[(size_t) k];
        key.sources[(size_t) k] = appState->describeSource (k);
        key.kinds[(size_t) k] = (int) appState->getSourceKind (k);
        key.chips[(size_t) k] = chipBits (k);
    }
    return key;
}

int FxPage::chipBits (int k) const
{
    // Packs a row's chips into one number, so the cache key can hold them and paintChannelList can
    // read the same rules back: 1 low cut, 2 EQ, 4 gate, 8 compressor, 16 reverb, 32 delay. Low
    // cut and reverb alone give 17. Reads the engine without a null test; its callers here run
    // after one.
    const auto& s = engine()->strips[(size_t) k];
    if (on (s.fxBypass))
        return 0;
    // An EQ that is switched on but flat changes nothing, so its chip stays dark. The 0.01 dB
    // tolerance absorbs small float remainders.
    const bool eqShaped = std::abs (s.eq_bas_db.load()) > 0.01f || std::abs (s.eq_orta_db.load()) > 0.01f
                          || std::abs (s.eq_tiz_db.load()) > 0.01f;
    // Some settings mean off at the end of their range: a low cut below 19.5 Hz, a gate threshold
    // at or below -79.5 dB and a ratio up to 1.01. The other painters test the same limits, so a
    // change here has to be made there too.
    return (s.lowcut_hz.load() >= 19.5f ? 1 : 0) | (on (s.eq_acik) && eqShaped ? 2 : 0)
           | (on (s.gate_acik) && s.gate_esik_db.load() > -79.5f ? 4 : 0)
           | (on (s.komp_acik) && s.komp_oran.load() > 1.01f ? 8 : 0) | (on (s.rev_acik) ? 16 : 0)
           | (on (s.dly_acik) ? 32 : 0);
}

void FxPage::paintLayer (juce::Graphics& g, bool base)
{
    // Runs once per pass: with base set into the cached image, otherwise straight onto the page
    // over that image. A painter must put a given piece in one pass only; a moving piece drawn in
    // the base pass would stay frozen in the image.
    if (base)
        drawPanel (g, getLocalBounds().toFloat(), 6.0f);
    if (engine() == nullptr)
        return;
    paintChannelList (g, base);
    // The subtitle names the bypass, which BaseKey has no field for, so the header is drawn live.
    if (! base)
        paintHeader (g);
    paintEqualiser (g, base);
    // The two groups of cards occupy the same place on the page, so just the chosen tab's group is
    // painted. The tab is part of BaseKey for the same reason.
    if (tab == 0)
    {
        paintGate (g, base);
        paintCompressor (g, base);
        paintLimiter (g, base);
    }
    else
    {
        paintReverb (g, base);
        paintDelay (g, base);
    }
    paintLevels (g, base);
}

void FxPage::paint (juce::Graphics& g)
{
    // What stays the same from frame to frame is painted once into an opaque
    // image (a straight copy is far cheaper than blending): the meters
    // repaint the page thirty times a second. The panel's rounded corners
    // are left out of it and painted here, so they blend as before.
    // It is rendered on the pixels it lands on, so that at any window size it
    // is copied, never resampled; opaque where it covers whole pixels.
    const auto key = baseLayerKey();
    const int w = getWidth(), h = getHeight();
    const auto placement = placeOnPixels (g, getLocalBounds());
    // An RGB image has no alpha, so it fits only when page pixels and screen pixels coincide. At
    // another scale or offset the border pixels may be partly covered and need ARGB.
    const bool wholePixels = placement.onPixels && placement.scale == 1.0f && placement.phase.isOrigin();
    const auto format = wholePixels ? juce::Image::RGB : juce::Image::ARGB;
    // The layer is made again when its size, format, pixel grid or content key differs. Moving
    // meters touch none of these, so an ordinary tick reuses the image.
    if (baseLayer.getBounds() != placement.size || baseLayer.getFormat() != format || ! placement.sameGrid (baseGrid)
        || key != baseLayerCacheKey)
    {
        // At least one pixel each way, so a page without size still yields a valid image.
        baseLayer = juce::Image (format, juce::jmax (1, placement.size.getWidth()),
                                 juce::jmax (1, placement.size.getHeight()), true);
        juce::Graphics bg (baseLayer);
        // Lets the painters work in page coordinates while the pixels land where the page's own
        // would.
        bg.addTransform (placement.toImage);
        bg.reduceClipRegion (getLocalBounds());
        // The background goes under the panel first, which keeps the image opaque where the panel
        // does not cover it.
        bg.fillAll (pc (pal::windowBackground));
        paintLayer (bg, true);
        baseLayerCacheKey = key;
        baseGrid = placement;
    }

    // One pixel more than the panel's corner radius of 6, so the smoothed edge of the curve falls
    // inside the corner squares.
    constexpr int corner = 7;
    juce::RectangleList<int> corners;
    for (auto r : { juce::Rectangle<int> (0, 0, corner, corner), juce::Rectangle<int> (w - corner, 0, corner, corner),
                    juce::Rectangle<int> (0, h - corner, corner, corner),
                    juce::Rectangle<int> (w - corner, h - corner, corner, corner) })
        corners.addWithoutMerging (r);
    {
        // The page is opaque: nothing below it paints the window's background
        // outside the panel's corners.
        juce::Graphics::ScopedSaveState state (g);
        // The corners are built up here from the background and then the panel, while the image is
        // kept out of them. Drawing the image there as well would blend the curved edge twice.
        if (g.reduceClipRegion (corners))
            g.fillAll (pc (pal::windowBackground));
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        for (const auto& r : corners)
            g.excludeClipRegion (r);
        drawImageOnPixels (g, baseLayer, placement);
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (corners))
            drawPanel (g, getLocalBounds().toFloat(), 6.0f);
    }
    // Comes last, as the live parts lie on top of the copied image.
    paintLayer (g, false);
}

void FxPage::paintHeader (juce::Graphics& g)
{
    const auto& s = selectedStripRecord();
    g.setColour (pc (pal::accent));
    g.setFont (makeFont (24.0f, 2, true, 0.0f));
    // Channels are counted from 0 inside and from 1 on the page, with two digits: strip 0 shows as
    // "01".
    text (g, juce::String (strip + 1).paddedLeft ('0', 2), { 272.0f, 12.0f, 40.0f, 30.0f },
          juce::Justification::centredLeft);
    g.setColour (pc (pal::text));
    g.setFont (makeFont (24.0f, 1, true, 0.04f));
    fitted (g, appState->trackNames[(size_t) strip], { 312.0f, 12.0f, 420.0f, 30.0f }, juce::Justification::centredLeft,
            1, 0.8f);
    auto subtitle = appState->describeSource (strip);
    if (on (s.fxBypass))
        subtitle << u ("   ·   EFEKTLER DEVRE DIŞI (karşılaştırma)");
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (12.5f, 0, false, 0.0f));
    fitted (g, subtitle, { 274.0f, 42.0f, 560.0f, 16.0f }, juce::Justification::centredLeft, 1, 0.8f);
}

void FxPage::paintChannelList (juce::Graphics& g, bool base)
{
    const auto& p = palette();
    // The live pass draws just the peak bars; rows, names and chips are in the base layer. A row
    // without a bar shows the empty well from that layer.
    if (! base)
    {
        for (int k = 0; k < 8; ++k)
        {
            const float rowY = 52.0f + 84.0f * (float) k;
            const auto bar = rowBar (k);
            if (bar.length < 0.0f)
                continue;
            const Narrowed area (g, rowBarArea (k));
            if (area.shows)
            {
                const float h = bar.length;
                g.setColour (bar.colour == 1 ? green : pc (pal::accent));
                // The bar grows up from the well's bottom at rowY + 66. Here length is a height:
                // at -30 dB it is 28, half of the well's 56.
                g.fillRoundedRectangle ({ 240.0f, rowY + 66.0f - h, 5.0f, h }, 2.0f);
            }
        }
        return;
    }

    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (13.0f, 1, false, 0.1f));
    text (g, "KANALLAR", { 22.0f, 18.0f, 200.0f, 24.0f }, juce::Justification::centredLeft);

    for (int k = 0; k < 8; ++k)
    {
        const float rowY = 52.0f + 84.0f * (float) k;
        // The highlight of the edited row is baked into the base layer, which is why the key
        // includes strip.
        const bool edited = k == strip;
        g.setColour (edited ? pc (pal::accent).withAlpha (p.dark ? 0.14f : 0.10f) : pc (pal::raised));
        g.fillRoundedRectangle ({ 16.0f, rowY, 240.0f, 76.0f }, 6.0f);
        g.setColour (edited ? pc (pal::accent) : pc (pal::border));
        g.drawRoundedRectangle ({ 16.5f, rowY + 0.5f, 239.0f, 75.0f }, 6.0f, edited ? 1.5f : 1.0f);
        if (edited)
        {
            g.setColour (pc (pal::accent));
            g.fillRoundedRectangle ({ 16.0f, rowY + 10.0f, 3.0f, 56.0f }, 1.5f);
        }

        g.setColour (pc (pal::accent));
        g.setFont (makeFont (15.0f, 2, false, 0.0f));
        text (g, juce::String (k + 1).paddedLeft ('0', 2), { 30.0f, rowY + 8.0f, 30.0f, 20.0f },
              juce::Justification::centredLeft);
        drawIcon (g, appState->getSourceKind (k), { 58.0f, rowY + 8.0f, 20.0f, 20.0f }, pc (pal::text), 1.5f);
        g.setColour (pc (pal::text));
        g.setFont (makeFont (14.5f, 1, true, 0.03f));
        fitted (g, appState->trackNames[(size_t) k], { 86.0f, rowY + 8.0f, 144.0f, 20.0f },
                juce::Justification::centredLeft, 1, 0.8f);
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (10.5f, 0, false, 0.0f));
        fitted (g, appState->describeSource (k), { 28.0f, rowY + 30.0f, 204.0f, 14.0f },
                juce::Justification::centredLeft, 1, 0.75f);

        // The bits come from the function that fills the cache key, so what the chips show and
        // what makes the layer stale cannot drift apart.
        const int lit = chipBits (k);
        const float cy = rowY + 50.0f;
        drawStateChip (g, { 28.0f, cy, 24.0f, 16.0f }, "LC", (lit & 1) != 0, bandColours[0]);
        drawStateChip (g, { 55.0f, cy, 24.0f, 16.0f }, "EQ", (lit & 2) != 0, green);
        drawStateChip (g, { 82.0f, cy, 38.0f, 16.0f }, "GATE", (lit & 4) != 0, pc (pal::accent));
        drawStateChip (g, { 123.0f, cy, 40.0f, 16.0f }, "KOMP", (lit & 8) != 0, pc (pal::accent));
        drawStateChip (g, { 166.0f, cy, 32.0f, 16.0f }, "REV", (lit & 16) != 0, teal);
        drawStateChip (g, { 201.0f, cy, 32.0f, 16.0f }, "DLY", (lit & 32) != 0, pink);

        g.setColour (pc (pal::trackOff));
        g.fillRoundedRectangle ({ 240.0f, rowY + 10.0f, 5.0f, 56.0f }, 2.0f);
    }
}

//==============================================================================
void FxPage::paintEqualiser (juce::Graphics& g, bool base)
{
    if (! base)
    {
        paintEqualiserLive (g);
        return;
    }

    drawSectionCard (g, { 272.0f, 64.0f, 1229.0f, 326.0f }, "EKOLAYZER", 68.0f);

    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (12.0f, 0, false, 0.0f));
    text (g, u ("Noktaları sürükle  ·  orta noktada tekerlek = genişlik  ·  çift tık = sıfırla  ·  Shift = hassas"),
          { 781.0f, 76.0f, 704.0f, 22.0f }, juce::Justification::centredRight);

    g.setColour (pc (pal::meterWell));
    g.fillRoundedRectangle ({ 288.0f, 104.0f, 1197.0f, 146.0f }, 4.0f);

    {
        // Keeps grid lines and labels near the edge from spilling out of the plot.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (288, 104, 1197, 146);

        // Frequency grid.
        static constexpr float lines[] = { 30,  40,  50,  60,   70,   80,   90,   100,  200,  300,  400,  500,  600,
                                           700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000 };
        g.setFont (makeFont (10.5f, 0, false, 0.0f));
        for (float f : lines)
        {
            // Comparing floats for equality is sound here, because f is one of the listed literals
            // and those are exact whole numbers.
            const bool strong = f == 50 || f == 100 || f == 200 || f == 500 || f == 1000 || f == 2000 || f == 5000
                                || f == 10000;
            // The line is moved to a whole pixel so that it stays one sharp column; its label
            // keeps the exact position.
            const float x = std::trunc (frequencyToX (f));
            g.setColour (pc (pal::border).withMultipliedAlpha (strong ? 0.9f : 0.4f));
            g.fillRect (x, 104.0f, 1.0f, 146.0f);
            if (strong)
            {
                g.setColour (pc (pal::dimText));
                const auto label = f < 1000 ? juce::String ((int) f) : juce::String ((int) (f / 1000)) + "k";
                text (g, label, { frequencyToX (f) + 3.0f, 235.0f, 40.0f, 13.0f }, juce::Justification::centredLeft);
            }
        }

        // Gain grid.
        for (int gain : { -12, -6, 0, 6, 12 })
        {
            const float y = std::trunc (gainToY ((float) gain));
            g.setColour (pc (pal::border).withMultipliedAlpha (gain == 0 ? 1.0f : 0.5f));
            g.fillRect (288.0f, y, 1197.0f, 1.0f);
            g.setColour (pc (pal::dimText));
            text (g, signedWhole (gain), { 292.0f, gainToY ((float) gain) - 13.0f, 30.0f, 12.0f },
                  juce::Justification::centredLeft);
        }
    }

    // Group captions over the knob row.
    static const int groups[4][2] = { { 0, 0 }, { 1, 2 }, { 3, 5 }, { 6, 7 } };
    const auto captionFont = makeFont (11.5f, 2, false, 0.1f);
    for (int gi = 0; gi < 4; ++gi)
    {
        const float x1 = knobCells[(size_t) groups[gi][0]].getX();
        const float x2 = knobCells[(size_t) groups[gi][1]].getRight();
        const float y = knobCells[(size_t) groups[gi][0]].getY() - 26.0f;
        g.setColour (bandColours[gi]);
        g.fillEllipse (x1 + 8.0f, y + 5.0f, 8.0f, 8.0f);
        const auto name = u (names[gi]);
        g.setColour (pc (pal::secondaryText));
        g.setFont (captionFont);
        text (g, name, { x1 + 22.0f, y, 200.0f, 18.0f }, juce::Justification::centredLeft);
        // The rule starts 8 pixels after the name, which itself starts at x1 + 22. In a group too
        // narrow for both, the test below drops the rule instead of giving it a negative width.
        const float from = x1 + 30.0f + captionFont.getStringWidthFloat (name);
        if (x2 - 8.0f > from)
        {
            g.setColour (pc (pal::border));
            g.fillRect (from, std::trunc (y + 9.0f), x2 - 8.0f - from, 1.0f);
        }
    }
}

void FxPage::paintEqualiserLive (juce::Graphics& g)
{
    // Spectrum and curve are the costly part of the card, so they are skipped when the clip does
    // not touch the plot, for example when a paint is for a level meter.
    if (reaches (g, spectrumArea.toNearestInt()))
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (288, 104, 1197, 146);
        paintSpectrum (g);
        EqCurve curve;
        // The curve is set up for a fixed 48000 Hz, and paintEqualiserResponse asks for magnitudes
        // at that same rate; the two numbers have to stay equal. The spectrum uses the engine's
        // own rate instead.
        curve.update (selectedStripRecord(), 48000.0);
        paintEqualiserResponse (g, curve);
    }

    // Outside the plot's clip on purpose: a handle close to the border keeps its full circle.
    for (int i = 0; i < 4; ++i)
        paintEqualiserHandle (g, i);

    for (int i = 0; i < 8; ++i)
        drawKnobCaption (g, i);
}

// Spectrum, tilted +3 dB per octave around 1 kHz: a point every second pixel
// from x 288, each the loudest of the bins under its two pixels.
void FxPage::spectrumHeights (std::vector<float>& out)
{
    // The lower bound keeps a rate of zero out of the divisions below. The result is a y position
    // per point, and the loops read spectrumDb up to index 2047, so it must hold at least 2048
    // values.
    const double rate = juce::jmax (8000.0, engine()->sampleRate);
    // Bins and tilt depend on the sample rate alone, so the table is kept until the rate changes.
    if (spectrumPoints.empty() || spectrumPointsRate != rate)
    {
        spectrumPoints.clear();
        // Gives 600 points, from x 288 to 1486.
        for (int x = 288; x <= 1487; x += 2)
        {
            const float fx = (float) x;
            // Bin = frequency * 4096 / rate, so 1000 Hz at 48000 Hz falls in bin 85. Bin 0, the
            // constant offset, is left out, and 2047 is the last bin below half the rate.
            const int lo = juce::jlimit (1, 2047, (int) (xToFrequency (fx - 1.0f) * 4096.0f / (float) rate));
            const int hi =
                juce::jmax (lo, juce::jmin (2047, (int) std::ceil (xToFrequency (fx + 1.0f) * 4096.0f / (float) rate)));
            // hi is at least lo, so each point has a bin to read even at low frequencies, where
            // neighbouring points share one. The tilt is 0 at 1000 Hz, +3 at 2000 and -3 at 500.
            spectrumPoints.push_back ({ lo, hi, 3.0f * std::log2 (xToFrequency (fx) / 1000.0f) });
        }
        spectrumPointsRate = rate;
    }
    out.resize (spectrumPoints.size());
    for (size_t i = 0; i < spectrumPoints.size(); ++i)
    {
        const auto& point = spectrumPoints[i];
        float d = -120.0f;
        for (int k = point.lo; k <= point.hi; ++k)
            d = juce::jmax (d, spectrumDb[(size_t) k]);
        const float t = d + point.tilt;
        // Maps -90..0 dB after the tilt onto y 250..104, so -45 dB sits halfway, at 177.
        out[i] = 250.0f - 146.0f * juce::jlimit (0.0f, 1.0f, (t + 90.0f) / 90.0f);
    }
}

// JUCE's rasteriser fills a pixel from the winding of the crossings of its
// sub-scanlines left of each point in it, and pins crossings left or right of
// the clip to the clip's edge columns. A cut in the outline closed by two
// verticals (down where it leaves, up where it comes back) adds the same
// winding to every row as the segments it drops, so the clip fills the same
// as long as no dropped segment places a crossing in a column of the clip.
// A segment never places one left of its start, so a piece ends at the first
// point at or past its columns. Nor right of its end while it falls; but a
// rising one samples its first sub-scanline step at a rounded height and can
// place that crossing past its end by up to its run over its rise, in 1/256
// pixels (the rise in device pixels, less what float rounding of the device
// heights may take off it). So a piece starts at the first segment whose
// crossings, half a 1/256 pixel of rounding added, may reach its columns.
juce::Path FxPage::spectrumOutline (const std::vector<float>& heights, const std::vector<juce::Range<int>>& columns,
                                    float scale)
{
    // Half of the 1/256 pixel step, the most that rounding one height can take off a rise.
    constexpr float roundingOfRise = 1.0f / 512.0f;
    const int points = (int) heights.size();
    auto x = [] (int i) { return (float) (288 + 2 * i); };
    juce::Path outline;
    if (points == 0)
        return outline;
    // One closed piece: up from the baseline at the first point, along the heights, down again at
    // the last. The very last point is carried on to x 1487 so that the outline covers the plot's
    // right edge.
    auto close = [&] (int first, int last) {
        outline.startNewSubPath (x (first), 250.0f);
        for (int i = first; i <= last; ++i)
            outline.lineTo (x (i), heights[(size_t) i]);
        outline.lineTo (last == points - 1 ? 1487.0f : x (last), 250.0f);
        outline.closeSubPath();
    };
    int pieceFirst = -1, pieceLast = -1, from = 0;
    for (const auto& range : columns)
    {
        int first = from;
        for (; first < points - 1; ++first)
        {
            float reach = 2.0f;
            // Positive when the line climbs on the page, since a smaller y is higher up.
            const float rise = heights[(size_t) first] - heights[(size_t) first + 1];
            if (rise > 0.0f)
            {
                // So small a rise may round away to nothing, which leaves no bound on how far the
                // crossing can land; the piece starts here to be sure.
                if (scale * rise <= roundingOfRise)
                    break;
                // Counted in 1/256 device pixels. At scale 1 a rise of 10 gives about 2.2, next to
                // nothing, while a rise of 0.01 gives about 250, almost a whole pixel.
                reach += 2.0f * scale / (scale * rise - roundingOfRise);
            }
            if (x (first + 1) + reach / (256.0f * scale) > (float) range.getStart())
                break;
        }
        // The first point at or past the end of the range, whose end is exclusive: an end of 320
        // gives point 16 at x 320, and 321 gives point 17 at x 322. The clamp keeps it within the
        // points and not before first.
        const int last = juce::jlimit (first, points - 1, (range.getEnd() - 288 + 1) / 2);
        // Pieces that would meet or overlap are one piece.
        if (pieceFirst >= 0 && first <= pieceLast)
            pieceLast = juce::jmax (pieceLast, last);
        else
        {
            if (pieceFirst >= 0)
                close (pieceFirst, pieceLast);
            pieceFirst = first;
            pieceLast = last;
        }
        // The next search resumes here and does not go back, so the ranges must come in sorted
        // from left to right.
        from = last;
    }
    if (pieceFirst >= 0)
        close (pieceFirst, pieceLast);
    return outline;
}

void FxPage::fillSpectrum (juce::Graphics& g, const std::vector<float>& heights)
{
    // The columns the clip reaches, found in bands; a band the clip misses
    // leaves a gap in the outline.
    constexpr int band = 32;
    std::vector<juce::Range<int>> columns;
    // The plot is 1197 wide, so there are 37 full bands and a last one of 13.
    for (int x0 = 288; x0 < 1485; x0 += band)
    {
        juce::Graphics::ScopedSaveState state (g);
        if (! g.reduceClipRegion (x0, 104, juce::jmin (band, 1485 - x0), 146))
            continue;
        // The bounding range of the clip inside this band. For a clip from x 300 to 330 the first
        // two bands give 300 to 320 and 320 to 330, which touch and are joined into one range.
        const auto reached = g.getClipBounds().getHorizontalRange();
        if (! columns.empty() && columns.back().getEnd() >= x0)
            columns.back() = columns.back().getUnionWith (reached);
        else
            columns.push_back (reached);
    }
    // The bands' saved states are gone by now, so the fill uses the caller's whole clip and its
    // gradient. The scale is needed because the outline's crossing limits are in device pixels.
    if (! columns.empty())
        g.fillPath (spectrumOutline (heights, columns, g.getInternalContext().getPhysicalPixelScaleFactor()));
}

void FxPage::paintSpectrum (juce::Graphics& g)
{
    // The scratch vector is shared with repaintMovedSpectrum to avoid allocating on each paint.
    // Both fill it before reading it, so neither relies on what the other left there.
    spectrumHeights (spectrumScratch);
    const auto second = pc (pal::secondaryText);
    // The gradient is tied to the plot's top and bottom, not to the heights. A pixel that stays
    // under the line keeps its colour, which lets the tick repaint just the strip where the line
    // moved.
    g.setGradientFill (juce::ColourGradient (second.withAlpha (palette().dark ? 0.30f : 0.25f), 0.0f, 104.0f,
                                             second.withAlpha (0.04f), 0.0f, 250.0f, false));
    fillSpectrum (g, spectrumScratch);
}

// The active bands' areas and the whole response over them.
void FxPage::paintEqualiserResponse (juce::Graphics& g, const EqCurve& curve)
{
    const auto& s = selectedStripRecord();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto coefficients = curve.coefficients();
    // Building the paths takes a magnitude for every few pixels, so they are reused until
    // coefficients, active bands or scale change. Colours are applied when filling and need no
    // place in this comparison.
    if (! responsePaths.has_value() || responsePaths->coefficients != coefficients
        || responsePaths->active != curve.active || responsePaths->scale != scale)
    {
        ResponsePaths made;
        made.coefficients = coefficients;
        made.active = curve.active;
        made.scale = scale;
        for (int band = 0; band < 4; ++band)
        {
            if (! curve.isActive (band))
                continue;
            auto& area = made.areas[(size_t) band];
            // y 177 is the middle of the plot, from 104 to 250. The area starts and ends on it, so
            // boosts fill upwards and cuts downwards.
            area.startNewSubPath (288.0f, 177.0f);
            for (int x = 288; x <= 1485; x += 3)
                area.lineTo ((float) x, gainToY ((float) curve.magnitudeDb (xToFrequency ((float) x), band, 48000.0)));
            area.lineTo (1485.0f, 177.0f);
            area.closeSubPath();
        }
        juce::Path response;
        // Band -1 asks for the combined response in place of a single band's.
        for (int x = 288; x <= 1485; x += 2)
        {
            const juce::Point<float> pt ((float) x,
                                         gainToY ((float) curve.magnitudeDb (xToFrequency ((float) x), -1, 48000.0)));
            if (x == 288)
                response.startNewSubPath (pt);
            else
                response.lineTo (pt);
        }
        // The outline of the stroke is stored, so later paints just fill it. Its accuracy depends
        // on the scale, which is why the scale is part of the comparison above.
        juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (made.stroke, response, {}, scale);
        responsePaths = std::move (made);
    }

    for (int band = 0; band < 4; ++band)
    {
        if (! curve.isActive (band))
            continue;
        g.setColour (bandColours[band].withAlpha (0.13f));
        g.fillPath (responsePaths->areas[(size_t) band]);
    }
    // Low cut does not depend on the EQ switch, so the curve is also drawn bright when only that
    // band is active.
    const bool shaping = (on (s.eq_acik) && ! on (s.fxBypass)) || curve.isActive (0);
    g.setColour (shaping ? pc (pal::text) : pc (pal::dimText));
    g.fillPath (responsePaths->stroke);
}

// Handle i, larger and with its values in a bubble while hovered or dragged.
void FxPage::paintEqualiserHandle (juce::Graphics& g, int i)
{
    const auto& s = selectedStripRecord();
    // Holds the circle at x 290 or more, so a low cut parked at the far left stays visible.
    const float hx = juce::jmax (frequencyToX (handleFrequency (i)), 290.0f);
    const float hy = gainToY (handleGain (i));
    // Low cut is off by its frequency, the other bands by the EQ switch. The bypass is not
    // considered, so handles keep their look during a comparison.
    const bool off = i == 0 ? s.lowcut_hz.load() < 19.5f : ! on (s.eq_acik);
    const bool hot = i == hoverHandle || i == dragHandle;
    const float r = hot ? 9.0f : 7.5f;
    const auto colour = bandColours[i];
    const R circle (hx - r, hy - r, 2.0f * r, 2.0f * r);
    // Optional so that the narrowed clip can last for the rest of the function, yet be left out
    // for a hot handle, whose bubble lies outside its circle.
    std::optional<Narrowed> area;
    if (! hot)
    {
        // The bottom is extended by 1.5 for the shadow, which is drawn that much lower than the
        // circle.
        area.emplace (g, circle.withBottom (circle.getBottom() + 1.5f).expanded (2.0f));
        if (! area->shows)
            return;
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 89));
    g.fillEllipse (circle.translated (0.0f, 1.5f));
    g.setColour (off ? pc (pal::raised) : colour);
    g.fillEllipse (circle);
    g.setColour (off ? colour.withAlpha (0.8f) : juce::Colours::white);
    g.drawEllipse (circle, 2.0f);
    g.setColour (off ? colour : juce::Colour (0xFF1A1A1A));
    g.setFont (makeFont (9.5f, 2, false, 0.0f));
    text (g, i == 0 ? juce::String ("LC") : juce::String (i), circle, juce::Justification::centred);

    if (hot)
        paintEqualiserBubble (g, i, off, { hx, hy });
}

// The band's name and values above the handle at centre, or below it near the top.
void FxPage::paintEqualiserBubble (juce::Graphics& g, int i, bool off, juce::Point<float> centre)
{
    const float hx = centre.x, hy = centre.y;
    const juce::String sep ("   ");
    // The numbers passed to formatValue are knob indices, so the bubble shows the same text as the
    // captions under the knobs.
    auto bubble = u (names[i]) + sep;
    if (i == 0)
        bubble << (off ? u ("KAPALI (sağa sürükle)") : formatValue (0));
    else if (i == 1)
        bubble << formatValue (1) << sep << formatValue (2);
    else if (i == 2)
        bubble << formatValue (3) << sep << formatValue (4) << sep << formatValue (5);
    else
        bubble << formatValue (6) << sep << formatValue (7);
    const auto font = makeFont (12.0f, 1, false, 0.0f);
    const float w = font.getStringWidthFloat (bubble) + 18.0f;
    float bx = hx - w / 2.0f;
    // Centred on the handle, then pushed inwards so that it stays between x 290 and 1483.
    bx = bx < 290.0f ? 290.0f : juce::jmin (bx, 1485.0f - w - 2.0f);
    // The bubble is 22 high and normally ends 16 above the centre. A handle at y 140 would put its
    // top at 102, above the limit of 106, so it goes 16 below the centre instead, at 156.
    const float by = hy - 38.0f < 106.0f ? hy + 16.0f : hy - 38.0f;
    g.setColour (juce::Colour (palette().dark ? 0xF0101012u : 0xF0FFFFFFu));
    g.fillRoundedRectangle ({ bx, by, w, 22.0f }, 4.0f);
    g.setColour (bandColours[i]);
    g.drawRoundedRectangle ({ bx + 0.5f, by + 0.5f, w - 1.0f, 21.0f }, 4.0f, 1.0f);
    g.setColour (pc (pal::text));
    g.setFont (font);
    text (g, bubble, { bx, by, w, 22.0f }, juce::Justification::centred);
}

//==============================================================================
void FxPage::paintGate (juce::Graphics& g, bool base)
{
    const auto& s = selectedStripRecord();
    auto yOf = gateY;
    // The base pass goes into a whole image and is not skipped; the live pass stops early when the
    // clip misses the card.
    if (! base && ! reaches (g, gateCard.toNearestInt()))
        return;
    if (base)
    {
        drawSectionCard (g, gateCard, "GATE", 68.0f);
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (12.0f, 0, false, 0.0f));
        fitted (g, u ("Eşiğin altındaki sesleri (fan, klavye, oda gürültüsü) susturur. Konuşurken kapı açılır."),
                { 288.0f, 482.0f, 188.0f, 50.0f }, juce::Justification::topLeft, 3, 1.0f);
        g.setColour (pc (pal::trackOff));
        g.fillRoundedRectangle ({ 422.0f, 538.0f, 22.0f, 160.0f }, 3.0f);
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (10.5f, 0, false, 0.0f));
        for (int v : { 0, -20, -40, -60, -80 })
            text (g, juce::String (v), { 450.0f, yOf ((float) v) - 6.0f, 30.0f, 12.0f },
                  juce::Justification::centredLeft);
        g.setFont (makeFont (10.5f, 1, false, 0.08f));
        text (g, u ("SEVİYE"), { 402.0f, 702.0f, 62.0f, 13.0f }, juce::Justification::centred);
        return;
    }

    const float threshold = s.gate_esik_db.load();
    const bool isActive = on (s.gate_acik) && ! on (s.fxBypass) && threshold > -79.5f;

    // The narrowed clip lasts for this if block and is restored at its end.
    if (const Narrowed area (g, gateChipArea); area.shows)
    {
        // Read once, so that the chip drawn and the state recorded below agree even if the engine
        // changes the gate meanwhile.
        const auto chipState = gateChipKey();
        const bool open = chipState.length > 0.0f;
        const R chip (394.0f, 451.0f, 82.0f, 20.0f);
        if (chipState.length < 0.0f)
            drawStateChip (g, chip, "KAPALI", false, {});
        else
            drawStateChip (g, chip, open ? u ("SES GEÇİYOR") : u ("KESİYOR"), true, open ? green : pc (pal::accent));
        // Tells the next tick what is really on screen. If it differs from what the tick last
        // asked for, Shown::moves reports a move and the chip is painted again. It is set inside
        // the block because outside it nothing was drawn.
        shownGateChip.drawn = chipState;
    }
    drawKnobCaption (g, 8);

    if (const Narrowed area (g, gateBarArea); area.shows)
    {
        const auto bar = gateBarKey();
        if (bar.length >= 0.0f)
        {
            g.setColour (bar.colour == 1 ? pc (pal::dimText) : green);
            // Here length holds the y of the bar's top, not its height, so the height is the
            // distance to the well's bottom at 698.
            g.fillRoundedRectangle ({ 424.0f, bar.length, 18.0f, 698.0f - bar.length }, 2.0f);
        }
        shownGateBar.drawn = bar;
    }
    if (threshold > -79.5f)
    {
        const float y = yOf (threshold);
        // shows need not be tested: with an empty clip the drawing below has no effect. At a
        // threshold of -79.5 dB or less the gate is off and has no marker.
        const Narrowed area (g, R (408.0f, y - 7.0f, 44.0f, 14.0f));
        g.setColour (isActive ? pc (pal::accent) : pc (pal::dimText));
        g.fillRect (416.0f, y - 1.0f, 34.0f, 2.0f);
        juce::Path tri;
        tri.addTriangle (410.0f, y - 5.0f, 410.0f, y + 5.0f, 417.0f, y);
        g.fillPath (tri);
    }
}

void FxPage::paintCompressor (juce::Graphics& g, bool base)
{
    if (base)
    {
        paintCompressorBase (g);
        return;
    }
    if (! reaches (g, compressorCard.toNearestInt()))
        return;

    const auto& s = selectedStripRecord();
    const bool switchOn = on (s.komp_acik);
    const float threshold = s.komp_esik_db.load(), ratio = s.komp_oran.load(), makeup = s.komp_kazanc_db.load();
    const bool isActive = switchOn && ! on (s.fxBypass) && ratio > 1.01f;

    g.setColour (isActive ? pc (pal::text) : pc (pal::dimText));
    g.setFont (makeFont (12.5f, 1, false, 0.0f));
    // The figure is put together inside the lambda, so a paint that does not reach the text spends
    // nothing on it.
    textMade (
        g,
        [&] { return u ("Kazanç azaltma  ") + (isActive ? "-" + oneDecimal (grDisplay) + " dB" : juce::String ("-")); },
        { 728.0f, 450.0f, 220.0f, 22.0f }, juce::Justification::centredRight);

    paintCompressorTransfer (g, threshold, ratio, makeup, switchOn, isActive);

    for (int i = 9; i <= 13; ++i)
        drawKnobCaption (g, i);

    if (isActive && grDisplay > 0.05f)
    {
        const Narrowed area (g, reductionBarArea);
        g.setColour (pc (pal::accent));
        // Hangs from the top of the well, as reduction pulls down. The full 92 pixels stand for 20
        // dB, so 5 dB gives 23; the labels in paintCompressorBase use the same scale.
        g.fillRoundedRectangle ({ 902.0f, 598.0f, 24.0f, 92.0f * juce::jlimit (0.0f, 1.0f, grDisplay / 20.0f) }, 2.0f);
    }
}

// The card, the transfer square's grid and axes and the reduction meter's well.
void FxPage::paintCompressorBase (juce::Graphics& g)
{
    drawSectionCard (g, compressorCard, u ("KOMPRESÖR"), 68.0f);
    g.setColour (pc (pal::meterWell));
    g.fillRoundedRectangle (compressorSquare, 4.0f);
    g.setColour (pc (pal::border).withAlpha ((juce::uint8) 153));
    for (float v : { -48.0f, -36.0f, -24.0f, -12.0f })
    {
        g.fillRect (std::trunc (compressorX (v)), 494.0f, 1.0f, 160.0f);
        g.fillRect (520.0f, std::trunc (compressorY (v)), 160.0f, 1.0f);
    }
    g.setColour (pc (pal::border));
    // The diagonal is where output equals input, the reference for reading the curve.
    g.drawLine (520.0f, 654.0f, 680.0f, 494.0f, 1.0f);

    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (10.0f, 0, false, 0.0f));
    text (g, u ("GİRİŞ  →"), { 610.0f, 657.0f, 70.0f, 12.0f }, juce::Justification::centredRight);
    text (g, u ("ÇIKIŞ ↑"), { 520.0f, 657.0f, 70.0f, 12.0f }, juce::Justification::centredLeft);

    g.setColour (pc (pal::trackOff));
    g.fillRoundedRectangle ({ 900.0f, 598.0f, 28.0f, 92.0f }, 3.0f);
    g.setColour (pc (pal::dimText));
    for (int v : { 0, 10, 20 })
        text (g, juce::String (v), { 932.0f, 598.0f + 92.0f * (float) v / 20.0f - 6.0f, 24.0f, 12.0f },
              juce::Justification::centredLeft);
    g.setFont (makeFont (10.5f, 1, false, 0.08f));
    text (g, "GR", { 890.0f, 694.0f, 48.0f, 13.0f }, juce::Justification::centred);
}

// The threshold, the transfer curve and the level's dot on it.
void FxPage::paintCompressorTransfer (juce::Graphics& g, float threshold, float ratio, float makeup, bool switchOn,
                                      bool isActive)
{
    if (! reaches (g, compressorSquare.expanded (2.0f).getSmallestIntegerContainer()))
        return;
    g.setColour (pc (pal::accent).withAlpha ((juce::uint8) 128));
    const float tx = std::trunc (compressorX (threshold));
    // Dashes of 3 pixels every 6, drawn before the clip is set.
    for (float y = 494.0f; y < 654.0f; y += 6.0f)
        g.fillRect (tx, y, 1.0f, juce::jmin (3.0f, 654.0f - y));

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (compressorSquare.toNearestInt());
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const std::array<float, 3> settings { threshold, ratio, makeup };
    // Like the EQ's paths, the stroked curve is kept until a setting, the switch or the scale
    // changes. The bypass just changes its colour and so is not compared.
    if (! transferPath.has_value() || transferPath->settings != settings || transferPath->switchOn != switchOn
        || transferPath->scale != scale)
    {
        juce::Path curve;
        // 121 points, from -60 to 0 dB in steps of 0.5.
        for (int step = 0; step <= 120; ++step)
        {
            const float in = -60.0f + 0.5f * (float) step;
            const juce::Point<float> pt (compressorX (in),
                                         compressorY (compressorCurveOutput (in, threshold, ratio, makeup, switchOn)));
            if (step == 0)
                curve.startNewSubPath (pt);
            else
                curve.lineTo (pt);
        }
        TransferPath made { settings, switchOn, scale, {} };
        juce::PathStrokeType (2.2f).createStrokedPath (made.stroke, curve, {}, scale);
        transferPath = std::move (made);
    }
    g.setColour (isActive ? pc (pal::accent) : pc (pal::dimText));
    g.fillPath (transferPath->stroke);

    const auto centre = dotKey();
    // dotKey gives a negative position when there is no dot.
    if (centre.x > 0.0f)
    {
        const R dot (centre.x - 5.0f, centre.y - 5.0f, 10.0f, 10.0f);
        g.setColour (juce::Colours::white);
        g.fillEllipse (dot);
        g.setColour (pc (pal::accent));
        g.drawEllipse (dot, 2.0f);
    }
    // Recorded even without a dot, so the tick also learns that none was painted.
    shownDot.drawn = centre;
}

void FxPage::paintLimiter (juce::Graphics& g, bool base)
{
    const auto& s = selectedStripRecord();
    const R card = limiterCard;
    if (base)
    {
        drawSectionCard (g, card, u ("LİMİTER"), 68.0f);
        drawSectionDescription (g, card, u ("Ses tavanı asla geçmez. Konuşmada -1 dB iyi bir başlangıç."));
        g.setColour (pc (pal::trackOff));
        g.fillRoundedRectangle ({ 992.0f, 538.0f, 188.0f, 10.0f }, 3.0f);
        return;
    }

    // Returning here also keeps the shown reduction from falling on paints that do not reach the
    // card.
    if (! reaches (g, card.toNearestInt()))
        return;
    const bool isActive = on (s.lim_acik) && ! on (s.fxBypass);
    drawSectionChip (g, card, isActive, pc (pal::accent));

    // The shown reduction falls by a step each paint.
    limiterGrDisplay = nextLimiterDisplay();
    // The tick compares this same key, made from the same next value, so a paint it asked for
    // shows what it expected unless the engine moved in between.
    const auto shown = limiterKey (limiterGrDisplay);
    if (shown.bar.length >= 0.0f)
    {
        const Narrowed area (g, limiterBarArea);
        g.setColour (pc (pal::accent));
        g.fillRoundedRectangle ({ 992.0f, 538.0f, shown.bar.length, 10.0f }, 3.0f);
    }
    g.setColour (isActive ? pc (pal::text) : pc (pal::dimText));
    g.setFont (makeFont (11.5f, 1, false, 0.0f));
    text (g, u ("Kısma  ") + shown.text, { 992.0f, 552.0f, 188.0f, 16.0f }, juce::Justification::centredLeft);
    if (reaches (g, limiterBarArea.toNearestInt()))
        shownLimiter.drawn = shown;

    drawKnobCaption (g, 22);
    drawKnobCaption (g, 23);
}

void FxPage::paintReverb (juce::Graphics& g, bool base)
{
    const auto& s = selectedStripRecord();
    const R card = reverbCard;
    if (! base && ! reaches (g, card.toNearestInt()))
        return;
    if (base)
    {
        drawSectionCard (g, card, "REVERB", 68.0f);
        drawSectionDescription (g, card, u ("Sese oda / salon havası katar. Mikrofonda az (%10-20) yeterli."));
        g.setColour (pc (pal::meterWell));
        g.fillRoundedRectangle ({ 292.0f, 520.0f, 416.0f, 76.0f }, 4.0f);
        return;
    }

    const bool isActive = on (s.rev_acik) && ! on (s.fxBypass);
    drawSectionChip (g, card, isActive, teal);
    const auto c = isActive ? teal : pc (pal::dimText);

    // Equal-power mix: 0 percent gives dry 1 and wet 0, and 50 percent gives both about 0.71.
    const float m = s.rev_mix.load() / 100.0f * juce::MathConstants<float>::halfPi;
    const float wet = std::sin (m), dry = std::cos (m);
    // Size 0 gives 0.15 and size 100 gives 0.95. The lower bound keeps the division in the tail's
    // exponent away from zero.
    const float decay = juce::jmax (s.rev_boyut.load() / 100.0f * 0.8f + 0.15f, 0.05f);
    const float damp = s.rev_sonum.load() / 100.0f;

    g.setColour (c.withAlpha ((juce::uint8) 230));
    g.fillRect (306.0f, 588.0f - 60.0f * dry, 3.0f, 60.0f * dry);

    juce::Path tail;
    tail.startNewSubPath (314.0f, 588.0f);
    for (int step = 0; step <= 100; ++step)
    {
        const float t = (float) step / 100.0f;
        // An exponential fall, slower for a larger room, with damping taking up to 35 percent off
        // by the end. The sine factor adds a ripple between 0.64 and 1, so the height does not go
        // below the baseline.
        const float h = wet * std::exp (-4.0f * t / decay) * (1.0f - 0.35f * damp * t)
                        * (0.18f * std::sin (90.0f * t) * std::sin (23.0f * t) + 0.82f);
        tail.lineTo (314.0f + 386.0f * t, 588.0f - 60.0f * h);
    }
    tail.lineTo (700.0f, 588.0f);
    tail.closeSubPath();
    g.setColour (c.withAlpha ((juce::uint8) 71));
    g.fillPath (tail);
    g.setColour (c);
    g.strokePath (tail, juce::PathStrokeType (1.4f));

    // Over the picture, so painted with it.
    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (10.0f, 0, false, 0.0f));
    text (g, "kuru", { 300.0f, 523.0f, 40.0f, 12.0f }, juce::Justification::centredLeft);
    text (g, u ("yankı kuyruğu  →"), { 588.0f, 523.0f, 112.0f, 12.0f }, juce::Justification::centredRight);

    for (int i = 14; i <= 17; ++i)
        drawKnobCaption (g, i);
}

void FxPage::paintDelay (juce::Graphics& g, bool base)
{
    const auto& s = selectedStripRecord();
    const R card = delayCard;
    // 194 pixels per second from x 774: an echo at 0.5 s stands at 871, and the last possible one,
    // at 2 s, at 1162, still inside the well. The dry bar is centred on time zero.
    auto xOf = [] (float t) { return 774.0f + 194.0f * t; };
    if (! base && ! reaches (g, card.toNearestInt()))
        return;
    if (base)
    {
        drawSectionCard (g, card, "DELAY", 68.0f);
        drawSectionDescription (g, card, u ("Sesin tekrar eden yankısı. Şarkı söylerken ya da efekt için."));
        g.setColour (pc (pal::meterWell));
        g.fillRoundedRectangle ({ 760.0f, 520.0f, 416.0f, 76.0f }, 4.0f);
        g.setFont (makeFont (10.0f, 0, false, 0.0f));
        for (float t : { 0.5f, 1.0f, 1.5f })
        {
            g.setColour (pc (pal::border).withAlpha ((juce::uint8) 153));
            g.fillRect (std::trunc (xOf (t)), 524.0f, 1.0f, 68.0f);
            g.setColour (pc (pal::dimText));
            text (g, juce::String (t, 1) + " s", { xOf (t) + 3.0f, 523.0f, 40.0f, 12.0f },
                  juce::Justification::centredLeft);
        }
        return;
    }

    const bool isActive = on (s.dly_acik) && ! on (s.fxBypass);
    drawSectionChip (g, card, isActive, pink);
    const auto c = isActive ? pink : pc (pal::dimText);

    const float dry = std::cos (s.dly_mix.load() / 100.0f * juce::MathConstants<float>::halfPi);
    g.setColour (c.withAlpha ((juce::uint8) 230));
    g.fillRect (772.5f, 588.0f - 60.0f * dry, 3.0f, 60.0f * dry);
    for (const auto& echo :
         delayEchoes (s.dly_ms.load(), s.dly_geri_besleme.load(), s.dly_mix.load(), s.dly_ton_hz.load()))
    {
        g.setColour (c.withAlpha (echo.alpha));
        g.fillRoundedRectangle ({ xOf (echo.time) - 2.0f, 588.0f - 60.0f * echo.height, 4.0f, 60.0f * echo.height },
                                1.5f);
    }

    for (int i = 18; i <= 21; ++i)
        drawKnobCaption (g, i);
}

void FxPage::paintLevels (juce::Graphics& g, bool base)
{
    const auto& xs = levelXs;
    if (base)
    {
        drawSectionCard (g, { 1208.0f, 438.0f, 293.0f, 286.0f }, u ("SEVİYE"), 16.0f);
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (11.5f, 0, false, 0.0f));
        text (g, u ("efektlerden önce / sonra"), { 1308.0f, 450.0f, 177.0f, 22.0f }, juce::Justification::centredRight);
        g.setFont (makeFont (10.5f, 0, false, 0.0f));
        for (int v : { 6, 0, -6, -12, -24, -60 })
            text (g, signedWhole (v), { 1338.5f, levelMeterY ((float) v) - 6.0f, 32.0f, 12.0f },
                  juce::Justification::centred);
        const char* labels[2] = { "GİRİŞ", "ÇIKIŞ" };
        for (int m = 0; m < 2; ++m)
        {
            g.setColour (pc (pal::trackOff));
            g.fillRoundedRectangle ({ xs[m], 492.0f, 28.0f, 140.0f }, 3.0f);
            g.setColour (pc (pal::secondaryText));
            g.setFont (makeFont (11.0f, 1, false, 0.0f));
            text (g, u (labels[m]), { xs[m] - 26.0f, 638.0f, 80.0f, 14.0f }, juce::Justification::centred);
        }
        return;
    }

    for (int m = 0; m < 2; ++m)
    {
        const Narrowed area (g, levelArea (m));
        if (! area.shows)
            continue;
        const float x = xs[m];
        const auto bar = levelBar (m);
        if (bar.length >= 0.0f)
        {
            const float y = bar.length;
            // Fixed to the page from y 492 to 555, so a longer or shorter bar does not recolour
            // the pixels it keeps. levelBarMovedArea depends on this.
            g.setGradientFill (juce::ColourGradient (pc (pal::accent), 0.0f, 492.0f, green, 0.0f, 555.0f, false));
            g.fillRoundedRectangle ({ x + 2.0f, y, 24.0f, 632.0f - y }, 2.0f);
        }
        g.setColour (pc (pal::text));
        g.setFont (makeFont (12.0f, 1, false, 0.0f));
        textMade (
            g,
            [&] {
            const float L = levelFigure (m);
            // levelFigure turns silence into exactly -60, which is shown as a dash.
            return L <= -60.0f ? juce::String ("-") : oneDecimal (L);
            },
            { x - 26.0f, 653.0f, 80.0f, 14.0f }, juce::Justification::centred);
    }
}

//==============================================================================
void FxPage::repaintMovedParts()
{
    // While held, the tick asks for no repaints but still runs the comparisons below, so the kept
    // states move on.
    const bool held = TickPaints::held;
    auto show = [this, held] (juce::Rectangle<int> area) {
        if (! held)
            repaint (area);
    };

    // The settings, the hovered handle and the base layer: any change there
    // repaints the page's four areas.
    const auto& s = selectedStripRecord();
    // Catches changes made anywhere, including straight in the channel record, since the whole
    // record of settings is read and compared on each tick.
    if (shownLook.moves (
            { readStripFx (s), (int) s.fxBypass.load(), strip, tab, hoverHandle, dragHandle, baseLayerKey() }))
    {
        show ({ 14, 14, 244, 712 });
        show ({ 272, 64, 1229, 326 });
        show ({ 272, 438, 924, 286 });
        show ({ 1208, 438, 293, 286 });
    }

    // The channel list's moved bars are repainted as one area: each rectangle
    // of a paint's region costs far more than the few pixels between the bars,
    // where nothing else moves.
    juce::Rectangle<int> rows;
    for (int k = 0; k < 8; ++k)
        if (shownRows[(size_t) k].moves (rowBar (k)))
            rows = rows.isEmpty() ? rowBarArea (k) : rows.getUnion (rowBarArea (k));
    if (! rows.isEmpty())
        show (rows);
    for (int m = 0; m < 2; ++m)
    {
        auto& level = shownLevels[(size_t) m];
        // Read before moves() overwrites last, because the area to repaint spans the old top and
        // the new one.
        const float fromTop = level.last.has_value() ? level.last->length : -1.0f;
        if (level.moves (levelBar (m)))
            show (levelBarMovedArea (m, fromTop, level.last->length));
        if (shownLevelTexts[(size_t) m].moves (levelFigure (m)))
            show (levelTextArea (m));
    }

    repaintMovedSpectrum (held);

    // The remaining parts belong to the dynamics tab. The reverb and delay pictures depend on
    // settings alone, so the page-wide comparison above covers them.
    if (tab != 0)
        return;
    if (shownGateChip.moves (gateChipKey()))
        show (gateChipArea.toNearestInt());
    if (shownGateBar.moves (gateBarKey()))
        show (gateBarArea.toNearestInt());

    const bool compressing = on (s.komp_acik) && ! on (s.fxBypass) && s.komp_oran.load() > 1.01f;
    // -1 stands for the dash shown when not compressing, so changes of grDisplay then cause no
    // repaint.
    if (shownReductionText.moves (compressing ? grDisplay : -1.0f))
        show (reductionTextArea.toNearestInt());
    if (shownReductionBar.moves (
            compressing && grDisplay > 0.05f ? Bar { juce::jlimit (0.0f, 1.0f, grDisplay / 20.0f), 0 } : Bar {}))
        show (reductionBarArea.toNearestInt());
    // Copied before moves() replaces it: the dot has to be erased where it was as well as drawn
    // where it is. Without a dot the position lies off the page, and repainting there has no
    // effect.
    const auto before = shownDot.last;
    if (shownDot.moves (dotKey()))
    {
        show (dotArea (*shownDot.last));
        if (before.has_value())
            show (dotArea (*before));
    }
    // Asks for the next value without storing it; the paint stores it. While the reduction falls
    // the key keeps changing, so repaints go on until the bar is gone.
    if (shownLimiter.moves (limiterKey (nextLimiterDisplay())))
        show (limiterBarArea.toNearestInt());
}

namespace
{
constexpr int spanJoinSlack = 400;

int area (juce::Rectangle<int> r)
{
    return r.getWidth() * r.getHeight();
}
} // namespace

// Where a point of the spectrum moved, its two segments change only between
// the heights they had and have; near spans are repainted as one.
void FxPage::repaintMovedSpectrum (bool held)
{
    spectrumHeights (spectrumScratch);
    const int points = (int) spectrumScratch.size();
    // On the first run, or when the number of points changes, there is nothing to compare with:
    // every point counts as moved and its old height is taken as the plot's top.
    const bool wasShown = (int) shownSpectrum.size() == points;
    juce::Rectangle<int> span;
    for (int i = 0; i < points; ++i)
    {
        if (wasShown && spectrumScratch[(size_t) i] == shownSpectrum[(size_t) i])
            continue;
        // Start values are the wrong way round on purpose, so the first height read sets both.
        float top = 250.0f, bottom = 104.0f;
        // A point shapes the segments on both sides of it, so its neighbours' old and new heights
        // belong to the changed strip too.
        for (int j = juce::jmax (0, i - 1); j <= juce::jmin (points - 1, i + 1); ++j)
            for (float y : { spectrumScratch[(size_t) j], wasShown ? shownSpectrum[(size_t) j] : 104.0f })
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
        // Point i lies at x 288 + 2i. The box reaches 3 pixels either way: 2 for the segment and 1
        // for smoothing.
        const auto moved = R (285.0f + 2.0f * (float) i, top - 2.0f, 6.0f, bottom - top + 4.0f)
                               .getSmallestIntegerContainer()
                               .getIntersection (spectrumArea.toNearestInt());
        // Near spans are joined while their box stays close to their own areas.
        const auto joined = span.getUnion (moved);
        // A gap of more than 8 pixels ends a span, and so does a joined box that is too wasteful.
        // Two boxes of 1000 square pixels may join up to 2000 * 5 / 4 + 400 = 2900.
        if (! span.isEmpty()
            && (moved.getX() > span.getRight() + 8
                || area (joined) > (area (span) + area (moved)) * 5 / 4 + spanJoinSlack))
        {
            if (! held)
                repaint (span);
            span = {};
        }
        span = span.isEmpty() ? moved : span.getUnion (moved);
    }
    if (! span.isEmpty() && ! held)
        repaint (span);
    // The new heights become the shown ones and the old storage becomes the scratch, with no
    // copying. This happens while held too.
    std::swap (shownSpectrum, spectrumScratch);
}

FxPage::Bar FxPage::rowBar (int k) const
{
    const float L = levelDb (stripPeaks[(size_t) k]);
    if (L <= -60.0f)
        return {};
    // Length is a height from 0 to 56. Colour 1 is for peaks up to -3 dB and 2 for louder ones,
    // which the painter shows in the accent colour.
    return { 56.0f * juce::jlimit (0.0f, 1.0f, (L + 60.0f) / 60.0f), L <= -3.0f ? 1 : 2 };
}

// The level's bar, and its figure with all silence as -60.
FxPage::Bar FxPage::levelBar (int m) const
{
    const float L = levelFigure (m);
    // Length is the y of the bar's top. The fixed colour 0 fits the gradient, which does not
    // change with the level.
    return L <= -60.0f ? Bar {} : Bar { levelMeterY (L), 0 };
}

float FxPage::levelFigure (int m) const
{
    // With silence pinned to -60, changes below that level give equal keys and cause no repaint.
    return juce::jmax (-60.0f, levelDb (m == 0 ? inputPeak : outputPeak));
}

// The chip's state: -1 off, 0 closed, 1 open.
FxPage::Bar FxPage::gateChipKey() const
{
    const auto& s = selectedStripRecord();
    if (! on (s.gate_acik) || on (s.fxBypass) || s.gate_esik_db.load() <= -79.5f)
        return { -1.0f, 0 };
    // A gain above 0.5 counts as open, which reduces the engine's sliding gain to two states, so
    // the chip is repainted when the state flips and not on each small change.
    return { s.gateGain.load() > 0.5f ? 1.0f : 0.0f, 0 };
}

// The level bar's top, dim while a working gate is closed.
FxPage::Bar FxPage::gateBarKey() const
{
    const auto& s = selectedStripRecord();
    const float L = s.dynamicsLevelDb.load();
    if (L <= -80.0f)
        return {};
    // An exact comparison is sound, since gateChipKey returns just the literals -1, 0 and 1. A
    // gate that is off gives -1 and leaves the bar bright.
    const bool closed = gateChipKey().length == 0.0f;
    return { gateY (L), closed ? 1 : 0 };
}

// The level's dot on the transfer curve; off the square when there is none.
juce::Point<float> FxPage::dotKey() const
{
    const auto& s = selectedStripRecord();
    const float threshold = s.komp_esik_db.load(), ratio = s.komp_oran.load(), makeup = s.komp_kazanc_db.load();
    const bool isActive = on (s.komp_acik) && ! on (s.fxBypass) && ratio > 1.01f;
    const float L = s.dynamicsLevelDb.load();
    if (! isActive || L <= -60.0f)
        return { -100.0f, -100.0f };
    // Uses the same reduction function and ratio limit as compressorCurveOutput, which keeps the
    // dot on the drawn curve. Output above 0 dB stays on the square's top edge.
    const float out = L - compressorGainReductionDb (L, threshold, ratio) + makeup;
    return { compressorX (L), compressorY (out) };
}

float FxPage::nextLimiterDisplay() const
{
    const auto& s = selectedStripRecord();
    const bool isActive = on (s.lim_acik) && ! on (s.fxBypass);
    // A new, larger reduction shows at once, then falls by 15 percent per paint: 6 dB goes to 5.1,
    // then about 4.3. A limiter that is off or bypassed feeds in 0, so the bar sinks instead of
    // vanishing.
    return juce::jmax (limiterGrDisplay * 0.85f, isActive ? s.limiterReductionDb.load() : 0.0f);
}

FxPage::Meter FxPage::limiterKey (float display) const
{
    const auto& s = selectedStripRecord();
    const bool isActive = on (s.lim_acik) && ! on (s.fxBypass);
    const bool shown = display > 0.05f;
    Meter m;
    // The full width of 188 stands for 12 dB, so 3 dB gives 47. At 0.05 dB or less there is no
    // bar, which gives the fall an end.
    if (shown)
        m.bar.length = 188.0f * juce::jlimit (0.0f, 1.0f, display / 12.0f);
    // Not a choice of bar colour: it marks whether the limiter works, so that switching it changes
    // the key and the text gets its new colour.
    m.bar.colour = isActive ? 1 : 0;
    // A limiter that has stopped working shows a dash at once, even while its bar is still
    // sinking.
    m.text = isActive && shown ? "-" + oneDecimal (display) + " dB" : juce::String ("-");
    return m;
}

} // namespace bramo::ui
