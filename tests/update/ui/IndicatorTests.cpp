/*
 * Drives the in-app update indicator through statuses, cards and release notes, and checks how
 * fast its watcher thread ends. The fixture points the home and system folders at temporary ones,
 * then starts JUCE and gives the indicator a parent. Tests hand it a Durum with setStatus or open
 * a card themselves with showCard. What the indicator posts or delays happens only while pump runs
 * the message loop, so tests pump before they look at such results. The watcher tests use a bare
 * Izleyici instead.
 */
#include "../FakePipeServer.h"
#include "ui/update/UpdateIndicator.h"
#include "update/UpdatePipeClient.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace bramo::guncelleme;

namespace
{
Durum status (const char* stage, const char* version, bool mandatory = false, const char* notes = "")
{
    Durum d;
    d.yanitAlindi = true;
    d.asama = stage;
    d.yeni = version;
    d.zorunlu = mandatory;
    d.notlar = notes;
    return d;
}

void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

struct IndicatorFixture : ::testing::Test
{
    testsupport::TempDir config, systemDir;
    // Held by pointer so that the constructor can set the environment before JUCE starts. Declared
    // ahead of content and indicator, it is destroyed after them, so both go while JUCE is still
    // up.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    juce::Component content;
    std::unique_ptr<UygulamaIci> indicator;

    IndicatorFixture()
    {
        // The application-data folder lies under the home folder.
        ::setenv ("HOME", config.path().c_str(), 1);
        ::setenv ("KALVOR_SYSTEM_DIR", systemDir.path().c_str(), 1);
        ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        content.setSize (1654, 900);
        // The tests write this file and expect it to be deleted, so it must lie in the temporary
        // home and not in the user's.
        EXPECT_TRUE (releaseNotesFile().isAChildOf (juce::File (juce::String (config.path()))));
    }
    ~IndicatorFixture() override
    {
        indicator.reset();
        pump();
    }

    // Called a second time, it replaces the indicator by a new one that has shown no card yet.
    // addChildComponent does not make the child visible, so showing itself is left to the
    // indicator.
    void makeIndicator()
    {
        indicator = std::make_unique<UygulamaIci> (false);
        content.addChildComponent (*indicator);
        indicator->setBounds (5, 5, 32, 32);
    }

    juce::File notesFile() const { return releaseNotesFile(); }
};
} // namespace

TEST_F (IndicatorFixture, ShownOnlyWhileAnUpdateIsUnderway)
{
    makeIndicator();
    struct Case
    {
        Durum d;
        bool visible;
        const char* tooltip;
    };
    // One indicator takes the cases in turn, so the fourth also checks that a visible one hides
    // again. A stage counts only with a version and in its exact spelling: "Hazir" is not "hazir".
    // A null tooltip means the text is not compared.
    const Case cases[] = {
        { status ("indiriliyor", "1.1.0"), true, "Kalvor Tessel 1.1.0 indiriliyor" },
        { status ("hazir", "1.1.0"), true, "Kalvor Tessel 1.1.0 hazır: güncellemek için tıkla" },
        { status ("kuruluyor", "1.1.0"), true, "Kalvor Tessel 1.1.0 hazır: güncellemek için tıkla" },
        { status ("hazir", ""), false, nullptr },
        { status ("Hazir", "1.1.0"), false, nullptr },
        { Durum {}, false, nullptr },
    };
    for (const auto& c : cases)
    {
        indicator->setStatus (c.d);
        EXPECT_EQ (indicator->isVisible(), c.visible) << c.d.asama << " " << c.d.yeni;
        EXPECT_EQ (indicator->isAnimating(), c.visible) << c.d.asama;
        if (c.tooltip != nullptr)
        {
            EXPECT_EQ (indicator->getTooltip(), juce::String::fromUTF8 (c.tooltip));
        }
        // Painting every state must hold.
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (image);
        indicator->paint (g);
    }
}

TEST_F (IndicatorFixture, MandatoryCardOpensOnceAndOnlyWhenNoCardIsOpen)
{
    makeIndicator();
    const auto mandatory = status ("hazir", "2.0.0", true, "Önemli düzeltme");
    indicator->showCard (true, "1.9.0", "eski");
    // With a card open the mandatory one is held back, and its single opening is not used up: the
    // same status opens it below, once the old card is closed.
    indicator->setStatus (mandatory);
    ASSERT_NE (indicator->card(), nullptr);
    EXPECT_TRUE (indicator->card()->yenilikler) << "the open card stays";

    indicator->closeCard();
    indicator->setStatus (mandatory);
    ASSERT_NE (indicator->card(), nullptr);
    EXPECT_TRUE (indicator->card()->zorunlu);
    EXPECT_EQ (indicator->card()->surum, "2.0.0");
    EXPECT_FALSE (indicator->card()->sonraDugme.isVisible());
    EXPECT_FALSE ((bool) indicator->curtain()->onTiklama) << "a click outside does nothing";

    indicator->closeCard();
    indicator->setStatus (mandatory);
    EXPECT_EQ (indicator->card(), nullptr) << "not again in this run";

    // A downloading mandatory update opens nothing by itself.
    makeIndicator();
    // The indicator is new, so a card shown earlier cannot be what keeps this one shut; the stage
    // has to be.
    indicator->setStatus (status ("indiriliyor", "2.0.0", true));
    EXPECT_EQ (indicator->card(), nullptr);
}

TEST_F (IndicatorFixture, OfferCardButtonsCurtainAndPostedClosing)
{
    makeIndicator();
    indicator->setStatus (status ("hazir", "1.1.0"));
    indicator->showCard (false, "1.1.0", "  ");
    auto* card = indicator->card();
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->notlar, juce::String::fromUTF8 ("Hata düzeltmeleri ve iyileştirmeler."));
    EXPECT_EQ (card->getPosition(), juce::Point<int> (49, 7));
    EXPECT_EQ (indicator->curtain()->getBounds(), content.getLocalBounds());
    EXPECT_TRUE (card->sonraDugme.isVisible());
    EXPECT_EQ (card->anaDugme.text, juce::String::fromUTF8 ("Şimdi Güncelle"));
    EXPECT_EQ (card->anaDugme.getBounds(), juce::Rectangle<int> (216, card->getHeight() - 58, 160, 36));

    ASSERT_TRUE ((bool) indicator->curtain()->onTiklama);
    // The curtain goes away with the card, so closing within this call would destroy the component
    // whose handler is still running.
    indicator->curtain()->onTiklama();
    EXPECT_NE (indicator->card(), nullptr) << "closing is posted, not done inside the click";
    pump();
    EXPECT_EQ (indicator->card(), nullptr);
    EXPECT_EQ (indicator->curtain(), nullptr);
}

TEST_F (IndicatorFixture, CardHeightFollowsTheNotesUpToTwoHundredPixels)
{
    makeIndicator();
    juce::String tall;
    for (int i = 0; i < 40; ++i)
        tall << "Satır " << i << "\n";
    indicator->showCard (false, "1.1.0", tall);
    ASSERT_GE (indicator->card()->notDuzeni.getHeight(), 200.0f);
    // The notes get at most 200 px and the rest of the card takes 194: 200 + 194 = 394. Shorter
    // notes are rounded up to whole pixels first.
    EXPECT_EQ (indicator->card()->getHeight(), 394);

    indicator->showCard (false, "1.1.0", "tek satır");
    const int notes = (int) std::ceil (indicator->card()->notDuzeni.getHeight());
    EXPECT_EQ (indicator->card()->getHeight(), notes + 194);
    EXPECT_EQ (indicator->card()->getWidth(), 400);
    juce::Image image (juce::Image::ARGB, 400, 394, true);
    juce::Graphics g (image);
    indicator->card()->paint (g);
}

TEST_F (IndicatorFixture, ReleaseNotesShowAWhatsNewCardAndGoOnlyAfterIt)
{
    // The first line is the version and the rest the notes, without the final line break. An empty
    // file still brings up the card, with no version and the standard sentence: the file's
    // presence is what counts.
    const std::pair<const char*, const char*> cases[] = {
        { "1.2.0\r\nBirinci değişiklik\r\nİkinci değişiklik\r\n", "1.2.0" },
        { "", "" },
    };
    for (const auto& [text, version] : cases)
    {
        ASSERT_TRUE (notesFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (notesFile().replaceWithText (juce::String::fromUTF8 (text), false, false, "\n"));
        makeIndicator();
        EXPECT_TRUE (notesFile().existsAsFile()) << "kept until its card is shown";
        ASSERT_TRUE (testsupport::eventually (
            [this] {
            // The card arrives through the message loop, so the condition itself has to run it;
            // waiting alone would time out.
            pump (20);
            return indicator->card() != nullptr;
            },
            10000));
        auto* card = indicator->card();
        EXPECT_TRUE (card->yenilikler);
        EXPECT_EQ (card->surum, version);
        EXPECT_EQ (card->anaDugme.text, "Tamam");
        EXPECT_FALSE (card->sonraDugme.isVisible());
        if (*version != 0)
            EXPECT_EQ (card->notlar.removeCharacters ("\r"),
                       juce::String::fromUTF8 ("Birinci değişiklik\nİkinci değişiklik"));
        else
            EXPECT_EQ (card->notlar, juce::String::fromUTF8 ("Hata düzeltmeleri ve iyileştirmeler."));
        EXPECT_FALSE (notesFile().exists());
        indicator.reset();
    }
    // Gone: the next start shows nothing.
    makeIndicator();
    pump (UygulamaIci::cardDelayMs + 300);
    EXPECT_EQ (indicator->card(), nullptr);
}

TEST_F (IndicatorFixture, AMixerClosedBeforeTheCardKeepsTheNotes)
{
    ASSERT_TRUE (notesFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (notesFile().replaceWithText ("1.2.0\nx"));
    makeIndicator();
    // Gone before cardDelayMs has passed. Pumping beyond that delay gives a late callback the
    // chance to show itself by deleting the file.
    indicator.reset();
    pump (UygulamaIci::cardDelayMs + 300);
    EXPECT_TRUE (notesFile().existsAsFile());
}

TEST_F (IndicatorFixture, TheWatcherEndsWithinItsBoundWhileAServerHoldsIt)
{
    updateclienttest::FakeServer silent ("", false);
    auto watcher = std::make_unique<UygulamaIci::Izleyici>();
    watcher->startThread();
    // The first question comes after 6 s; then the server never answers.
    ASSERT_TRUE (testsupport::eventually ([&] { return silent.accepted.load() > 0; }, 20000));
    const auto start = std::chrono::steady_clock::now();
    // Timed from here, so the 6 s before the first question do not count. The thread may sit out
    // one reply timeout, and 2 s on top leave room for it to finish.
    watcher.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (replyTimeoutMs + 2000));
}

TEST_F (IndicatorFixture, TheWatcherEndsAtOnceWhileWaiting)
{
    auto watcher = std::make_unique<UygulamaIci::Izleyici>();
    watcher->startThread();
    const auto start = std::chrono::steady_clock::now();
    // The first wait lasts 6 s. Sleeping it out would break the 2 s limit, so the wait has to be
    // interruptible.
    watcher.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (2000));
}
