/*
 * Turns plain values into short display texts: a duration, a hot key, a Turkish upper-case text.
 * The functions keep no state between calls and do not use one another.
 */
#include "TextRoutines.h"

#include "engine/DeviceNames.h"

#include <cmath>

namespace bramo::ui
{

juce::String formatDuration (double seconds)
{
    // nearbyint rounds a half to the even neighbour in the default mode.
    const double rounded = std::isfinite (seconds) ? std::nearbyint (seconds) : 0.0;
    // The cap at 9.0e15 keeps the cast to long long in range; NaN and infinity have already become
    // 0 and show as "0:00".
    const auto s = rounded > 0.0 ? (long long) juce::jmin (rounded, 9.0e15) : 0LL;

    // The form is chosen after rounding: 3599.5 becomes 3600 and reads "1:00:00", not "60:00".
    if (s < 3600)
        return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
    return juce::String (s / 3600) + ":" + juce::String ((s / 60) % 60).paddedLeft ('0', 2) + ":"
           + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String describeHotkey (int keyCode, int modifiers)
{
    if (keyCode == 0)
        return "yok";

    juce::String text;
    if ((modifiers & 1) != 0)
        text << "Ctrl + ";
    if ((modifiers & 2) != 0)
        text << "Alt + ";
    if ((modifiers & 4) != 0)
        text << "Shift + ";

    // 112 gives F1 and 135 gives F24.
    if (keyCode >= 112 && keyCode <= 135)
        return text + "F" + juce::String (keyCode - 111);
    if ((keyCode >= 48 && keyCode <= 57) || (keyCode >= 65 && keyCode <= 90))
        return text + juce::String::charToString ((juce::juce_wchar) keyCode);
    if (keyCode >= 96 && keyCode <= 105)
        return text + "Num " + juce::String (keyCode - 96);

    switch (keyCode)
    {
        case 19: return text + "Pause";
        case 32: return text + fromUtf8 ("Boşluk");
        case 33: return text + "Page Up";
        case 34: return text + "Page Down";
        case 35: return text + "End";
        case 36: return text + "Home";
        case 44: return text + "Print Screen";
        case 45: return text + "Insert";
        case 46: return text + "Delete";
        case 145: return text + "Scroll Lock";
        default: break;
    }
    // A code without a name keeps its modifiers: code 200 with modifiers 3 reads "Ctrl + Alt + Tuş
    // 200".
    return text + fromUtf8 ("Tuş ") + juce::String (keyCode);
}

juce::String toUpperTurkish (const juce::String& text)
{
    auto upper = text.replace ("i", juce::String::charToString ((juce::juce_wchar) 304))
                     .replace (juce::String::charToString ((juce::juce_wchar) 305), "I");

    // JUCE's conversion follows the C library's locale, which outside Windows
    // leaves every letter beyond ASCII alone: the other Turkish letters are
    // mapped here.
    static const juce::juce_wchar pairs[][2] = { { 0xE7, 0xC7 },   { 0xF6, 0xD6 },   { 0xFC, 0xDC },
                                                 { 0x11F, 0x11E }, { 0x15F, 0x15E }, { 0xE2, 0xC2 } };
    for (const auto& p : pairs)
        upper = upper.replaceCharacter (p[0], p[1]);
    return upper.toUpperCase();
}

} // namespace bramo::ui
