#include "ContentParts.h"

#include "Content.h"
#include "FxPage.h"
#include "MidiSayfasi.h"
#include "bridges/KalvorBaglanti.h"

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
    parts.retryMissingDevices = [] (Content& c)
    {
        if (c.engine != nullptr)
            c.state.retryMissingDevices();
    };
    parts.superviseEngine = [] (Content& c)
    {
        if (c.engine != nullptr)
            c.state.superviseEngine();
    };
    parts.applyRetroSettings = [] (Content& c)
    {
        if (c.engine != nullptr)
            c.state.applyRetroSettings();
    };
    parts.processLinkRequests = [] (Content& c)
    {
        if (c.link != nullptr)
            c.link->processRequests();
    };
    parts.isLinked = [] (Content& c) { return c.link != nullptr && c.link->isLinked(); };
    installMidiPage (parts);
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
