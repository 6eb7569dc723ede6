#include "ContentParts.h"

#include "Content.h"
#include "GuideParts.h"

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
    addGuideParts (parts);
    return parts;
}
} // namespace

ContentParts& contentParts()
{
    static ContentParts parts = makeParts();
    return parts;
}

} // namespace bramo::ui
