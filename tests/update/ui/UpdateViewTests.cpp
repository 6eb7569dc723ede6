// The update window's view: what it shows by stage, where it paints, and its mouse.
#include "../../ui/UiTestSupport.h"
#include "ui/update/UpdateWindow.h"

#include <gtest/gtest.h>

using namespace bramo::guncelleme;
using bramo::ui::pc;
using namespace bramo::ui::test;
namespace pal = bramo::ui::pal;

namespace
{
juce::String T (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

// Sizes left at 0 mean that the total is not known, which at stage 1 selects the sweeping bar and
// the text without numbers.
Ekran::Gorunum at (int stage, juce::int64 total = 0, juce::int64 done = 0)
{
    Ekran::Gorunum v;
    v.stage = stage;
    v.totalBytes = total;
    v.downloadedBytes = done;
    return v;
}

// An Ekran whose worker ends at once without touching the view; the test sets the view.
struct View : ::testing::Test
{
    PaletteScope scope { distinctPalette() };
    std::unique_ptr<Ekran> ekran;

    View()
    {
        Ekran::Hooks quiet;
        quiet.query = [] (const juce::String&) { return Durum(); };
        quiet.pause = [] (int) { return false; };
        quiet.now = [] { return juce::uint32 (0); };
        ekran = std::make_unique<Ekran> (juce::File(), false, quiet);
        // Once the worker has ended, only the test changes the view, so what a test sets is what
        // gets painted.
        EXPECT_TRUE (ekran->waitForWorker (10000));
        ekran->setBounds (0, 0, Ekran::width, Ekran::height);
    }

    // Sets the view in one or two steps. Passing through lastStepStage first lets ekran note the
    // step: show (failed, 2) goes through stage 2, which leaves getLastStep() at 1, and stage 4
    // then keeps that value. With -1 the view is set directly.
    void show (const Ekran::Gorunum& v, int lastStepStage = -1)
    {
        // lastStep follows the stages the worker went through.
        if (lastStepStage >= 0)
            ekran->updateView ([&] (Ekran::Gorunum& g) { g.stage = lastStepStage; });
        ekran->updateView ([&] (Ekran::Gorunum& g) { g = v; });
    }

    // Child components are painted too. The tests paint before they read getNotNowArea, because
    // the link's area is recorded while painting.
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, Ekran::width, Ekran::height, true);
        juce::Graphics g (image);
        ekran->paintEntireComponent (g, true);
        return image;
    }

    // Both points are in ekran's own coordinates. dragged is handed to JUCE as given and not
    // worked out from the points, so a case can have a drag that ends where it began.
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                 juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, ekran.get(), ekran.get(), now,
                                 down, now, 1, dragged);
    }
};
} // namespace

TEST (UpdateView, StageTitlesAndTexts)
{
    auto checking = at (0);
    auto checkingWithDetail = at (0);
    checkingWithDetail.detail = "ayrinti";
    auto message = at (4);
    message.title = "Baslik";
    message.detail = "Ayrinti";
    const struct
    {
        Ekran::Gorunum view;
        juce::String title, text;
    } cases[] = {
        { checking, T ("Güncellemeler denetleniyor"), T ("Sunucuya bağlanılıyor…") },
        { checkingWithDetail, T ("Güncellemeler denetleniyor"), "ayrinti" },
        { at (1), T ("Yeni sürüm indiriliyor"), T ("İndiriliyor…") },
        { at (1, 26214400, 13107200), T ("Yeni sürüm indiriliyor"), T ("12,5 / 25,0 MB  ·  %50") },
        // The percentage is cut, not rounded.
        { at (1, 3, 2), T ("Yeni sürüm indiriliyor"), T ("0,0 / 0,0 MB  ·  %66") },
        { at (1, 1048576, 1048576), T ("Yeni sürüm indiriliyor"), T ("1,0 / 1,0 MB  ·  %100") },
        { at (2), T ("Yeni sürüm kuruluyor"), T ("Ses aygıtları birkaç saniye kopup geri gelecek.") },
        { at (3), T ("Güncelleme tamamlandı"), T ("Kalvor Tessel açılıyor…") },
        { message, "Baslik", "Ayrinti" },
    };
    // A megabyte is 1048576 bytes here: 26214400 / 1048576 gives 25,0 and half of it 12,5, with a
    // decimal comma. 2 of 3 bytes are 66,67 %, shown as 66.
    for (const auto& c : cases)
    {
        EXPECT_EQ (gorunum::stageTitle (c.view), c.title);
        EXPECT_EQ (gorunum::stageText (c.view), c.text);
    }
}

TEST (UpdateView, VersionBadgeShowsTheStepOnlyWhenTheVersionsDiffer)
{
    // Without a new version there is no badge, even with the current one known. The arrow needs
    // two versions that are filled in and differ; otherwise the new one stands alone.
    const struct
    {
        const char *current, *next, *badge;
    } cases[] = {
        { "1.0.0", "", "" },
        { "1.0.0", "1.1.0", "1.0.0  →  1.1.0" },
        { "", "1.1.0", "1.1.0" },
        { "1.1.0", "1.1.0", "1.1.0" },
    };
    for (const auto& c : cases)
    {
        auto v = at (1);
        v.currentVersion = c.current;
        v.newVersion = c.next;
        EXPECT_EQ (gorunum::versionBadge (v), T (c.badge)) << c.current << " " << c.next;
    }
}

// Which of "İndir", "Kur", "Aç" is done, which marked, which links are lit.
TEST (UpdateView, StepStatesByStageAndFailedStep)
{
    const struct
    {
        // Steps count from 0, so stages 1 and 2 mark step 0 and step 1, with the step before
        // already done. At stage 4 lastStep names the marked step instead, and -1 means none.
        int stage, lastStep;
        const char* done;  // one letter a step: d done, m marked, - neither
        const char* links; // l lit, - not
    } cases[] = {
        { 0, -1, "---", "--" },
        { 1, 0, "m--", "--" },
        { 2, 1, "dm-", "l-" },
        { 3, 1, "ddd", "ll" },
        // A message marks the step it failed in, in the message colour; nothing is done, no link lit.
        { 4, 1, "-m-", "--" },
        { 4, 0, "m--", "--" },
        { 4, -1, "---", "--" },
    };
    for (const auto& c : cases)
    {
        const auto s = gorunum::steps (at (c.stage), c.lastStep);
        juce::String got, links;
        for (const auto& step : s)
            got << (step.done ? "d" : step.marked ? "m" : "-");
        // Link i joins step i to step i + 1, so three steps have two links; at stage 2 only the
        // one from "İndir" to "Kur" is lit.
        for (int i = 0; i < 2; ++i)
            links << (gorunum::linkLit (i, c.stage) ? "l" : "-");
        EXPECT_EQ (got, c.done) << "stage " << c.stage << " lastStep " << c.lastStep;
        EXPECT_EQ (links, c.links) << "stage " << c.stage;
    }
    // Stage 3: done and not marked-looking, even the current step.
    EXPECT_TRUE (gorunum::steps (at (3), -1)[2].done);
}

TEST (UpdateView, SweepAndHighlightMoveWithThePhaseAlone)
{
    // The phase times 0.55 gives the place within a period, so a period is 1 / 0.55, about 1.82,
    // long. The band starts 0.32 W left of the bar's edge at 28 and travels 1.32 W: with W = 464
    // from -120.48 to 492, the bar's right end.
    const float W = 464.0f;
    EXPECT_FLOAT_EQ (gorunum::sweepStart (0.0f, W), 28.0f - 0.32f * W);
    // The motion eases in and out: half the period covers half the way, but a quarter only 2 *
    // 0.25 * 0.25 = 0.125 of it, and three quarters 0.875.
    EXPECT_NEAR (gorunum::sweepStart (0.5f / 0.55f, W), 28.0f - 0.32f * W + 1.32f * W * 0.5f, 0.01f);
    EXPECT_NEAR (gorunum::sweepStart (0.25f / 0.55f, W), 28.0f - 0.32f * W + 1.32f * W * 0.125f, 0.01f);
    EXPECT_NEAR (gorunum::sweepStart (0.75f / 0.55f, W), 28.0f - 0.32f * W + 1.32f * W * 0.875f, 0.01f);
    // One period later the same place.
    EXPECT_NEAR (gorunum::sweepStart (0.3f + 1.0f / 0.55f, W), gorunum::sweepStart (0.3f, W), 0.05f);

    // The highlight moves 220 px per unit of phase and here wraps after 352, which is the 232
    // passed in plus 120. At phase 2 it has gone 440, so it stands at -32 + 88 = 56.
    EXPECT_FLOAT_EQ (gorunum::highlightCentre (0.0f, 232.0f), -32.0f);
    EXPECT_NEAR (gorunum::highlightCentre (1.0f, 232.0f), -32.0f + 220.0f, 0.01f);
    EXPECT_NEAR (gorunum::highlightCentre (2.0f, 232.0f), -32.0f + std::fmod (440.0f, 352.0f), 0.01f);

    EXPECT_FLOAT_EQ (gorunum::fillFraction (at (1, 1000, 250)), 0.25f);
    EXPECT_FLOAT_EQ (gorunum::fillFraction (at (1, 1000, 5000)), 1.0f);
    EXPECT_TRUE (gorunum::barSweeps (at (1)));
    // A known total ends the sweep at stage 1; stages 0 and 2 sweep with no total set.
    EXPECT_FALSE (gorunum::barSweeps (at (1, 10, 1)));
    EXPECT_TRUE (gorunum::barSweeps (at (0)));
    EXPECT_TRUE (gorunum::barSweeps (at (2)));
    EXPECT_FALSE (gorunum::barSweeps (at (3)));
}

TEST (UpdateView, NotNowLinkOnlyWhileCheckingOrDownloadingAndNotMandatory)
{
    for (int stage = 0; stage <= 4; ++stage)
        for (const bool mandatory : { false, true })
        {
            auto v = at (stage);
            v.mandatory = mandatory;
            // The box hangs from the bottom right corner: for 520 by 372 its right edge is at 492
            // and it runs from 324 down to 350. An empty box stands for no link, so callers need
            // no separate flag.
            const auto box = gorunum::notNowBox (v, 520, 372);
            const bool shown = stage <= 1 && ! mandatory;
            EXPECT_EQ (! box.isEmpty(), shown) << stage << mandatory;
            if (shown)
            {
                EXPECT_FLOAT_EQ (box.getRight(), 520.0f - 28.0f);
                EXPECT_FLOAT_EQ (box.getY(), 372.0f - 48.0f);
                EXPECT_FLOAT_EQ (box.getHeight(), 26.0f);
                EXPECT_GT (box.getWidth(), 16.0f);
            }
        }
    auto v = at (1);
    EXPECT_EQ (gorunum::notesText (v), T ("Hata düzeltmeleri ve iyileştirmeler."));
    v.notes = "a\nb";
    EXPECT_EQ (gorunum::notesText (v), T ("a  ·  b"));
}

// Pixels where the view puts its parts, with a palette whose roles all differ.
TEST_F (View, PaintsStepsInTheAccentAndAMessageInItsOwnColour)
{
    const auto accent = pc (pal::accent), message = juce::Colour (gorunum::messageAccent);
    // Circle centres across: 37 for the first step, 37 + 446 / 2 = 260 for the second and 520 - 37
    // = 483 for the third. Height 204 is their middle, where the current step has its dot.
    const int cx0 = 37, cx1 = juce::roundToInt (37 + (464 - 18) / 2.0f);

    // Downloading: the first step is current (its dot in the accent), the second untouched.
    auto downloading = at (1, 100, 50);
    downloading.newVersion = "1.1.0";
    show (downloading);
    // At 50 of 100 bytes the fill ends halfway, at 28 + 232 = 260, so x = 60 lies in it and x =
    // 452 on the track.
    auto image = paint();
    EXPECT_TRUE (near (image.getPixelAt (cx0, 204), accent)) << image.getPixelAt (cx0, 204).toDisplayString (true);
    EXPECT_FALSE (near (image.getPixelAt (cx1, 204), accent, 30));
    // The filled half of the bar in accent tones, the other half the dark track.
    EXPECT_GT (image.getPixelAt (60, 170).getBrightness(), image.getPixelAt (28 + 464 - 40, 170).getBrightness());

    // A message during the installation: "Kur" marked in the message colour, "İndir" not done.
    auto failed = at (4);
    failed.title = "x";
    failed.newVersion = "1.1.0";
    show (failed, 2);
    ASSERT_EQ (ekran->getLastStep(), 1);
    image = paint();
    EXPECT_TRUE (near (image.getPixelAt (cx1, 204), message)) << image.getPixelAt (cx1, 204).toDisplayString (true);
    // Six pixels off the centre is still inside the circle but clear of the dot. A finished step
    // would be filled there.
    EXPECT_FALSE (near (image.getPixelAt (cx0 - 6, 204), message, 30)) << "no step done";
    EXPECT_FALSE (near (image.getPixelAt (cx0 - 6, 204), accent, 30));
    EXPECT_EQ (countColour (image, accent, { 0, 0, Ekran::width, Ekran::height }), 0)
        << "stage 4 paints no palette accent at all";

    // Done: every circle filled with the accent.
    show (at (3), 2);
    // Sampled 6 px above the centre, so that a filled circle passes and a dot alone does not.
    image = paint();
    for (const int cx : { cx0, cx1, Ekran::width - 37 })
        EXPECT_TRUE (near (image.getPixelAt (cx, 198), accent)) << cx;
}

TEST_F (View, NotesBoxOnlyWithANewVersionAndNoStepBeforeADownload)
{
    const auto inBox = [] (const juce::Image& image) { return image.getPixelAt (520 - 32, 312); };
    // The well colour at 85 % over the window background, mixed here as the expected result; the
    // comparison allows a small difference for rounding.
    const auto boxColour = pc (pal::windowBackground).overlaidWith (pc (pal::well).withAlpha (0.85f));

    auto unreachable = at (4);
    unreachable.title = "Hizmete";
    // No earlier stage is given, so no step has been noted and stage 4 marks none. The strip
    // checked below, 26 px down from y = 190, covers the circles around 204.
    show (unreachable);
    auto image = paint();
    EXPECT_TRUE (near (inBox (image), pc (pal::windowBackground))) << inBox (image).toDisplayString (true);
    EXPECT_EQ (countColour (image, juce::Colour (gorunum::messageAccent), { 0, 190, 520, 26 }), 0) << "no step marked";

    auto offered = at (1);
    offered.newVersion = "1.1.0";
    show (offered);
    image = paint();
    EXPECT_TRUE (near (inBox (image), boxColour, 4)) << inBox (image).toDisplayString (true);
}

TEST_F (View, LinkIsPaintedAndRecordedOnlyWhenItMayBeUsed)
{
    show (at (0));
    auto image = paint();
    const auto link = ekran->getNotNowArea();
    ASSERT_FALSE (link.isEmpty());
    EXPECT_GT (countColour (image, pc (pal::secondaryText), link.toNearestInt()), 0);

    auto mandatory = at (1);
    mandatory.mandatory = true;
    show (mandatory);
    // link still holds the area from the first painting, which is where the text must now be
    // missing and where the click goes.
    image = paint();
    EXPECT_TRUE (ekran->getNotNowArea().isEmpty());
    EXPECT_EQ (countColour (image, pc (pal::secondaryText), link.toNearestInt()), 0);

    // A click where the link was does nothing now.
    ekran->mouseUp (event (link.getCentre(), link.getCentre(), false));
    EXPECT_FALSE (ekran->isSkipRequested());
}

TEST_F (View, OnlyAStillClickOnTheLinkAsksToSkip)
{
    show (at (1));
    paint();
    const auto link = ekran->getNotNowArea();
    ASSERT_FALSE (link.isEmpty());
    const struct
    {
        const char* name;
        juce::Point<float> up, down;
        // The edges are half-open: left and top count, right does not. In the last case both
        // points lie on the link and only the dragged flag differs from the first, which must be
        // enough to refuse.
        bool dragged, skips;
    } cases[] = {
        { "click on the link", link.getCentre(), link.getCentre(), false, true },
        { "left and top edges belong to it", link.getTopLeft(), link.getTopLeft(), false, true },
        { "right edge does not",
          { link.getRight(), link.getCentreY() },
          { link.getRight(), link.getCentreY() },
          false,
          false },
        { "click beside it", { 100.0f, 100.0f }, { 100.0f, 100.0f }, false, false },
        { "pressed, dragged, released over it", link.getCentre(), link.getCentre(), true, false },
    };
    // One view serves all the cases; taking the request first clears what an earlier click left,
    // or the refusals after it would fail.
    for (const auto& c : cases)
    {
        (void) ekran->takeSkipRequest();
        ekran->mouseUp (event (c.up, c.down, c.dragged));
        EXPECT_EQ (ekran->isSkipRequested(), c.skips) << c.name;
    }
}

// Any point of the surface drags the whole window.
TEST_F (View, DraggingMovesTheTopLevelWindow)
{
    // window has no parent, so it is the top-level component without being on the desktop. Adding
    // ekran hands over no ownership, and the fixture still holds it after window is gone.
    juce::Component window;
    window.setBounds (100, 100, Ekran::width, Ekran::height);
    window.addAndMakeVisible (*ekran);
    show (at (1));
    paint();
    const auto link = ekran->getNotNowArea();
    // The press is on the link, which shows that a drag may begin there and that the release
    // afterwards does not ask to skip. From (100, 100) the offset (40, 25) gives (140, 125).
    ekran->mouseDown (event (link.getCentre(), link.getCentre(), false));
    ekran->mouseDrag (event (link.getCentre() + juce::Point<float> (40.0f, 25.0f), link.getCentre(), true));
    EXPECT_EQ (window.getPosition(), juce::Point<int> (140, 125));
    ekran->mouseUp (event (link.getCentre(), link.getCentre(), true));
    EXPECT_FALSE (ekran->isSkipRequested());
    window.removeChildComponent (ekran.get());
}

TEST_F (View, ButtonsSitBottomRightAndStayHiddenUntilAMessage)
{
    // The retry button ends at 360 + 132 = 492, the same 28 px margin as the link's; the other
    // ends at 186 + 164 = 350, 10 px before it.
    EXPECT_EQ (ekran->retryButton.getBounds(), juce::Rectangle<int> (520 - 160, 372 - 52, 132, 34));
    EXPECT_EQ (ekran->openButton.getBounds(), juce::Rectangle<int> (520 - 334, 372 - 52, 164, 34));
    EXPECT_FALSE (ekran->retryButton.isVisible());
    EXPECT_FALSE (ekran->openButton.isVisible());
    EXPECT_EQ (ekran->retryButton.text, "Tekrar dene");
    EXPECT_EQ (ekran->openButton.text, T ("Kalvor Tessel'i aç"));
}
