#include "ContentParts.h"

#include "MidiSayfasi.h"

namespace bramo::ui
{

namespace
{
ContentParts programParts()
{
    ContentParts parts;
    installMidiPage (parts);
    return parts;
}
} // namespace

ContentParts& contentParts()
{
    static ContentParts parts = programParts();
    return parts;
}

} // namespace bramo::ui
