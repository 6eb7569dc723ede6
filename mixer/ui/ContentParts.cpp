#include "ContentParts.h"

#include "MixerPageParts.h"

namespace bramo::ui
{

ContentParts& contentParts()
{
    static ContentParts parts = []
    {
        ContentParts p;
        installMixerPage (p);
        return p;
    }();
    return parts;
}

} // namespace bramo::ui
