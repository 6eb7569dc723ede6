#include "ContentParts.h"

#include "Content.h"
#include "UzamsalSayfa.h"

namespace bramo::ui
{

namespace
{
// The application state owns the device work of the tick; a content without
// an engine (tests of the pages) has none to do.
ContentParts makeParts()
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
    parts.spatialPage = [] (Content& c) { return std::make_unique<UzamsalSayfa> (&c.state); };
    parts.refreshPage = [] (Content& c, int)
    {
        if (auto* room = dynamic_cast<UzamsalSayfa*> (c.spatialPage.get()))
            room->refresh();
    };
    return parts;
}
} // namespace

ContentParts& contentParts()
{
    static ContentParts parts = makeParts();
    parts.spatialPage = [] (Content& c) { return std::make_unique<UzamsalSayfa> (&c.state); };
    parts.refreshPage = [] (Content& c, int)
    {
        if (auto* room = dynamic_cast<UzamsalSayfa*> (c.spatialPage.get()))
            room->refresh();
    };
    return parts;
}

} // namespace bramo::ui
