// Usage: bramo_audio_standin [--surum N] [--sorgu-boyu N] [--akis-yok] [--dinleyen-yok] [--ton HZ]
// Serves what the legacy kernel driver would hold: five inputs fed with a tone
// of amplitude 0.5 in real time, two outputs that take what the mixer writes.
// Prints "hazir" when served and "cikis <B1 frames> <B1 peak>" every 100 ms;
// ends when standard input closes.

#include "platform/BramoAudioDevice.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace ba = platform::bramoaudio;

// T is deduced from both arguments, so the value needs the field's exact type; hence 0u and 1u
// below. The release store makes earlier writes visible to whoever reads the value with acquire.
template <typename T>
static void put (T& field, T value)
{
    std::atomic_ref<T> (field).store (value, std::memory_order_release);
}

template <typename T>
static T get (T& field)
{
    return std::atomic_ref<T> (field).load (std::memory_order_acquire);
}

int main (int argc, char** argv)
{
    std::uint32_t version = 1, replyBytes = 136;
    bool streams = true, listeners = true;
    double toneHz = 1000.0;
    // Unknown options, and options that lack their value, are skipped without a message.
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--surum" && i + 1 < argc)
            version = (std::uint32_t) std::atoi (argv[++i]);
        else if (a == "--sorgu-boyu" && i + 1 < argc)
            replyBytes = (std::uint32_t) std::atoi (argv[++i]);
        else if (a == "--ton" && i + 1 < argc)
            toneHz = std::atof (argv[++i]);
        else if (a == "--akis-yok")
            streams = false;
        else if (a == "--dinleyen-yok")
            listeners = false;
    }

    auto created = platform::SharedMemory::create (ba::mappingName, sizeof (ba::Memory), 0666);
    if (created.memory == nullptr || created.memory->size() < sizeof (ba::Memory))
    {
        std::fprintf (stderr, "eşleme açılamadı: %s\n", created.error.c_str());
        return 1;
    }
    auto& m = *static_cast<ba::Memory*> (created.memory->data());
    put (m.interfaceVersion, version);
    put (m.queryReplyBytes, replyBytes);
    put (m.failRequests, 0u);
    for (auto& e : m.inputs)
        put (e.streamActive, streams ? 1u : 0u);
    for (auto& e : m.outputs)
        put (e.listenerActive, listeners ? 1u : 0u);
    // Stored last: a reader that sees the magic with an acquire load also sees the fields set
    // above.
    put (m.magic, ba::magic);

    std::atomic<bool> done { false };
    // What arrives on standard input is thrown away; end of file or a read error sets done. The
    // reference stays valid because main() leaves its loop only after that store.
    std::thread ([&done] {
        char c;
        while (::read (STDIN_FILENO, &c, 1) > 0)
        {
        }
        done.store (true);
    }).detach();
    std::printf ("hazir\n");
    std::fflush (stdout);

    const auto start = std::chrono::steady_clock::now();
    auto lastReport = start;
    // Starting from the current position keeps output written before this start out of the first
    // peak.
    std::uint64_t produced = get (m.inputs[0].writePos), seenB1 = get (m.outputs[0].writePos);
    float peak = 0.0f;
    while (! done.load())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const auto now = std::chrono::steady_clock::now();
        // Computed from the whole elapsed time, so late wake-ups do not add up: after 3.5 ms, 168
        // frames are due however often the loop ran.
        const auto due = (std::uint64_t) (std::chrono::duration<double> (now - start).count() * 48000.0);
        for (; produced < due; ++produced)
        {
            // Half of full scale is 1073741824, which fits the 32-bit sample. The phase follows
            // the frame number, so the tone continues smoothly from one pass to the next.
            const auto v = (std::int32_t) std::lround (0.5 * 2147483648.0
                                                       * std::sin (2.0 * M_PI * toneHz * (double) produced / 48000.0));
            // Two interleaved samples per frame, both given the same value.
            const auto slot = (produced % ba::ringFrames) * 2;
            for (std::uint32_t i = 0; i < ba::inputCount; ++i)
            {
                put (m.inputRings[i][slot], v);
                put (m.inputRings[i][slot + 1], v);
            }
        }
        // Published after the samples, so a reader that follows writePos finds those frames
        // already written.
        for (auto& e : m.inputs)
            put (e.writePos, produced);

        const auto w = get (m.outputs[0].writePos);
        // Skips frames the ring has already overwritten; the comparison keeps the unsigned
        // subtraction from wrapping while fewer than ringFrames were written. Only the first
        // sample of each frame is measured, scaled so that full scale is 1.0.
        for (auto p = std::max (seenB1, w > ba::ringFrames ? w - ba::ringFrames : 0); p < w; ++p)
            peak = std::max (peak, std::abs (get (m.outputRings[0][(p % ba::ringFrames) * 2]) / 2147483648.0f));
        seenB1 = w;
        if (now - lastReport >= std::chrono::milliseconds (100))
        {
            // The frame count is a running total, while the peak covers just the time since the
            // previous report.
            lastReport = now;
            std::printf ("cikis %llu %.4f\n", (unsigned long long) w, peak);
            std::fflush (stdout);
            peak = 0.0f;
        }
    }
    put (m.magic, 0u); // the device is gone
    return 0;
}
