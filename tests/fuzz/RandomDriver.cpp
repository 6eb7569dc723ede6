// Runs the fuzz target without libFuzzer: the seed inputs, then random
// mutations of them for a bounded time. Usage: driver SECONDS SEED_FOLDER...
// It stands in where clang's libFuzzer is missing and replays the seeds in the
// g++ build.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Replays each seed unchanged, then keeps copying a random seed, changing it with mutate and
// passing it to the fuzz target until the time is up. One generator, started from a printed
// number, makes all the random choices. Results of the target are ignored: a failure shows as a
// crash or abort, and reaching the end returns 0.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
using Input = std::vector<std::uint8_t>;

// Field values that sit on the edges the parser checks.
const std::uint32_t edges[] = { 0,    1,    2,      3,       4,       0x7F,       0x80,       0xFF,       1023,
                                1024, 1025, 0xFFFF, 1048576, 1048577, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF };

void mutate (Input& in, std::mt19937& rng, const std::vector<Input>& seeds)
{
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round, hence the size checks in the
    // cases below.
    auto pick = [&rng] (std::size_t n) { return std::uniform_int_distribution<std::size_t> (0, n - 1) (rng); };
    const int steps = 1 + (int) pick (4);
    for (int s = 0; s < steps; ++s)
    {
        switch (pick (6))
        {
            case 0: // flip a bit
                if (! in.empty())
                    in[pick (in.size())] ^= (std::uint8_t) (1u << pick (8));
                break;
            case 1: // a big-endian edge value over a word
                if (in.size() >= 4)
                {
                    // The last start that leaves room for four bytes is size - 4. The edge value
                    // 1025 is written as 00 00 04 01.
                    const auto at = pick (in.size() - 3);
                    const auto v = edges[pick (std::size (edges))];
                    for (int i = 0; i < 4; ++i)
                        in[at + (std::size_t) i] = (std::uint8_t) (v >> (24 - 8 * i));
                }
                break;
            case 2: // cut
                if (! in.empty())
                    in.resize (pick (in.size()));
                break;
            case 3: // drop a run
                if (in.size() > 1)
                {
                    const auto at = pick (in.size());
                    // Limited to what is left: with 10 bytes, at = 8 and a drawn length of 5, the
                    // last 2 bytes go.
                    const auto n = std::min (in.size() - at, 1 + pick (64));
                    in.erase (in.begin() + (std::ptrdiff_t) at, in.begin() + (std::ptrdiff_t) (at + n));
                }
                break;
            case 4: // random bytes in
            {
                // size + 1 choices, so the bytes can also land at the very end.
                const auto at = in.empty() ? 0 : pick (in.size() + 1);
                Input r (1 + pick (32));
                for (auto& b : r)
                    b = (std::uint8_t) pick (256);
                in.insert (in.begin() + (std::ptrdiff_t) at, r.begin(), r.end());
                break;
            }
            default: // a piece of another seed appended
            {
                // Needs at least one seed, which main checks before the loop.
                const auto& other = seeds[pick (seeds.size())];
                if (! other.empty())
                {
                    const auto at = pick (other.size());
                    in.insert (in.end(), other.begin() + (std::ptrdiff_t) at, other.end());
                }
                break;
            }
        }
    }
    // Joined pieces could otherwise grow the input without a useful bound. Seeds replayed by main
    // are not cut.
    if (in.size() > 65536)
        in.resize (65536);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s SECONDS SEED_FOLDER...\n", argv[0]);
        return 2;
    }
    // Text that is not a number gives 0, which replays the seeds and then ends with no or hardly
    // any mutations.
    const double seconds = std::atof (argv[1]);
    std::vector<Input> seeds;
    for (int i = 2; i < argc; ++i)
        for (const auto& entry : std::filesystem::directory_iterator (argv[i]))
            if (entry.is_regular_file())
            {
                std::ifstream f (entry.path(), std::ios::binary);
                seeds.emplace_back (std::istreambuf_iterator<char> (f), std::istreambuf_iterator<char>());
            }
    if (seeds.empty())
    {
        std::fprintf (stderr, "no seed inputs\n");
        return 2;
    }

    for (const auto& s : seeds)
        LLVMFuzzerTestOneInput (s.data(), s.size());

    // KALVOR_FUZZ_SEED repeats a run.
    const char* given = std::getenv ("KALVOR_FUZZ_SEED");
    const auto seed = given != nullptr ? (unsigned) std::strtoul (given, nullptr, 10) : std::random_device {}();
    std::printf ("seed %u\n", seed);
    std::mt19937 rng (seed);
    // Taken after the replay, so the time for the seeds is not deducted. The limit is tested
    // between runs and does not interrupt one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    long runs = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        // A fresh copy each time, so mutations do not pile up and the seeds stay intact.
        Input in = seeds[std::uniform_int_distribution<std::size_t> (0, seeds.size() - 1) (rng)];
        mutate (in, rng, seeds);
        LLVMFuzzerTestOneInput (in.data(), in.size());
        ++runs;
    }
    std::printf ("%ld runs\n", runs);
    return 0;
}
