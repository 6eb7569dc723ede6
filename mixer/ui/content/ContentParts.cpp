#include "ui/content/ContentParts.h"

#include "ui/content/Content.h"
#include "ui/pages/effects/FxPage.h"
#include "ui/pages/midi/MidiSayfasi.h"
#include "ui/content/MixerPageParts.h"
#include "ui/content/RightPanelParts.h"
#include "bridges/KalvorBaglanti.h"
#include "ui/content/SettingsPageParts.h"
#include "ui/content/GuideParts.h"
#include "ui/pages/room/UzamsalSayfa.h"
#include "ui/update/UpdateIndicator.h"

namespace bramo::ui
{

namespace
{
// The program's own parts. The application state owns the device work of the
// tick and the content its link; a content without an engine (tests of the
// pages) has neither.
ContentParts programParts()
{
    ContentParts parts;
    parts.retryMissingDevices = [] (Content& c) {
        if (c.engine != nullptr)
            c.state.retryMissingDevices();
    };
    parts.superviseEngine = [] (Content& c) {
        if (c.engine != nullptr)
            c.state.superviseEngine();
    };
    parts.applyRetroSettings = [] (Content& c) {
        if (c.engine != nullptr)
            c.state.applyRetroSettings();
    };
    parts.processLinkRequests = [] (Content& c) {
        if (c.link != nullptr)
            c.link->processRequests();
    };
    parts.isLinked = [] (Content& c) { return c.link != nullptr && c.link->isLinked(); };
    installMixerPage (parts);
    installMidiPage (parts);
    installRightPanel (parts);
    installLearnOverlay (parts);
    installSettingsPage (parts);
    addGuideParts (parts);
    parts.spatialPage = [] (Content& c) { return std::make_unique<UzamsalSayfa> (&c.state); };
    // The update indicator; a content without an engine (page tests) asks no service.
    parts.updateNotice = [] (Content& c) { return std::make_unique<guncelleme::UygulamaIci> (c.engine != nullptr); };
    parts.refreshPage = [previous = parts.refreshPage] (Content& c, int page) {
        if (previous)
            previous (c, page);
        if (auto* room = dynamic_cast<UzamsalSayfa*> (c.spatialPage.get()))
            room->refresh();
    };
    installFxPage (parts);
    return parts;
}
} // namespace

ContentParts& contentParts()
{
    static ContentParts parts = programParts();
    return parts;
}

} // namespace bramo::ui
