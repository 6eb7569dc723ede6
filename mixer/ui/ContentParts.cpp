#include "ContentParts.h"

#include "Content.h"
#include "FxPage.h"
#include "MidiSayfasi.h"
#include "MixerPageParts.h"
#include "RightPanelParts.h"
#include "bridges/KalvorBaglanti.h"
#include "SettingsPageParts.h"
#include "GuideParts.h"
#include "UzamsalSayfa.h"
#include "UpdateIndicator.h"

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
