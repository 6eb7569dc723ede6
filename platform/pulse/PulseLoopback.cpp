// Process loopback over PulseAudio (PipeWire's pulse server speaks the same
// protocol). One activation is one connection on a threaded main loop of its
// own: it follows the server's sinks and sink inputs, records the monitor of
// each sink input that belongs to the wanted process tree, mixes them and
// hands the frames to the capture thread through a lock-free ring and an
// eventfd. Nothing the capture thread calls waits on the server, so a server
// that hangs or vanishes can never hold the thread.

#include "platform/ProcessLoopback.h"
#include "platform/ProcessSnapshot.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform
{

namespace
{
using namespace loopback;

constexpr double liveSeconds = 0.03;  // a stream silent this long no longer holds the mix back
constexpr double waitSeconds = 0.015; // the longest one stream's frames wait for the others
constexpr int pumpIntervalUs = 5000;
constexpr std::uint32_t maxPacketFrames = 4096;

double monotonicSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint32_t streamProcessId (const pa_proplist* properties)
{
    const char* text = properties != nullptr ? pa_proplist_gets (properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const auto value = std::strtoul (text, &end, 10);
    return end != text && *end == '\0' ? (std::uint32_t) value : 0;
}

bool isInTree (std::uint32_t pid, std::uint32_t root)
{
    for (int depth = 0; pid != 0 && depth < 64; ++depth)
    {
        if (pid == root)
            return true;
        if (pid == 1)
            return false;
        pid = parentProcessId (pid);
    }
    return false;
}

// Frames from the server's thread to the capture thread; one writer, one reader.
class FrameRing
{
public:
    void reset (std::uint32_t frames, std::uint32_t bytesPerFrame)
    {
        capacity = frames;
        frameBytes = bytesPerFrame;
        data.assign ((size_t) frames * bytesPerFrame, 0);
        writePos.store (0);
        readPos.store (0);
    }

    std::uint32_t write (const std::uint8_t* source, std::uint32_t frames)
    {
        const auto w = writePos.load (std::memory_order_relaxed);
        const auto r = readPos.load (std::memory_order_acquire);
        frames = std::min<std::uint32_t> (frames, capacity - (std::uint32_t) (w - r));
        for (std::uint32_t done = 0; done < frames;)
        {
            const auto at = (std::uint32_t) ((w + done) % capacity);
            const auto n = std::min (frames - done, capacity - at);
            std::memcpy (data.data() + (size_t) at * frameBytes, source + (size_t) done * frameBytes,
                         (size_t) n * frameBytes);
            done += n;
        }
        writePos.store (w + frames, std::memory_order_release);
        return frames;
    }

    // The frames that can be read in one piece.
    std::uint32_t readable (const std::uint8_t*& at) const
    {
        const auto r = readPos.load (std::memory_order_relaxed);
        const auto w = writePos.load (std::memory_order_acquire);
        if (capacity == 0 || w == r)
            return 0;
        const auto offset = (std::uint32_t) (r % capacity);
        at = data.data() + (size_t) offset * frameBytes;
        return std::min ((std::uint32_t) (w - r), capacity - offset);
    }

    void advance (std::uint32_t frames) { readPos.fetch_add (frames, std::memory_order_release); }

private:
    std::vector<std::uint8_t> data;
    std::uint32_t capacity = 0, frameBytes = 8;
    std::atomic<std::uint64_t> writePos { 0 }, readPos { 0 };
};

class Core;

// One sink input and the monitor stream that records it.
struct Input
{
    Core* core = nullptr;
    std::uint32_t index = 0;
    std::uint32_t sink = PA_INVALID_INDEX;
    std::uint32_t processId = 0;
    pa_stream* stream = nullptr;
    std::uint32_t streamSink = PA_INVALID_INDEX;
    std::vector<float> fifo; // interleaved stereo
    double lastData = -1.0;
    double pendingSince = -1.0;

    std::uint32_t frames() const { return (std::uint32_t) (fifo.size() / 2); }
};

class Core
{
public:
    Core (std::uint32_t target, Mode m, ProcessLoopback::Completion c)
        : targetProcessId (target), mode (m), completion (std::move (c))
    {
        eventFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    ~Core()
    {
        if (mainloop != nullptr)
            pa_threaded_mainloop_stop (mainloop);
        if (pumpTimer != nullptr)
            pa_threaded_mainloop_get_api (mainloop)->time_free (pumpTimer);
        for (auto& [index, input] : inputs)
            closeStream (*input);
        if (context != nullptr)
        {
            pa_context_set_state_callback (context, nullptr, nullptr);
            pa_context_set_subscribe_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
            pa_context_unref (context);
        }
        if (mainloop != nullptr)
            pa_threaded_mainloop_free (mainloop);
        if (eventFd >= 0)
            ::close (eventFd);
    }

    Result begin()
    {
        mainloop = pa_threaded_mainloop_new();
        if (mainloop == nullptr || eventFd < 0)
            return fail;
        context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), "Kalvor Tessel");
        if (context == nullptr)
            return fail;
        pa_context_set_state_callback (context, &Core::contextState, this);
        if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        {
            finishActivation (serviceNotRunning);
            return ok;
        }
        if (pa_threaded_mainloop_start (mainloop) < 0)
            return fail;
        return ok;
    }

    bool activationDone() const { return completed.load (std::memory_order_acquire); }
    Result activationResult() const { return result; }

    //==========================================================================
    // The client side, on the capture thread.
    Result initialize (const Format& f, std::int64_t bufferDuration)
    {
        const bool floatFormat = f.isFloat && f.bitsPerSample == 32 && f.blockAlign == 8;
        const bool pcm16 = ! f.isFloat && f.bitsPerSample == 16 && f.blockAlign == 4;
        if (f.channels != 2 || ! (floatFormat || pcm16) || f.sampleRate < 8000 || f.sampleRate > 384000)
            return unsupportedFormat;
        if (bufferDuration <= 0)
            return invalidArgument;
        if (broken.load())
            return deviceInvalidated;

        pa_threaded_mainloop_lock (mainloop);
        if (initialized)
        {
            pa_threaded_mainloop_unlock (mainloop);
            return (Result) 0x88890002u; // AUDCLNT_E_ALREADY_INITIALIZED
        }
        format = f;
        const auto bufferFrames = (std::uint32_t) ((std::int64_t) f.sampleRate * bufferDuration / 10000000);
        // The server delivers twice per buffer, as an event-driven client is woken.
        fragmentFrames = std::max<std::uint32_t> (bufferFrames / 2, 32);
        ring.reset (std::max<std::uint32_t> (4 * bufferFrames, 8192), f.blockAlign);
        mixBuffer.assign (2 * 8192, 0.0f);
        pcmBuffer.assign (2 * 8192, 0);
        initialized = true;
        for (auto& [index, input] : inputs)
            follow (*input);
        pumpTimer = pa_context_rttime_new (context, pa_rtclock_now() + pumpIntervalUs, &Core::pumpTick, this);
        pa_threaded_mainloop_unlock (mainloop);
        return ok;
    }

    Result start()
    {
        if (! initialized)
            return notInitialized;
        started.store (true);
        return ok;
    }

    Result stop()
    {
        started.store (false);
        return ok;
    }

    bool waitForEvent (int timeoutMs)
    {
        pollfd p { eventFd, POLLIN, 0 };
        if (::poll (&p, 1, std::max (timeoutMs, 0)) <= 0)
            return false;
        std::uint64_t count = 0;
        return ::read (eventFd, &count, sizeof (count)) == (ssize_t) sizeof (count);
    }

    Result nextPacket (const std::uint8_t*& data, std::uint32_t& frames)
    {
        if (broken.load (std::memory_order_acquire))
            return deviceInvalidated;
        if (! initialized)
            return notInitialized;
        frames = std::min (ring.readable (data), maxPacketFrames);
        return ok;
    }

    void release (std::uint32_t frames) { ring.advance (frames); }

private:
    //==========================================================================
    // Everything below runs on the main loop's thread.
    void finishActivation (Result r)
    {
        result = r;
        completed.store (true, std::memory_order_release);
        if (auto done = std::move (completion))
            done();
    }

    void markBroken()
    {
        broken.store (true, std::memory_order_release);
        signal();
    }

    void signal()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write (eventFd, &one, sizeof (one));
    }

    bool wanted (std::uint32_t pid) const
    {
        const bool inTree = pid != 0 && isInTree (pid, targetProcessId);
        return mode == Mode::includeTargetProcessTree ? inTree : ! inTree;
    }

    static void contextState (pa_context* c, void* self)
    {
        auto& core = *static_cast<Core*> (self);
        switch (pa_context_get_state (c))
        {
            case PA_CONTEXT_READY:
                pa_context_set_subscribe_callback (c, &Core::subscribed, self);
                if (auto* op = pa_context_subscribe (
                        c, (pa_subscription_mask_t) (PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT),
                        nullptr, nullptr))
                    pa_operation_unref (op);
                if (auto* op = pa_context_get_sink_info_list (c, &Core::firstSinks, self))
                    pa_operation_unref (op);
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                if (! core.activationDone())
                    core.finishActivation (serviceNotRunning);
                else
                    core.markBroken();
                break;
            default: break;
        }
    }

    static void firstSinks (pa_context* c, const pa_sink_info* info, int eol, void* self)
    {
        auto& core = *static_cast<Core*> (self);
        if (eol == 0 && info != nullptr)
        {
            core.sinks[info->index] = info->monitor_source;
            return;
        }
        if (auto* op = pa_context_get_sink_input_info_list (c, &Core::firstInputs, self))
            pa_operation_unref (op);
    }

    static void firstInputs (pa_context*, const pa_sink_input_info* info, int eol, void* self)
    {
        auto& core = *static_cast<Core*> (self);
        if (eol == 0 && info != nullptr)
        {
            core.noteInput (*info);
            return;
        }
        if (! core.activationDone())
            core.finishActivation (ok);
    }

    static void sinkChanged (pa_context*, const pa_sink_info* info, int eol, void* self)
    {
        auto& core = *static_cast<Core*> (self);
        if (eol != 0 || info == nullptr)
            return;
        core.sinks[info->index] = info->monitor_source;
        for (auto& [index, input] : core.inputs)
            if (input->sink == info->index)
                core.follow (*input);
    }

    static void inputChanged (pa_context*, const pa_sink_input_info* info, int eol, void* self)
    {
        if (eol == 0 && info != nullptr)
            static_cast<Core*> (self)->noteInput (*info);
    }

    static void subscribed (pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* self)
    {
        auto& core = *static_cast<Core*> (self);
        const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            {
                auto it = core.inputs.find (index);
                if (it != core.inputs.end())
                {
                    core.closeStream (*it->second);
                    core.inputs.erase (it);
                }
            }
            else if (auto* op = pa_context_get_sink_input_info (c, index, &Core::inputChanged, self))
                pa_operation_unref (op);
        }
        else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
        {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                core.sinks.erase (index);
            else if (auto* op = pa_context_get_sink_info_by_index (c, index, &Core::sinkChanged, self))
                pa_operation_unref (op);
        }
    }

    void noteInput (const pa_sink_input_info& info)
    {
        auto& slot = inputs[info.index];
        if (slot == nullptr)
        {
            slot = std::make_unique<Input>();
            slot->core = this;
            slot->index = info.index;
        }
        slot->sink = info.sink;
        slot->processId = streamProcessId (info.proplist);
        follow (*slot);
    }

    // Records the input when it belongs to the wanted tree, on its current sink.
    void follow (Input& input)
    {
        if (! initialized || ! wanted (input.processId))
        {
            closeStream (input);
            return;
        }
        if (input.stream != nullptr && input.streamSink == input.sink
            && PA_STREAM_IS_GOOD (pa_stream_get_state (input.stream)))
            return;
        closeStream (input);
        const auto sink = sinks.find (input.sink);
        if (sink == sinks.end())
        {
            if (auto* op = pa_context_get_sink_info_by_index (context, input.sink, &Core::sinkChanged, this))
                pa_operation_unref (op);
            return;
        }

        const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, format.sampleRate, 2 };
        pa_channel_map map;
        pa_channel_map_init_stereo (&map);
        input.stream = pa_stream_new (context, "Kalvor Tessel yakalama", &spec, &map);
        if (input.stream == nullptr)
            return;
        input.streamSink = input.sink;
        input.fifo.reserve ((size_t) format.sampleRate); // half a second of stereo
        pa_stream_set_monitor_stream (input.stream, input.index);
        pa_stream_set_read_callback (input.stream, &Core::readable, &input);
        pa_buffer_attr attr;
        attr.maxlength = (std::uint32_t) -1;
        attr.tlength = (std::uint32_t) -1;
        attr.prebuf = (std::uint32_t) -1;
        attr.minreq = (std::uint32_t) -1;
        attr.fragsize = fragmentFrames * 8;
        char device[16];
        std::snprintf (device, sizeof (device), "%u", sink->second);
        const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record (input.stream, device, &attr, flags) < 0)
            closeStream (input);
    }

    void closeStream (Input& input)
    {
        if (input.stream != nullptr)
        {
            pa_stream_set_read_callback (input.stream, nullptr, nullptr);
            pa_stream_disconnect (input.stream);
            pa_stream_unref (input.stream);
            input.stream = nullptr;
        }
        input.streamSink = PA_INVALID_INDEX;
        input.fifo.clear();
        input.pendingSince = -1.0;
    }

    static void readable (pa_stream* s, size_t, void* userData)
    {
        auto& input = *static_cast<Input*> (userData);
        const auto now = monotonicSeconds();
        while (pa_stream_readable_size (s) > 0)
        {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek (s, &data, &bytes) < 0 || bytes == 0)
                break;
            if (data != nullptr)
            {
                // Half a second per stream at most; what the mix could not take is dropped.
                const auto* samples = static_cast<const float*> (data);
                const auto count = bytes / sizeof (float);
                if (input.fifo.size() + count <= input.fifo.capacity())
                    input.fifo.insert (input.fifo.end(), samples, samples + count);
                if (input.pendingSince < 0.0)
                    input.pendingSince = now;
                input.lastData = now;
            }
            pa_stream_drop (s);
        }
        input.core->pump (now);
    }

    static void pumpTick (pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self)
    {
        auto& core = *static_cast<Core*> (self);
        core.pump (monotonicSeconds());
        pa_context_rttime_restart (core.context, e, pa_rtclock_now() + pumpIntervalUs);
        (void) api;
    }

    // Mixes what the recorded streams have into the ring: as soon as every
    // live stream has frames, or when one stream's frames have waited too long.
    void pump (double now)
    {
        if (! initialized)
            return;
        for (;;)
        {
            std::uint32_t common = UINT32_MAX, most = 0;
            bool anyWaitedLong = false;
            for (auto& [index, input] : inputs)
            {
                if (input->stream == nullptr)
                    continue;
                const auto n = input->frames();
                const bool live = n > 0 || (input->lastData >= 0.0 && now - input->lastData < liveSeconds);
                if (! live)
                    continue;
                common = std::min (common, n);
                most = std::max (most, n);
                if (n > 0 && now - input->pendingSince > waitSeconds)
                    anyWaitedLong = true;
            }
            const auto take = std::min<std::uint32_t> (
                common > 0 && common != UINT32_MAX ? common : (anyWaitedLong ? most : 0), 8192);
            if (take == 0)
                return;
            emit (take, now);
        }
    }

    void emit (std::uint32_t frames, double now)
    {
        std::fill (mixBuffer.begin(), mixBuffer.begin() + 2 * frames, 0.0f);
        for (auto& [index, input] : inputs)
        {
            const auto n = std::min (frames, input->frames());
            if (n == 0)
                continue;
            for (std::uint32_t i = 0; i < 2 * n; ++i)
                mixBuffer[i] += input->fifo[i];
            input->fifo.erase (input->fifo.begin(), input->fifo.begin() + 2 * n);
            input->pendingSince = input->fifo.empty() ? -1.0 : now;
        }
        if (! started.load())
            return;
        if (format.isFloat)
        {
            ring.write (reinterpret_cast<const std::uint8_t*> (mixBuffer.data()), frames);
        }
        else
        {
            for (std::uint32_t i = 0; i < 2 * frames; ++i)
                pcmBuffer[i] = (std::int16_t) std::clamp (mixBuffer[i] * 32768.0f, -32768.0f, 32767.0f);
            ring.write (reinterpret_cast<const std::uint8_t*> (pcmBuffer.data()), frames);
        }
        signal();
    }

    const std::uint32_t targetProcessId;
    const Mode mode;
    ProcessLoopback::Completion completion;
    int eventFd = -1;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* pumpTimer = nullptr;
    std::atomic<bool> completed { false }, broken { false }, started { false };
    Result result = fail;

    bool initialized = false;
    Format format;
    std::uint32_t fragmentFrames = 480;
    std::map<std::uint32_t, std::uint32_t> sinks; // sink index to its monitor source
    std::map<std::uint32_t, std::unique_ptr<Input>> inputs;
    std::vector<float> mixBuffer;
    std::vector<std::int16_t> pcmBuffer;
    FrameRing ring;
};

class PulseClient : public LoopbackClient
{
public:
    explicit PulseClient (std::shared_ptr<Core> c) : core (std::move (c)) {}

    Result initialize (const Format& format, std::int64_t duration) override
    {
        return core->initialize (format, duration);
    }
    Result start() override { return core->start(); }
    Result stop() override { return core->stop(); }
    bool waitForEvent (int timeoutMs) override { return core->waitForEvent (timeoutMs); }

    Result getNextPacketSize (std::uint32_t& frames) override
    {
        const std::uint8_t* data = nullptr;
        return core->nextPacket (data, frames);
    }

    Result getBuffer (const std::uint8_t*& data, std::uint32_t& frames, std::uint32_t& flags) override
    {
        flags = 0;
        const auto r = core->nextPacket (data, frames);
        pending = failed (r) ? 0 : frames;
        return r;
    }

    Result releaseBuffer (std::uint32_t frames) override
    {
        if (frames > pending)
            return invalidArgument;
        core->release (frames);
        pending = 0;
        return ok;
    }

private:
    std::shared_ptr<Core> core;
    std::uint32_t pending = 0;
};

class PulseObject : public LoopbackObject
{
public:
    explicit PulseObject (std::shared_ptr<Core> c) : core (std::move (c)) {}

    Result queryAudioClient (std::unique_ptr<LoopbackClient>& client) override
    {
        client = std::make_unique<PulseClient> (core);
        return ok;
    }

private:
    std::shared_ptr<Core> core;
};

class PulseActivation : public LoopbackActivation
{
public:
    explicit PulseActivation (std::shared_ptr<Core> c) : core (std::move (c)) {}

    Result getActivateResult (Result& result, std::unique_ptr<LoopbackObject>& object) override
    {
        if (! core->activationDone())
            return illegalCall;
        result = core->activationResult();
        if (! failed (result))
            object = std::make_unique<PulseObject> (core);
        return ok;
    }

private:
    std::shared_ptr<Core> core;
};
} // namespace

Result ProcessLoopback::activateAsync (const char* path, std::uint32_t targetProcessId, Mode mode,
                                       Completion completion, std::unique_ptr<LoopbackActivation>& operation)
{
    operation.reset();
    if (path == nullptr || std::strcmp (path, loopback::devicePath) != 0)
        return invalidArgument;
    auto core = std::make_shared<Core> (targetProcessId, mode, std::move (completion));
    const auto r = core->begin();
    if (failed (r))
        return r;
    operation = std::make_unique<PulseActivation> (std::move (core));
    return ok;
}

bool ProcessLoopback::listSessionProcessIds (std::vector<std::uint32_t>& processIds, int timeoutMs)
{
    processIds.clear();
    struct Listing
    {
        std::vector<std::uint32_t>* ids;
        bool done = false, failed = false;
    } listing { &processIds };

    auto* loop = pa_mainloop_new();
    if (loop == nullptr)
        return false;
    auto* context = pa_context_new (pa_mainloop_get_api (loop), "Kalvor Tessel");
    if (context == nullptr)
    {
        pa_mainloop_free (loop);
        return false;
    }
    pa_context_set_state_callback (
        context,
        [] (pa_context* c, void* self) {
        auto& l = *static_cast<Listing*> (self);
        const auto state = pa_context_get_state (c);
        if (state == PA_CONTEXT_READY)
        {
            auto* op = pa_context_get_sink_input_info_list (
                c,
                [] (pa_context*, const pa_sink_input_info* info, int eol, void* self2) {
                auto& l2 = *static_cast<Listing*> (self2);
                if (eol != 0 || info == nullptr)
                    l2.done = true;
                else
                    l2.ids->push_back (streamProcessId (info->proplist));
                },
                self);
            if (op != nullptr)
                pa_operation_unref (op);
            else
                l.failed = true;
        }
        else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            l.failed = true;
        },
        &listing);

    if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        listing.failed = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! listing.done && ! listing.failed)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pa_mainloop_prepare (loop, (int) std::min<long long> (left.count(), 100000)) < 0
            || pa_mainloop_poll (loop) < 0 || pa_mainloop_dispatch (loop) < 0)
            break;
    }
    const bool good = listing.done && ! listing.failed;
    pa_context_set_state_callback (context, nullptr, nullptr);
    pa_context_disconnect (context);
    pa_context_unref (context);
    pa_mainloop_free (loop);
    if (! good)
        processIds.clear();
    return good;
}

} // namespace platform
