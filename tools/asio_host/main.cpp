// Acts as a DAW towards the ASIO driver: loads the library, gets its class
// factory, creates and inits the driver, reads channel names and latencies,
// creates buffers, starts, and counts buffer switches and what they carried.
//
// Signals: input ring r carries (r + 1) * 65536 + (frame & 0xFFFF); the host
// writes (k + 1) * 65536 + (hostFrame & 0xFFFF) into output k, so both ends can
// check channel order and continuity.

#include "asio/AsioInterface.h"
#include "asio/ComTypes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace bramo;
using namespace bramo::asio;

namespace
{
// The same id goes to DllGetClassObject as class and to CreateInstance as interface, so the
// library must know it in both roles.
constexpr com::GUID driverClassId = { 0x3C9E41D2, 0x7B05, 0x4F68, { 0x9A, 0x1C, 0xE2, 0xB8, 0x4D, 0x06, 0xF5, 0xA7 } };

using GetClassObjectFn = com::HRESULT (*) (const com::CLSID*, const com::IID*, void**);
using PlainFn = com::HRESULT (*)();

// Filled once by parse() before the driver exists and then only read, also from inside the
// callbacks. The switch indices count from 0, so their default of -1 matches no switch.
struct Options
{
    std::string lib;
    int block = 256;
    // The callback sets done when this many switches have run. A few more may follow before the
    // main thread gets to stop().
    long switches = 100;
    double seconds = 20.0;
    // Used twice: between stop() and disposeBuffers() in a streaming run, and as the first wait of
    // a query.
    int holdMs = 0;
    std::vector<int> inputs;
    std::vector<int> outputs;
    bool timeInfo = true;
    long stallAfter = -1;
    int stallMs = 0;
    long stopInCallback = -1;
    long misuseAt = -1;
    std::string misuse; // calls made inside that callback, e.g. "stop,dispose,release"
    std::string log;
    std::string untilFile;
    // On the clock that nowNs() reads; 0 means no wait.
    long long startAt = 0;
    bool query = false;
    bool doRegister = false;
    bool doUnregister = false;
};

// One entry per switch, appended by onBlock() until the reserved space is full, so records[i]
// describes switch i.
struct SwitchRecord
{
    uint64_t t;
    int32_t firstPos; // frame tag of the first input sample, -1 for silence
    int32_t half;
    int32_t real;
};

Options opts;
// Set by createDriver(). It keeps its value after a release inside the callback, so check
// releasedInCallback before using it from the main thread.
IASIO* driver = nullptr;
PlainFn canUnload = nullptr;
std::atomic<bool> releasedInCallback { false };
std::vector<std::string> misuseResults;
std::vector<ASIOBufferInfo> infos;
std::atomic<long> switchCount { 0 };
std::atomic<bool> done { false };
// Plain counters: the callbacks write them, and the report functions read them after stream() has
// returned.
long realBlocks = 0, silentBlocks = 0, badBlocks = 0, gaps = 0, timeInfoCalls = 0, plainCalls = 0;
// Frame tag the next real block should start with, modulo 65536; -1 until the first real block, so
// that one cannot count as a gap.
int32_t lastEndPos = -1;
// Buffer halves of the first 16 switches as digits, such as "0101", to show whether the driver
// alternates them.
std::string halves;
std::vector<SwitchRecord> records;
// Stays 0 when the driver uses plain bufferSwitch or passes no time; reportStall() then falls back
// to 48000.
uint64_t lastSampleRateSeen = 0;

// CLOCK_MONOTONIC does not jump when the wall clock is set, and it has one time base for all
// processes of the machine, so a --start-at value can be computed elsewhere.
uint64_t nowNs()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (uint64_t) ts.tv_sec * 1000000000ull + (uint64_t) ts.tv_nsec;
}

// Channels 0 to 15 come from rings 8 to 23, and channels 16 to 23 from rings 0 to 7. Channel 3
// gives ring 11, channel 18 gives ring 2. The tag check in onBlock() depends on this order.
int ringOfInput (int ch)
{
    return ch < 16 ? ch + 8 : ch - 16;
}

// The count matters only for "all"; listed numbers are passed on without a range check, and text
// that is not a number becomes 0. An empty text gives an empty list, as "none" does.
std::vector<int> parseList (const std::string& text, int count)
{
    std::vector<int> out;
    if (text == "all")
    {
        for (int i = 0; i < count; ++i)
            out.push_back (i);
        return out;
    }
    if (text == "none")
        return out;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        auto comma = text.find (',', pos);
        // For "0,1,5" the last search finds no comma, and substr() then takes everything up to the
        // end, giving 5.
        out.push_back (std::atoi (text.substr (pos, comma - pos).c_str()));
        pos = comma == std::string::npos ? text.size() : comma + 1;
    }
    return out;
}

// Declared early because the "create" misuse in onBlock() hands this function out, while its body
// calls onBlock().
void bufferSwitch (int32_t h, ASIOBool);

// Body shared by both switch callbacks; h picks the buffer half. Inputs are checked first, then
// outputs are filled, and the stall, the end of the run and the misuse calls come last, so the
// block is complete before any of them.
void onBlock (int32_t h)
{
    // Taken before any work, so the gaps between records measure when the driver called and not
    // how long this function took.
    const auto entered = nowNs();
    const long index = switchCount.load();
    if ((long) halves.size() < 16)
        halves.push_back ((char) ('0' + h));

    // Inputs: all silent, or every channel tagged with its ring and one frame run.
    bool anyNonZero = false;
    bool bad = false;
    int32_t firstPos = -1;
    for (auto& info : infos)
    {
        if (info.isInput != 1)
            continue;
        const auto* s = static_cast<const float*> (info.buffers[h]);
        const int ring = ringOfInput (info.channelNum);
        for (int i = 0; i < opts.block; ++i)
        {
            if (s[i] != 0.0f)
                anyNonZero = true;
        }
        // The flag is shared by all inputs of the block. Once one channel carried signal, a silent
        // channel after it goes on to the tag check and makes the block bad.
        if (! anyNonZero)
            continue;
        // Tags survive the trip through float unchanged: the largest, ring 23 at frame 65535, is
        // 1638399, well below the 2^24 up to which a float holds every integer.
        const auto v0 = (long long) s[0];
        // The first channel with signal sets the frame tag for the block; later channels must
        // start at the same frame.
        if (firstPos < 0)
            firstPos = (int32_t) (v0 & 0xFFFF);
        for (int i = 0; i < opts.block; ++i)
        {
            const auto v = (long long) s[i];
            // Channel 0 reads ring 8, so at frame 5 it should hold 9 * 65536 + 5 = 589829: the
            // upper part gives 9, the lower 5. The mask on firstPos + i lets a block run across
            // the wrap from 65535 to 0.
            if ((v >> 16) != ring + 1 || (v & 0xFFFF) != ((firstPos + i) & 0xFFFF))
                bad = true;
        }
    }

    const bool real = anyNonZero;
    if (real)
    {
        ++realBlocks;
        if (bad)
            ++badBlocks;
        // Silent blocks leave lastEndPos alone, so a stream that resumes after silence at another
        // frame counts as one gap.
        if (lastEndPos >= 0 && firstPos != lastEndPos)
            ++gaps;
        // With 256 frames from tag 65408 the sum is 65664, which wraps to 128, the tag expected
        // next.
        lastEndPos = (firstPos + opts.block) & 0xFFFF;
    }
    else
    {
        ++silentBlocks;
    }

    // Stops at the capacity reserved in stream(), so the vector does not allocate or move while
    // the driver waits for the callback.
    if (records.size() < records.capacity())
        records.push_back ({ entered, real ? firstPos : -1, h, real ? 1 : 0 });

    // Derived from the switch index, so the output tags run on without a break, also across silent
    // input blocks. Switch 3 with 256 frames starts at 768, and output 1 then begins with 2 *
    // 65536 + 768 = 131840.
    const auto hostFrame = (uint64_t) index * (uint64_t) opts.block;
    for (auto& info : infos)
    {
        if (info.isInput == 1)
            continue;
        auto* d = static_cast<float*> (info.buffers[h]);
        for (int i = 0; i < opts.block; ++i)
            d[i] = (float) ((info.channelNum + 1) * 65536 + (long long) ((hostFrame + (uint64_t) i) & 0xFFFF));
    }

    // Sleeps inside the callback, which makes the host late for the periods that follow;
    // reportStall() looks at how the driver catches up.
    if (index == opts.stallAfter && opts.stallMs > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (opts.stallMs));

    // With 100 switches, the call with index 99 sets done.
    if (switchCount.fetch_add (1) + 1 >= opts.switches)
        done.store (true);

    if (index == opts.stopInCallback)
    {
        driver->stop();
        done.store (true);
    }

    // A careless host: whatever it calls from inside its own callback.
    if (index == opts.misuseAt)
    {
        std::size_t pos = 0;
        while (pos < opts.misuse.size())
        {
            // Without another comma the end of the text is used, and pos then lies one past it,
            // which ends the loop. "stop,release" yields "stop" at 0 and "release" at 5.
            const auto comma = std::min (opts.misuse.find (',', pos), opts.misuse.size());
            const auto call = opts.misuse.substr (pos, comma - pos);
            pos = comma + 1;
            std::string result;
            if (call == "stop")
                result = std::to_string (driver->stop());
            else if (call == "dispose")
                result = std::to_string (driver->disposeBuffers());
            else if (call == "start")
                result = std::to_string (driver->start());
            else if (call == "init")
                result = std::to_string (driver->init (nullptr));
            else if (call == "create")
            {
                // Static, so the buffer info and the callbacks still exist after this call has
                // returned.
                static ASIOBufferInfo again[1] = { { 1, 0, { nullptr, nullptr } } };
                static ASIOCallbacks callbacks { bufferSwitch, nullptr, nullptr, nullptr };
                result = std::to_string (driver->createBuffers (again, 1, opts.block, &callbacks));
            }
            else if (call == "release")
            {
                // Belongs last in the list, since the other calls go through the same driver
                // pointer. The flag set next keeps the main thread from stopping, disposing or
                // releasing the driver again.
                result = std::to_string (driver->Release());
                releasedInCallback.store (true);
                // Still inside the driver's callback: the library must not be unloadable yet.
                misuseResults.push_back ("cb_can_unload=" + std::to_string (canUnload()));
            }
            // Kept for main() to print, so the callback itself writes no output. An unknown name
            // leaves an empty result.
            misuseResults.push_back ("cb_" + call + "=" + result);
        }
        done.store (true);
    }
}

void bufferSwitch (int32_t h, ASIOBool)
{
    ++plainCalls;
    onBlock (h);
}

// The time may be null, in which case the last rate seen stays. Otherwise the rate is cut to whole
// hertz.
ASIOTime* bufferSwitchTimeInfo (ASIOTime* time, int32_t h, ASIOBool)
{
    ++timeInfoCalls;
    if (time != nullptr)
        lastSampleRateSeen = (uint64_t) time->timeInfo.sampleRate;
    onBlock (h);
    return time;
}

void sampleRateDidChange (ASIOSampleRate) {}

// The reply on time info tells the driver which of the two switch callbacks to use; other
// selectors get 0, meaning not supported.
int32_t asioMessage (int32_t selector, int32_t, void*, double*)
{
    if (selector == kAsioSupportsTimeInfo)
        return opts.timeInfo ? 1 : 0;
    return 0;
}

// Flushed line by line, because stdout is block buffered on a pipe and a waiting reader would see
// the results late.
void say (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

std::string hex (com::HRESULT hr)
{
    char b[16];
    std::snprintf (b, sizeof (b), "0x%08X", (unsigned) hr);
    return b;
}

const char* const usage = "kullanim: kalvor_asio_host --lib BramoASIO.so [secenekler]\n"
                          "BramoASIO'yu bir DAW gibi yukler: surucuyu acar, kanallari ve gecikmeleri okur,\n"
                          "tamponlari kurar, calistirir ve gelenleri sayar. Mikser calisiyor olmali.\n"
                          "\n"
                          "  --lib YOL             yuklenecek surucu kutuphanesi (gerekli)\n"
                          "  --query               yalniz ac, kanal adlarini ve hizi yaz, calistirma\n"
                          "  --register            surucuyu kaydet (DllRegisterServer) ve cik\n"
                          "  --unregister          kaydi sil (DllUnregisterServer) ve cik\n"
                          "  --block N             tampon boyu, kare (256)\n"
                          "  --switches N          bu kadar tampon degisiminden sonra dur (100)\n"
                          "  --seconds S           en uzun calisma suresi, saniye (20)\n"
                          "  --until-file YOL      bu dosya belirince dur\n"
                          "  --inputs LISTE        acilacak girisler: all, none ya da 0,1,5 (all)\n"
                          "  --outputs LISTE       acilacak cikislar: all, none ya da 0,1 (all)\n"
                          "  --no-timeinfo         bufferSwitchTimeInfo yerine bufferSwitch kullan\n"
                          "  --hold-ms N           durdurduktan sonra tamponlari bu kadar tut\n"
                          "  --stall-after N       N. degisimde --stall-ms kadar bekle\n"
                          "  --stall-ms N          bekleme suresi, milisaniye\n"
                          "  --stop-in-callback N  N. degisimde geri cagrinin icinden durdur\n"
                          "  --start-at NS         init'i bu CLOCK_MONOTONIC anina (ns) kadar beklet\n"
                          "  --log YOL             her degisimi bu dosyaya yaz\n"
                          "  -h, --help            bu metni yaz\n"
                          "\n"
                          "Sonuclar satir satir anahtar=deger olarak yazilir (init=, switches=, real= ...).\n";

// Tells a request for help from a wrong call: main() prints the usage to stdout with exit code 0
// for the first, to stderr with 2 for the second.
bool helpAsked = false;

// False means main() should print the usage: help was asked, an option is unknown, or no library
// was given.
bool parse (int argc, char** argv)
{
    std::string inputs = "all", outputs = "all";
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Moves i past the value it takes. An option at the very end gets an empty text, which the
        // number options read as 0.
        auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };
        if (a == "--lib")
            opts.lib = next();
        else if (a == "--block")
            opts.block = std::atoi (next().c_str());
        else if (a == "--switches")
            opts.switches = std::atol (next().c_str());
        else if (a == "--seconds")
            opts.seconds = std::atof (next().c_str());
        else if (a == "--hold-ms")
            opts.holdMs = std::atoi (next().c_str());
        else if (a == "--inputs")
            inputs = next();
        else if (a == "--outputs")
            outputs = next();
        else if (a == "--no-timeinfo")
            opts.timeInfo = false;
        else if (a == "--stall-after")
            opts.stallAfter = std::atol (next().c_str());
        else if (a == "--stall-ms")
            opts.stallMs = std::atoi (next().c_str());
        else if (a == "--stop-in-callback")
            opts.stopInCallback = std::atol (next().c_str());
        else if (a == "--misuse-at")
            opts.misuseAt = std::atol (next().c_str());
        else if (a == "--misuse")
            opts.misuse = next();
        else if (a == "--log")
            opts.log = next();
        else if (a == "--until-file")
            opts.untilFile = next();
        else if (a == "--start-at")
            opts.startAt = std::atoll (next().c_str());
        else if (a == "--query")
            opts.query = true;
        else if (a == "--register")
            opts.doRegister = true;
        else if (a == "--unregister")
            opts.doUnregister = true;
        else if (a == "--help" || a == "-h")
        {
            helpAsked = true;
            return false;
        }
        else
        {
            std::fprintf (stderr, "bilinmeyen secenek: %s\n", a.c_str());
            return false;
        }
    }
    // Expanded after the loop, so the defaults and the given lists take the same path. "all" means
    // 24 inputs, the range ringOfInput() covers, and 8 outputs.
    opts.inputs = parseList (inputs, 24);
    opts.outputs = parseList (outputs, 8);
    return ! opts.lib.empty();
}

// The library's four exports; null when one is missing.
struct Exports
{
    GetClassObjectFn getClassObject = nullptr;
    PlainFn canUnload = nullptr;
    PlainFn registerServer = nullptr;
    PlainFn unregisterServer = nullptr;

    bool complete() const
    {
        return getClassObject != nullptr && canUnload != nullptr && registerServer != nullptr
               && unregisterServer != nullptr;
    }
};

Exports findExports (void* lib)
{
    Exports e;
    // dlsym() gives null for a name the library does not export; complete() finds that before
    // anything is called.
    e.getClassObject = reinterpret_cast<GetClassObjectFn> (dlsym (lib, "DllGetClassObject"));
    e.canUnload = reinterpret_cast<PlainFn> (dlsym (lib, "DllCanUnloadNow"));
    e.registerServer = reinterpret_cast<PlainFn> (dlsym (lib, "DllRegisterServer"));
    e.unregisterServer = reinterpret_cast<PlainFn> (dlsym (lib, "DllUnregisterServer"));
    canUnload = e.canUnload; // the misuse cases ask it from inside the callback
    return e;
}

// The driver through its class factory; false when either step fails.
bool createDriver (const Exports& e)
{
    com::IClassFactory* factory = nullptr;
    auto hr = e.getClassObject (&driverClassId, &com::IID_IClassFactory, reinterpret_cast<void**> (&factory));
    say ("class_object=" + hex (hr));
    if (hr != com::S_OK || factory == nullptr)
        return false;

    // As ASIO hosts do: the class id doubles as the interface id.
    hr = factory->CreateInstance (nullptr, driverClassId, reinterpret_cast<void**> (&driver));
    // The factory is released whether or not the creation worked; a created driver holds its own
    // reference.
    factory->Release();
    say ("create=" + hex (hr));
    return hr == com::S_OK && driver != nullptr;
}

// Waits for --start-at, then inits the driver and reports its error texts around it.
bool initDriver()
{
    // Zeroed, so the line printed below is a valid text even if the driver writes nothing.
    char text[256] = {};
    driver->getErrorMessage (text);
    say (std::string ("error_before=") + text);

    // Polls every 200 microseconds, so init starts at or shortly after the requested time; a time
    // already past does not wait.
    if (opts.startAt > 0)
        while ((long long) nowNs() < opts.startAt)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

    const auto ok = driver->init (nullptr);
    driver->getErrorMessage (text);
    say ("init=" + std::to_string (ok));
    say (std::string ("error_after=") + text);
    // init() reports success as ASIOTrue, unlike the calls that return ASE_OK.
    return ok == ASIOTrue;
}

void reportChannels()
{
    int32_t in = 0, out = 0;
    driver->getChannels (&in, &out);
    say ("inputs=" + std::to_string (in));
    say ("outputs=" + std::to_string (out));
    ASIOSampleRate rate = 0;
    driver->getSampleRate (&rate);
    say ("rate=" + std::to_string ((long) rate));
    // Inputs first (1), then outputs (0), the same values that isInput takes.
    for (int dir = 1; dir >= 0; --dir)
        for (int ch = 0; ch < (dir ? in : out); ++ch)
        {
            ASIOChannelInfo ci {};
            ci.channel = ch;
            ci.isInput = dir;
            driver->getChannelInfo (&ci);
            say (std::string (dir ? "name_in_" : "name_out_") + std::to_string (ch) + "=" + ci.name);
        }
}

// Runs until the callback says done, the until-file appears or the time is up.
void runUntilDone()
{
    // If start() fails, the loop is skipped, but stop() and disposeBuffers() still run, because
    // the buffers exist by now.
    const auto started = driver->start();
    say ("start=" + std::to_string (started));
    const auto deadline = nowNs() + (uint64_t) (opts.seconds * 1e9);
    bool timedOut = false;
    while (started == ASE_OK && ! done.load())
    {
        // Checked before the deadline, so a run ended by the file reports timeout=0.
        if (! opts.untilFile.empty() && access (opts.untilFile.c_str(), F_OK) == 0)
            break;
        if (nowNs() > deadline)
        {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // After a release inside the callback the driver may already be gone, so it must not be
    // touched here.
    if (! releasedInCallback.load())
    {
        driver->stop();
        if (opts.holdMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (opts.holdMs));
        driver->disposeBuffers();
    }
    say ("timeout=" + std::to_string (timedOut ? 1 : 0));
}

void stream()
{
    for (int ch : opts.inputs)
        infos.push_back ({ 1, ch, { nullptr, nullptr } });
    for (int ch : opts.outputs)
        infos.push_back ({ 0, ch, { nullptr, nullptr } });

    // Static, so the table outlives this function for as long as the driver may call through it.
    static ASIOCallbacks callbacks { bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo };
    // Must come before start(), as onBlock() appends only within this capacity. The default of 100
    // switches asks for 116 entries; long runs are recorded up to the limit, while the counters go
    // on.
    records.reserve ((std::size_t) std::clamp (opts.switches + 16, 16L, 200000L));
    const auto created = driver->createBuffers (infos.data(), (int32_t) infos.size(), opts.block, &callbacks);
    say ("create_buffers=" + std::to_string (created));
    int32_t inLat = 0, outLat = 0;
    // Asked after createBuffers(), since the latency depends on the buffer size chosen there.
    driver->getLatencies (&inLat, &outLat);
    say ("latency_in=" + std::to_string (inLat));
    say ("latency_out=" + std::to_string (outLat));

    if (created == ASE_OK)
        runUntilDone();
}

// A query keeps the driver open for --hold and until the until-file appears.
void holdForQuery()
{
    if (opts.holdMs > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (opts.holdMs));
    // The limit for the file starts after the hold. Without an until-file there is no second wait.
    const auto deadline = nowNs() + (uint64_t) (opts.seconds * 1e9);
    while (! opts.untilFile.empty() && access (opts.untilFile.c_str(), F_OK) != 0 && nowNs() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

// Gaps shorter than a quarter period after the stalled switch: one call per
// missed period shows up here.
void reportStall()
{
    // At least one switch must have been recorded after the stalled one, or there is no gap to
    // measure.
    if (opts.stallAfter < 0 || (long) records.size() <= opts.stallAfter + 1)
        return;
    // In nanoseconds: 256 frames at 48000 give about 5.33 ms, so gaps below about 1.33 ms count as
    // fast.
    const double period = opts.block * 1e9 / (lastSampleRateSeen ? (double) lastSampleRateSeen : 48000.0);
    long fast = 0;
    for (std::size_t i = (std::size_t) opts.stallAfter + 1; i < records.size(); ++i)
        if ((double) (records[i].t - records[i - 1].t) < period / 4)
            ++fast;
    say ("after_stall_fast=" + std::to_string (fast));
}

void reportSilentTiming()
{
    if (records.empty())
        return;
    std::vector<uint64_t> silentGaps;
    // Takes only gaps between two silent neighbours, so the change from or to real blocks does not
    // shift the mean.
    for (std::size_t i = 1; i < records.size(); ++i)
        if (! records[i].real && ! records[i - 1].real)
            silentGaps.push_back (records[i].t - records[i - 1].t);
    if (! silentGaps.empty())
    {
        uint64_t sum = 0;
        for (auto g : silentGaps)
            sum += g;
        say ("silent_gap_mean_us=" + std::to_string (sum / silentGaps.size() / 1000));
    }
    // Time from the last real block to the first silent one that follows it.
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i - 1].real && ! records[i].real)
        {
            say ("real_to_silent_us=" + std::to_string ((records[i].t - records[i - 1].t) / 1000));
            break;
        }
}

void writeLog()
{
    if (opts.log.empty())
        return;
    if (FILE* f = std::fopen (opts.log.c_str(), "w"))
    {
        // Columns: entry time in ns, first frame tag or -1, buffer half, and 1 for real or 0 for
        // silent.
        for (const auto& r : records)
            std::fprintf (f, "%llu %d %d %d\n", (unsigned long long) r.t, r.firstPos, r.half, r.real);
        std::fclose (f);
    }
}

void reportCounts()
{
    say ("switches=" + std::to_string (switchCount.load()));
    say ("real=" + std::to_string (realBlocks));
    say ("silent=" + std::to_string (silentBlocks));
    say ("bad=" + std::to_string (badBlocks));
    say ("gaps=" + std::to_string (gaps));
    say ("timeinfo_calls=" + std::to_string (timeInfoCalls));
    say ("plain_calls=" + std::to_string (plainCalls));

    // Runs of real (R) and silent (S) blocks in order, e.g. "R40 S100 R12".
    std::string runs;
    for (std::size_t i = 0; i < records.size();)
    {
        std::size_t j = i;
        // Accepts at least the record at i itself, so j ends beyond i and the outer loop moves on.
        while (j < records.size() && records[j].real == records[i].real)
            ++j;
        runs += (runs.empty() ? "" : " ") + std::string (records[i].real ? "R" : "S") + std::to_string (j - i);
        i = j;
    }
    say ("runs=" + runs);
    say ("halves=" + halves);
    say ("time_info_rate=" + std::to_string (lastSampleRateSeen));
}
} // namespace

// Exit code 2 stands for a wrong call or a library that does not load, 3 for a driver that could
// not be created. A failed init still ends with 0 and shows in the init= line.
int main (int argc, char** argv)
{
    if (! parse (argc, argv))
    {
        std::fputs (usage, helpAsked ? stdout : stderr);
        return helpAsked ? 0 : 2;
    }

    // RTLD_NOW resolves all functions here, so a missing symbol shows as a load error and not in
    // the middle of a run.
    void* lib = dlopen (opts.lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
    {
        say (std::string ("load_error=") + dlerror());
        return 2;
    }
    const auto exports = findExports (lib);
    if (! exports.complete())
    {
        say ("load_error=missing export");
        return 2;
    }

    if (opts.doRegister || opts.doUnregister)
    {
        // Both may be given, and registering comes first. The results are printed but do not
        // change the exit code.
        if (opts.doRegister)
            say ("register=" + hex (exports.registerServer()));
        if (opts.doUnregister)
            say ("unregister=" + hex (exports.unregisterServer()));
        return 0;
    }

    if (! createDriver (exports))
        return 3;

    if (initDriver())
    {
        reportChannels();
        if (opts.query)
            holdForQuery();
        else
            stream();
    }

    // Also reached after a query or a failed init; with no records the timing lines are left out
    // and the counts are 0.
    reportStall();
    reportSilentTiming();
    writeLog();
    reportCounts();

    for (const auto& line : misuseResults)
        say (line);

    if (releasedInCallback.load())
    {
        // The driver goes once its callback has returned; until then the
        // library stays loaded. Its thread may still be on its way out, so
        // the library is left to the process exit.
        const auto deadline = nowNs() + 10'000'000'000ull;
        // Gives up after ten seconds; the line below then shows the answer that is still not S_OK.
        while (canUnload() != com::S_OK && nowNs() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        say ("can_unload=" + hex (canUnload()));
        return 0;
    }

    const auto remaining = driver->Release();
    say ("release=" + std::to_string (remaining));
    // Asked before dlclose(), which may unmap the code behind this pointer.
    say ("can_unload=" + hex (exports.canUnload()));
    dlclose (lib);
    return 0;
}
