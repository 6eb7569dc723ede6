/*
 * Exercises the choice widgets by calling their mouse handlers directly and checking the callbacks
 * and public fields, then by rendering them and reading single pixels or counting colours. Inputs
 * such as items, value or tag are set as plain fields and read back through geometry methods like
 * itemBounds and textBounds. Expected widths that depend on text are measured with the same
 * makeFont settings the widget is expected to use, so they hold whatever the installed font's
 * metrics are. Sizes are set first, because positions are derived from them.
 */
#include "UiTestSupport.h"

#include "engine/DeviceNames.h"

#include "ui/widgets/Acilir.h"
#include "ui/widgets/Fonts.h"
#include "ui/pages/room/HazirKart.h"
#include "ui/widgets/Kaydirici.h"
#include "ui/widgets/Segment.h"

using namespace bramo::ui;
using bramo::ui::test::AcilirTest;
using bramo::ui::test::HazirKartTest;
using bramo::ui::test::KaydiriciTest;
using bramo::ui::test::mouseAt;
using bramo::ui::test::SegmentTest;
using bramo::ui::test::WidgetTest;

TEST_F (SegmentTest, EqualItemsShareTheWidth)
{
    Segment s;
    s.items = { "A1", "A2", "B1" };
    s.setSize (300, 30);
    // Insets of 3 at both ends and two gaps of 3 leave 288 of the 300 pixels, 96 per item, so
    // items start 99 apart: 3, 102, 201.
    const float xs[] = { 3.0f, 102.0f, 201.0f };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (s.itemBounds (i), juce::Rectangle<float> (xs[i], 3.0f, 96.0f, 24.0f)) << i;
    }
}

TEST_F (SegmentTest, NaturalWidthsAndIdealWidth)
{
    Segment s;
    // Without items just the two end insets of 3 remain.
    EXPECT_FLOAT_EQ (s.getIdealWidth(), 6.0f);
    s.items = { bramo::fromUtf8 ("Küçük") };
    const float t = makeFont (12.0f, 1, false, 0.0f).getStringWidthFloat (s.items[0]);
    EXPECT_NEAR (s.getIdealWidth(), t + 41.0f, 1e-3f);

    s.items = { "Bir", "Iki" };
    // One entry for two items: a list shorter than items is allowed, and 0 is a real badge that
    // takes up room.
    s.badges = { 0 };
    s.equalWidths = false;
    s.setSize (400, 30);
    const float badge = makeFont (11.0f, 1, false, 0.0f).getStringWidthFloat ("0") + 20.0f;
    EXPECT_NEAR (s.itemWidth (0), makeFont (12.0f, 1, false, 0.0f).getStringWidthFloat ("Bir") + 32.0f + badge, 1e-3f);
    // With natural widths an item's position depends on the width of those before it, here 3 +
    // width + 3.
    EXPECT_NEAR (s.itemBounds (1).getX(), 3.0f + s.itemWidth (0) + 3.0f, 1e-3f);
    // A negative entry means no badge, and its width goes too.
    s.badges = { -1 };
    EXPECT_NEAR (s.itemWidth (0), makeFont (12.0f, 1, false, 0.0f).getStringWidthFloat ("Bir") + 32.0f, 1e-3f);
}

TEST_F (SegmentTest, ReportsOnlyNewChoices)
{
    Segment s;
    s.items = { "A", "B", "C" };
    s.setSize (300, 30);
    std::vector<int> changes;
    s.onChange = [&] (int i) { changes.push_back (i); };
    // The items cover x 3 … 99, 102 … 198 and 201 … 297. One segment receives all the releases in
    // turn, so each expected index is the state left by the rows up to and including it.
    const std::pair<float, int> releases[] = {
        { 50.0f, 0 },                 // already selected
        { 150.0f, 1 }, { 100.0f, 1 }, // the gap between items: nothing
        { 250.0f, 2 }, { 250.0f, 2 },
    };
    for (auto [x, selected] : releases)
    {
        s.mouseUp (mouseAt (s, { x, 15.0f }));
        EXPECT_EQ (s.selectedIndex, selected) << x;
    }
    s.mouseUp (mouseAt (s, { 150.0f, 1.0f })); // above the items
    // Six releases, two reports: choosing the current item again, a gap, or the strip above the
    // items stays silent.
    EXPECT_EQ (changes, (std::vector<int> { 1, 2 }));
}

TEST_F (SegmentTest, TooltipsPerItem)
{
    Segment s;
    s.items = { "A", "B", "C" };
    s.setSize (300, 30);
    s.mouseMove (mouseAt (s, { 150.0f, 15.0f }));
    EXPECT_TRUE (s.getTooltip().isEmpty());

    // Deliberately one entry shorter than items, so the third item has none.
    s.tooltips = { "birinci", "ikinci" };
    s.mouseMove (mouseAt (s, { 150.0f, 15.0f }));
    EXPECT_EQ (s.getTooltip(), "ikinci");
    s.mouseMove (mouseAt (s, { 100.0f, 15.0f })); // between items: unchanged
    EXPECT_EQ (s.getTooltip(), "ikinci");
    s.mouseMove (mouseAt (s, { 250.0f, 15.0f })); // past the list's end
    EXPECT_TRUE (s.getTooltip().isEmpty());
}

TEST_F (SegmentTest, BadgePillsAppearForNonNegativeEntries)
{
    const auto& p = palette();
    struct Case
    {
        juce::Array<int> badges;
        bool pill;
    };
    // Entries are matched to items by index: the -5 for item 0 does not shift the 0 that belongs
    // to item 1, and a list that ends before item 1 gives it no pill.
    const Case cases[] = { { { -5, 0 }, true }, { { 0, -1 }, false }, { { 3 }, false } };
    for (const auto& c : cases)
    {
        Segment s;
        s.items = { "A", "B" };
        s.badges = c.badges;
        s.setSize (300, 30);
        const auto image = test::render (s);
        // Item 1 is not selected: its pill, if any, is filled with the border colour.
        const auto item = s.itemBounds (1).toNearestInt().reduced (3);
        // Counted inside the item, 3 pixels in from its edges, so outlines drawn around it stay
        // out of the count.
        EXPECT_EQ (test::countColour (image, p[5], item) > 20, c.pill);
    }
}

TEST_F (SegmentTest, PaintsTheSelectedItem)
{
    const auto& p = palette();
    Segment s;
    s.items = { "A", "B" };
    s.selectedIndex = 1;
    s.setSize (200, 30);
    const auto image = test::render (s);
    // The second item starts at 3 + 95.5 + 3 = 101.5. Both sampled points are near the upper left
    // of their item, away from the centred label.
    EXPECT_EQ (image.getPixelAt (110, 8), p[23]);
    EXPECT_EQ (image.getPixelAt (10, 8), wellColour());
}

TEST_F (AcilirTest, TextBoundsAndClick)
{
    Acilir a;
    a.setSize (200, 32);
    EXPECT_EQ (a.textBounds(), juce::Rectangle<int> (12, 0, 157, 32)); // to 199 + 0.5 - 30, truncated
    a.tag = "WDM";
    const float t = makeFont (10.5f, 2, false, 0.0f).getStringWidthFloat ("WDM");
    // The pill starts at 12.5 and is t + 12 wide, so it ends at t + 24.5; 10 more pixels give the
    // text's left edge. The right edge does not move, so a tag takes its room from the text.
    EXPECT_EQ (a.textBounds().getX(), (int) (t + 34.5f));
    EXPECT_EQ (a.textBounds().getRight(), 169);

    int clicks = 0;
    a.onClick = [&] { ++clicks; };
    a.mouseUp (mouseAt (a, { 100.0f, 10.0f }));
    // Pressed inside but released at y = 40, below the 32-pixel height: no click.
    a.mouseUp (mouseAt (a, { 100.0f, 40.0f }, {}, juce::Point<float> (100.0f, 10.0f)));
    EXPECT_EQ (clicks, 1);
}

TEST_F (AcilirTest, TextNeverRunsIntoTheChevron)
{
    const auto& p = palette();
    Acilir a;
    a.setSize (200, 32);
    // Far wider than the 157 pixels available, so the text has to be shortened or clipped.
    a.text = juce::String::repeatedString ("W", 60);
    const auto image = test::render (a);
    EXPECT_GT (test::countColour (image, p[7], { 12, 0, 157, 32 }), 10);
    EXPECT_EQ (test::countColour (image, p[7], { 170, 0, 30, 32 }), 0);
    // Dimming swaps the text colour from p[7] to p[8]; none of the former may remain anywhere in
    // the widget.
    a.dim = true;
    const auto dim = test::render (a);
    EXPECT_EQ (test::countColour (dim, p[7]), 0);
    EXPECT_GT (test::countColour (dim, p[8]), 10);
}

TEST_F (KaydiriciTest, MapsThePointerOntoTheRange)
{
    Kaydirici k;
    k.setSize (216, 44); // track 200 px from x = 8
    k.minimum = -10.0f;
    k.maximum = 10.0f;
    std::vector<float> values;
    int commits = 0;
    k.onChange = [&] (float v) { values.push_back (v); };
    k.onCommit = [&] { ++commits; };

    // The value is minimum + (x - 8) / 200 × 20, so x = 158 gives -10 + 0.75 × 20 = 5. Positions
    // off the track clamp to its ends.
    const std::pair<float, float> cases[] = {
        { 8.0f, -10.0f }, { 108.0f, 0.0f }, { 158.0f, 5.0f }, { 500.0f, 10.0f }, { -40.0f, -10.0f }
    };
    // The press itself already sets and reports a value, which is the extra entry in the count
    // below.
    k.mouseDown (mouseAt (k, { 108.0f, 30.0f }));
    for (auto [x, expected] : cases)
    {
        k.mouseDrag (mouseAt (k, { x, 30.0f }, {}, juce::Point<float> (108.0f, 30.0f)));
        EXPECT_FLOAT_EQ (k.value, expected) << x;
    }
    EXPECT_EQ (commits, 0);
    // The release commits once and reports no further change, so owners can do costly work in
    // onCommit alone.
    k.mouseUp (mouseAt (k, { 8.0f, 30.0f }));
    EXPECT_EQ (commits, 1);
    EXPECT_EQ (values.size(), std::size (cases) + 1);
    EXPECT_FLOAT_EQ (values.back(), -10.0f);
}

TEST_F (KaydiriciTest, ReportsItsEndsExactly)
{
    // Ranges whose float arithmetic lands beside the end (0.15 + 0.55 * 1 is not 0.7f).
    const std::pair<float, float> ranges[] = { { 0.15f, 0.7f }, { -1.5f, 0.9f }, { -1.5f, -0.3f }, { 0.0f, 1.0f } };
    for (auto [lo, hi] : ranges)
    {
        Kaydirici k;
        k.setSize (216, 44);
        k.minimum = lo;
        k.maximum = hi;
        std::vector<float> values;
        k.onChange = [&] (float v) { values.push_back (v); };
        k.mouseDown (mouseAt (k, { 900.0f, 30.0f }));
        k.mouseDrag (mouseAt (k, { -900.0f, 30.0f }, {}, juce::Point<float> (900.0f, 30.0f)));
        k.mouseDrag (mouseAt (k, { 120.0f, 30.0f }, {}, juce::Point<float> (900.0f, 30.0f)));
        // Guards the indexing below; a missing report would otherwise read past the end of the
        // vector.
        ASSERT_EQ (values.size(), 3u);
        // Compared with EXPECT_EQ on purpose: EXPECT_FLOAT_EQ would accept a value a few units in
        // the last place beside the end.
        EXPECT_EQ (values[0], hi) << lo << " " << hi;
        EXPECT_EQ (values[1], lo) << lo << " " << hi;
        // A point inside the track, at (120 - 8) / 200 = 0.56, must stay within the range as well.
        EXPECT_GE (values[2], lo);
        EXPECT_LE (values[2], hi);
    }
}

TEST_F (KaydiriciTest, DoubleClickRestoresTheDefaultThenCommits)
{
    Kaydirici k;
    k.setSize (216, 44);
    k.value = 0.7f;
    k.defaultValue = 0.25f;
    std::vector<juce::String> events;
    k.onChange = [&] (float v) { events.push_back ("change " + juce::String (v)); };
    k.onCommit = [&] { events.push_back ("commit"); };
    k.mouseDoubleClick (mouseAt (k, { 50.0f, 30.0f }));
    // The default wins over the pointer position, and the change is reported before the commit.
    // 0.25 is exact in binary, so it prints without stray digits.
    EXPECT_EQ (events, (std::vector<juce::String> { "change 0.25", "commit" }));
}

TEST_F (KaydiriciTest, DegenerateSizesAndRanges)
{
    Kaydirici narrow;
    // The margins of 8 on both sides use up all 16 pixels. With no track left a press has no
    // meaningful position, so it must change and report nothing.
    narrow.setSize (16, 44);
    narrow.value = 0.5f;
    bool called = false;
    narrow.onChange = [&] (float) { called = true; };
    narrow.mouseDown (mouseAt (narrow, { 4.0f, 30.0f }));
    EXPECT_FALSE (called);
    EXPECT_FLOAT_EQ (narrow.value, 0.5f);

    Kaydirici flat;
    flat.setSize (216, 44);
    // An empty range: every position maps to the same value, and finding the thumb's place would
    // divide by maximum - minimum = 0.
    flat.minimum = flat.maximum = 3.0f;
    flat.value = 3.0f;
    flat.mouseDown (mouseAt (flat, { 150.0f, 30.0f }));
    EXPECT_FLOAT_EQ (flat.value, 3.0f);
    const auto image = test::render (flat);              // no division by zero
    EXPECT_EQ (image.getPixelAt (8, 33), palette()[24]); // p clamps to 0: the thumb sits at the left end
    EXPECT_EQ (image.getPixelAt (100, 33), wellColour());
}

TEST_F (KaydiriciTest, BarGrowsFromItsAnchor)
{
    const auto& p = palette();
    Kaydirici k;
    k.setSize (216, 44);
    k.minimum = -1.0f;
    k.maximum = 1.0f;
    k.value = -0.5f; // x_v = 58
    // The bar now runs from the track's middle at x = 108 back to 58, covering 80 but not 140.
    // Anchored at the left end it runs from 8 to 58, covering 30 but not 80.
    k.fromCentre = true;
    auto image = test::render (k);
    EXPECT_EQ (image.getPixelAt (80, 33), p[10]);
    EXPECT_EQ (image.getPixelAt (140, 33), wellColour());
    k.fromCentre = false;
    image = test::render (k);
    EXPECT_EQ (image.getPixelAt (30, 33), p[10]);
    EXPECT_EQ (image.getPixelAt (80, 33), wellColour());
    // Thumb: button text while not held.
    EXPECT_EQ (image.getPixelAt (58, 33), p[24]);
}

TEST_F (HazirKartTest, DiagramsByLayout)
{
    const auto& p = palette();
    // Diagram origin (w/2 + 0.5 - 28, 12.5) = (22.5, 12.5) on a 101-pixel-wide card.
    struct Case
    {
        int layout;
        bool source;
    };
    // Layouts 3 and 7 both draw a source at the sampled spot; 0 and 1 leave it free.
    const Case cases[] = { { 0, false }, { 3, true }, { 7, true }, { 1, false } };
    for (const auto& c : cases)
    {
        HazirKart card;
        card.setSize (101, 100);
        card.layout = c.layout;
        const auto image = test::render (card);
        // The custom layout's source at (12, 25).
        EXPECT_EQ (image.getPixelAt (34, 37) == p[8], c.source) << c.layout;
    }
}

TEST_F (HazirKartTest, SelectionAndClicks)
{
    const auto& p = palette();
    HazirKart card;
    card.setSize (101, 100);
    card.selected = true;
    const auto image = test::render (card);
    // The selected card's face is its normal fill p[3] moved 10 % towards the accent.
    EXPECT_EQ (image.getPixelAt (10, 50), p[3].interpolatedWith (p[10], 0.1f));
    EXPECT_EQ (image.getPixelAt (50, 42), p[6]);  // the listener of the front layout
    EXPECT_EQ (image.getPixelAt (50, 18), p[10]); // its middle source, in the accent when selected
    int clicks = 0;
    card.onClick = [&] { ++clicks; };
    card.mouseUp (mouseAt (card, { 50.0f, 50.0f }));
    // Released 20 pixels below the card, so this one does not count.
    card.mouseUp (mouseAt (card, { 50.0f, 120.0f }, {}, juce::Point<float> (50.0f, 50.0f)));
    EXPECT_EQ (clicks, 1);
}

TEST_F (HazirKartTest, DimmedDrawsItsDiagramFaint)
{
    const auto& p = palette();
    HazirKart card;
    card.setSize (101, 100);
    card.layout = 3;
    card.dimmed = true;
    const auto image = test::render (card);
    // The same source pixel as in DiagramsByLayout, here blended at 45 % over the plain card fill;
    // the tolerance of 2 covers rounding in the blend.
    const auto expected = p[3].overlaidWith (p[8].withMultipliedAlpha (0.45f));
    EXPECT_TRUE (test::near (image.getPixelAt (34, 37), expected, 2));
}

TEST_F (AcilirTest, TagIsAnAccentPill)
{
    const auto& p = palette();
    Acilir a;
    a.setSize (200, 32);
    a.tag = "ASIO";
    a.text = "Dante";
    const auto image = test::render (a);
    // Pill (12.5, c_y - 9, t + 12, 18) with c_y = 16: its left part is plain accent.
    EXPECT_EQ (image.getPixelAt (15, 16), p[10]);
    EXPECT_EQ (image.getPixelAt (6, 16), p[2]); // the field's own fill before it
}
