#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace bramo::ui::settings
{

// The navigation row under a point of the settings page, or -1.
int tabAt (float x, float y);

// The rates offered for a device's rates and the pending one: the preferred
// rates first (at most four), else the device's own, and a pending rate the
// list lacks added in ascending order.
juce::Array<double> buildSampleRateChoices (const juce::Array<double>& available, double pending);
// The buffer sizes of the slider: the device's (or the defaults) plus the pending one.
juce::Array<int> buildBufferSizeChoices (const juce::Array<int>& available, int pending);

// "48 kHz", "44,1 kHz".
juce::String sampleRateText (double rate);
// A value with the given decimals and a comma for the point.
juce::String commaDecimal (double value, int decimals);
// "%37": the percent sign first, as the page shows numbers.
juce::String percentText (float load);
// "128 sample · 2,7 ms"; a rate of 0 or less counts as 48000.
juce::String bufferReadout (int bufferSize, double sampleRate);
// "çok iyi", "iyi", "orta", "yüksek", or "motor kapalı".
juce::String latencyRating (bool running, double totalMs);
// The detail at the right of a device row of the status card.
juce::String deviceDetail (bool ok, double latencyMs, double driftPpm, int dropouts);

// The slider's index for a mouse x (values run over x 676 to 1015).
int bufferSliderIndex (float x, int count);
// Whether the tick label of size i is drawn.
bool bufferTickLabelShown (const juce::Array<int>& sizes, int index);

// The retrospective length's segment index and its seconds.
int retroLengthIndex (int seconds);
int retroLengthSeconds (int index);
// The source bus: the retro bus when set, else the record bus, clamped to 0..3.
int retroSourceBus (int retroBus, int recordBus);
juce::String busName (int bus);

// How the page takes a captured key.
enum class HotKeyVerdict
{
    cancelled,
    accepted,
    rejected
};
HotKeyVerdict judgeHotKey (int virtualKey, int modifiers);

// One item of the save-now menu.
struct SaveNowItem
{
    int id = 0; // 0: the separator
    juce::String text;
    bool enabled = true;
    double seconds = 0.0; // 0: everything held
};
std::vector<SaveNowItem> saveNowMenu (double bufferedSeconds);
// The seconds a chosen item saves; -1 for an id that is no item.
double saveNowSeconds (int id);

// The Windows device types a mode index swaps: {old, new}.
std::pair<juce::String, juce::String> windowsModeTypes (int index);

// The memory the recorder holds for seconds at a rate, in MB (24-bit stereo).
double retroMemoryMegabytes (int seconds, double rate);
// Physical memory in MB as the page counts it: bytes >> 20, plus 1.
double physicalMemoryMegabytes (std::uint64_t totalBytes);
bool retroMemoryWarning (double megabytes, double physicalMegabytes);
// The free space the disk buffer leaves, in GiB: a tenth of the volume, at least 5 GiB.
double diskReserveGigabytes (std::int64_t volumeTotalBytes);

// The alpha of a flashing card's outline t ms after the click.
float highlightAlpha (double elapsedMs);

// How many device rows the status card draws before the overflow line.
int deviceRowsThatFit (int deviceCount, float firstRowTop, bool softwareClock);

// A text asked from a slow source at most once per interval.
class CachedText
{
public:
    // millisecond counter
    std::function<std::uint32_t()> clock = [] { return juce::Time::getMillisecondCounter(); };
    std::uint32_t intervalMs = 1001;

    const juce::String& get (const std::function<juce::String()>& ask);

    juce::String text;
    std::uint32_t time = 0;
};

} // namespace bramo::ui::settings
