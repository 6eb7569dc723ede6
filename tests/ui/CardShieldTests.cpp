// The opaque stand-in behind an overlay's card: the window painted with it
// must look exactly as the page painted whole with the overlay over it, after
// every resize, hide, show and change of the card.
#include "UiTestSupport.h"

#include "engine/DeviceNames.h"
#include "ui/widgets/CardShield.h"
#include "ui/overlays/RehberTuru.h"
#include "ui/overlays/SistemPenceresi.h"

#include <functional>

using namespace bramo;
using namespace bramo::ui;

namespace
{
class CardShieldTest : public test::WidgetTest
{};

// A page whose every pixel differs from its neighbours, so any of it painted
// over or left out shows.
struct StripedPage : juce::Component
{
    // Being opaque promises JUCE that paint covers the whole bounds. The stripes keep that
    // promise, the last one running past the right edge if the width is not a multiple of 3.
    StripedPage() { setOpaque (true); }
    void paint (juce::Graphics& g) override
    {
        for (int x = 0; x < getWidth(); x += 3)
        {
            // The casts wrap at 256, so colours keep changing across wide windows: at x = 60 red
            // is 420 - 256 = 164.
            g.setColour (juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (x * 3), (juce::uint8) (255 - x), 1.0f));
            g.fillRect (x, 0, 3, getHeight());
        }
    }
};

struct Window : juce::Component
{
    StripedPage page;
    Window() { addAndMakeVisible (page); }
    // Only the page follows the window's size; the tests set the overlay's bounds themselves after
    // a resize.
    void resized() override { page.setBounds (getLocalBounds()); }
};

CardShield* shieldIn (juce::Component& parent)
{
    // Looks at direct children only and returns the first match. No test adds a shield itself, so
    // one found here came with the overlay.
    for (auto* c : parent.getChildren())
        if (auto* s = dynamic_cast<CardShield*> (c))
            return s;
    return nullptr;
}

// The window as painted, against the page painted whole with the overlay drawn over it.
void expectSameAsWithoutShield (Window& w, juce::Component& overlay, const char* when)
{
    SCOPED_TRACE (when);
    const auto shown = w.createComponentSnapshot (w.getLocalBounds());
    juce::Image expected (juce::Image::ARGB, w.getWidth(), w.getHeight(), true);
    {
        juce::Graphics g (expected);
        // Painting the page directly leaves out its siblings, the shield among them, which makes
        // this the reference image.
        w.page.paintEntireComponent (g, true);
        if (overlay.isVisible())
        {
            // Moves the origin before clipping, because the clip is given in the overlay's own
            // coordinates. The "moved" step relies on this, with the overlay at (20, 10).
            g.setOrigin (overlay.getPosition());
            g.reduceClipRegion (overlay.getLocalBounds());
            overlay.paintEntireComponent (g, true);
        }
    }
    // Mismatches are counted and checked once; an expectation per pixel could print 540,000
    // failures for a 900 × 600 window.
    int wrong = 0;
    for (int y = 0; y < w.getHeight(); ++y)
        for (int x = 0; x < w.getWidth(); ++x)
            if (shown.getPixelAt (x, y) != expected.getPixelAt (x, y))
                ++wrong;
    EXPECT_EQ (wrong, 0);

    auto* shield = shieldIn (w);
    // Stops this helper before the pointer is used; the calling test carries on.
    ASSERT_NE (shield, nullptr);
    EXPECT_EQ (shield->isVisible(), overlay.isVisible());
    if (overlay.isVisible())
    {
        // A higher child index is nearer the front, so the shield must lie directly beneath the
        // overlay with nothing between them.
        EXPECT_EQ (w.getIndexOfChildComponent (shield) + 1, w.getIndexOfChildComponent (&overlay));
    }
}

struct Case
{
    const char* name;
    std::function<std::unique_ptr<juce::Component>()> make;
    // Changes what the card holds or where it sits.
    std::function<void (juce::Component&)> changeCard;
};

const Case cases[] = {
    { "dialog",
      [] {
          auto d = std::make_unique<SistemPenceresi> ("Tamam", fromUtf8 ("Vazgeç"));
          d->title = "Bir soru";
          d->message = "Kısa bir metin.";
          return std::unique_ptr<juce::Component> (std::move (d));
      },
      [] (juce::Component& c) {
          auto& d = dynamic_cast<SistemPenceresi&> (c);
          d.message = juce::String::repeatedString (fromUtf8 ("Çok daha uzun bir metin, kartı aşağı doğru büyütür. "), 8);
          // message is a plain field, so the layout is run by hand to let the card grow with the
          // longer text.
          d.resized();
      } },
    { "tour",
      [] {
          auto t = std::make_unique<RehberTuru>();
          t->steps = { { { 40, 40, 200, 150 }, "Bir", "Birinci adım." },
                       { { 500, 300, 180, 120 }, "İki", "İkinci adım." } };
          t->index = 0;
          return std::unique_ptr<juce::Component> (std::move (t));
      },
      [] (juce::Component& c) {
          auto& t = dynamic_cast<RehberTuru&> (c);
          // The second step points at a different rectangle, so the card has to be laid out anew.
          t.next();
      } },
};

TEST_F (CardShieldTest, WindowLooksAsWithoutTheShieldThroughResizesHidingAndCardChanges)
{
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        Window w;
        w.setSize (900, 600);
        auto overlay = k.make();
        // Added hidden, given its bounds, and only then shown, so it first appears at its final
        // size.
        w.addChildComponent (*overlay);
        overlay->setBounds (w.getLocalBounds());
        overlay->setVisible (true);
        // Null for the dialog, which needs no such call; the tour lays out its step here, once it
        // has bounds.
        if (auto* t = dynamic_cast<RehberTuru*> (overlay.get()))
            t->layoutStep();
        expectSameAsWithoutShield (w, *overlay, "shown");

        w.setSize (700, 520);
        overlay->setBounds (w.getLocalBounds());
        expectSameAsWithoutShield (w, *overlay, "resized");

        k.changeCard (*overlay);
        expectSameAsWithoutShield (w, *overlay, "card changed");

        overlay->setTopLeftPosition (20, 10);
        expectSameAsWithoutShield (w, *overlay, "moved");

        overlay->setVisible (false);
        expectSameAsWithoutShield (w, *overlay, "hidden");

        overlay->setVisible (true);
        expectSameAsWithoutShield (w, *overlay, "shown again");
    }
}

TEST_F (CardShieldTest, PaletteChangeRepaintsTheCardFill)
{
    Window w;
    w.setSize (800, 560);
    SistemPenceresi d ("Tamam", {});
    d.title = "Bir soru";
    w.addChildComponent (d);
    d.setBounds (w.getLocalBounds());
    d.setVisible (true);
    expectSameAsWithoutShield (w, d, "first palette");
    // The dialog is neither resized nor laid out between the two comparisons, so the new colours
    // must arrive through repainting alone.
    test::PaletteScope light (test::distinctPalette (false));
    expectSameAsWithoutShield (w, d, "light palette");
}

TEST_F (CardShieldTest, CoveredInteriorStaysInsideTheRoundedCard)
{
    struct Row
    {
        juce::Rectangle<float> card;
        float radius;
        juce::Rectangle<int> inside;
    };
    // The result is the full-width band between the rounded corners, shrunk to whole pixels. Row
    // two: x 10.5 … 110.5 becomes 11 … 110, 99 wide, and y 32.5 … 68.5 becomes 33 … 68, 35 high. A
    // card 20 high with radius 14 has no such band, so the result is empty.
    for (const auto& r :
         { Row { { 10.0f, 20.0f, 100.0f, 60.0f }, 14.0f, { 10, 34, 100, 32 } },
           Row { { 10.5f, 20.5f, 100.0f, 60.0f }, 12.0f, { 11, 33, 99, 35 } },
           Row { { 0.0f, 0.0f, 40.0f, 20.0f }, 14.0f, {} }, Row { { 0.0f, 0.0f, 0.0f, 0.0f }, 14.0f, {} } })
        EXPECT_EQ (CardShield::coveredInterior (r.card, r.radius), r.inside) << r.card.toString();
}
} // namespace
