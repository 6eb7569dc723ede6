/*
 * Gives audio endpoints and cable devices their display names and icon references, and checks or
 * repairs what is stored. An endpoint is recognised by the device id of its topology peer, which
 * is parsed to an index; the index picks a row in the fixed tables, and the row gives the name and
 * the icon id. The two automatic endpoint passes compare the stored texts with the wanted ones,
 * write just the differing values and commit once per endpoint. cableEndpointCommand instead finds
 * endpoints by friendly name and writes without comparing.
 */
#include "EndpointNaming.h"

#include "ToolOutput.h"
#include "ToolText.h"
#include "platform/DeviceNodes.h"

#include <algorithm>
#include <climits>
#include <unistd.h>
#include <vector>

namespace bramo::surucu
{

namespace
{
using platform::AudioEndpoints;
using platform::EndpointFlow;

// The order matters: topologyIndexFromId returns 0-6 straight into this table, cableTable points
// into it through nameIndex, and an icon id is firstIconId plus the same index. Moving a row would
// pair endpoints with other names and pictures.
const wchar_t* const nameTable[endpointNameCount] = {
    L"Kalvor Giriş 1", L"Kalvor Giriş 2", L"Kalvor Giriş 3", L"Kalvor Giriş 4", L"Kalvor Giriş 5",
    L"Kalvor Out B1",  L"Kalvor Out B2",  L"Kalvor Minör",   L"Kalvor Majör",   L"Kalvor Diminished",
};

// cableDeviceName relies on the row positions: inputs 1-5 first, then the three named ones, then
// B1 and B2. Product ids do not follow that order (row 0 holds 0x0008, row 5 holds 0x0005), so
// cableIndexFromId has to search.
const Cable cableTable[cableCount] = {
    { 0x0008, 0, EndpointFlow::render },  { 0x0009, 1, EndpointFlow::render }, { 0x000A, 2, EndpointFlow::render },
    { 0x000B, 3, EndpointFlow::render },  { 0x000C, 4, EndpointFlow::render }, { 0x0005, 7, EndpointFlow::render },
    { 0x0006, 8, EndpointFlow::render },  { 0x0007, 9, EndpointFlow::render }, { 0x000D, 5, EndpointFlow::capture },
    { 0x000E, 6, EndpointFlow::capture },
};

// readlink does not terminate its result, so the returned length bounds the text. A failed call
// gives an empty path, and makeIconPath then builds a reference with nothing before the comma.
std::wstring programPath()
{
    char buffer[4096] = {};
    const auto n = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
    return n > 0 ? fromUtf8 (std::string (buffer, (size_t) n)) : std::wstring();
}

// The fallback stands in for a missing value only; a stored empty text is returned as it is.
std::wstring valueOr (const std::optional<std::string>& value, const wchar_t* fallback)
{
    return value ? fromUtf8 (*value) : std::wstring (fallback);
}

// A missing value is never right, so a property that was never set gets written in the write
// modes. A difference in case alone does not cause a write.
bool isRight (const std::optional<std::string>& value, const std::wstring& expected)
{
    return value && equalsIgnoringCase (fromUtf8 (*value), expected);
}

std::optional<int> topologyIndexOfEndpoint (const AudioEndpoints& endpoints, const std::string& id)
{
    std::string peer;
    if (endpoints.topologyPeer (id, peer) != platform::hresult::ok)
        return std::nullopt;
    return topologyIndexFromId (fromUtf8 (peer));
}
} // namespace

std::wstring endpointName (int index)
{
    return index >= 0 && index < endpointNameCount ? std::wstring (nameTable[index]) : std::wstring();
}

// Clamps rather than fails: -1 gives row 0 and 10 gives row 9, while endpointName returns an empty
// text outside its table. A caller that must notice a bad index has to check it first.
const Cable& cable (int index)
{
    return cableTable[std::clamp (index, 0, cableCount - 1)];
}

// Index 2 gives the third input name. Index 5 goes through nameIndex 7 and drops the first seven
// characters, the shared prefix with its space, so a renamed table row must keep a prefix of that
// length. Index 8 gives "B1". An index outside 0-9 leaves the name empty.
std::wstring cableDeviceName (int index)
{
    std::wstring name;
    if (index >= 0 && index <= 4)
        name = formatText (L"Kalvor Tessel Giriş %d", index + 1);
    else if (index >= 5 && index <= 7)
        name = formatText (L"Kalvor Tessel %ls", endpointName (cable (index).nameIndex).substr (7).c_str());
    else if (index >= 8 && index <= 9)
        name = formatText (L"Kalvor Tessel B%d", index - 7);
    return name.substr (0, 63);
}

std::wstring makeIconPath (int iconId)
{
    return formatText (L"%ls,-%d", programPath().c_str(), iconId);
}

// Takes apart what makeIconPath builds: "/opt/tool,-103" becomes "/opt/tool-103.ico", the name the
// icon build step writes. The search runs from the end, so a program path that itself holds ",-"
// still splits at the last one. Ids outside 101-110 give an empty text.
std::string iconFileOf (const std::wstring& iconPath)
{
    const auto comma = iconPath.rfind (L",-");
    if (comma == std::wstring::npos)
        return {};
    const int id = toInt (iconPath.substr (comma + 2));
    if (id < firstIconId || id >= firstIconId + endpointNameCount)
        return {};
    return toUtf8 (iconPath.substr (0, comma)) + "-" + std::to_string (id) + ".ico";
}

// The result is an index into the name table: "topologybramop3" gives 3 and "topologybramoc1"
// gives 6. The id is lowered first because the markers are written in lower case.
std::optional<int> topologyIndexFromId (const std::wstring& deviceId)
{
    const auto id = lowerCase (deviceId);
    for (int i = 0; i <= 4; ++i)
        if (contains (id, formatText (L"topologybramop%d", i)))
            return i;
    for (int i = 0; i <= 1; ++i)
        if (contains (id, formatText (L"topologybramoc%d", i)))
            return 5 + i;
    return std::nullopt;
}

// Reads up to four hex digits after the marker and looks the number up in cableTable. For
// "USB\VID_1209&PID_000D" the value becomes 13, which is row 8.
std::optional<int> cableIndexFromId (const std::wstring& deviceId)
{
    const auto id = lowerCase (deviceId);
    const std::wstring marker = L"vid_1209&pid_";
    const auto at = id.find (marker);
    if (at == std::wstring::npos)
        return std::nullopt;
    unsigned value = 0;
    for (size_t i = at + marker.size(); i < id.size() && i < at + marker.size() + 4; ++i)
    {
        const wchar_t c = id[i];
        int digit = -1;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        // A shorter number ends at the first character that is not a hex digit. With no digits at
        // all the value stays 0, which no row uses, so the lookup finds nothing.
        if (digit < 0)
            break;
        value = value * 16 + (unsigned) digit;
    }
    for (int i = 0; i < cableCount; ++i)
        if (cableTable[i].productId == value)
            return i;
    return std::nullopt;
}

std::optional<int> cableIndexOfEndpoint (const AudioEndpoints& endpoints, const std::string& id)
{
    std::string peer;
    if (endpoints.topologyPeer (id, peer) != platform::hresult::ok)
        return std::nullopt;
    return cableIndexFromId (fromUtf8 (peer));
}

std::uint32_t setStringProperty (AudioEndpoints::PropertyStore& store, const char* key, const std::wstring& text)
{
    return store.setString (key, toUtf8 (text));
}

// Checks each active endpoint whose peer is one of the seven topologies, and in write mode repairs
// it. One endpoint's failure is printed and skipped, so the rest are still handled; the result
// leaves it out.
int nameVirtualEndpoints (bool write)
{
    AudioEndpoints endpoints;
    if (endpoints.open() != platform::hresult::ok)
    {
        printLine (L"HATA: ses aygitlari listelenemedi");
        return 0;
    }

    int right = 0;
    for (const auto& id : endpoints.enumerate (EndpointFlow::all, platform::endpointState::active))
    {
        const auto index = topologyIndexOfEndpoint (endpoints, id);
        if (! index)
            continue;
        const auto name = endpointName (*index);
        const auto icon = makeIconPath (firstIconId + *index);

        AudioEndpoints::PropertyStore store;
        // Write access is requested in write mode only. Any non-zero result counts as a failure
        // here.
        if (const auto r = endpoints.openPropertyStore (id, write, store))
        {
            printLine (L"HATA: ozellikler acilamadi (0x%08lX)", (unsigned long) r);
            continue;
        }
        const auto desc = store.getString (platform::pkey::deviceDesc);
        printLine (L"Uc nokta: %ls -> %ls", valueOr (desc, L"?").c_str(), name.c_str());
        if (! write)
            printLine (L"  uygulamalarin gordugu ad: %ls",
                       valueOr (store.getString (platform::pkey::friendlyName), L"?").c_str());

        // The two are judged apart so that a repair below touches just the value that differs. An
        // endpoint with both right is counted without a write or a commit.
        const bool nameRight = isRight (desc, name);
        const bool iconRight = isRight (store.getString (platform::pkey::iconPath), icon);
        if (nameRight && iconRight)
        {
            ++right;
            continue;
        }
        if (! write)
            continue;

        // Each step runs only if the one before succeeded, so a failed name or icon write is never
        // followed by a commit.
        std::uint32_t r = nameRight ? platform::hresult::ok
                                    : setStringProperty (store, platform::pkey::deviceDesc, name);
        if (r == platform::hresult::ok && ! iconRight)
            r = setStringProperty (store, platform::pkey::iconPath, icon);
        if (r == platform::hresult::ok)
            r = store.commit();
        if (r != platform::hresult::ok)
        {
            printLine (L"HATA: ad/simge yazilamadi (0x%08lX)", (unsigned long) r);
            continue;
        }
        printLine (L"  simge: %ls", icon.c_str());
        ++right;
    }

    if (write)
        printLine (L"Adi ve simgesi dogru olan Bramo uc noktasi: %d / 7", right);
    return right;
}

// Renames the devices themselves, where the endpoint functions handle the endpoints. If the node
// list cannot be loaded it returns without a message.
void nameCableDevices()
{
    platform::DeviceNodes nodes;
    if (nodes.load() != platform::winerr::success)
        return;

    for (const auto& node : nodes.list (true))
    {
        const auto guid = nodes.classGuid (node);
        std::vector<std::string> ids;
        if (! guid || ! equalsIgnoringCase (fromUtf8 (*guid), fromUtf8 (platform::DeviceNodes::mediaClassGuid))
            || ! nodes.hardwareIds (node, ids))
            continue;

        // A node may carry several hardware ids; the first that resolves to a cable row decides,
        // and a node with none is passed over.
        std::optional<int> index;
        for (const auto& hw : ids)
            if ((index = cableIndexFromId (fromUtf8 (hw))))
                break;
        if (! index)
            continue;

        const auto expected = cableDeviceName (*index);
        const auto current = nodes.friendlyName (node);
        // This comparison is exact, unlike isRight, so a name that differs only in case is written
        // again.
        if (current && fromUtf8 (*current) == expected)
            continue;
        if (const auto e = nodes.setFriendlyName (node, toUtf8 (expected)))
            printLine (L"HATA: kablo aygit adi yazilamadi %ls", errorText (e).c_str());
        else
            printLine (L"Kablo aygit adi: %ls -> %ls", valueOr (current, L"(yok)").c_str(), expected.c_str());
    }
}

// Adds one to the counter when the endpoint was already right or has been repaired, and leaves it
// alone on failure. That lets the caller set the counter against the number of endpoints found.
void nameCableEndpoint (int& counter, AudioEndpoints& endpoints, const std::string& id, int cableIndex)
{
    const auto& c = cable (cableIndex);
    const auto name = endpointName (c.nameIndex);
    const auto icon = makeIconPath (firstIconId + c.nameIndex);

    AudioEndpoints::PropertyStore store;
    if (const auto r = endpoints.openPropertyStore (id, true, store))
    {
        printLine (L"HATA: %ls ozellikleri acilamadi (0x%08lX)", name.c_str(), (unsigned long) r);
        return;
    }

    const bool nameRight = isRight (store.getString (platform::pkey::deviceDesc), name);
    const bool iconRight = isRight (store.getString (platform::pkey::iconPath), icon);
    std::uint32_t r = platform::hresult::ok;
    if (! nameRight)
        r = setStringProperty (store, platform::pkey::deviceDesc, name);
    if (r == platform::hresult::ok && ! iconRight)
        r = setStringProperty (store, platform::pkey::iconPath, icon);
    // Avoids a commit when both values were already right; the same flag keeps the success line
    // for endpoints that really changed.
    const bool wrote = ! nameRight || ! iconRight;
    if (r == platform::hresult::ok && wrote)
        r = store.commit();
    if (r != platform::hresult::ok)
    {
        printLine (L"HATA: %ls yazilamadi (0x%08lX)", name.c_str(), (unsigned long) r);
        return;
    }
    ++counter;
    if (wrote)
        printLine (L"Kablo uc noktasi: %ls (simge %ls)", name.c_str(), icon.c_str());
}

// If the endpoints cannot be opened, the loop is skipped and the summary still appears, as 0 / 0
// with 10 expected.
int nameCableEndpoints()
{
    int found = 0;
    int right = 0;
    AudioEndpoints endpoints;
    if (endpoints.open() == platform::hresult::ok)
    {
        for (const auto& id : endpoints.enumerate (EndpointFlow::all, platform::endpointState::active))
        {
            const auto index = cableIndexOfEndpoint (endpoints, id);
            if (! index)
                continue;
            EndpointFlow flow {};
            // Each cable is used in one direction. Row 8 is a capture row, so a render endpoint
            // that resolves to it is neither named nor counted.
            if (endpoints.dataFlow (id, flow) != platform::hresult::ok || flow != cable (*index).flow)
                continue;
            // Counted before the naming attempt, so the gap between found and right in the summary
            // is the number of failed endpoints.
            ++found;
            nameCableEndpoint (right, endpoints, id, *index);
        }
    }
    printLine (L"Adi ve simgesi dogru kablo uc noktasi: %d / %d (beklenen %d)", right, found, cableCount);
    return right;
}

// Exit codes: 0 when endpoints were found and, in write mode, all written; 1 when the list cannot
// be opened; 2 when none matched or the number is refused; 3 when some matches could not be
// written.
int cableEndpointCommand (int n, bool write)
{
    if (write && n < 1)
        return 2; // the caller prints the usage line for such numbers

    AudioEndpoints endpoints;
    if (endpoints.open() != platform::hresult::ok)
    {
        printLine (L"HATA: ses aygitlari listelenemedi");
        return 1;
    }

    const auto pattern = formatText (L"Kalvor Tessel Kablo %d", n);
    int found = 0;
    int written = 0;
    const struct
    {
        EndpointFlow flow;
        const wchar_t* label;
    } flows[] = {
        { EndpointFlow::render, L"Hoparlor" },
        { EndpointFlow::capture, L"Mikrofon" },
    };
    for (const auto& f : flows)
    {
        for (const auto& id : endpoints.enumerate (f.flow, platform::endpointState::active))
        {
            // Matching needs read access only, so an endpoint with another name is never opened
            // for writing.
            AudioEndpoints::PropertyStore reader;
            if (endpoints.openPropertyStore (id, false, reader) != platform::hresult::ok)
                continue;
            const auto friendly = reader.getString (platform::pkey::friendlyName);
            if (! friendly || ! contains (fromUtf8 (*friendly), pattern))
                continue;
            printLine (L"%ls ucu: \"%ls\"  (ad: %ls)", f.label, fromUtf8 (*friendly).c_str(),
                       valueOr (reader.getString (platform::pkey::deviceDesc), L"?").c_str());
            printLine (L"  kimlik: %ls", id.empty() ? L"?" : fromUtf8 (id).c_str());
            ++found;
            if (! write)
                continue;

            // Picks the name table index: render 3 gives 2, and render 7 is held at 4, the last
            // input. For capture, 1 gives 5 (B1) and larger numbers give 6 (B2).
            const int index = f.flow == EndpointFlow::render ? std::min (n - 1, 4) : (n == 1 ? 5 : 6);
            const auto name = endpointName (index);
            const auto icon = makeIconPath (firstIconId + index);
            AudioEndpoints::PropertyStore store;
            auto r = endpoints.openPropertyStore (id, true, store);
            if (r == platform::hresult::ok)
                r = setStringProperty (store, platform::pkey::deviceDesc, name);
            if (r == platform::hresult::ok)
                r = setStringProperty (store, platform::pkey::iconPath, icon);
            if (r == platform::hresult::ok)
                r = store.commit();
            if (r != platform::hresult::ok)
            {
                printLine (L"  HATA: yazilamadi (0x%08lX)%ls", (unsigned long) r,
                           r == platform::hresult::accessDenied ? L" - yonetici olarak calistirin" : L"");
                continue;
            }
            ++written;
            printLine (L"  yazildi: ad \"%ls\", simge %ls", name.c_str(), icon.c_str());
        }
    }

    printLine (L"Bulunan uc nokta: %d%ls", found, write ? L"" : L" (yalnizca okundu)");
    if (write)
        printLine (L"Yazilan: %d", written);
    if (found == 0)
        return 2;
    if (write && written != found)
        return 3;
    return 0;
}

} // namespace bramo::surucu
