// A bounded random driver for the fuzz target, with libFuzzer's way of being
// called: "-max_total_time=S", "-runs=N", "-seed=N" and seed files. Inputs are
// mutated state files: bytes flipped, cut, dropped, repeated and spliced, and
// words that readers trip on put in. Inputs that were read as a state object
// join the pool, so that the mutations stay near the real format.

#include "StateFileFuzzTarget.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
// Feeds the state file's reader with seed texts and random mutations of them until the time or the
// count runs out. main fills a pool with three built-in texts and the seed files, and runs them
// unchanged before the first mutation. From then on Mutator changes a copy of a pool entry and run
// hands it to the fuzz target. An input read as a state object goes back into the pool, so later
// inputs build on earlier ones. The one generator in Mutator also makes main's choices, so a seed
// repeats the sequence while build, seed files and the reader's answers stay the same.
const char* const words[] = {
    "NaN",
    "nan",
    "-nan",
    "Infinity",
    "-Infinity",
    "inf",
    "1e309",
    "-1e309",
    "1e-400",
    "-0",
    "0x10",
    "99999999999999999999999",
    "-2147483649",
    "4294967296",
    "9223372036854775808",
    "\xef\xbb\xbf",
    "\xff\xfe",
    "\xfe\xff",
    "\xc0\x80",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
    "\xff",
    "\\u0000",
    "\\ud800",
    "\\",
    "\"",
    "'",
    "null",
    "true",
    "false",
    "[]",
    "{}",
    "[[[[[[[[",
    "]]]]",
    "{\"a\":",
    ",",
    ":",
    "\"version\": 2",
    "\"version\": 1",
    "\"engine\": {}",
    "\"mix\": {\"strips\": [{}]}",
    "\"scenes\": [1, \"x\", null, {}]",
    "\"theme\": \"9\"",
    "\"geriKayit\": {\"sure\": 1e30, \"tus\": -5}",
    "\"midi\": {\"makrolar\": [{\"hedefler\": [{}]}]}",
    "\"uzamsal\": {\"kanallar\": [{\"azimut\": 1e39}]}",
    "\"routes\": 1e20",
    "\"girisKipi\": -1e10",
    "\"stripNames\": [[], {}, 1, null]",
    "\"recordFolder\": \"/\"",
    "\r\n",
    "\t",
    " ",
    "\x00",
};

// Numbers that sit on or beyond the edges of the ranges the reader keeps.
const char* const numbers[] = { "-1",          "0",
                                "1",           "2",
                                "3",           "4",
                                "7",           "8",
                                "9",           "15",
                                "16",          "31",
                                "255",         "256",
                                "1200",        "-30.5",
                                "0.5",         "1e9",
                                "-1e9",        "1e39",
                                "-1e39",       "1e309",
                                "NaN",         "2147483648",
                                "-2147483649", "9223372036854775808",
                                "\"12abc\"",   "\"\"",
                                "[]",          "{}",
                                "null",        "true" };

struct Options
{
    double seconds = 20.0;
    // Negative means no limit on the count, so that the time alone ends the run.
    long long runs = -1;
    unsigned seed = 1;
    std::vector<std::string> seedFiles;
};

// Later arguments win over earlier ones. An argument starting with '-' that matches none of the
// flags is passed over, and one without it is taken as the path of a seed file.
Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // The offset is the length of the flag with its '=': 16 here and 6 for the two below, so
        // "-runs=500" leaves "500".
        if (a.rfind ("-max_total_time=", 0) == 0)
            o.seconds = std::stod (a.substr (16));
        else if (a.rfind ("-runs=", 0) == 0)
            o.runs = std::stoll (a.substr (6));
        else if (a.rfind ("-seed=", 0) == 0)
            o.seed = (unsigned) std::stoul (a.substr (6));
        else if (! a.empty() && a[0] != '-')
            o.seedFiles.push_back (a);
    }
    return o;
}

class Mutator
{
public:
    explicit Mutator (unsigned seed) : random (seed) {}

    // Makes one to three changes, each on the result of the one before. s is a copy, so the pool
    // entry it came from stays whole. The pool must not be empty, since the splice picks an entry
    // by index.
    std::string mutate (std::string s, const std::vector<std::string>& pool)
    {
        const int steps = 1 + (int) below (3);
        for (int i = 0; i < steps; ++i)
        {
            // Twelve equally likely cases: four replace a number, two insert a word and the
            // remaining six have one each, so a third of the steps go for the ranges.
            switch (below (12))
            {
                case 8: // the next number becomes one at or beyond an edge
                case 9:
                case 10:
                case 11:
                {
                    // The search begins at a random place and does not know keys from values: in
                    // s1.mute the "1." would go. A start inside a number replaces only its tail,
                    // so 1200 entered at its second digit becomes 1 followed by the new number.
                    // With no digit or minus from there on, the step changes nothing.
                    auto at = s.find_first_of ("-0123456789", below (s.size() + 1));
                    if (at == std::string::npos)
                        break;
                    auto stop = s.find_first_not_of ("-+.eE0123456789", at);
                    s.replace (at, (stop == std::string::npos ? s.size() : stop) - at,
                               numbers[below (std::size (numbers))]);
                    break;
                }
                // One bit of that byte changes, which can leave the text readable: '1' (0x31) with
                // bit 3 flipped is '9' (0x39).
                case 0: // flip one byte
                    if (! s.empty())
                        s[below (s.size())] ^= (char) (1u << below (8));
                    break;
                case 1: // a random byte anywhere
                    s.insert (s.begin() + (long) below (s.size() + 1), (char) below (256));
                    break;
                case 2: // drop a run
                    if (! s.empty())
                    {
                        // The length is capped by what is left after at: with 10 bytes and at = 7
                        // it is 1 to 3.
                        const auto at = below (s.size());
                        s.erase (at, 1 + below (std::min<std::size_t> (64, s.size() - at)));
                    }
                    break;
                case 3: // cut the file short
                    // The new size is at most the present one, so nothing is padded, and it can be
                    // 0, which is why the other cases have to cope with an empty s.
                    s.resize (below (s.size() + 1));
                    break;
                case 4: // a word readers trip on
                case 5:
                {
                    const std::string w = words[below (std::size (words))];
                    s.insert (below (s.size() + 1), w == "\\x00" ? std::string (1, '\0') : w);
                    break;
                }
                case 6: // repeat a run
                    if (! s.empty())
                    {
                        // run is a copy of up to 32 bytes, shorter where the text ends, so
                        // inserting into s cannot change it.
                        const auto at = below (s.size());
                        const auto run = s.substr (at, 1 + below (32));
                        s.insert (below (s.size() + 1), run);
                    }
                    break;
                default: // a piece of another input
                {
                    const auto& other = pool[below (pool.size())];
                    if (! other.empty())
                    {
                        const auto at = below (other.size());
                        s.insert (below (s.size() + 1), other.substr (at, 1 + below (256)));
                    }
                    break;
                }
            }
        }
        return s;
    }

    // Uniform in 0 to n - 1. For n = 0 it gives 0, because n - 1 would wrap around; that 0 is no
    // valid index into an empty string, so callers that index test for empty first.
    std::size_t below (std::size_t n)
    {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t> (0, n - 1) (random);
    }

private:
    std::mt19937_64 random;
};

// Comes back only when the target's rules held, as a broken one aborts the process. The taken flag
// speaks of the latest call, so main has to ask for it before the next input runs.
void run (const std::string& input, long long& taken)
{
    LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (input.data()), input.size());
    if (statefuzz::lastInputWasTaken())
        ++taken;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);

    std::vector<std::string> pool { statefuzz::fullStateText(), statefuzz::compactStateText(), R"({"version": 2})" };
    for (const auto& path : options.seedFiles)
    {
        // Binary mode keeps the bytes as they are on disk. A file that cannot be opened adds an
        // empty input.
        std::ifstream in (path, std::ios::binary);
        pool.emplace_back (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    }

    long long runs = 0, taken = 0;
    // The seeds count as runs but heed neither limit: with -runs=100 and no seed files, at most 97
    // mutated inputs follow.
    for (const auto& seed : pool)
    {
        run (seed, taken);
        ++runs;
    }

    // Taken before the pool grows: entries below this index are the seeds and are never
    // overwritten.
    const auto seeds = pool.size();
    Mutator mutator (options.seed);
    // The time starts after the seeds have run. It is looked at between inputs, so an input that
    // has begun is finished.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (options.seconds);
    const std::size_t poolLimit = 256;
    while ((options.runs < 0 || runs < options.runs) && std::chrono::steady_clock::now() < end)
    {
        // Half of the inputs start from one of the seeds, the rest from the pool.
        const auto from = mutator.below (2) == 0 ? mutator.below (seeds) : mutator.below (pool.size());
        const auto input = mutator.mutate (pool[from], pool);
        run (input, taken);
        ++runs;
        if (statefuzz::lastInputWasTaken())
        {
            // With three seeds and a full pool of 256, the new input takes the place of a random
            // entry from 3 to 255.
            if (pool.size() < poolLimit)
                pool.push_back (input);
            else
                pool[seeds + mutator.below (poolLimit - seeds)] = input;
        }
    }

    std::printf ("state file fuzz: %lld inputs, %lld read as a state object, seed %u\n", runs, taken, options.seed);
    return 0;
}
