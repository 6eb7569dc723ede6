#pragma once

#include <cstdint>
#include <string>

namespace bramo::surucu
{

// Opens the log stream (append, created when missing); a later call replaces the
// earlier stream. When the file cannot be opened there is no log, silently.
void openLog (const std::wstring& path);
void closeLog();

// One line to standard output and, when a log is open, as UTF-8 with "\n" to the log.
// Text beyond 2047 characters is cut.
void printLine (const wchar_t* format, ...);

// "0x" and the code in eight upper-case hex digits, then a blank and Windows'
// message text for it when there is one.
std::wstring errorText (std::uint32_t code);

} // namespace bramo::surucu
