/*
 * Converts text between UTF-8 and wide strings and gives the tool its case mapping, comparison,
 * formatting and number parsing. Each wchar_t holds one whole code point, so neither conversion
 * uses surrogate pairs. Bad input never stops a conversion: it turns into U+FFFD and the rest of
 * the text is kept. The case functions share one locale object, and the comparison is built on
 * them.
 */
#include "ToolText.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <vector>

namespace bramo::surucu
{

namespace
{
// Case mapping of all of Unicode, as Windows compares names; the plain "C"
// locale would map ASCII only.
locale_t unicodeLocale()
{
    // Built at the first call and kept for the life of the process, so mapping a character costs
    // no locale lookup. Where "C.UTF-8" is not installed, the "C" locale stands in.
    static const locale_t loc = [] {
        locale_t l = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
        return l != (locale_t) 0 ? l : newlocale (LC_CTYPE_MASK, "C", (locale_t) 0);
    }();
    return loc;
}
} // namespace

std::wstring fromUtf8 (const std::string& text)
{
    std::wstring out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size();)
    {
        const auto c = (unsigned char) text[i];
        unsigned cp = 0;
        int extra = 0;
        if (c < 0x80)
            cp = c;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, extra = 3;
        else
        {
            out.push_back (0xFFFD);
            ++i;
            continue;
        }
        // A sequence that would run past the end is invalid before any continuation byte is read.
        // Example: C3 A9 gives 3 from the lead byte, then (3 << 6) | 0x29 = U+00E9.
        bool valid = i + (size_t) extra < text.size();
        for (int k = 1; valid && k <= extra; ++k)
        {
            const auto cc = (unsigned char) text[i + (size_t) k];
            valid = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so a valid character right after a broken sequence
        // survives: C3 41 becomes U+FFFD and "A".
        if (! valid)
        {
            out.push_back (0xFFFD);
            ++i;
            continue;
        }
        out.push_back ((wchar_t) cp);
        i += (size_t) extra + 1;
    }
    return out;
}

std::string toUtf8 (const std::wstring& text)
{
    std::string out;
    out.reserve (text.size());
    for (wchar_t w : text)
    {
        // The unsigned cast also sends a negative wchar_t above 0x10FFFF, and so to U+FFFD.
        auto cp = (unsigned) w;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80)
            out.push_back ((char) cp);
        else if (cp < 0x800)
        {
            out.push_back ((char) (0xC0 | (cp >> 6)));
            out.push_back ((char) (0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back ((char) (0xE0 | (cp >> 12)));
            out.push_back ((char) (0x80 | ((cp >> 6) & 0x3F)));
            out.push_back ((char) (0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back ((char) (0xF0 | (cp >> 18)));
            out.push_back ((char) (0x80 | ((cp >> 12) & 0x3F)));
            out.push_back ((char) (0x80 | ((cp >> 6) & 0x3F)));
            out.push_back ((char) (0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::wstring lowerCase (std::wstring text)
{
    for (auto& c : text)
        c = (wchar_t) towlower_l ((wint_t) c, unicodeLocale());
    return text;
}

std::wstring upperCase (std::wstring text)
{
    for (auto& c : text)
        c = (wchar_t) towupper_l ((wint_t) c, unicodeLocale());
    return text;
}

bool equalsIgnoringCase (const std::wstring& a, const std::wstring& b)
{
    // Lower-casing maps character by character and keeps the length, so texts of different length
    // can't match and the copies are spared.
    return a.size() == b.size() && lowerCase (a) == lowerCase (b);
}

bool contains (const std::wstring& text, const std::wstring& part)
{
    return text.find (part) != std::wstring::npos;
}

std::wstring formatText (const wchar_t* format, ...)
{
    std::vector<wchar_t> buffer (2048);
    for (;;)
    {
        // The argument list is used up by each attempt and must be started anew for the next one.
        va_list args;
        va_start (args, format);
        const int n = std::vswprintf (buffer.data(), buffer.size(), format, args);
        va_end (args);
        if (n >= 0)
            return std::wstring (buffer.data(), (size_t) n);
        // vswprintf reports a short buffer and a failed conversion alike as negative, so growth
        // needs an end. The sizes run 2048, 8192 and so on up to 8388608; after that the text is
        // returned up to its first null.
        if (buffer.size() >= (1u << 22))
            return std::wstring (buffer.data());
        buffer.assign (buffer.size() * 4, 0);
    }
}

int toInt (const std::wstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace ((wint_t) text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Capped at 2147483648 after every digit, so long input can't overflow the sum. That is one
    // above INT_MAX, which lets "-2147483648" come out exactly, while the positive form is held at
    // 2147483647.
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min (value * 10 + (text[i] - L'0'), (long long) INT_MAX + 1);
    value = negative ? -value : value;
    return (int) std::max ((long long) INT_MIN, std::min (value, (long long) INT_MAX));
}

} // namespace bramo::surucu
