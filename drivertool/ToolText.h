#pragma once

#include <string>

namespace bramo::surucu
{

// The tool works on wide strings as its Windows form does; the stores and the
// console speak UTF-8.
std::wstring fromUtf8 (const std::string& text);
std::string toUtf8 (const std::wstring& text); // invalid code points become U+FFFD

std::wstring lowerCase (std::wstring text);
std::wstring upperCase (std::wstring text);
bool equalsIgnoringCase (const std::wstring& a, const std::wstring& b);
bool contains (const std::wstring& text, const std::wstring& part);

// swprintf into a string of any length.
std::wstring formatText (const wchar_t* format, ...);

// The C library's conversion to int: leading blanks and a sign, digits up to the
// first non-digit, 0 without digits; out-of-range values are clamped.
int toInt (const std::wstring& text);

} // namespace bramo::surucu
