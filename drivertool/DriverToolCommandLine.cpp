/*
 * Turns the arguments into one command and runs it. The options are taken out first, wherever they
 * stand; the first remaining word picks the command and the next one is its argument. The logs
 * open before the command runs and close after the exit code line, so that line is the last one
 * printed while they are open.
 */
#include "DriverToolCommandLine.h"

#include "DefaultEndpoints.h"
#include "EndpointNaming.h"
#include "ToolOutput.h"
#include "ToolText.h"
#include "VirtualDriver.h"

#include <chrono>
#include <thread>

namespace bramo::surucu
{

const wchar_t* const usageLine =
    L"Kullanim: BramoSurucu.exe kur <BramoAudio.inf> | kaldir | durum | adlandir | yenidenbaslat | "
    L"kablolar [varsayilan_dosyasi] | varsayilankaydet <dosya> | usbipyenile | kablo N | kablodurum N  "
    L"[/aygit <ad>] [/log dosya]";

DriverToolCommandLine DriverToolCommandLine::read (const std::vector<std::wstring>& arguments)
{
    DriverToolCommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const bool hasValue = i + 1 < arguments.size();
        // An option counts only with a value after it; as the last argument it stays a positional
        // word. Each /log adds a path, while a later /aygit replaces the earlier one. "kablo 3
        // /log a.txt" leaves "kablo" and "3" as positional.
        if (hasValue && equalsIgnoringCase (arguments[i], L"/log"))
            line.logPaths.push_back (arguments[++i]);
        else if (hasValue && equalsIgnoringCase (arguments[i], L"/aygit"))
            line.deviceName = arguments[++i];
        else
            line.positional.push_back (arguments[i]);
    }
    return line;
}

namespace
{
int usage()
{
    printLine (L"%ls", usageLine);
    return 2;
}

int dispatch (const DriverToolCommandLine& line)
{
    const auto& p = line.positional;
    if (p.empty())
        return usage();
    const auto is = [&] (const wchar_t* word) { return equalsIgnoringCase (p[0], word); };

    // Without a path this falls through to the usage line and code 2.
    if (p.size() >= 2 && is (L"kur"))
        return installDriver (p[1], line.deviceName);
    if (is (L"kaldir"))
        return removeDriverPackages();
    if (is (L"yenidenbaslat"))
    {
        int restarted = 0;
        restartDevices (restarted);
        // The endpoints are named only after a wait of ten seconds from the restart. The exit code
        // depends on the restarted devices alone, not on the names.
        std::this_thread::sleep_for (std::chrono::milliseconds (10000));
        printLine (L"Dogru adli uc nokta: %d / 7", nameVirtualEndpoints (false));
        return restarted > 0 ? 0 : 6;
    }
    if (is (L"durum"))
    {
        const int code = printStatus();
        nameVirtualEndpoints (false);
        return code;
    }
    if (is (L"adlandir"))
    {
        setDeviceFriendlyName (line.deviceName);
        nameVirtualEndpoints (true);
        return 0;
    }
    if (p.size() >= 2 && is (L"varsayilankaydet"))
        return saveDefaultEndpoints (p[1]);
    if (is (L"usbipyenile"))
        return restartUsbipController();
    if (is (L"kablolar"))
    {
        nameCableDevices();
        // The code is settled before the defaults are restored, so restoring cannot change it.
        const int code = nameCableEndpoints() == cableCount ? 0 : 3;
        if (p.size() >= 2)
            restoreDefaultEndpoints (p[1]);
        return code;
    }
    if (is (L"kablo") || is (L"kablodurum"))
    {
        const bool write = is (L"kablo");
        // A missing number means cable 1.
        const int n = p.size() >= 2 ? toInt (p[1]) : 1;
        // Writing takes a name from the table by the number: below 1 there is none.
        if (write && n < 1)
            return usage();
        return cableEndpointCommand (n, write);
    }
    return usage();
}
} // namespace

int runDriverTool (const std::vector<std::wstring>& arguments)
{
    const auto line = DriverToolCommandLine::read (arguments);
    for (const auto& path : line.logPaths)
        openLog (path);
    // Every command returns through here, so usage errors get an exit code line too.
    const int code = dispatch (line);
    printLine (L"CIKIS_KODU=%d", code);
    closeLog();
    return code;
}

} // namespace bramo::surucu
