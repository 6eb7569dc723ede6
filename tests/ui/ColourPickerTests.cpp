/*
 * Tests the pad colour picker and the field that shows a chosen colour. PickerInBox hosts a picker
 * in a real juce::CallOutBox and records what onPick reports, so its tests cover both the choice
 * and the closing of the box. The other tests call the static cell and status functions, or render
 * the picker and compare pixels. A cell's number is row × 16 + column on a grid of 28-pixel cells
 * starting at (12, 48), and -1 stands for the automatic colour.
 */
#include "UiTestSupport.h"

#include "midi/ControllerProfile.h"
#include "ui/pages/midi/RenkSecici.h"

using namespace bramo::ui;
using namespace bramo::ui::midiui;
using bramo::ui::test::mouseAt;

namespace
{
juce::String utf8 (const char* s)
{
    // The literals spell non-ASCII letters as UTF-8 bytes, so the string has to be told to decode
    // them as such.
    return juce::String (juce::CharPointer_UTF8 (s));
}

// The picker inside a real call-out box on the desktop, as the macro editor shows it.
struct PickerInBox : bramo::ui::test::WidgetTest
{
    PickerInBox()
    {
        picker.setSize (472, 316);
        picker.selected = 5;
        picker.onPick = [this] (int v) { picks.push_back (v); };
        // Inside a parent of its own rather than on the desktop: no window needed.
        parent.setSize (1000, 800);
        anchor.setBounds (100, 100, 10, 10);
        box = std::make_unique<juce::CallOutBox> (picker, anchor.getBounds(), &parent);
        box->setVisible (true);
    }

    // Detaches the picker while both still exist, because the box holds it as a child without
    // owning it.
    ~PickerInBox() override { box->removeChildComponent (&picker); }

    void clickAt (int x, int y)
    {
        picker.mouseUp (mouseAt (picker, { (float) x, (float) y }));
        // A call-out box is dismissed through a posted message, so the loop has to run before a
        // test can see whether the box has closed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    // Members are destroyed in reverse order, so the box goes before the parent and the picker it
    // refers to.
    RenkSecici picker;
    juce::Component parent, anchor;
    std::unique_ptr<juce::CallOutBox> box;
    std::vector<int> picks;
};
} // namespace

TEST_F (PickerInBox, ClickBetweenSwatchesPicksTheCellThatHoldsIt)
{
    // The gap between swatch 16 (row 1, column 0) and 17 lies at x 38..42 of row 1:
    // (40, 78) is in cell 17's 28 × 28 square but outside both drawn swatches.
    clickAt (40, 78);
    // (40 - 12) / 28 and (78 - 48) / 28 both truncate to 1: row 1, column 1, which is cell 17.
    EXPECT_EQ (picks, std::vector<int> { 17 });
    EXPECT_FALSE (box->isVisible());
}

TEST_F (PickerInBox, OutsideTheGridNothingHappensAndTheBoxStaysOpen)
{
    // The first four points lie one pixel beyond the grid's left, right, top and bottom edges; the
    // last is below the grid, beside the button.
    for (const auto p : { juce::Point<int> (11, 100), juce::Point<int> (460, 100), juce::Point<int> (100, 47),
                          juce::Point<int> (100, 272), juce::Point<int> (350, 290) })
        clickAt (p.x, p.y);
    EXPECT_TRUE (picks.empty());
    EXPECT_TRUE (box->isVisible());

    clickAt (420, 290); // the OTOMATİK button
    // The automatic choice is reported through onPick like a swatch, and closes the box too.
    EXPECT_EQ (picks, std::vector<int> { -1 });
    EXPECT_FALSE (box->isVisible());
}

TEST (ColourPicker, CellsStatusAndHover)
{
    EXPECT_EQ (RenkSecici::cellAt ({ 12, 48 }), 0);
    // The last pixel of the grid: column 447 / 28 = 15, row 223 / 28 = 7, so 7 × 16 + 15 = 127.
    // One pixel further in either direction is outside.
    EXPECT_EQ (RenkSecici::cellAt ({ 459, 271 }), 127);
    EXPECT_EQ (RenkSecici::cellAt ({ 460, 271 }), -1);
    EXPECT_EQ (RenkSecici::cellAt ({ 459, 272 }), -1);

    EXPECT_EQ (RenkSecici::statusText (21), utf8 ("21  \xc2\xb7  Ye\xc5\x9fil"));
    EXPECT_EQ (RenkSecici::statusText (0), utf8 ("0  \xc2\xb7  S\xc3\xb6n\xc3\xbck"));
    // Colours without a name of their own fall back to their number.
    EXPECT_EQ (RenkSecici::statusText (64), utf8 ("64  \xc2\xb7  Renk 64"));
    EXPECT_EQ (RenkSecici::statusText (-1), utf8 ("Cihaza g\xc3\xb6re (otomatik)"));

    RenkSecici picker;
    picker.setSize (472, 316);
    // The middle of column 5 in row 1, so cell 16 + 5 = 21.
    picker.mouseMove (mouseAt (picker, { 12.0f + 28.0f * 5 + 14.0f, 48.0f + 28.0f + 14.0f }));
    EXPECT_EQ (picker.hovered, 21);
    picker.mouseExit (mouseAt (picker, { 0.0f, 0.0f }));
    EXPECT_EQ (picker.hovered, -1);
}

class ColourPickerPaint : public bramo::ui::test::WidgetTest
{};

TEST_F (ColourPickerPaint, SwatchesSelectionAndAutomaticButton)
{
    RenkSecici picker;
    picker.setSize (472, 316);
    picker.selected = -1;
    auto image = bramo::ui::test::render (picker);
    // Swatch 21's middle in its palette colour; the button in the accent role when automatic.
    const auto cell = RenkSecici::cellBounds (21).getCentre();
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (cell.x, cell.y), bramo::midi::padColour (21)));
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (472 - 110, 316 - 36), pc (pal::accent)));

    picker.selected = 21;
    image = bramo::ui::test::render (picker);
    // Halfway down the cell's left edge, where the selection outline runs. The wide tolerance
    // allows for a thin line blending with what lies beneath it.
    const auto outline = RenkSecici::cellBounds (21).getPosition() + juce::Point<int> (1, 14);
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (outline.x, outline.y), pc (pal::accent), 40));
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (472 - 110, 316 - 36), pc (pal::buttonFace)));
}

TEST (ColourField, AutomaticColourAndSmallSwatch)
{
    // With the value -1 the field shows the colour passed in by the caller instead of a pad
    // colour.
    const auto automatic = juce::Colour (0xFF123456u);
    auto image = bramo::ui::test::paintInto (200, 40, [&] (juce::Graphics& g) {
        drawColourField (g, { 0.0f, 0.0f, 200.0f, 40.0f }, -1, "RENK", automatic, false);
    });
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (22, 20), automatic));

    // 20 high: a 4-pixel swatch at (10, 8).
    image = bramo::ui::test::paintInto (200, 20, [&] (juce::Graphics& g) {
        drawColourField (g, { 0.0f, 0.0f, 200.0f, 20.0f }, 5, "RENK", automatic, false);
    });
    // The swatch covers x 10 … 14, so (12, 10) is its centre and (16, 10) lies just past its right
    // edge. Both use the same loose tolerance, since so small a shape may be blended at its edges.
    EXPECT_TRUE (bramo::ui::test::near (image.getPixelAt (12, 10), bramo::midi::padColour (5), 60));
    EXPECT_FALSE (bramo::ui::test::near (image.getPixelAt (16, 10), bramo::midi::padColour (5), 60));
}
