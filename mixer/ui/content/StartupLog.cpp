/*
 * Appends one stamped line per call to a log file, with the wall clock for the stamp and a
 * monotonic counter for the two elapsed times. One lock covers both the shared first-line time and
 * the file work.
 */
#include "ui/content/StartupLog.h"

#include "ui/content/AppDataFolder.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace bramo
{

juce::File getStartupLogFile()
{
    return getAppDataFolder().getChildFile ("acilis.log");
}

juce::String formatStartupLogLine (const juce::String& localTime, double secondsSinceBoot, double msSinceFirstLine,
                                   const juce::String& message)
{
    char counters[96];
    std::snprintf (counters, sizeof (counters), "  linux+%.1fs  uygulama+%.0fms  ", secondsSinceBoot, msSinceFirstLine);
    return (localTime + juce::String (counters) + message).removeCharacters ("\r") + "\n";
}

void writeStartupLog (const juce::String& message)
{
    static std::mutex lock;
    // Negative means no line yet: the first call sets it, so that line shows "uygulama+0ms".
    static double firstLineMs = -1.0;

    const std::lock_guard<std::mutex> guard (lock);

    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    if (firstLineMs < 0.0)
        firstLineMs = nowMs;

    char stamp[32] = {};
    const std::time_t now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    std::strftime (stamp, sizeof (stamp), "%Y-%m-%d %H:%M:%S", &local);

    const auto line = formatStartupLogLine (stamp, nowMs / 1000.0, nowMs - firstLineMs, message);

    const auto file = getStartupLogFile();
    if (! file.getParentDirectory().createDirectory())
        return;
    // A file of exactly 262144 bytes is still kept.
    if (file.getSize() > startupLogLimit)
        file.deleteFile();

    // JUCE opens an existing file for writing at its end, so the earlier lines stay.
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return;
    out.writeText (line, false, false, nullptr);
}

} // namespace bramo
