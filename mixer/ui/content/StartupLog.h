#pragma once

#include <juce_core/juce_core.h>

namespace bramo
{

// "acilis.log" in the application-data folder.
juce::File getStartupLogFile();

// Past this size the log is deleted before the next line, so it starts over.
constexpr juce::int64 startupLogLimit = 262144;

// Appends one line: local time, "  linux+%.1fs  uygulama+%.0fms  " (seconds since
// the system started, milliseconds since the first line of the process), the message
// and a bare line feed (CRs dropped). Any thread may call it; a line that cannot
// be written is dropped.
void writeStartupLog (const juce::String& message);

// The line as it is written, without the time stamp and counters: for the format.
juce::String formatStartupLogLine (const juce::String& localTime, double secondsSinceBoot, double msSinceFirstLine,
                                   const juce::String& message);

} // namespace bramo
