/*
 * Supplies the setup guide, the guided tour and the toast, and hooks them into the content through
 * its parts. Finishing the guide with the tour requested leads to the mixer page, where the steps
 * are measured from the controls' current places and the tour opens at its first step. Controls
 * inside the panels are found through a replaceable lookup. The window buttons are raised again
 * whenever the guide finishes or the tour opens or closes, so that an overlay does not cover them.
 */
#include "ui/content/GuideParts.h"

#include "ui/overlays/Bildirim.h"
#include "ui/content/Content.h"
#include "ui/overlays/KurulumRehberi.h"

#include "engine/DeviceNames.h"

namespace bramo::ui
{

namespace
{
// An index past the last child also gives null, as getChildComponent does.
juce::Component* childAt (juce::Component* parent, int index)
{
    return parent != nullptr ? parent->getChildComponent (index) : nullptr;
}

// Depends on the order in which the panels add their children; reordering them would point the
// tour at the wrong control.
juce::Component* findByChildOrder (Content& content, TourTarget target)
{
    switch (target)
    {
        case TourTarget::firstStrip: return childAt (content.mixerPanel.get(), 0);
        case TourTarget::signalFlowPanel: return childAt (content.rightPanel.get(), 0);
        case TourTarget::masterPanel: return childAt (content.rightPanel.get(), 1);
    }
    return nullptr;
}

// Empty bounds count as missing, since there is nothing to point at. Bounds are relative to the
// parent, so they are converted from the parent's coordinates to the content's.
std::optional<juce::Rectangle<int>> areaOf (Content& content, juce::Component* c)
{
    if (c == nullptr || c->getBounds().isEmpty())
        return std::nullopt;
    return content.getLocalArea (c->getParentComponent(), c->getBounds());
}

void startTour (Content& content)
{
    content.windowButtons.toFront (false);
    auto* tour = dynamic_cast<RehberTuru*> (content.tour.get());
    if (tour == nullptr)
        return;
    // The page must be shown before the steps are made, because their areas come from the controls
    // as laid out at that moment.
    content.setPage (mixerPage);
    tour->steps = makeTourSteps (content);
    tour->index = 0;
    tour->setVisible (true);
    tour->toFront (true);
    tour->grabKeyboardFocus();
    tour->layoutStep();
    // Raising the tour put it above the window buttons, so they are raised once more, without
    // taking the keyboard focus from it.
    content.windowButtons.toFront (false);
}
} // namespace

// One lookup shared by the whole program; assigning to the reference replaces it. With an empty
// function, the steps that need it are left out.
std::function<juce::Component*(Content&, TourTarget)>& tourTargetLookup()
{
    static std::function<juce::Component*(Content&, TourTarget)> lookup = findByChildOrder;
    return lookup;
}

std::vector<TourStep> makeTourSteps (Content& content)
{
    const auto target = [&content] (TourTarget which) -> std::optional<juce::Rectangle<int>> {
        const auto& lookup = tourTargetLookup();
        return areaOf (content, lookup ? lookup (content, which) : nullptr);
    };

    // Matched by index with the texts below, so an entry added or moved in one list needs the same
    // change in the other. The two plain rectangles are fixed content coordinates and do not
    // follow a changed layout. For a sidebar starting at y 0, the last area covers y 100 to 400.
    const std::optional<juce::Rectangle<int>> areas[] = {
        areaOf (content, content.mixerPanel.get()),
        target (TourTarget::firstStrip),
        target (TourTarget::signalFlowPanel),
        target (TourTarget::masterPanel),
        juce::Rectangle<int> (1373, 26, 266, 116),
        juce::Rectangle<int> (850, 18, 492, 118),
        areaOf (content, content.sidebar.get()).has_value()
            ? std::optional (areaOf (content, content.sidebar.get())->translated (0, 100).withHeight (300))
            : std::nullopt,
    };

    static const std::pair<const char*, const char*> texts[] = {
        { "Kanallar", "Her şerit bir ses kaynağı: mikrofonun, müzik, oyun, Discord... Fader ile sesini ayarla. Kanal "
                      "adına tıklayıp nereden geleceğini seçebilir, adına çift tıklayıp değiştirebilirsin." },
        { "Bir kanalın düğmeleri",
          "A1 A2 B1 B2 bu kanalın nereye gideceğini seçer: A1 kulaklık, A2 hoparlör; B1 ve B2 başka programlara "
          "(Discord, OBS...) mikrofon gibi gider. M susturur, S yalnızca bu kanalı dinletir. Üstteki EQ'ya tıklayınca "
          "efektler açılır." },
        { "Sinyal akışı", "Hangi kanalın hangi çıkışa gittiğini burada görürsün. Bir girişten çıkışa kablo çekerek "
                          "bağlayabilir, kabloyu çıkıştan çekip ayırabilirsin." },
        { "Çıkışlar", "A1 / A2 / B1 / B2 çıkışlarının sesi ve cihazı. Düğmeyle çıkışı susturursun. A1 bütün sistemin "
                      "saatini belirler, kulaklığın ya da ses kartın olmalı." },
        { "Sahneler", "Dört hazır karışım: Stüdyo, Yayında, Oyun, Toplantı. Oklarla ya da noktalarla geçersin; her "
                      "sahne kendi seviyelerini ve bağlantılarını hatırlar." },
        { "Kayıt", "KAYDET seçtiğin çıkışı kaydeder (varsayılan B1); OYNAT son kaydı dinletir. Kayıt klasörü ve "
                   "kaydedilen çıkış Ayarlar'da." },
        { "Diğer sayfalar", "Efektler: EQ, gate, kompresör, reverb, delay, limiter. MIDI: kontrol cihazınla her şeyi "
                            "yönet. Ayarlar: cihazlar, tema, oturumla başlat ve bu rehber (KURULUM REHBERİ)." },
    };

    std::vector<TourStep> steps;
    // A missing area drops its text with it, so the remaining steps stay correctly paired.
    for (size_t i = 0; i < std::size (texts); ++i)
        if (areas[i].has_value())
            steps.push_back ({ *areas[i], fromUtf8 (texts[i].first), fromUtf8 (texts[i].second) });
    return steps;
}

void addGuideParts (ContentParts& parts)
{
    parts.setupGuide = [] (Content& content) -> std::unique_ptr<juce::Component> {
        auto guide = std::make_unique<KurulumRehberi> (content.state);
        // Holds the content by reference, so the guide must not outlive it; the same goes for the
        // tour's callback below.
        guide->onFinish = [&content] (bool tour) {
            content.windowButtons.toFront (false);
            if (tour)
                startTour (content);
        };
        return guide;
    };
    parts.tour = [] (Content& content) -> std::unique_ptr<juce::Component> {
        auto tour = std::make_unique<RehberTuru>();
        tour->onClose = [&content] { content.windowButtons.toFront (false); };
        return tour;
    };
    parts.notice = [] (Content&) -> std::unique_ptr<juce::Component> { return std::make_unique<Bildirim>(); };
    parts.showNotice = [] (Content& content, const juce::String& text, bool problem) {
        // When the notice part is not this toast, the message is dropped silently.
        if (auto* toast = dynamic_cast<Bildirim*> (content.notice.get()))
            toast->show (text, problem);
    };
}

} // namespace bramo::ui
