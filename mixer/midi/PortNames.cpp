#include "PortNames.h"

namespace bramo::midi
{

juce::String lowerCaseWithoutLocale (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c >= 'A' && c <= 'Z')
            c = (juce::juce_wchar) (c + ('a' - 'A'));
        else if (c == 0x130) // capital I with dot
            c = 'i';
        else if (c >= 0x80)
            c = juce::CharacterFunctions::toLowerCase (c); // no locale tailors these
        out += c;
    }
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
