/*
 * Prints the tool's lines to standard output and, while a log is open, writes the same bytes to
 * the log. printLine formats, escapes, shortens and converts the text before writing it. The log
 * stream is shared by the functions here, and a null one means no log.
 */
#include "ToolOutput.h"

#include "ToolText.h"
#include "platform/DeviceNodes.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace bramo::surucu
{

namespace
{
std::FILE* logStream = nullptr;

// Arguments and store texts reach the output as they are: a line feed in one
// would print a line of its own, even a false closing line. Control characters
// are shown escaped instead; the backslash itself stays, as in every path.
std::wstring escapeControls (const std::wstring& text)
{
    std::wstring out;
    out.reserve (text.size());
    for (const auto c : text)
    {
        // ESC, for instance, comes out as the four characters \x1B.
        const auto u = (std::uint32_t) c;
        if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\t')
            out += L"\\t";
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += formatText (L"\\x%02X", (unsigned) u);
        else if (u == 0x2028 || u == 0x2029)
            out += formatText (L"\\u%04X", (unsigned) u);
        else
            out += c;
    }
    return out;
}
} // namespace

void openLog (const std::wstring& path)
{
    // Closing first keeps an earlier stream from leaking. If the new file cannot be opened, the
    // stream is null and lines go to standard output alone.
    closeLog();
    logStream = std::fopen (toUtf8 (path).c_str(), "ab");
}

void closeLog()
{
    if (logStream != nullptr)
        std::fclose (logStream);
    logStream = nullptr;
}

void printLine (const wchar_t* format, ...)
{
    constexpr size_t lineLimit = 2047;
    std::vector<wchar_t> buffer (lineLimit + 1);
    std::wstring line;
    // A negative result is taken as a buffer too small, and the next try has four times the room.
    // The arguments are started anew each time because formatting uses them up.
    for (;;)
    {
        va_list args;
        va_start (args, format);
        const int n = std::vswprintf (buffer.data(), buffer.size(), format, args);
        va_end (args);
        if (n >= 0 || buffer.size() >= (1u << 22))
        {
            line.assign (buffer.data(), n >= 0 ? (size_t) n : std::wcslen (buffer.data()));
            break;
        }
        buffer.assign (buffer.size() * 4, 0);
    }
    line = escapeControls (line);
    // Cutting after escaping counts the added characters too, and the line feed joined on later is
    // never cut off.
    if (line.size() > lineLimit)
        line.resize (lineLimit);

    const auto bytes = toUtf8 (line) + "\n";
    std::fwrite (bytes.data(), 1, bytes.size(), stdout);
    std::fflush (stdout);
    if (logStream != nullptr)
    {
        std::fwrite (bytes.data(), 1, bytes.size(), logStream);
        std::fflush (logStream);
    }
}

std::wstring errorText (std::uint32_t code)
{
    auto text = formatText (L"0x%08lX", (unsigned long) code);
    auto message = platform::systemMessageText (code);
    // Line ends left here would appear as visible escapes in printLine.
    while (! message.empty() && (message.back() == '\r' || message.back() == '\n'))
        message.pop_back();
    if (! message.empty())
        text += L" " + fromUtf8 (message);
    return text;
}

} // namespace bramo::surucu
