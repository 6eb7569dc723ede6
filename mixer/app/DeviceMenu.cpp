/*
 * Fills a popup menu with audio devices grouped by device type. The builder walks the types in
 * menu order, filters each type's device names and writes a header and items for a type that has
 * some left. Each item also adds an entry to the caller's choices vector, and its id is computed
 * from that entry's index, so the vector must outlive the menu until the pick is looked up.
 */
#include "DeviceMenu.h"

#include "engine/DeviceNames.h"
#include "engine/Engine.h"

namespace bramo::ui
{

namespace
{
constexpr const char* virtualType = "Bramo";

bool isChordInput (const juce::String& name)
{
    const auto& inputs = virtualInputNames();
    // The list counts from 0, so this skips the first five virtual inputs and matches from the
    // sixth on.
    for (size_t i = 5; i < inputs.size(); ++i)
        if (name == fromUtf8 (inputs[i].c_str()))
            return true;
    return false;
}

// The system's own endpoints are offered only through the virtual device type.
bool isOffered (const juce::String& typeName, const juce::String& name)
{
    if (typeName == virtualType)
        return ! isChordInput (name);
    if (typeName == "Application" || typeName == "ASIO")
        return true;
    return ! name.startsWith ("Kalvor ") && ! name.contains ("(Kalvor Tessel");
}
} // namespace

juce::StringArray getDeviceMenuTypeOrder (const Engine& engine, bool includeAsio)
{
    const auto all = engine.getDeviceTypeNames();
    juce::StringArray order;

    // A name is listed once, even when the secondary type is one of the fixed steps.
    auto add = [&] (const juce::String& name) {
        if (all.contains (name) && ! order.contains (name))
            order.add (name);
    };

    // This asks for inputs even when the menu wants outputs. Without any, the type loses its place
    // at the top, though the last loop can still add it at the end.
    if (auto* type = engine.findDeviceType (virtualType); type != nullptr && ! type->getDeviceNames (true).isEmpty())
        add (virtualType);

    add (engine.setup.secondaryType.isNotEmpty() ? engine.setup.secondaryType : engine.getDefaultDeviceTypeName());
    add ("Application");
    add ("Windows Audio (Exclusive Mode)");
    add ("DirectSound");
    if (includeAsio)
        add ("ASIO");

    // Types without a fixed place follow in the engine's order. Windows Audio variants and ASIO
    // are skipped so that they appear only if a step above added them.
    for (const auto& name : all)
        if (! name.startsWith ("Windows Audio") && name != "ASIO")
            add (name);

    return order;
}

juce::String deviceGroupHeader (const juce::String& typeName)
{
    const auto tag = deviceTypeShortName (typeName);
    struct Entry
    {
        const char* tag;
        const char* header;
    };
    static constexpr Entry headers[] = {
        { "WDM", "WDM  —  Windows ses (önerilen)" },
        { "KS", "KS  —  özel mod, düşük gecikme (cihazı tek başına kullanır)" },
        { "MME", "MME  —  DirectSound (uyumlu, gecikmesi yüksek)" },
        { "ASIO", "ASIO  —  en düşük gecikme (yalnızca A1)" },
        { "APP", "UYGULAMA  —  tek bir programın sesi (sürücü gerekmez)" },
        { "KALVOR", "KALVOR  —  Kalvor sanal aygıtları (Windows'ta programları bunlara yönlendir)" },
    };
    for (const auto& e : headers)
        if (tag == e.tag)
            return fromUtf8 (e.header);
    return tag;
}

void buildDeviceMenu (juce::PopupMenu& menu, const Engine& engine, bool wantInputs, bool includeAsio,
                      const juce::String& currentType, const juce::String& currentName,
                      std::vector<DeviceChoice>& choices, int firstId)
{
    const auto currentTag = deviceTypeShortName (currentType);

    for (const auto& typeName : getDeviceMenuTypeOrder (engine, includeAsio))
    {
        auto* type = engine.findDeviceType (typeName);
        if (type == nullptr)
            continue;

        juce::StringArray names;
        for (const auto& name : type->getDeviceNames (wantInputs))
            if (isOffered (typeName, name))
                names.add (name);
        // Checked before the header is added, so a type whose devices were all filtered out leaves
        // no empty group.
        if (names.isEmpty())
            continue;

        const auto tag = deviceTypeShortName (typeName);
        menu.addSectionHeader (deviceGroupHeader (typeName));
        for (const auto& name : names)
        {
            choices.push_back ({ typeName, name });
            // The entry is already in the vector, hence the minus one: with firstId 100 and two
            // entries from before, the first device here is entry 2 and gets id 102.
            const int id = firstId + (int) choices.size() - 1;
            menu.addItem (id, tag + ":  " + name, true, name == currentName && tag == currentTag);
        }
    }
}

} // namespace bramo::ui
