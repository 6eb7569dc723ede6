/*
 * Works out what a settings page shows and how it reads input: choice lists, display texts, hit
 * tests, menu entries and memory limits. The functions work from their arguments and fixed tables,
 * so they can be called in any order; only the cached text at the end keeps state between calls.
 * Some form pairs that must agree: the length index and its seconds use the same order, and the
 * save-now menu and its id lookup read one table.
 */
#include "ui/pages/settings/SettingsRules.h"

#include "app/TextRoutines.h"
#include "engine/DeviceNames.h"

#include <cmath>

namespace bramo::ui::settings
{

int tabAt (float x, float y)
{
    // Rows start every 48 units but are 44 high, so the gaps hit nothing: y 110 lies between row 0
    // (ends at 108) and row 1 (starts at 112) and gives -1.
    for (int i = 0; i < 7; ++i)
    {
        const float top = 64.0f + 48.0f * (float) i;
        if (x >= 14.0f && y >= top && x < 226.0f && y < top + 44.0f)
            return i;
    }
    return -1;
}

juce::Array<double> buildSampleRateChoices (const juce::Array<double>& available, double pending)
{
    juce::Array<double> list;
    for (double preferred : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        if (list.size() < 4 && available.contains (preferred))
            list.add (preferred);

    if (list.isEmpty())
        for (auto r : available)
            if (list.size() < 4)
                list.add (r);

    // The pending rate is added past the limit of four, so the list can hold five. Without that
    // step the order stays as built.
    if (pending > 0.0 && ! list.contains (pending))
    {
        list.add (pending);
        list.sort();
    }
    return list;
}

juce::Array<int> buildBufferSizeChoices (const juce::Array<int>& available, int pending)
{
    auto list = available.isEmpty() ? juce::Array<int> { 64, 128, 256, 512, 1024 } : available;
    if (pending > 0 && ! list.contains (pending))
    {
        list.add (pending);
        list.sort();
    }
    return list;
}

juce::String commaDecimal (double value, int decimals)
{
    return juce::String (value, decimals).replaceCharacter ('.', ',');
}

juce::String sampleRateText (double rate)
{
    // A remainder below 1 Hz counts as whole kilohertz; 44100 leaves 100 and takes the decimal
    // form.
    if (std::fmod (rate, 1000.0) < 1.0)
        return juce::String ((long long) std::round (rate / 1000.0)) + " kHz";
    return commaDecimal (rate / 1000.0, 1) + " kHz";
}

juce::String percentText (float load)
{
    return "%" + juce::String ((int) std::lround (load * 100.0f));
}

juce::String bufferReadout (int bufferSize, double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return juce::String (bufferSize) + fromUtf8 (" sample · ") + commaDecimal (bufferSize * 1000.0 / rate, 1) + " ms";
}

juce::String latencyRating (bool running, double totalMs)
{
    if (! running)
        return fromUtf8 ("motor kapalı");
    // Upper bounds are exclusive: exactly 10 ms already rates "iyi".
    if (totalMs < 10.0)
        return fromUtf8 ("çok iyi");
    if (totalMs < 20.0)
        return "iyi";
    if (totalMs < 40.0)
        return "orta";
    return fromUtf8 ("yüksek");
}

juce::String deviceDetail (bool ok, double latencyMs, double driftPpm, int dropouts)
{
    if (! ok)
        return "hata";
    auto text = "+" + juce::String (latencyMs) + " ms";
    if (std::abs (driftPpm) >= 0.5)
        text << fromUtf8 (" · ") << juce::String (driftPpm) << " ppm";
    if (dropouts >= 1)
        text << fromUtf8 (" · kopma ") << dropouts;
    return text;
}

int bufferSliderIndex (float x, int count)
{
    if (count <= 0)
        return -1;
    // The clamp keeps a drag beyond either end on the first or last index. With 5 sizes, x 845.5
    // gives t 0.5 and index 2.
    const double t = juce::jlimit (0.0, 1.0, (x - 676.0) / 339.0);
    // Halves go to the even neighbour.
    return (int) std::nearbyint (t * (count - 1));
}

bool bufferTickLabelShown (const juce::Array<int>& sizes, int index)
{
    // Up to six labels are all drawn; in longer lists only the two ends and powers of two keep
    // theirs.
    if (sizes.size() <= 6 || index == 0 || index == sizes.size() - 1)
        return true;
    return juce::isPowerOfTwo (sizes[index]);
}

int retroLengthIndex (int seconds)
{
    switch (seconds)
    {
        case 60: return 0;
        case 120: return 1;
        case 300: return 2;
        case 600: return 3;
        case 900: return 4;
        case 1200: return 5;
        case 0: return 6;
        // An unlisted length selects index 2, the 300-second segment.
        default: return 2;
    }
}

int retroLengthSeconds (int index)
{
    static const int lengths[] = { 60, 120, 300, 600, 900, 1200, 0 };
    return lengths[juce::jlimit (0, 6, index)];
}

int retroSourceBus (int retroBus, int recordBus)
{
    // Negative means unset; with both unset the result is bus 0.
    const int b = retroBus >= 0 ? retroBus : (recordBus >= 0 ? recordBus : 0);
    return juce::jmin (b, 3);
}

juce::String busName (int bus)
{
    static const char* names[] = { "A1", "A2", "B1", "B2" };
    return names[juce::jlimit (0, 3, bus)];
}

HotKeyVerdict judgeHotKey (int virtualKey, int modifiers)
{
    // Tested first, so no modifier can turn this key into an accepted one.
    if (virtualKey == 27)
        return HotKeyVerdict::cancelled;
    if (virtualKey >= 112 && virtualKey <= 135)
        return HotKeyVerdict::accepted;
    // Other keys need bit 0 or bit 1 of the modifiers; a value of 4 alone is rejected.
    return (modifiers & 3) != 0 ? HotKeyVerdict::accepted : HotKeyVerdict::rejected;
}

namespace
{
struct FixedItem
{
    int id;
    const char* text;
    double seconds;
};

const FixedItem saveNowItems[] = {
    { 1, "Son 1 dakika", 60.0 },    { 2, "Son 5 dakika", 300.0 }, { 3, "Son 15 dakika", 900.0 },
    { 4, "Son 30 dakika", 1800.0 }, { 5, "Son 1 saat", 3600.0 },
};
} // namespace

std::vector<SaveNowItem> saveNowMenu (double buffered)
{
    std::vector<SaveNowItem> items;
    // An item is enabled once more than half its length is buffered: the 300-second one needs over
    // 150 seconds.
    for (const auto& f : saveNowItems)
        items.push_back ({ f.id, f.text, buffered > 0.5 * f.seconds, f.seconds });
    items.push_back ({ 0, {}, true, 0.0 });
    items.push_back ({ 10, fromUtf8 ("Tamamı (") + formatDuration (buffered) + ")", true, 0.0 });
    return items;
}

double saveNowSeconds (int id)
{
    // Zero means everything held, so an unknown id, the separator's included, needs the distinct
    // -1.
    if (id == 10)
        return 0.0;
    for (const auto& f : saveNowItems)
        if (f.id == id)
            return f.seconds;
    return -1.0;
}

std::pair<juce::String, juce::String> windowsModeTypes (int index)
{
    if (index == 1)
        return { "Windows Audio", "Windows Audio (Low Latency Mode)" };
    return { "Windows Audio (Low Latency Mode)", "Windows Audio" };
}

double retroMemoryMegabytes (int seconds, double rate)
{
    // Six bytes per frame: 300 s at 48000 is 14,400,000 frames, about 82.4 MB.
    const auto frames = (std::int64_t) std::floor ((double) seconds * rate);
    return (double) frames * 6.0 / 1048576.0;
}

double physicalMemoryMegabytes (std::uint64_t totalBytes)
{
    return (double) (totalBytes >> 20) + 1.0;
}

bool retroMemoryWarning (double megabytes, double physicalMegabytes)
{
    return megabytes > physicalMegabytes * 0.25;
}

double diskReserveGigabytes (std::int64_t volumeTotalBytes)
{
    const double gib = 1024.0 * 1024.0 * 1024.0;
    return juce::jmax ((double) volumeTotalBytes / 10.0, 5.0 * gib) / gib;
}

float highlightAlpha (double elapsedMs)
{
    // Fully opaque until 500 ms, then a linear fade: 0.5 at 950 ms, 0 from 1400 ms.
    return (float) juce::jlimit (0.0, 1.0, 1.0 - (elapsedMs - 500.0) / 900.0);
}

int deviceRowsThatFit (int deviceCount, float firstRowTop, bool softwareClock)
{
    const float bottom = softwareClock ? 656.0f : 696.0f;
    int rows = 0;
    // A row counts only if its 36 units end at least 18 above the bottom. From 500 with the
    // software clock, the limit is 638 and three rows fit.
    for (float t = firstRowTop; rows < deviceCount && ! (t + 36.0f > bottom - 18.0f); t += 36.0f)
        ++rows;
    return rows;
}

const juce::String& CachedText::get (const std::function<juce::String()>& ask)
{
    const auto now = clock();
    // Unsigned subtraction keeps the age right when the counter wraps. An empty answer is not
    // held: the next call asks again.
    if (text.isEmpty() || now - time >= intervalMs)
    {
        text = ask();
        time = now;
    }
    return text;
}

} // namespace bramo::ui::settings
