#include "ContentParts.h"

namespace bramo::ui
{

ContentParts& contentParts()
{
    static ContentParts parts;
    return parts;
}

} // namespace bramo::ui
