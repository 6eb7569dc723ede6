#include "PortNames.h"

namespace bramo::midi
{

namespace
{
// Latin, Greek and Cyrillic capitals by a table of our own: the C library's
// mapping follows the locale (none at all under "C", "I" to "ı" under Turkish).
juce::juce_wchar lowerOf (juce::juce_wchar c)
{
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    if (c < 0xC0)
        return c;
    if (c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c == 0x130)
        return 'i';
    if (c == 0x178)
        return 0xFF;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c % 2) == 0 ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c % 2) == 1 ? c + 1 : c;
    if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    return c;
}
} // namespace

juce::String lowerCaseWithoutLocale (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        out += lowerOf (p.getAndAdvance());
    return out;
}

namespace
{
bool isDigits (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}

// "… 24:0" at the end: the sequencer's client and port numbers.
juce::String withoutClientNumbers (const juce::String& s)
{
    const int blank = s.lastIndexOfChar (' ');
    if (blank <= 0)
        return s;
    const auto tail = s.substring (blank + 1);
    const int colon = tail.indexOfChar (':');
    if (colon > 0 && isDigits (tail.substring (0, colon)) && isDigits (tail.substring (colon + 1)))
        return s.substring (0, blank).trimEnd();
    return s;
}
} // namespace

juce::String comparablePortName (const juce::String& name)
{
    auto s = withoutClientNumbers (name.trim());

    if (const int colon = s.indexOfChar (':'); colon > 0 && colon < s.length() - 1)
        s = s.substring (colon + 1).trim();

    // "<device> MIDI <n>"
    const int blank = s.lastIndexOfChar (' ');
    if (blank > 0 && isDigits (s.substring (blank + 1)))
    {
        const auto head = s.substring (0, blank).trimEnd();
        const int n = s.substring (blank + 1).getIntValue();
        if (head.endsWithIgnoreCase (" midi") && head.length() > 5 && n >= 1)
            s = n == 1 ? head : "midiin" + juce::String (n) + " (" + head + ")";
    }
    return lowerCaseWithoutLocale (s);
}

} // namespace bramo::midi
