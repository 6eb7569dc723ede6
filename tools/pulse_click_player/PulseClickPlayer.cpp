// Plays silence with a click every half second into the default PulseAudio
// sink and prints "tik <steady-clock nanoseconds>" as each click is written.
// Runs until its standard input closes or it is killed.

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

int main()
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, 48000, 2 };
    pa_buffer_attr attr;
    attr.maxlength = (uint32_t) -1;
    attr.tlength = 480 * 8; // 10 ms: the click leaves soon after it is written
    attr.prebuf = (uint32_t) -1;
    attr.minreq = 240 * 8;
    attr.fragsize = (uint32_t) -1;
    int error = 0;
    auto* s = pa_simple_new (nullptr, "Tiklayici", PA_STREAM_PLAYBACK, nullptr, "tik", &spec, nullptr, &attr, &error);
    if (s == nullptr)
    {
        std::fprintf (stderr, "pa_simple_new: %d\n", error);
        return 1;
    }
    std::atomic<bool> done { false };
    std::thread watch ([&] {
        char c;
        while (::read (STDIN_FILENO, &c, 1) > 0)
        {
        }
        done.store (true);
    });
    watch.detach();

    std::vector<float> block (2 * 240);
    std::printf ("hazir\n");
    std::fflush (stdout);
    for (long n = 0; ! done.load(); ++n)
    {
        const bool click = n % 100 == 99; // every 500 ms of 5 ms blocks
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = click && i < 96 ? 0.8f : 0.0f;
        if (pa_simple_write (s, block.data(), block.size() * sizeof (float), &error) < 0)
            break;
        if (click)
        {
            const auto t = std::chrono::steady_clock::now().time_since_epoch();
            std::printf ("tik %lld\n", (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (t).count());
            std::fflush (stdout);
        }
    }
    pa_simple_free (s);
    return 0;
}
