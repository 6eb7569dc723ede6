/*
 * Paints the update window from one snapshot of its state: paint copies gorunum and lastStep under
 * the lock, then passes the copy to the methods that draw the background, header, texts, bar,
 * steps, notes and footer. The functions in the namespace gorunum turn that snapshot into texts,
 * colours, step states and positions without touching the component. Stages 0 to 3 have fixed
 * titles, while other values show the title and detail they came with, and stage 4 also has its
 * own accent. Movement comes from phase, which is read here but not advanced. Painting also stores
 * notNowArea, so the link's clickable place is as recent as the last paint.
 */
#include "ui/update/UpdateWindow.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"
#include "update/UpdatePipeClient.h"

#include <cmath>

namespace bramo::guncelleme
{
namespace pal = bramo::ui::pal;
using bramo::ui::makeFont;
using bramo::ui::pc;

namespace
{
// The literals here hold Turkish letters, arrows and dots, and juce::String's plain char
// constructor expects ASCII, so non-ASCII text has to go through this.
juce::String T (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

// The side margin. The 56 taken off the width in paint is twice this, and the 37 in stepCentreX is
// this plus a circle's radius of 9, so the three must change together.
constexpr float left = 28.0f;

// Shared by notNowBox, which measures the link, and paintFooter, which draws it, so that the box
// fits the text.
juce::Font linkFont()
{
    return makeFont (12.5f, 1, false, 0.0f);
}

juce::Colour lighter (juce::Colour c)
{
    // Shrinks each channel's distance to 255 by about 13 percent: 0 becomes 33 and 255 stays 255.
    // Alpha is kept.
    const auto up = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - v) * 0.86956525f); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

juce::Colour darker (juce::Colour c)
{
    // Scales each channel towards 0 by the same factor as lighter: 255 becomes 222 and 0 stays 0.
    const auto down = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (v * 0.86956525f); };
    return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
}
} // namespace

namespace gorunum
{
juce::String stageTitle (const Ekran::Gorunum& v)
{
    switch (v.stage)
    {
        case 0: return T ("Güncellemeler denetleniyor");
        case 1: return T ("Yeni sürüm indiriliyor");
        case 2: return T ("Yeni sürüm kuruluyor");
        case 3: return T ("Güncelleme tamamlandı");
        default: return v.title;
    }
}

// A detail from the snapshot replaces the fixed text at stage 0 and is the whole text in the
// default case; stages 1 to 3 ignore it.
juce::String stageText (const Ekran::Gorunum& v)
{
    switch (v.stage)
    {
        case 0: return v.detail.isNotEmpty() ? v.detail : T ("Sunucuya bağlanılıyor…");
        case 1:
            // A total of 0 or less means the size is not known, which also keeps the division
            // below from dividing by zero. The percentage is cut, not rounded: 199 of 200 bytes
            // shows 99.
            if (v.totalBytes > 0)
                return formatMegabytes (v.downloadedBytes) + " / " + formatMegabytes (v.totalBytes) + T (" MB  ·  %")
                       + juce::String (v.downloadedBytes * 100 / v.totalBytes);
            return T ("İndiriliyor…");
        case 2: return T ("Ses aygıtları birkaç saniye kopup geri gelecek.");
        case 3: return T ("Kalvor Tessel açılıyor…");
        default: return v.detail;
    }
}

// Going from 1.2 to 1.3 gives "1.2  →  1.3". An unknown or equal current version leaves the new
// one alone, and without a new version the result is empty and paintHeader draws no badge.
juce::String versionBadge (const Ekran::Gorunum& v)
{
    if (v.newVersion.isEmpty())
        return {};
    if (v.currentVersion.isNotEmpty() && v.currentVersion != v.newVersion)
        return v.currentVersion + T ("  →  ") + v.newVersion;
    return v.newVersion;
}

// Maps stages 1, 2 and 3 to the circles 0, 1 and 2. Other stages give -1, which is below every
// circle index, so comparisons with it mark nothing as done or current.
int currentStep (int stage)
{
    return stage >= 1 && stage <= 3 ? stage - 1 : -1;
}

std::array<Step, 3> steps (const Ekran::Gorunum& v, int lastStep)
{
    const int current = currentStep (v.stage);
    // Stage 4 has no current step, so the step to mark comes from lastStep, and only if it is 0 or
    // 1. The steps before it are not shown as done then, because current is -1.
    const int failed = v.stage == 4 && (lastStep == 0 || lastStep == 1) ? lastStep : -1;
    std::array<Step, 3> result;
    for (int i = 0; i < 3; ++i)
    {
        // At stage 2 circle 0 is done and circle 1 marked. At stage 3 all are done and the last is
        // marked as well; paintStepCircle tests done first, so it gets a tick.
        result[(size_t) i].done = i < current || v.stage == 3;
        result[(size_t) i].marked = i == current || i == failed;
    }
    return result;
}

// The line to the right of leftStep is lit once that step is behind: stage 2 lights the first
// line, stage 3 both, and stages 0, 1 and 4 neither.
bool linkLit (int leftStep, int stage)
{
    const int current = currentStep (stage);
    return leftStep < current || current == 2;
}

float stepCentreX (int step, float contentWidth)
{
    // Puts the outer circles flush with the content's edges. With a content width of 444 the
    // centres are 37, 250 and 463, and the last circle ends at 472, which is 28 + 444.
    return 37.0f + (float) step * (contentWidth - 18.0f) / 2.0f;
}

float sweepStart (float phase, float contentWidth)
{
    // One pass takes about 1.8 units of phase. The next line eases it in and out: t of 0.25 gives
    // 0.125, 0.5 gives 0.5 and 0.75 gives 0.875.
    const float t = std::fmod (phase * 0.55f, 1.0f);
    const float e = t < 0.5f ? 2.0f * t * t : 1.0f - (2.0f - 2.0f * t) * (2.0f - 2.0f * t) / 2.0f;
    // At e = 0 the segment, 0.32 of the width, lies just left of the track, and at e = 1 it starts
    // at the right end. Both ends are out of sight, so the jump back does not show.
    return left - 0.32f * contentWidth + 1.32f * contentWidth * e;
}

float highlightCentre (float phase, float filledWidth)
{
    // Runs from 60 left of the fill to 60 right of it. The shine reaches 50 to each side, so it is
    // outside the fill when it wraps. The added 120 also keeps the divisor above zero for an empty
    // fill.
    return left - 60.0f + std::fmod (phase * 220.0f, filledWidth + 120.0f);
}

float fillFraction (const Ekran::Gorunum& v)
{
    if (v.totalBytes <= 0)
        return 0.0f;
    // Divides as double because large byte counts lose digits in a float. The limit keeps the fill
    // inside the track if more arrives than was announced.
    return juce::jlimit (0.0f, 1.0f, (float) ((double) v.downloadedBytes / (double) v.totalBytes));
}

// True for the cases that reach the last branch of paintProgressBar, including a download of
// unknown size. That method tests the stages itself, so a change to one needs the same change in
// the other.
bool barSweeps (const Ekran::Gorunum& v)
{
    return ! (v.stage == 1 && v.totalBytes > 0) && v.stage != 3 && v.stage != 4;
}

bool showsNotes (const Ekran::Gorunum& v)
{
    return v.newVersion.isNotEmpty();
}

juce::String notesText (const Ekran::Gorunum& v)
{
    if (v.notes.isEmpty())
        return T ("Hata düzeltmeleri ve iyileştirmeler.");
    // The box has room for two lines, so line breaks become separators and the notes run on as one
    // paragraph.
    return v.notes.replace ("\n", T ("  ·  "));
}

bool showsHint (const Ekran::Gorunum& v)
{
    return v.stage >= 0 && v.stage <= 2;
}

// Offers the link only while checking or downloading, and not for a mandatory update. An empty
// rectangle stands for no link. The box ends at the right margin and grows to the left with the
// text, with 8 pixels of padding on each side.
juce::Rectangle<float> notNowBox (const Ekran::Gorunum& v, int w, int h)
{
    if ((v.stage != 0 && v.stage != 1) || v.mandatory)
        return {};
    const float width = linkFont().getStringWidthFloat (T ("Şimdi değil")) + 16.0f;
    return { (float) w - left - width, (float) h - 48.0f, width, 26.0f };
}

juce::Colour accent (const Ekran::Gorunum& v)
{
    return v.stage == 4 ? juce::Colour (messageAccent) : pc (pal::accent);
}
} // namespace gorunum

//==============================================================================
void Ekran::paint (juce::Graphics& g)
{
    Gorunum v;
    int step = -1;
    {
        // The view and the step are copied under one lock so that they belong to the same moment.
        // The lock is released before the slower drawing starts.
        const juce::ScopedLock sl (lock);
        // Plain gorunum is the member here. Before :: the lookup skips variables, so
        // gorunum::accent below still finds the namespace.
        v = gorunum;
        step = lastStep;
    }

    const float W = (float) getWidth() - 56.0f;
    const auto acc = gorunum::accent (v);

    paintBackground (g, acc);
    paintHeader (g, v, acc);
    paintStageText (g, v, W);
    paintProgressBar (g, v, acc, W);
    paintSteps (g, v, step, acc, W);
    paintNotes (g, v, acc, W);
    paintFooter (g, v);
}

void Ekran::paintBackground (juce::Graphics& g, juce::Colour acc)
{
    const auto area = getLocalBounds().toFloat();
    g.fillAll (pc (pal::windowBackground));
    // A radial glow centred near the logo that fades to nothing about 425 pixels away, the
    // distance between the two points. It is translucent, so the solid background has to be down
    // first.
    g.setGradientFill (
        juce::ColourGradient (acc.withAlpha (0.11f), 40.0f, 20.0f, acc.withAlpha (0.0f), 360.0f, 300.0f, true));
    g.fillRect (area);
    g.setColour (pc (pal::border));
    g.drawRect (area, 1.0f);
}

// The logo, the program's name and the version badge.
void Ekran::paintHeader (juce::Graphics& g, const Gorunum& v, juce::Colour acc)
{
    if (logo != nullptr)
        logo->drawWithin (g, { left, 24.0f, 28.0f, 28.0f }, juce::RectanglePlacement::centred, 1.0f);
    g.setColour (pc (pal::text));
    g.setFont (makeFont (15.0f, 1, false, 0.0f));
    g.drawText ("Kalvor Tessel", juce::Rectangle<float> (64.0f, 24.0f, 200.0f, 28.0f), juce::Justification::centredLeft,
                false);

    if (const auto badge = gorunum::versionBadge (v); badge.isNotEmpty())
    {
        const auto font = makeFont (12.5f, 1, false, 0.0f);
        const float bw = font.getStringWidthFloat (badge) + 22.0f;
        // The right edge is fixed at the margin, so a longer badge grows towards the program's
        // name.
        const juce::Rectangle<float> box ((float) getWidth() - left - bw, 26.0f, bw, 24.0f);
        g.setColour (acc.withAlpha (0.14f));
        g.fillRoundedRectangle (box, 12.0f);
        g.setColour (acc.withAlpha (0.45f));
        g.drawRoundedRectangle (box.reduced (0.5f), 12.0f, 1.0f);
        g.setColour (acc);
        g.setFont (font);
        g.drawText (badge, box, juce::Justification::centred, false);
    }
}

void Ekran::paintStageText (juce::Graphics& g, const Gorunum& v, float W)
{
    g.setColour (pc (pal::text));
    g.setFont (makeFont (23.0f, 2, false, 0.0f));
    g.drawText (gorunum::stageTitle (v), juce::Rectangle<float> (left, 82.0f, W, 32.0f),
                juce::Justification::centredLeft, true);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (13.5f, 0, false, 0.0f));
    // Stage 4 may need a longer message, so it gets two lines. They end at 156, still above the
    // bar at 166.
    if (v.stage == 4)
        g.drawFittedText (gorunum::stageText (v), juce::Rectangle<float> (left, 116.0f, W, 40.0f).toNearestInt(),
                          juce::Justification::topLeft, 2);
    else
        g.drawFittedText (gorunum::stageText (v), juce::Rectangle<float> (left, 116.0f, W, 20.0f).toNearestInt(),
                          juce::Justification::topLeft, 1);
}

// Filled as far as the download has come with a highlight running over it,
// full when done, else a sweeping segment.
void Ekran::paintProgressBar (juce::Graphics& g, const Gorunum& v, juce::Colour acc, float W)
{
    const juce::Rectangle<float> track (left, 166.0f, W, 8.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (track, 4.0f);
    g.setColour (pc (pal::border));
    g.drawRoundedRectangle (track, 4.0f, 1.0f);

    juce::Graphics::ScopedSaveState saved (g);
    juce::Path shape;
    shape.addRoundedRectangle (track, 4.0f);
    // The fills below are square-cornered and the sweeping segment runs past both ends, so this
    // clip gives them the track's rounded shape. The saved state lifts it again on return.
    g.reduceClipRegion (shape);
    const auto barFill = [&] (juce::Rectangle<float> r) {
        g.setGradientFill (
            juce::ColourGradient (lighter (acc), 0.0f, track.getY(), darker (acc), 0.0f, track.getBottom(), false));
        g.fillRect (r);
    };
    if (v.stage == 1 && v.totalBytes > 0)
    {
        const float filled = W * gorunum::fillFraction (v);
        const auto part = track.withWidth (filled);
        barFill (part);
        const float c = gorunum::highlightCentre (phase, filled);
        juce::ColourGradient shine (juce::Colours::white.withAlpha (0.0f), c - 50.0f, 0.0f,
                                    juce::Colours::white.withAlpha (0.0f), c + 50.0f, 0.0f, false);
        shine.addColour (0.5, juce::Colours::white.withAlpha (0.35f));
        g.setGradientFill (shine);
        // The shine is painted over the filled part only, so it does not light up the empty track.
        g.fillRect (part);
    }
    else if (v.stage == 3 || v.stage == 4)
        barFill (track);
    else
        barFill ({ gorunum::sweepStart (phase, W), track.getY(), 0.32f * W, track.getHeight() });
}

// The three steps, the lines between them and their labels.
void Ekran::paintSteps (juce::Graphics& g, const Gorunum& v, int step, juce::Colour acc, float W)
{
    const auto stepStates = gorunum::steps (v, step);
    for (int i = 0; i < 2; ++i)
    {
        g.setColour (gorunum::linkLit (i, v.stage) ? acc.withAlpha (0.7f) : pc (pal::border));
        // The lines stop 14 from each centre, which is the largest radius the pulsing halo of
        // paintStepCircle reaches.
        g.drawLine (gorunum::stepCentreX (i, W) + 14.0f, 204.0f, gorunum::stepCentreX (i + 1, W) - 14.0f, 204.0f, 1.5f);
    }
    for (int i = 0; i < 3; ++i)
    {
        paintStepCircle (g, stepStates[(size_t) i], gorunum::stepCentreX (i, W), acc);
        paintStepLabel (g, stepStates[(size_t) i], i, W);
    }
}

// A tick when done, a pulsing ring when current, else an empty ring.
void Ekran::paintStepCircle (juce::Graphics& g, const gorunum::Step& s, float cx, juce::Colour acc)
{
    const juce::Rectangle<float> circle (cx - 9.0f, 195.0f, 18.0f, 18.0f);
    if (s.done)
    {
        g.setColour (acc);
        g.fillEllipse (circle);
        juce::Path tick;
        tick.startNewSubPath (cx - 4.2f, 204.2f);
        tick.lineTo (cx - 1.2f, 207.2f);
        tick.lineTo (cx + 4.4f, 200.8f);
        g.setColour (pc (pal::textOnAccent));
        g.strokePath (tick, juce::PathStrokeType (1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (s.marked)
    {
        // Brings the sine into 0 to 1. The halo's radius then swings between 12 and 14 and its
        // alpha between 0.18 and 0.36.
        const float p = 0.5f + 0.5f * std::sin (phase * 5.0f);
        g.setColour (acc.withAlpha (0.18f + 0.18f * p));
        g.fillEllipse (circle.expanded (2.0f * p + 3.0f));
        g.setColour (pc (pal::windowBackground));
        // Covers the middle of the halo, so that only a soft rim stays visible around the ring.
        g.fillEllipse (circle);
        g.setColour (acc);
        g.drawEllipse (circle, 2.0f);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (circle.getCentre()));
    }
    else
    {
        g.setColour (pc (pal::border));
        g.drawEllipse (circle, 1.5f);
    }
}

// The first label keeps to the left edge, the last to the right, the middle one centred.
void Ekran::paintStepLabel (juce::Graphics& g, const gorunum::Step& s, int i, float W)
{
    const char* labels[] = { "İndir", "Kur", "Aç" };
    const float cx = gorunum::stepCentreX (i, W);
    const bool strong = s.done || s.marked;
    g.setFont (makeFont (12.5f, strong ? 1 : 0, false, 0.0f));
    g.setColour (pc (strong ? pal::text : pal::dimText));
    juce::Rectangle<float> box;
    auto justification = juce::Justification::centred;
    if (i == 0)
    {
        box = { left, 218.0f, 120.0f, 18.0f };
        justification = juce::Justification::centredLeft;
    }
    else if (i == 1)
        box = { cx - 60.0f, 218.0f, 120.0f, 18.0f };
    else
    {
        box = { (float) getWidth() - left - 120.0f, 218.0f, 120.0f, 18.0f };
        justification = juce::Justification::centredRight;
    }
    g.drawText (T (labels[i]), box, justification, false);
}

void Ekran::paintNotes (juce::Graphics& g, const Gorunum& v, juce::Colour acc, float W)
{
    if (! gorunum::showsNotes (v))
        return;
    const juce::Rectangle<float> box (left, 250.0f, W, 66.0f);
    g.setColour (pc (pal::well).withAlpha (0.85f));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (pc (pal::border));
    g.drawRoundedRectangle (box.reduced (0.5f), 8.0f, 1.0f);
    const auto inner = box.reduced (14.0f, 0.0f);
    g.setColour (acc);
    g.setFont (makeFont (10.5f, 1, false, 0.12f));
    g.drawText (T ("BU SÜRÜMDE"), inner.withY (box.getY() + 4.0f).withHeight (26.0f), juce::Justification::centredLeft,
                false);
    g.setColour (pc (pal::secondaryText));
    g.setFont (makeFont (13.0f, 0, false, 0.0f));
    // Starts where the heading's strip ends, which leaves 36 pixels for the two lines of notes.
    const auto rest = inner.withTop (box.getY() + 30.0f);
    g.drawFittedText (gorunum::notesText (v), rest.toNearestInt(), juce::Justification::topLeft, 2);
}

// The hint and the "Şimdi değil" link, whose place the mouse handlers use.
void Ekran::paintFooter (juce::Graphics& g, const Gorunum& v)
{
    const int w = getWidth(), h = getHeight();
    if (gorunum::showsHint (v))
    {
        g.setColour (pc (pal::dimText));
        g.setFont (makeFont (12.0f, 0, false, 0.0f));
        g.drawText (T ("Bitince Kalvor Tessel kendiliğinden açılır."),
                    juce::Rectangle<float> (left, (float) h - 46.0f, 300.0f, 22.0f), juce::Justification::centredLeft,
                    false);
    }

    // Stored even when empty, so that the old place is dropped once the stage no longer offers the
    // link.
    notNowArea = gorunum::notNowBox (v, w, h);
    if (! notNowArea.isEmpty())
    {
        // The relative position alone does not say whether the pointer is over this component, for
        // instance when another window covers it, so both are tested.
        const bool hover = isMouseOver (false) && notNowArea.contains (getMouseXYRelative().toFloat());
        if (hover)
        {
            g.setColour (pc (pal::text).withAlpha (0.08f));
            g.fillRoundedRectangle (notNowArea, 6.0f);
        }
        g.setColour (pc (hover ? pal::text : pal::secondaryText));
        g.setFont (linkFont());
        g.drawText (T ("Şimdi değil"), notNowArea, juce::Justification::centred, false);
    }
}

} // namespace bramo::guncelleme
