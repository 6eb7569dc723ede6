/*
 * Shows a pulsing round button while an update is under way, and a card over a dimmed parent that
 * offers the update or lists what a finished one changed. A watcher thread runs the polling loop
 * and hands each status to the message thread, where setStatus stores it and from it derives
 * visibility, tooltip, pulse and the one-time mandatory card. Cards also come from a click on the
 * button and from a release-notes file found at construction. Card and curtain are siblings of the
 * button in its parent, so showCard needs a parent and closeCard has to remove both. Card
 * callbacks close through a posted message, so no component is deleted inside its own handler.
 */
#include "ui/update/UpdateIndicator.h"

#include "ui/content/AppDataFolder.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Palette.h"
#include "update/UpdateLaunch.h"
#include "update/UpdatePipeClient.h"
#include "update/UpdateWatcher.h"

#include <cmath>

namespace bramo::guncelleme
{
namespace pal = bramo::ui::pal;
using bramo::ui::makeFont;
using bramo::ui::pc;

juce::File releaseNotesFile()
{
    return bramo::getAppDataFolder().getChildFile ("yenilikler.txt");
}

// Splits at the first line feed only. "2.1\r\n- a\r\n" gives version "2.1", where trim drops the
// CR, and notes "- a\r\n", whose line ends stay until Kart trims them. Text without a line feed is
// all version, with empty notes.
ReleaseNotes parseReleaseNotes (const juce::String& text)
{
    const int lf = text.indexOfChar ('\n');
    if (lf < 0)
        return { text.trim(), {} };
    return { text.substring (0, lf).trim(), text.substring (lf + 1) };
}

//==============================================================================
Perde::~Perde() = default;

// A press that turned into a drag does not count as a click. With onTiklama unset, as under a
// mandatory card, the curtain just swallows the click.
void Perde::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onTiklama)
        onTiklama();
}

void Perde::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 97));
    // The shadow is painted here because it falls outside the card's own bounds. getBounds fits
    // without conversion: the curtain sits at 0, 0 of the parent it shares with the card. The
    // SafePointer turns null if the card is deleted first.
    if (kart != nullptr)
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 140), 28, { 0, 10 })
            .drawForRectangle (g, kart->getBounds());
}

//==============================================================================
UygulamaIci::Izleyici::Izleyici() : juce::Thread ("Kalvor Tessel guncelleme izleyici"), query (queryService) {}

UygulamaIci::Izleyici::~Izleyici()
{
    // The flag has to be set before notify, so that a wait woken by it finds threadShouldExit true
    // and leaves the loop.
    signalThreadShouldExit();
    notify();
    // Not stopThread: it kills a thread that overruns its time. Every pipe
    // transaction is bounded, so a thread still inside one ends soon after the
    // 3 s; it must never outlive the indicator it reports to.
    if (! waitForThreadToExit (watcherStopMs))
        waitForThreadToExit (-1);
}

void UygulamaIci::Izleyici::run()
{
    WatcherWorld world;
    world.query = query;
    world.now = [] { return juce::Time::getMillisecondCounter(); };
    // False tells the loop to end. The flag is tested before the wait, to skip a pointless pause,
    // and after it, because notify from the destructor cuts the wait short.
    world.wait = [this] (int ms) {
        if (threadShouldExit())
            return false;
        wait (ms);
        return ! threadShouldExit();
    };
    world.stopRequested = [this] { return threadShouldExit(); };
    // Runs on the watcher thread, so whoever sets onDurum must move to the message thread before
    // touching a component.
    world.report = [this] (const Durum& d) {
        if (onDurum)
            onDurum (d);
    };
    runWatcherLoop (world);
}

//==============================================================================
UygulamaIci::Kart::Kart (bool whatsNew, bool mandatory, const juce::String& version, const juce::String& notes)
    : yenilikler (whatsNew), zorunlu (! whatsNew && mandatory), surum (version), notlar (notes.trim())
{
    if (notlar.isEmpty())
        notlar = juce::String::fromUTF8 ("Hata düzeltmeleri ve iyileştirmeler.");

    juce::AttributedString text;
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setLineSpacing (3.0f);
    text.append (notlar, makeFont (13.5f, 0, false, 0.0f), pc (pal::secondaryText));
    // 352 is the card width of 400 less a margin of 24 on either side; paint draws the text at the
    // same inset.
    notDuzeni.createLayout (text, 352.0f);
    // The text counts for at most 200 px. The other 194 are 118 above it and 76 below for the
    // buttons: a layout 120.4 high gives 121 + 194 = 315, and the tallest card is 394. setSize
    // calls resized at once, which already needs yenilikler.
    setSize (400, juce::jmin ((int) std::ceil (notDuzeni.getHeight()), 200) + 194);

    anaDugme.text = yenilikler ? "Tamam" : juce::String::fromUTF8 ("Şimdi Güncelle");
    anaDugme.on = true;
    // The callbacks are looked up at click time because showCard assigns them only after
    // construction.
    anaDugme.onClick = [this] {
        if (yenilikler)
        {
            if (onKapat)
                onKapat();
        }
        else if (onGuncelle)
            onGuncelle();
    };
    sonraDugme.text = "Sonra";
    sonraDugme.onClick = [this] {
        if (onKapat)
            onKapat();
    };
    addAndMakeVisible (anaDugme);
    addChildComponent (sonraDugme);
    // "Sonra" appears only for an update that may be put off. Release notes and mandatory updates
    // leave the main button alone on the card.
    sonraDugme.setVisible (! yenilikler && ! zorunlu);
    setWantsKeyboardFocus (true);
}

UygulamaIci::Kart::~Kart() = default;

void UygulamaIci::Kart::resized()
{
    // At the width of 400 the main button ends at 376, leaving the 24 px margin. In an update card
    // it starts at 216, and the second button covers 114 to 206, 10 px to its left.
    const int w = getWidth(), h = getHeight();
    if (yenilikler)
        anaDugme.setBounds (w - 134, h - 58, 110, 36);
    else
        anaDugme.setBounds (w - 184, h - 58, 160, 36);
    sonraDugme.setBounds (w - 286, h - 58, 92, 36);
}

void UygulamaIci::Kart::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto area = getLocalBounds().toFloat();
    const auto accent = pc (pal::accent);
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (area, 12.0f);
    // A radial glow from the top-left corner that fades out at the distance of the second point,
    // about 305 px.
    g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8) 23), 0.0f, 0.0f,
                                             accent.withAlpha ((juce::uint8) 0), 260.0f, 160.0f, true));
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (pc (pal::border));
    // Half a pixel inwards keeps the 1 px outline wholly inside the component, where it is not
    // clipped.
    g.drawRoundedRectangle (area.reduced (0.5f), 12.0f, 1.0f);

    g.setColour (accent);
    g.setFont (makeFont (10.5f, 1, false, 0.12f));
    const char* kicker = yenilikler ? "YENİLİKLER" : zorunlu ? "ÖNEMLİ GÜNCELLEME" : "GÜNCELLEME";
    g.drawText (juce::String::fromUTF8 (kicker), 24, 20, w - 48, 14, juce::Justification::centredLeft, true);

    g.setColour (pc (pal::text));
    g.setFont (makeFont (19.0f, 2, false, 0.0f));
    const auto headline = "Kalvor Tessel " + surum + (yenilikler ? " kuruldu" : juce::String::fromUTF8 (" hazır"));
    g.drawText (headline, 24, 40, w - 48, 26, juce::Justification::centredLeft, true);

    g.setColour (pc (pal::dimText));
    g.setFont (makeFont (12.5f, 0, false, 0.0f));
    const char* sub = yenilikler ? "Bu sürümde değişenler:"
                                 : "Kalvor Tessel kısa bir süre kapanıp yeniden açılır; ses birkaç saniye kesilir.";
    g.drawFittedText (juce::String::fromUTF8 (sub), 24, 70, w - 48, 34, juce::Justification::topLeft, 2, 1.0f);

    if (w - 24 > 24)
    {
        g.setColour (pc (pal::border));
        g.fillRect (24, 106, w - 48, 1);
    }

    juce::Graphics::ScopedSaveState save (g);
    // The clip height matches the 200 px cap in the constructor; it keeps longer notes from
    // running over the buttons.
    g.reduceClipRegion (24, 118, w - 48, 200);
    notDuzeni.draw (g, { 24.0f, 118.0f, (float) (w - 48), notDuzeni.getHeight() });
}

//==============================================================================
UygulamaIci::UygulamaIci (bool startWatcher)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A replaceable hook: showCard calls whatever is stored here when the user accepts the update.
    openUpdateWindow = [] { return guncelleme::openUpdateWindow (false); };
    if (startWatcher)
    {
        izleyici = std::make_unique<Izleyici>();
        juce::Component::SafePointer<UygulamaIci> self (this);
        // Set before startThread, since the thread may report at once. The status is copied into
        // the message, and self is tested only on the message thread, so a report that arrives
        // after the indicator is gone does nothing.
        izleyici->onDurum = [self] (const Durum& d) {
            juce::MessageManager::callAsync ([self, d] {
                if (self != nullptr)
                    self->setStatus (d);
            });
        };
        izleyici->startThread();
    }
    scheduleReleaseNotes();
}

UygulamaIci::~UygulamaIci()
{
    // The watcher goes first, so its thread has ended before the members are destroyed. The card
    // and curtain must go too: they are children of the parent, though owned here.
    izleyici.reset();
    closeCard();
}

void UygulamaIci::scheduleReleaseNotes()
{
    // The file is read now and only the card waits. showCard makes no card without a parent, and
    // the file then stays on disk.
    const auto file = releaseNotesFile();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    const auto notes = parseReleaseNotes (file.loadFileAsString());
    // The file goes only once its card is up: a mixer closed within the delay
    // shows the notes at its next start.
    juce::Component::SafePointer<UygulamaIci> self (this);
    juce::Timer::callAfterDelay (cardDelayMs, [self, notes, file] {
        if (self == nullptr)
            return;
        self->showCard (true, notes.version, notes.notes);
        if (self->kart != nullptr)
            file.deleteFile();
    });
}

// To be called on the message thread. The status is stored first because runPulse and showCard
// read it from durum.
void UygulamaIci::setStatus (const Durum& d)
{
    durum = d;
    const bool underway = d.isUpdateUnderway();
    setVisible (underway);
    runPulse();
    if (! underway)
        return;
    if (d.asama == Stage::indiriliyor)
        setTooltip ("Kalvor Tessel " + d.yeni + " indiriliyor");
    else
        setTooltip ("Kalvor Tessel " + d.yeni + juce::String::fromUTF8 (" hazır: güncellemek için tıkla"));
    // A mandatory update opens its card by itself once per indicator, and only when it is ready to
    // install. If another card is open the flag stays false, so a later status can still bring it
    // up.
    if (d.zorunlu && d.asama == Stage::hazir && ! zorunluKartGosterildi && kart == nullptr)
    {
        zorunluKartGosterildi = true;
        showCard (false, d.yeni, d.notlar);
    }
}

void UygulamaIci::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    if (durum.isUpdateUnderway())
        showCard (false, durum.yeni, durum.notlar);
}

void UygulamaIci::setWindowShown (bool shown)
{
    windowShown = shown;
    runPulse();
}

void UygulamaIci::runPulse()
{
    // A running timer is left alone: startTimer would restart its interval, and frequent status
    // calls could then hold the pulse back.
    if (! durum.isUpdateUnderway() || ! windowShown)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (33);
}

void UygulamaIci::timerCallback()
{
    // Advances in seconds to match the 33 ms timer. The phase is kept while the timer is stopped,
    // so the pulse resumes where it left off.
    faz += 1.0f / 30.0f;
    repaint();
}

void UygulamaIci::paint (juce::Graphics& g)
{
    const auto c = getLocalBounds().toFloat().getCentre();
    const float cx = c.x, cy = c.y;
    // p swings between 0 and 1 about every 2 s (2π / 3.2). The halo follows it from radius 13 to
    // 15 and from alpha of about 26 to 66.
    const float p = 0.5f + 0.5f * std::sin (3.2f * faz);
    const auto accent = pc (pal::accent);

    const int haloAlpha = juce::jlimit (0, 255, (int) std::lround ((0.1f + 0.16f * p) * 255.0f));
    const float halo = 13.0f + 2.0f * p;
    g.setColour (accent.withAlpha ((juce::uint8) haloAlpha));
    g.fillEllipse (cx - halo, cy - halo, halo * 2.0f, halo * 2.0f);

    const juce::PathStrokeType stroke (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // The size test avoids a division by zero while the size is unknown. 50 of 200 bytes gives
    // 0.25, a quarter turn clockwise from the top.
    if (durum.asama == Stage::indiriliyor && durum.boyut >= 1)
    {
        const float f = juce::jlimit (0.0f, 1.0f, (float) ((double) durum.indirilen / (double) durum.boyut));
        juce::Path ring;
        ring.addCentredArc (cx, cy, 14.5f, 14.5f, 0.0f, 0.0f, f * juce::MathConstants<float>::twoPi, true);
        g.setColour (accent);
        g.strokePath (ring, stroke);
    }

    auto disc = accent;
    if (isMouseOver())
    {
        // Moves a channel about 11% of the way to white: 0 becomes 27, 100 becomes 117, and 255
        // stays.
        auto lift = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - v) * 0.89285713f); };
        disc =
            juce::Colour (lift (accent.getRed()), lift (accent.getGreen()), lift (accent.getBlue()), accent.getAlpha());
    }
    g.setColour (disc);
    g.fillEllipse (cx - 11.0f, cy - 11.0f, 22.0f, 22.0f);

    juce::Path sign;
    sign.startNewSubPath (cx, cy - 5.5f);
    sign.lineTo (cx, cy + 2.5f);
    sign.startNewSubPath (cx - 4.0f, cy - 1.2f);
    sign.lineTo (cx, cy + 2.8f);
    sign.lineTo (cx + 4.0f, cy - 1.2f);
    sign.startNewSubPath (cx - 5.0f, cy + 6.0f);
    sign.lineTo (cx + 5.0f, cy + 6.0f);
    g.setColour (pc (pal::textOnAccent));
    g.strokePath (sign, juce::PathStrokeType (1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Replaces any open card, so at most one exists. The mandatory flag comes from the stored status
// and is ignored for release notes.
void UygulamaIci::showCard (bool whatsNew, const juce::String& version, const juce::String& notes)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    closeCard();
    const bool mandatory = ! whatsNew && durum.zorunlu;
    perde = std::make_unique<Perde>();
    kart = std::make_unique<Kart> (whatsNew, mandatory, version, notes);

    juce::Component::SafePointer<UygulamaIci> self (this);
    // Posted rather than called directly: the caller is a button inside the card or the curtain
    // itself, and closeCard deletes both.
    kart->onKapat = [self] {
        juce::MessageManager::callAsync ([self] {
            if (self != nullptr)
                self->closeCard();
        });
    };
    kart->onGuncelle = [self] {
        if (self == nullptr)
            return;
        const bool started = self->openUpdateWindow && self->openUpdateWindow();
        if (started)
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
        else
            juce::AlertWindow::showMessageBoxAsync (
                juce::MessageBoxIconType::WarningIcon, "Kalvor Tessel",
                juce::String::fromUTF8 (
                    "Güncelleme penceresi açılamadı. Kalvor Tessel'i kapatıp yeniden açmayı dene."));
        // The card closes whether or not the update window started, a mandatory one included. self
        // is tested again because the calls above run code outside this class.
        if (self != nullptr && self->kart != nullptr)
            self->kart->onKapat();
    };
    perde->kart = kart.get();
    // Without this handler a mandatory card cannot be dismissed by clicking beside it.
    if (! mandatory)
        perde->onTiklama = kart->onKapat;

    perde->setBounds (0, 0, parent->getWidth(), parent->getHeight());
    kart->setTopLeftPosition (getX() + getWidth() + 12, getY() + 2);
    // The curtain goes in before the card so that the card ends up on top. Focus is taken last,
    // once the card is in the parent.
    parent->addAndMakeVisible (*perde);
    perde->toFront (false);
    parent->addAndMakeVisible (*kart);
    kart->toFront (true);
    kart->grabKeyboardFocus();
}

// Harmless when nothing is open. Code running inside the card or curtain must go through onKapat
// instead.
void UygulamaIci::closeCard()
{
    kart.reset();
    perde.reset();
}

} // namespace bramo::guncelleme
