// Usage: cable_usb_peer [--ton HZ] [--genlik A] [--giris RING] [--cikis RING] [--dusman]
// With --dusman it also writes random positions and counters into both rings'
// controls after every step, as a broken or hostile service could.
// Opens the service's cable memory, marks both rings as streaming, writes a
// tone (amplitude 0.5 unless given) into the playback ring and takes the capture ring at
// the pace of the USB side, printing "cikis <frames taken> <peak>" every 100 ms.
// Ends when standard input closes.

#include "ortak_bellek.h"

#include "platform/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

int run_peer (int argc, char** argv)
{
    double toneHz = 1000.0, amplitude = 0.5;
    std::uint32_t inRing = 0, outRing = 8;
    bool hostile = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--dusman")
            hostile = true;
        else if (a == "--ton" && hasValue)
            toneHz = std::atof (argv[++i]);
        else if (a == "--genlik" && hasValue)
            amplitude = std::atof (argv[++i]);
        else if (a == "--giris" && hasValue)
            inRing = (std::uint32_t) std::atoi (argv[++i]);
        else if (a == "--cikis" && hasValue)
            outRing = (std::uint32_t) std::atoi (argv[++i]);
    }
    if (inRing >= ortak::ringCount || outRing >= ortak::ringCount)
    {
        std::fprintf (stderr, "geçersiz halka\n");
        return 2;
    }

    std::shared_ptr<ortak::CableMemoryView> view;
    for (int tries = 0; tries < 200 && view == nullptr; ++tries)
    {
        auto memory =
            platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readWrite).memory;
        if (memory != nullptr && memory->size() >= ortak::cableMemorySize
            && ortak::header_valid (*ortak::header_of (memory->data())))
            view = std::make_shared<ortak::CableMemoryView> (std::move (memory));
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    if (view == nullptr)
    {
        std::fprintf (stderr, "ortak bellek yok\n");
        return 1;
    }

    std::mt19937_64 generator (12345);
    // Mostly wild values, now and then ones near the ring's edges.
    auto random = [&generator] {
        const auto v = generator();
        switch (v % 4)
        {
            case 0: return v;
            case 1: return v % 70000;
            case 2: return ~std::uint64_t (0) - v % 70000;
            default: return std::uint64_t (1) << (v % 64);
        }
    };

    std::atomic<bool> done { false };
    std::thread ([&done] {
        char c;
        while (::read (STDIN_FILENO, &c, 1) > 0)
        {
        }
        done.store (true);
    }).detach();

    for (auto ring : { inRing, outRing })
    {
        ortak::store (view->control (ring).deviceImported, 1u);
        ortak::store (view->control (ring).streamOpen, 1u);
    }
    std::printf ("hazir\n");
    std::fflush (stdout);

    constexpr std::size_t chunk = 48; // one USB frame of 1 ms
    std::vector<std::int16_t> tone (chunk * 2), heard (chunk * 2);
    std::uint64_t phase = 0, framesDone = 0, taken = 0;
    float peak = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    auto lastReport = start;
    while (! done.load())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const auto now = std::chrono::steady_clock::now();
        const auto due = (std::uint64_t) (std::chrono::duration<double> (now - start).count() * 48000.0);
        while (framesDone + chunk <= due)
        {
            for (std::size_t k = 0; k < chunk; ++k, ++phase)
            {
                const auto v = (std::int16_t) std::lround (amplitude * 32767.0
                                                           * std::sin (2.0 * M_PI * toneHz * (double) phase / 48000.0));
                tone[2 * k] = v;
                tone[2 * k + 1] = v;
            }
            ortak::write_frames (*view, inRing, tone.data(), chunk);
            taken += ortak::read_frames (*view, outRing, chunk, heard.data());
            for (auto s : heard)
                peak = std::max (peak, std::abs (s / 32768.0f));
            framesDone += chunk;
            if (hostile)
            {
                ortak::store (view->control (inRing).writePos, random());
                ortak::store (view->control (inRing).readPos, random());
                ortak::store (view->control (outRing).readPos, random());
                ortak::store (view->control (outRing).underrunFrames, random());
                ortak::store (view->control (outRing).writePos, random());
            }
        }
        if (now - lastReport >= std::chrono::milliseconds (100))
        {
            lastReport = now;
            std::printf ("cikis %llu %.4f\n", (unsigned long long) taken, peak);
            std::fflush (stdout);
            peak = 0.0f;
        }
    }
    for (auto ring : { inRing, outRing })
    {
        ortak::store (view->control (ring).streamOpen, 0u);
        ortak::store (view->control (ring).deviceImported, 0u);
    }
    return 0;
}
