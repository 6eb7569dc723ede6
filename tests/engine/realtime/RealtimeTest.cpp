// Proves that the master callback neither allocates, nor takes a lock, nor makes
// a system call (apart from reading the clock). Allocation and lock functions are
// replaced in this binary by counting versions that are armed only on the audio
// thread while the callback runs; system calls are caught with a seccomp filter
// whose notifications a supervisor thread counts and lets through.

#include "../EngineTestSupport.h"
#include "support/Effects.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <thread>

#if defined(__linux__) && defined(__x86_64__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#define KALVOR_HAVE_SECCOMP 1
#endif

// Replaces the allocation functions and the blocking pthread and semaphore calls for the whole
// binary; each replacement adds to a shared counter if its own thread is armed, then hands over to
// the C library. The tests run a BusyEngine through warm-up blocks and then through measured ones,
// with parameter changes and device callbacks kept between the measured stretches. For system
// calls the blocks run on a separate thread, where a seccomp filter holds each call until
// SyscallWatch has answered it. The allocation replacements use glibc's __libc_ entry points,
// because a dlsym lookup may itself allocate and would come straight back into them.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Thread-local, so that the engine's reader and writer threads can allocate and lock during a
// measured block without being counted. The constant initialiser matters as well: malloc runs
// before this file's constructors could, and must find a usable value.
thread_local bool armed = false;
std::atomic<int> allocations { 0 };
std::atomic<int> frees { 0 };
std::atomic<int> locks { 0 };

inline void countAllocation() noexcept
{
    // Relaxed order is enough, because the armed thread that adds is also the one that reads the
    // totals in countOnThisThread.
    if (armed)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
inline void countFree() noexcept
{
    if (armed)
        frees.fetch_add (1, std::memory_order_relaxed);
}
inline void countLock() noexcept
{
    if (armed)
        locks.fetch_add (1, std::memory_order_relaxed);
}

// RTLD_NEXT searches the libraries after this binary. A plain lookup by name would find the
// replacement itself, which would then call itself without end.
template <typename Fn>
Fn next (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}
} // namespace

//==============================================================================
extern "C"
{
    void* malloc (size_t n)
    {
        countAllocation();
        return __libc_malloc (n);
    }
    void* calloc (size_t a, size_t b)
    {
        countAllocation();
        return __libc_calloc (a, b);
    }
    void* realloc (void* p, size_t n)
    {
        // Counts as one allocation whatever the arguments, even when the block shrinks or stays in
        // place. No free is counted if the data moves.
        countAllocation();
        return __libc_realloc (p, n);
    }
    void free (void* p)
    {
        // Freeing null gives nothing back to the heap, so it does not count against the callback.
        if (p != nullptr)
            countFree();
        __libc_free (p);
    }
    void* memalign (size_t alignment, size_t n)
    {
        countAllocation();
        return __libc_memalign (alignment, n);
    }
    void* aligned_alloc (size_t alignment, size_t n)
    {
        countAllocation();
        // Shares __libc_memalign with memalign and posix_memalign, so free can give any block back
        // through __libc_free.
        return __libc_memalign (alignment, n);
    }
    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        countAllocation();
        *out = __libc_memalign (alignment, n);
        // posix_memalign reports failure by its return value, not through errno.
        return *out != nullptr ? 0 : ENOMEM;
    }

// The count goes up on entry, so an uncontended lock and a failed trylock count as much as one
// that blocks. The real function is looked up at the first call and kept in the static, one for
// each name. `signature` brings its own parentheses because it is used twice, as the parameter
// list of the definition and inside the function pointer type. Unlocking and signalling are not
// wrapped.
#define KALVOR_COUNTED_LOCK(name, signature, arguments)                                                                \
    int name signature                                                                                                 \
    {                                                                                                                  \
        countLock();                                                                                                   \
        static auto real = next<int (*) signature> (#name);                                                            \
        return real arguments;                                                                                         \
    }

    KALVOR_COUNTED_LOCK (pthread_mutex_lock, (pthread_mutex_t * m), (m))
    KALVOR_COUNTED_LOCK (pthread_mutex_trylock, (pthread_mutex_t * m), (m))
    KALVOR_COUNTED_LOCK (pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
    KALVOR_COUNTED_LOCK (pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
    KALVOR_COUNTED_LOCK (pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
    KALVOR_COUNTED_LOCK (pthread_spin_lock, (pthread_spinlock_t * l), (l))
    KALVOR_COUNTED_LOCK (pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
    KALVOR_COUNTED_LOCK (pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                         (c, m, t))
    KALVOR_COUNTED_LOCK (sem_wait, (sem_t * s), (s))
    KALVOR_COUNTED_LOCK (sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
}

void* operator new (size_t n)
{
    countAllocation();
    // Goes to __libc_malloc and not to malloc above, so that one new counts once. A size of 0
    // becomes 1, because operator new may not return null for an empty request.
    if (void* p = __libc_malloc (n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n)
{
    // The array form adds nothing itself: the scalar form it calls does the counting, and a second
    // count here would report two allocations for one.
    return operator new (n);
}
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    countAllocation();
    return __libc_malloc (n > 0 ? n : 1);
}
void* operator new[] (size_t n, const std::nothrow_t& t) noexcept
{
    return operator new (n, t);
}
void* operator new (size_t n, std::align_val_t a)
{
    countAllocation();
    if (void* p = __libc_memalign ((size_t) a, n > 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n, std::align_val_t a)
{
    return operator new (n, a);
}
void operator delete (void* p) noexcept
{
    // The delete forms count through free, with its test for null. This needs memory from every
    // form of new to come from the __libc_ allocator, so a change to one side has to be made on
    // the other.
    free (p);
}
void operator delete[] (void* p) noexcept
{
    free (p);
}
void operator delete (void* p, size_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, size_t) noexcept
{
    free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    free (p);
}

//==============================================================================
namespace
{
using namespace bramo;
using namespace bramo::test;

// A folder of the test's own for the files the engine plays and records.
struct FileFolder
{
    // Has to stay above root, which reads temp.path() while it is being initialised.
    testsupport::TempDir temp;
    juce::File root { temp.path() };
};

// Twenty seconds of a stereo tone as a 16-bit WAV file.
juce::File writeTone (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // A JUCE writer takes over the stream only when it could be created. The unique_ptr therefore
    // keeps the stream until the null check has passed; releasing earlier would leak it on
    // failure, and not releasing would delete it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    juce::AudioBuffer<float> tone (2, 48000);
    // 0.0576 radians a sample is about 440 Hz at 48000 Hz. One second holds very nearly 440 whole
    // cycles, so the same buffer can be written again and again with hardly a step at the joins.
    for (int k = 0; k < 48000; ++k)
        tone.setSample (0, k, 0.25f * std::sin (0.0576f * (float) k));
    tone.copyFrom (1, 0, tone, 0, 0, 48000);
    for (int second = 0; second < 20; ++second)
        writer->writeFromAudioSampleBuffer (tone, 0, 48000);
    // The writer is destroyed on return, which completes the WAV header, so the caller gets a file
    // that is ready to open.
    return file;
}

// Every path of the callback at once: eight live channels with every effect
// and the link send on, every bus fed, a secondary input and output, the
// spectrum tap, the spatial room (fading in and out, so that it also clears
// itself on a restart), a file playing, a bus recording and the retrospective
// recorder; parameters change between blocks so that coefficients are
// recomputed inside the measured callbacks.
struct BusyEngine
{
    // Members are destroyed in reverse order: the driver goes before the engine it refers to, and
    // the folder goes last, after the engine that has files open in it.
    FileFolder files;
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    EngineDriver driver { *engine, 8, 2 };
    int block = 0;

    BusyEngine()
    {
        // The ASIO bridge stays: its tick is set every block without a lock, and
        // with no DAW waiting on it the set makes no system call either.
        routeAllToMaster (*engine);
        for (int i = 0; i < 8; ++i)
        {
            auto& src = engine->setup.sources[(size_t) i];
            src.channel = i;
            src.dawMix = -1;
            auto& s = engine->strips[(size_t) i];
            s.busMask = 0xF;
            s.listen = 1;
            testsupport::switchEveryEffectOn (s);
            s.mono = i == 5 ? 1 : 0;
            // Channels 0 to 7 get the modes 0, 1, 2, 0, 1, 2, 0, 1, so all three values are in use
            // within a single block.
            s.inputMode = i % 3;
        }
        engine->strips[2].solo = 1;
        engine->strips[6].solo = 1;
        engine->meteredStrip = 4;

        auto& room = engine->spatializer;
        room.enabled = true;
        room.bus = 1;
        room.reflections = 60.0f;
        room.channels[3].included = false;

        // channel 7 from a secondary input, bus B2 to a secondary output
        auto* in = engine->secondaryIns.add (new Engine::SecondaryIn());
        in->device = std::make_unique<PresentDevice> (2, 0, 44100.0);
        in->clock = &engine->clock;
        // The device side runs at 44100 Hz in blocks of 256, the size feedDevices uses, against
        // 48000 Hz and 128 frames for the master. The rates differ on purpose of the setup, so
        // neither side can simply pass blocks across one for one.
        in->prepare (2, 44100.0, 48000.0, 128, 256);
        engine->setup.sources[7].device = "ext";
        // An index into secondaryIns, where the entry added above is the first. The output below
        // is tied to outputStates[3] in the same way.
        engine->channelStates[7].secondaryIndex = 0;
        auto* out = engine->secondaryOuts.add (new Engine::SecondaryOut());
        out->device = std::make_unique<PresentDevice> (0, 2, 44100.0);
        out->clock = &engine->clock;
        out->prepare (44100.0, 48000.0, 128, 256);
        engine->outputStates[3].secondaryOutIndex = 0;

        // Each channel gets its own frequency, from 0.01 radians a sample on channel 0 to 0.08 on
        // channel 7, so the effects work on signals that differ and are not silent.
        for (int ch = 0; ch < 8; ++ch)
            for (int k = 0; k < 4096; ++k)
                driver.in[(size_t) ch][(size_t) k] = 0.3f * std::sin (0.01f * (float) (k * (ch + 1)));
        // Comes after the strips, sources, room and secondary devices have been set up, and before
        // the first block runs.
        engine->prepareProcessingState();

        // the player, the recording writer and the retrospective recorder run
        engine->master = std::make_unique<PresentDevice> (0, 2, 48000.0);
        EXPECT_TRUE (engine->playFile (writeTone (files.root.getChildFile ("tone.wav"))));
        EXPECT_TRUE (engine->startRecording (files.root.getChildFile ("kayit.wav"), 1));
        engine->geriKayitBus = 3;
        engine->geriKayit.configure (48000.0, 60, files.root.getChildFile ("parts"));
        // The file is read ahead by another thread, so wait until it has a good lead. The 50
        // warm-up blocks ask for 45 * 128 + 5 * 1500 = 13260 frames, which 16384 covers even if no
        // more were read meanwhile.
        testsupport::eventually ([&] { return engine->player.getReadAheadFrames() >= 16384; }, 60000, 1);
    }

    // the file, the recording and the history all moved through the callback
    void expectFileWorkRan()
    {
        // Still playing is a fair demand: 350 blocks ask for 35 * 1500 + 315 * 128 = 92820 frames,
        // about two seconds of the twenty in the file.
        EXPECT_TRUE (engine->isPlaying());
        EXPECT_GT (engine->getPlaybackSeconds(), 0.0);
        EXPECT_GT (engine->recorder.recordedFrames.load(), 0);
        // The callback only queues the history, and availableFrames is read once the queue has
        // drained; without the wait the check would race with the thread that empties it.
        testsupport::eventually ([&] { return engine->geriKayit.getQueuedFrames() <= 0; }, 60000, 1);
        EXPECT_GT (engine->geriKayit.availableFrames.load(), 0);
        EXPECT_EQ (engine->geriKayit.droppedFrames.load(), 0);
    }

    // Changes the parameters (outside the measured part), then returns the frames to run.
    int nextBlock()
    {
        ++block;
        // The periods differ, so the settings meet in changing combinations. Block 12, for
        // example, gives eq_bas_db 5 - 3 = 2, eq_orta_hz 900 + 2 * 50 = 1000, lowcut_hz 0 and
        // dly_ms 200 + 3 * 10 = 230, with the delay off and the reverb and link send on.
        for (auto& s : engine->strips)
        {
            s.eq_bas_db = (float) (block % 7) - 3.0f;
            s.eq_orta_hz = 900.0f + (float) (block % 5) * 50.0f;
            s.lowcut_hz = block % 4 == 0 ? 0.0f : 60.0f + (float) (block % 3);
            s.komp_atak_ms = 5.0f + (float) (block % 4);
            s.dly_ms = 200.0f + (float) (block % 9) * 10.0f;
            s.dly_acik = block % 6 != 0;
            s.rev_acik = block % 8 != 0;
            s.sendToLink = block % 5 != 0;
        }
        auto& room = engine->spatializer;
        // Held for blocks 50 to 99, 150 to 199 and 250 to 299, and released in between. These
        // changes, at 100, 200 and 300 among others, are what make the room stop and start again
        // during a run.
        room.compareHeld = (block / 50) % 2 == 1;
        room.roomSize = block % 3;
        room.channels[0].azimuth = (float) (block % 37) * 10.0f - 180.0f;
        room.channels[5].distance = 0.5f + (float) (block % 8) * 0.5f;
        room.channels[1].width = (float) (block % 3) * 0.5f;
        // `running` still shows the state left by the previous block, as the new one has not run
        // yet. A start is counted on the change from stopped to running, the first start included.
        if (room.running && ! wasRunning)
            ++roomStarts;
        wasRunning = room.running;
        roomBlocks += room.running ? 1 : 0;
        // Every tenth block asks for 1500 frames, far more than the 128 the secondary devices were
        // prepared with, so that the long case is measured too.
        return block % 10 == 0 ? 1500 : 128;
    }

    // For warm-up only. The measured loops call nextBlock and driver.run apart, to keep the
    // parameter changes out of the count.
    void step() { driver.run (nextBlock()); }

    bool wasRunning = false;
    int roomStarts = 0, roomBlocks = 0;

    // the devices' own callbacks, on the test thread
    void feedDevices()
    {
        // These vectors allocate, so this must be called while the thread is not armed. The output
        // call writes over the same buffers, which is harmless because the input call has already
        // returned.
        std::vector<float> l (256, 0.1f), r (256, -0.1f);
        const float* src[2] = { l.data(), r.data() };
        float* dst[2] = { l.data(), r.data() };
        const juce::AudioIODeviceCallbackContext context {};
        engine->secondaryIns[0]->audioDeviceIOCallbackWithContext (src, 2, nullptr, 0, 256, context);
        engine->secondaryOuts[0]->audioDeviceIOCallbackWithContext (nullptr, 0, dst, 2, 256, context);
    }
};

struct Counts
{
    int allocations, frees, locks;
};

template <typename Fn>
Counts countOnThisThread (Fn&& fn)
{
    // Reset before arming and read after disarming, so the result covers fn alone. The counters
    // are shared by the whole binary, so two measurements must not overlap.
    allocations = frees = locks = 0;
    armed = true;
    fn();
    armed = false;
    return { allocations.load(), frees.load(), locks.load() };
}
} // namespace

TEST (Realtime, CountersSeeAllocationsAndLocks)
{
    // the counters themselves work: a known allocation and lock are seen
    pthread_mutex_t m;
    pthread_mutex_init (&m, nullptr);
    const auto c = countOnThisThread ([&] {
        auto* p = new int (3);
        delete p;
        void* q = std::malloc (10);
        std::free (q);
        pthread_mutex_lock (&m);
        pthread_mutex_unlock (&m);
        // JUCE's CriticalSection is a pthread mutex on POSIX systems, so this shows that locks
        // taken through the library are seen too. With the direct call above it makes the two
        // locks expected below.
        juce::CriticalSection cs;
        const juce::ScopedLock sl (cs);
    });
    pthread_mutex_destroy (&m);
    EXPECT_GE (c.allocations, 2);
    EXPECT_GE (c.frees, 2);
    EXPECT_GE (c.locks, 2);
}

TEST (Realtime, CallbackNeitherAllocatesNorLocks)
{
    BusyEngine busy;
    ASSERT_TRUE (busy.engine->isAsioBridgeOpen()); // the tick path is part of what is measured
    for (int i = 0; i < 50; ++i)                   // warm-up: first-use initialisations
    {
        busy.feedDevices();
        busy.step();
    }

    Counts total { 0, 0, 0 };
    for (int i = 0; i < 300; ++i)
    {
        busy.feedDevices();
        // Drawn before the thread is armed; called inside the lambda, it would add the parameter
        // changes to what is measured.
        const int n = busy.nextBlock();
        const auto c = countOnThisThread ([&] { busy.driver.run (n); });
        total.allocations += c.allocations;
        total.frees += c.frees;
        total.locks += c.locks;
    }
    // Checked after the loop, since a failing expectation allocates its message.
    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.frees, 0);
    EXPECT_EQ (total.locks, 0);

    // the scenario did run every stage
    EXPECT_GT (busy.engine->strips[2].compReductionDb.load() + busy.engine->strips[2].postFxPeak.load(), 0.0f);
    // The checks from here on guard against an empty pass: zero counts would prove nothing if a
    // stage had been idle.
    EXPECT_GT (busy.engine->spectrumWritePos.load(), 0);
    EXPECT_GT (busy.engine->secondaryOuts[0]->fifo.getFill(), 0);
    EXPECT_GE (busy.roomStarts, 3); // the room restarted inside measured callbacks too
    EXPECT_GT (busy.roomBlocks, 100);
    busy.expectFileWorkRan();
}

#if KALVOR_HAVE_SECCOMP
namespace
{
// Counts the system calls of one thread while `measuring` is set.
struct SyscallWatch
{
    // Stays -1 until install has the descriptor. The supervisor starts earlier and uses this as
    // its sign that there is something to serve.
    std::atomic<int> listener { -1 };
    std::atomic<bool> measuring { false };
    std::atomic<bool> stop { false };
    std::atomic<int> seen { 0 };
    std::atomic<int> firstSeen { -1 };
    std::thread supervisor;

    SyscallWatch()
    {
        supervisor = std::thread ([this] { serve(); });
    }

    ~SyscallWatch()
    {
        // The supervisor is joined before the descriptor is closed, so it cannot poll a closed or
        // reused one. The filtered thread must have ended by then, as its calls would get no
        // answer any more.
        stop = true;
        supervisor.join();
        if (listener >= 0)
            close (listener);
    }

    // Installs the filter on the calling thread; false when the system refuses.
    bool install()
    {
        // Without this the kernel refuses a filter from an unprivileged process.
        if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return false;
        // Loads the call number and compares it with clock_gettime. On a match the jump offset is
        // 0 and the next line allows the call; otherwise offset 1 skips that line and the call
        // goes to the supervisor.
        struct sock_filter filter[] = {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (struct seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clock_gettime, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        struct sock_fprog program = { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };
        // The filter binds the calling thread and threads it starts later. The supervisor already
        // exists, so its own poll and ioctl calls are not caught, which would otherwise leave it
        // waiting for itself.
        const long fd = syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        if (fd < 0)
            return false;
        listener = (int) fd;
        return true;
    }

    void serve()
    {
        // Larger than the structures need, because the kernel's versions of them may be longer
        // than those in the headers.
        alignas (64) unsigned char request[512];
        alignas (64) unsigned char response[512];
        while (! stop)
        {
            const int fd = listener.load();
            if (fd < 0)
            {
                std::this_thread::yield();
                continue;
            }
            pollfd p { fd, POLLIN, 0 };
            // The 20 ms limit brings the loop back to `stop` when no call arrives.
            if (poll (&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0)
                continue;
            // The kernel rejects a receive buffer that is not zeroed.
            std::memset (request, 0, sizeof (request));
            auto* req = reinterpret_cast<seccomp_notif*> (request);
            if (ioctl (fd, SECCOMP_IOCTL_NOTIF_RECV, req) != 0)
                continue;
            // The audio thread is held inside its system call until the reply below, so
            // `measuring` cannot change meanwhile, and the count is already up when the call
            // returns.
            if (measuring.load())
            {
                int expected = -1;
                // Succeeds only while firstSeen is still -1, so later calls do not overwrite the
                // first number.
                firstSeen.compare_exchange_strong (expected, req->data.nr);
                seen.fetch_add (1);
            }
            std::memset (response, 0, sizeof (response));
            auto* resp = reinterpret_cast<seccomp_notif_resp*> (response);
            resp->id = req->id;
            // Lets the kernel carry out the call as if there were no filter. The flag requires the
            // error and value fields to be 0, which the memset above sees to.
            resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ioctl (fd, SECCOMP_IOCTL_NOTIF_SEND, resp);
        }
    }
};
} // namespace

TEST (Realtime, CallbackMakesNoSystemCall)
{
    BusyEngine busy;
    ASSERT_TRUE (busy.engine->isAsioBridgeOpen()); // the tick path is part of what is measured
    for (int i = 0; i < 50; ++i)
    {
        busy.feedDevices();
        busy.step();
    }

    // Created before the audio thread, so that the supervisor is outside the filter, and outlives
    // it, so that even the calls the thread makes while ending are answered.
    SyscallWatch watch;
    bool installed = false;
    int control = 0, during = 0, first = -1;
    std::thread audio ([&] {
        installed = watch.install();
        if (! installed)
            return;
        // control: a real system call is seen
        watch.measuring = true;
        syscall (SYS_getpid);
        watch.measuring = false;
        // Takes the control count and clears it in one step; firstSeen is reset as well, or a
        // failure would report getpid.
        control = watch.seen.exchange (0);
        watch.firstSeen = -1;

        for (int i = 0; i < 200; ++i)
        {
            const int n = busy.nextBlock();
            watch.measuring = true;
            busy.driver.run (n);
            watch.measuring = false;
        }
        during = watch.seen.load();
        first = watch.firstSeen.load();
    });
    // Also what makes installed, control, during and first readable here, since they are plain
    // variables written by the audio thread.
    audio.join();

    if (! installed)
        GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_GE (control, 1);
    EXPECT_EQ (during, 0) << "first system call number " << first;
    busy.expectFileWorkRan();
}
#endif
