#pragma once

#include <string>
#include <vector>

namespace bramo::surucu
{

// What a run of the tool was asked: options are taken out, the rest stays in order.
struct DriverToolCommandLine
{
    std::wstring deviceName = L"Kalvor Tessel";
    std::vector<std::wstring> logPaths; // every "/log" value in order; each replaces the one before
    std::vector<std::wstring> positional;

    static DriverToolCommandLine read (const std::vector<std::wstring>& arguments); // without the program name
};

extern const wchar_t* const usageLine;

// One run: reads the line, opens the log, runs the command, prints the closing
// line, closes the log and returns the exit code.
int runDriverTool (const std::vector<std::wstring>& arguments);

} // namespace bramo::surucu
