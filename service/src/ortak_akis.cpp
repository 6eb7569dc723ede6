/*
 * Builds one status line from the counters of the cables whose stream is open; when none is open,
 * the empty line becomes nullopt.
 */
#include "ortak_akis.h"

#include "ortak_bellek.h"

#include <cstdio>

namespace ortak
{

std::optional<std::string> stream_report (const main::DeviceTable& devices, CableMemoryView& memory,
                                          double elapsedSeconds)
{
    std::string line;
    for (const auto& d : devices)
    {
        // The three counters are taken and zeroed before the streamOpen test, so a closed cable's
        // leftovers are dropped and do not inflate its figures after it reopens.
        const auto bytes = d->streamBytes.exchange (0);
        const auto gaps = d->gapCount.exchange (0);
        const auto longest = d->longestGapMs.exchange (0);
        auto& control = memory.control (d->ringIndex);
        if (load (control.streamOpen) == 0)
            continue;
        char rate[64];
        // Stereo 16-bit sound at 48 kHz is 192 bytes per millisecond: 1,920,000 bytes over 10 s
        // give 1000. A zero or negative interval gives 0.
        const double msPerSecond = elapsedSeconds > 0 ? (double) bytes / 192.0 / elapsedSeconds : 0.0;
        std::snprintf (rate, sizeof (rate), "%.0f", msPerSecond);
        std::string entry = d->descriptors.productName + " " + rate + " ms/sn, boşluk " + std::to_string (gaps)
                            + " (en uzun " + std::to_string (longest) + " ms), kopma "
                            + std::to_string (d->scheduleRestarts.load()) + ", eksik "
                            + std::to_string (load (control.underrunFrames)) + " kare, atlanan "
                            + std::to_string (load (control.overrunFrames)) + " kare, motor "
                            + (load (control.mixerAttached) != 0 ? "açık" : "kapalı");
        if (! line.empty())
            line += " | ";
        line += entry;
    }
    if (line.empty())
        return std::nullopt;
    return line;
}

} // namespace ortak
