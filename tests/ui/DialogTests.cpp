/*
 * Checks the dialog from the outside: what keys, button releases and clicks beside the card
 * report, how the card is sized, and what gets painted. A result travels from the input handler
 * through the message queue to onResult, so the tests gather it in a Results recorder and run the
 * queue before comparing. Layout needs a size first, and a call to resized() after a content field
 * changes. The painting tests render to an image and compare its pixels with expected colours or
 * with a reference picture.
 */
#include "UiTestSupport.h"

#include "engine/DeviceNames.h"

#include "ui/widgets/PaintRoutines.h"
#include "ui/overlays/SistemPenceresi.h"

using namespace bramo::ui;
using bramo::ui::test::mouseAt;
using bramo::ui::test::SistemPenceresiTest;
using bramo::ui::test::WidgetTest;

namespace
{
// Lets queued messages run.
void pumpMessages()
{
    // Results are posted, not delivered inside the input call, so a test has to come through here
    // before it compares what was recorded. The loop runs for 50 ms.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// Keeps results in arrival order, so one comparison shows a missing, doubled or wrong answer. The
// callback holds a pointer to this object, which has to stay where it is once attached.
struct Results
{
    std::vector<bool> values;
    void attach (SistemPenceresi& d)
    {
        d.onResult = [this] (bool r) { values.push_back (r); };
    }
};
} // namespace

TEST_F (SistemPenceresiTest, KeysDeliverTheirResults)
{
    struct Case
    {
        // An empty text makes the dialog a notice with one button, which changes what Esc means:
        // true without a cancel text, false with one.
        const char* cancel;
        int key;
        juce::ModifierKeys mods;
        // Empty where the key is swallowed without an answer, as for Shift+Esc, Ctrl+Return and a
        // letter.
        std::vector<bool> expected;
    };
    const Case cases[] = {
        { "", juce::KeyPress::escapeKey, {}, { true } }, // a notice: Esc confirms
        { "", juce::KeyPress::returnKey, {}, { true } },
        { "Vazgeç", juce::KeyPress::escapeKey, {}, { false } },
        { "Vazgeç", juce::KeyPress::returnKey, {}, { true } },
        { "Vazgeç", juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, {} },
        { "Vazgeç", juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, {} },
        { "Vazgeç", 'a', {}, {} },
    };
    for (const auto& c : cases)
    {
        SistemPenceresi dialog ("Tamam", bramo::fromUtf8 (c.cancel));
        dialog.setSize (1654, 897);
        Results results;
        results.attach (dialog);
        EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (c.key, c.mods, 0))) << c.key; // always consumed
        EXPECT_TRUE (results.values.empty());                                         // never inside the key call
        pumpMessages();
        EXPECT_EQ (results.values, c.expected) << c.cancel << " " << c.key;
    }
}

// Three keys arrive before the queue runs. The first Return decides; the Esc after it would add a
// false if the dialog still took input once finished.
TEST_F (SistemPenceresiTest, FinishesOnceAndHides)
{
    SistemPenceresi dialog ("Tamam", bramo::fromUtf8 ("Vazgeç"));
    dialog.setSize (1654, 897);
    dialog.setVisible (true);
    Results results;
    results.attach (dialog);
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Asked before the queue runs: hiding happens within the key call, and just the result is
    // posted.
    EXPECT_FALSE (dialog.isVisible());
    pumpMessages();
    EXPECT_EQ (results.values, (std::vector<bool> { true }));
}

TEST_F (SistemPenceresiTest, ButtonsFinishWithTheirResults)
{
    for (bool confirm : { true, false })
    {
        SistemPenceresi dialog ("Tamam", bramo::fromUtf8 ("Vazgeç"));
        dialog.setSize (1654, 897);
        Results results;
        results.attach (dialog);
        auto& button = confirm ? dialog.confirmButton : dialog.cancelButton;
        // The release alone triggers the button, at a point inside the bounds that setSize gave
        // it.
        button.mouseUp (mouseAt (button, { 5.0f, 5.0f }));
        pumpMessages();
        EXPECT_EQ (results.values, (std::vector<bool> { confirm }));
    }
}

TEST_F (SistemPenceresiTest, CancelButtonOnlyWithItsText)
{
    SistemPenceresi notice ("Tamam", {});
    EXPECT_TRUE (notice.confirmButton.isVisible());
    EXPECT_FALSE (notice.cancelButton.isVisible());
    SistemPenceresi question ("Sil", bramo::fromUtf8 ("Vazgeç"));
    EXPECT_TRUE (question.cancelButton.isVisible());
    EXPECT_EQ (question.confirmButton.kind, 0);
    EXPECT_EQ (question.cancelButton.kind, 2);
    // Without keyboard focus the key handling tested above would not be reached.
    EXPECT_TRUE (question.getWantsKeyboardFocus());
}

TEST_F (SistemPenceresiTest, CardHeightFollowsItsContent)
{
    SistemPenceresi dialog ("Tamam", bramo::fromUtf8 ("Vazgeç"));
    dialog.setSize (1654, 897);
    EXPECT_FLOAT_EQ (dialog.getCardBounds().getHeight(), 170.0f); // 76 + 94

    dialog.listItems = { "bir", "iki", bramo::fromUtf8 ("üç") };
    // The size stays the same, so the layout has to be asked for by hand. Three rows give 170 + 64
    // + 40 = 274.
    dialog.resized();
    EXPECT_FLOAT_EQ (dialog.getCardBounds().getHeight(), 274.0f); // + 2 × 32 + 40

    dialog.listItems.clear();
    dialog.message = bramo::fromUtf8 ("Bir satır.");
    dialog.resized();
    // The text wraps at 524, the card's 580 less 28 on both sides. The check that follows keeps a
    // height of zero from passing as a measured one.
    const float messageHeight = (float) measureTextHeight (dialog.message, SistemPenceresi::messageFont(), 524.0f);
    EXPECT_GT (messageHeight, 10.0f);
    EXPECT_FLOAT_EQ (dialog.getCardBounds().getHeight(), 170.0f + messageHeight + 20.0f);

    dialog.message.clear();
    dialog.warningText = "Dikkat";
    dialog.resized();
    EXPECT_FLOAT_EQ (dialog.getCardBounds().getHeight(), 170.0f + 44.0f + 20.0f); // short warnings take 44

    const auto card = dialog.getCardBounds();
    EXPECT_FLOAT_EQ (card.getWidth(), 580.0f);
    EXPECT_FLOAT_EQ (card.getX(), 1654.0f / 2.0f - 290.0f);
    EXPECT_NEAR (card.getCentreY(), 897.0f / 2.0f, 0.01f);
}

TEST_F (SistemPenceresiTest, ButtonsStayInsideAClippedCard)
{
    SistemPenceresi dialog ("Tamam", bramo::fromUtf8 ("Vazgeç"));
    // The text is far taller than the window, so the card stops at the window's height less 40:
    // 300 - 40 = 260. The buttons hang from the card's bottom right corner, 28 px in, so long text
    // cannot push them out.
    dialog.message = juce::String::repeatedString (bramo::fromUtf8 ("Uzun bir metin satırı. "), 400);
    dialog.setSize (1000, 300);
    const auto card = dialog.getCardBounds();
    EXPECT_FLOAT_EQ (card.getHeight(), 260.0f);
    const auto confirm = dialog.confirmButton.getBounds();
    EXPECT_EQ (confirm.getBottom(), juce::roundToInt (card.getBottom() - 28.0f));
    EXPECT_EQ (confirm.getRight(), juce::roundToInt (card.getRight() - 28.0f));
    EXPECT_EQ (confirm.getHeight(), 40);
    EXPECT_GE (confirm.getWidth(), 120);
    const auto cancel = dialog.cancelButton.getBounds();
    EXPECT_EQ (cancel.getRight(), confirm.getX() - 10);
    EXPECT_GE (cancel.getWidth(), 110);
    EXPECT_EQ (cancel.getY(), confirm.getY());
}

TEST_F (SistemPenceresiTest, BadgeColourByKind)
{
    const auto& p = palette();
    struct Case
    {
        int kind;
        juce::Colour colour;
    };
    const Case cases[] = { { 1, successColour() }, { 2, warningColour() }, { 5, p[10] } };
    for (const auto& c : cases)
    {
        SistemPenceresi dialog ("Tamam", {});
        dialog.kind = c.kind;
        dialog.setSize (800, 400);
        const auto image = test::render (dialog);
        const auto card = dialog.getCardBounds();
        // Inside the badge, clear of its glyph: the card's well tinted by the badge colour at 0.14.
        const int bx = (int) card.getX() + 28 + 6, by = (int) card.getY() + 28 + 24;
        const auto expected = p[2].overlaidWith (c.colour.withAlpha (0.14f));
        EXPECT_TRUE (test::near (image.getPixelAt (bx, by), expected, 3)) << c.kind;
    }
    // The dim layer covers everything outside the card.
    SistemPenceresi dialog ("Tamam", {});
    dialog.setSize (800, 400);
    const auto image = test::render (dialog);
    // 0.6 is the dim strength for a dark palette; the reference in the shadow test uses 0.35 for a
    // light one.
    EXPECT_TRUE (test::near (image.getPixelAt (2, 2), juce::Colours::black.withAlpha (0.6f), 2));
}

// The shadow is drawn from a mask made once per card and size: its pixels are
// the ones juce::DropShadow draws over the dim layer, and after a resize they
// follow the moved card.
TEST_F (SistemPenceresiTest, ShadowMatchesDropShadowAndFollowsResizes)
{
    // Draws the expected picture without the card: the dim layer first, then the stock shadow of
    // the same rounded shape, 40 in radius and 14 down. The order matters because the shadow is
    // blended over the dim layer.
    auto reference = [] (const SistemPenceresi& d) {
        juce::Image image (juce::Image::ARGB, d.getWidth(), d.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black.withAlpha (palette().dark ? 0.6f : 0.35f));
        juce::Path shape;
        shape.addRoundedRectangle (d.getCardBounds(), 14.0f);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 40, { 0, 14 }).drawForPath (g, shape);
        return image;
    };
    // the shadow outside the card: below it and beside it
    auto differences = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<float> card) {
        // Counts differing pixels in two strips, below the card and left of it. Both stop short of
        // the card, which the reference does not draw.
        int count = 0;
        const int left = (int) card.getX() - 40, right = (int) card.getRight() + 40;
        for (int y = (int) card.getBottom() + 2; y < juce::jmin (a.getHeight(), (int) card.getBottom() + 50); ++y)
            for (int x = juce::jmax (0, left); x < juce::jmin (a.getWidth(), right); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        for (int y = (int) card.getY(); y < (int) card.getBottom(); ++y)
            for (int x = juce::jmax (0, left); x < (int) card.getX() - 1; ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };

    SistemPenceresi dialog ("Tamam", {});
    dialog.message = "Bir ileti";
    dialog.setSize (800, 400);
    const auto card = dialog.getCardBounds();
    EXPECT_EQ (differences (test::render (dialog), reference (dialog), card), 0);

    // An odd width puts the card on half a pixel, 500.5 - 290 = 210.5, so the mask is checked off
    // the pixel grid too.
    dialog.setSize (1001, 700);
    ASSERT_NE (dialog.getCardBounds(), card);
    const auto moved = test::render (dialog);
    EXPECT_EQ (differences (moved, reference (dialog), dialog.getCardBounds()), 0);
    // the shadow deepens the dim layer under the card
    const int below = (int) dialog.getCardBounds().getBottom() + 10, middle = (int) dialog.getCardBounds().getCentreX();
    EXPECT_GT (moved.getPixelAt (middle, below).getAlpha(), moved.getPixelAt (2, 2).getAlpha() + 20);
}

TEST_F (SistemPenceresiTest, SwallowsClicksOnTheDimmedArea)
{
    // getComponentAt passes over hidden components, so the parent has to be visible although it
    // has no window.
    juce::Component content;
    content.setSize (800, 400);
    content.setVisible (true);
    SistemPenceresi dialog ("Tamam", {});
    content.addAndMakeVisible (dialog);
    dialog.setBounds (content.getLocalBounds());
    EXPECT_EQ (content.getComponentAt (5, 5), &dialog);
    Results results;
    results.attach (dialog);
    // A click beside the card is taken by the dialog but neither answers nor closes it.
    dialog.mouseDown (mouseAt (dialog, { 5.0f, 5.0f }));
    pumpMessages();
    EXPECT_TRUE (results.values.empty());
    EXPECT_TRUE (dialog.isVisible());
}
