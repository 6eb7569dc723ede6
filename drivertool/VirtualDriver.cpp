/*
 * Installs, names, restarts, removes and reports the nodes of the virtual audio device, and
 * restarts the usbip controller. Each operation loads its own DeviceNodes, and those for the audio
 * device pick their nodes through driverNodes, by hardware id. Installation goes from the INF
 * check to a node, then the driver, the device name, the endpoint names and a status report. Calls
 * that return a code give zero for success, hence the "if (const auto e = ...)" form. In the loops
 * over nodes a failure is printed and the next node still gets its turn.
 */
#include "VirtualDriver.h"

#include "EndpointNaming.h"
#include "ToolOutput.h"
#include "ToolText.h"
#include "platform/DeviceNodes.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace bramo::surucu
{

namespace
{
using platform::DeviceNodes;
namespace winerr = platform::winerr;

// Used to create the node, to find it again, to bind the driver and to open the control device.
// removeDriverPackages searches for the same id written out in upper case, so the two must change
// together.
const std::wstring hardwareId = L"ROOT\\BramoAudio";

// Expects loaded nodes. One matching id among a node's ids is enough, in any letter case; a node
// whose ids can't be read is passed over. The result is a separate list, so callers can remove or
// restart nodes while walking it.
std::vector<std::string> driverNodes (const DeviceNodes& nodes)
{
    std::vector<std::string> found;
    for (const auto& node : nodes.list (false))
    {
        std::vector<std::string> ids;
        if (! nodes.hardwareIds (node, ids))
            continue;
        if (std::any_of (ids.begin(), ids.end(),
                         [] (const std::string& id) { return equalsIgnoringCase (fromUtf8 (id), hardwareId); }))
            found.push_back (node);
    }
    return found;
}

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// The package text as Windows' INF reader sees it: UTF-16LE after a byte-order
// mark, else one character per byte.
std::wstring packageText (const std::string& bytes)
{
    std::wstring text;
    if (bytes.size() >= 2 && (unsigned char) bytes[0] == 0xFF && (unsigned char) bytes[1] == 0xFE)
    {
        // Low byte first; the unsigned casts keep bytes from 0x80 up from being sign-extended. An
        // odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back ((wchar_t) ((unsigned char) bytes[i] | ((unsigned) (unsigned char) bytes[i + 1] << 8)));
    }
    else
    {
        for (char c : bytes)
            text.push_back ((wchar_t) (unsigned char) c);
    }
    // Upper case throughout, so whatever is searched for in the result must be upper case too.
    return upperCase (text);
}

bool isOemInfName (const std::wstring& name)
{
    const auto lower = lowerCase (name);
    // Seven is the length of "oem.inf": it keeps the prefix and the suffix from overlapping and
    // the subtraction from going below zero. "OEM12.INF" passes; "oem.in" does not.
    return lower.size() >= 7 && lower.rfind (L"oem", 0) == 0 && lower.compare (lower.size() - 4, 4, L".inf") == 0;
}
} // namespace

bool isTestSigningOn()
{
    DeviceNodes nodes;
    if (nodes.load() != winerr::success)
        return false;
    const auto options = nodes.systemStartOptions();
    return options && contains (upperCase (fromUtf8 (options->substr (0, 2044))), L"TESTSIGNING");
}

int installDriver (const std::wstring& infPath, const std::wstring& deviceName)
{
    std::error_code ec;
    const auto typed = std::filesystem::path (toUtf8 (infPath));
    // An empty path isn't resolved but goes straight to the error below. The length limit is
    // checked on the absolute path, in bytes of UTF-8, and each of these failures gives the same
    // code 2.
    const auto full = infPath.empty() ? typed : std::filesystem::absolute (typed, ec);
    if (infPath.empty() || ec || full.native().size() > 260 || ! std::filesystem::exists (full, ec))
    {
        printLine (L"HATA: INF bulunamadi: %ls", infPath.c_str());
        return 2;
    }

    // Only a warning: the installation goes on.
    if (! isTestSigningOn())
        printLine (L"UYARI: test imzalama modu kapali; surucu yuklenmeyebilir (kod 52).");

    DeviceNodes nodes;
    const auto loadError = nodes.load();
    // An existing node is reused, so installing again updates the driver and adds no second
    // device. A failed load must not be taken for "no node", which is why the other branch tests
    // it before creating one.
    if (loadError == winerr::success && ! driverNodes (nodes).empty())
    {
        printLine (L"Aygit zaten var; surucu guncelleniyor.");
    }
    else
    {
        if (loadError != winerr::success)
        {
            printLine (L"HATA: SetupDiCreateDeviceInfoList %ls", errorText (loadError).c_str());
            return 4;
        }
        std::string created;
        if (const auto e = nodes.registerNode (DeviceNodes::mediaClassGuid, { toUtf8 (hardwareId) }, created))
        {
            printLine (L"HATA: aygit kaydi %ls", errorText (e).c_str());
            return 4;
        }
        printLine (L"Aygit dugumu olusturuldu (%ls).", hardwareId.c_str());
    }

    bool restartNeeded = false;
    // Runs once a node with the hardware id exists, whether found or just created.
    if (const auto e = nodes.updateDriver (toUtf8 (hardwareId), full.string(), restartNeeded))
    {
        printLine (L"HATA: surucu kurulamadi %ls", errorText (e).c_str());
        return 5;
    }
    printLine (L"Surucu kuruldu.%ls", restartNeeded ? L" Yeniden baslatma gerekiyor." : L"");

    // A failed rename is printed but doesn't change the result of the installation.
    setDeviceFriendlyName (deviceName);

    // The endpoints may take time to appear after the driver is installed, so naming is tried up
    // to 20 times with a second's wait before each try. Running out of tries isn't an error.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        pause (1000);
        if (nameVirtualEndpoints (true) >= virtualEndpointCount)
            break;
    }

    printStatus();
    return restartNeeded ? 1 : 0;
}

int setDeviceFriendlyName (const std::wstring& deviceName)
{
    DeviceNodes nodes;
    if (nodes.load() != winerr::success)
        return 0;
    const auto found = driverNodes (nodes);
    for (const auto& node : found)
    {
        const auto current = nodes.friendlyName (node);
        // A name that is already right is not written again; a missing one counts as different.
        if (current && fromUtf8 (*current) == deviceName)
            continue;
        if (const auto e = nodes.setFriendlyName (node, toUtf8 (deviceName)))
            printLine (L"HATA: aygit adi yazilamadi %ls", errorText (e).c_str());
        else
            printLine (L"Aygit adi: %ls -> %ls", current ? fromUtf8 (*current).c_str() : L"(yok)", deviceName.c_str());
    }
    // Counts the nodes found, including those whose name could not be written.
    return (int) found.size();
}

int removeDevices (int& removed)
{
    // Set before the load, so the caller reads 0 even when that fails. Comparing it with the
    // return value shows failures: 2 returned with removed at 1 means one node stayed.
    removed = 0;
    DeviceNodes nodes;
    if (nodes.load() != winerr::success)
        return 0;
    const auto found = driverNodes (nodes);
    for (const auto& node : found)
    {
        if (const auto e = nodes.removeNode (node))
            printLine (L"HATA: aygit kaldirilamadi %ls", errorText (e).c_str());
        else
            ++removed;
    }
    return (int) found.size();
}

int removeDriverPackages()
{
    int removed = 0;
    // The devices go before the packages that serve them.
    removeDevices (removed);
    printLine (L"Kaldirilan aygit: %d", removed);

    const auto infDir = DeviceNodes::windowsDirectory() + "/INF/";
    // Names are gathered first and the packages uninstalled later, so the directory doesn't change
    // while it is being read. The sort is by text and gives a fixed order, with oem10.inf before
    // oem2.inf.
    std::vector<std::string> files;
    if (DIR* dir = ::opendir (infDir.c_str()))
    {
        while (const dirent* entry = ::readdir (dir))
            if (isOemInfName (fromUtf8 (entry->d_name)))
                files.push_back (entry->d_name);
        ::closedir (dir);
    }
    std::sort (files.begin(), files.end());

    DeviceNodes nodes;
    nodes.load();
    for (const auto& file : files)
    {
        std::ifstream in (infDir + file, std::ios::binary);
        if (! in)
            continue;
        // At most the first 65534 bytes are searched. A shorter file ends the read early, and
        // gcount cuts the buffer to what really came in.
        std::string bytes (65534, '\0');
        in.read (bytes.data(), (std::streamsize) bytes.size());
        bytes.resize ((size_t) in.gcount());
        if (! contains (packageText (bytes), L"ROOT\\BRAMOAUDIO"))
            continue;

        const auto name = fromUtf8 (file);
        if (const auto e = nodes.uninstallOemInf (file))
            printLine (L"HATA: %ls silinemedi %ls", name.c_str(), errorText (e).c_str());
        else
            printLine (L"Surucu paketi silindi: %ls", name.c_str());
    }
    return 0;
}

int restartDevices (int& restarted)
{
    restarted = 0;
    DeviceNodes nodes;
    if (nodes.load() != winerr::success)
        return 0;
    const auto found = driverNodes (nodes);
    for (const auto& node : found)
    {
        bool restartNeeded = false;
        // A node that restarted but asks for a Windows restart still counts as restarted; only an
        // error skips the count.
        if (const auto e = nodes.restartNode (node, restartNeeded))
        {
            printLine (L"HATA: aygit yeniden baslatilamadi %ls", errorText (e).c_str());
            continue;
        }
        ++restarted;
        // The chosen text is itself the format string, so neither message may contain a percent
        // sign.
        printLine (restartNeeded ? L"Aygit yeniden baslatildi; Windows yeniden baslatma istiyor."
                                 : L"Aygit yeniden baslatildi.");
    }
    return (int) found.size();
}

int printStatus()
{
    printLine (L"Test imzalama modu: %ls", isTestSigningOn() ? L"ACIK" : L"KAPALI");

    DeviceNodes nodes;
    const bool listed = nodes.load() == winerr::success;
    // A failed load leaves the list empty and is reported as no device.
    const auto found = listed ? driverNodes (nodes) : std::vector<std::string>();
    for (const auto& node : found)
    {
        std::uint32_t status = 0, problem = 0;
        // The order matters: the flags mean something only when the status could be read, and a
        // problem is reported ahead of the started flag.
        if (const auto cr = nodes.nodeStatus (node, status, problem))
            printLine (L"Aygit: durum okunamadi (CR %lu)", (unsigned long) cr);
        else if ((status & platform::devnode::dnHasProblem) != 0)
            printLine (L"Aygit: SORUNLU (problem kodu %lu)", (unsigned long) problem);
        else if ((status & platform::devnode::dnStarted) != 0)
            printLine (L"Aygit: CALISIYOR");
        else
            printLine (L"Aygit: yuklu ama baslamadi (durum 0x%08lX)", (unsigned long) status);
    }
    if (found.empty())
        printLine (L"Aygit: YOK");

    // Tried even without a node; the outcome is printed but leaves the return value alone.
    if (const auto e = nodes.openControlDevice (toUtf8 (hardwareId)))
        printLine (L"Kontrol kanali: yok (%ls)", errorText (e).c_str());
    else
        printLine (L"Kontrol kanali: ACIK");

    // Tells only whether a node exists: one with a problem, or not started, still gives 0.
    return found.empty() ? 3 : 0;
}

int restartUsbipController()
{
    DeviceNodes nodes;
    if (nodes.load() != winerr::success)
    {
        printLine (L"HATA: aygit listesi alinamadi");
        return 4;
    }

    int found = 0;
    int restarted = 0;
    for (const auto& node : nodes.list (true))
    {
        std::vector<std::string> ids;
        if (! nodes.hardwareIds (node, ids))
            continue;
        // Both flags are gathered over all ids before deciding. Windows gives devices on a USB bus
        // ids beginning with "USB\", so one such id rules the node out even if another contains
        // "USBIP"; what is left is the controller, not a device attached through it.
        bool usbDevice = false;
        bool controller = false;
        for (const auto& id : ids)
        {
            const auto upper = upperCase (fromUtf8 (id));
            usbDevice = usbDevice || upper.rfind (L"USB\\", 0) == 0;
            controller = controller || contains (upper, L"USBIP");
        }
        if (usbDevice || ! controller)
            continue;

        ++found;
        // The friendly name is preferred, then the description, then "?".
        auto name = nodes.friendlyName (node);
        if (! name)
            name = nodes.deviceDesc (node);
        const auto shown = name ? fromUtf8 (*name) : std::wstring (L"?");
        bool restartNeeded = false;
        if (const auto e = nodes.restartNode (node, restartNeeded))
        {
            printLine (L"HATA: %ls yeniden baslatilamadi %ls", shown.c_str(), errorText (e).c_str());
            continue;
        }
        ++restarted;
        // There is a first id here, since the controller flag can only be set by one.
        printLine (L"Yeniden baslatildi: %ls (%ls)", shown.c_str(), fromUtf8 (ids.front()).c_str());
    }
    printLine (L"usbip denetleyicisi: %d bulundu, %d yeniden baslatildi", found, restarted);
    // One successful restart is enough for 0; 3 covers both no controller found and none
    // restarted.
    return restarted > 0 ? 0 : 3;
}

} // namespace bramo::surucu
