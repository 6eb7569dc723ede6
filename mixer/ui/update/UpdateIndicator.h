#pragma once

#include "update/Durum.h"
#include "ui/widgets/FlatButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace bramo::guncelleme
{

// "yenilikler.txt" in the application-data folder: the installed version on its
// first line, the release notes after it.
juce::File releaseNotesFile();

struct ReleaseNotes
{
    juce::String version, notes;
};
ReleaseNotes parseReleaseNotes (const juce::String& text);

// The dimming layer under an open update card.
class Perde : public juce::Component
{
public:
    ~Perde() override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onTiklama;
    juce::Component::SafePointer<juce::Component> kart;
};

// The round button in the window's top-left corner while an update is under way.
class UygulamaIci : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    class Izleyici : public juce::Thread
    {
    public:
        Izleyici();
        ~Izleyici() override;
        void run() override;

        std::function<void (const Durum&)> onDurum;
        // The pipe transaction; tests put a server of their own behind it.
        std::function<Durum (const juce::String&)> query;
    };

    class Kart : public juce::Component
    {
    public:
        Kart (bool whatsNew, bool mandatory, const juce::String& version, const juce::String& notes);
        ~Kart() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        bool yenilikler = false;
        bool zorunlu = false;
        juce::String surum;
        juce::String notlar;
        juce::TextLayout notDuzeni;
        bramo::ui::FlatButton anaDugme;
        bramo::ui::FlatButton sonraDugme;
        std::function<void()> onGuncelle;
        std::function<void()> onKapat;
    };

    // startWatcher false: no thread (tests drive setStatus themselves).
    explicit UygulamaIci (bool startWatcher = true);
    ~UygulamaIci() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setStatus (const Durum& d);
    // Its pulse runs only while the main window shows anything.
    void setWindowShown (bool shown);
    void showCard (bool whatsNew, const juce::String& version, const juce::String& notes);
    void closeCard();

    // Opens the update window; true when it started (the mixer then quits).
    std::function<bool()> openUpdateWindow;

    const Durum& status() const noexcept { return durum; }
    Kart* card() const noexcept { return kart.get(); }
    Perde* curtain() const noexcept { return perde.get(); }
    Izleyici* watcher() const noexcept { return izleyici.get(); }
    bool isAnimating() const noexcept { return isTimerRunning(); }

    static constexpr int cardDelayMs = 1200;
    static constexpr int watcherStopMs = 3000;

private:
    void timerCallback() override;
    void scheduleReleaseNotes();
    void runPulse();

    std::unique_ptr<Izleyici> izleyici;
    std::unique_ptr<Perde> perde;
    std::unique_ptr<Kart> kart;
    Durum durum;
    bool zorunluKartGosterildi = false;
    bool windowShown = true;
    float faz = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UygulamaIci)
};

} // namespace bramo::guncelleme
