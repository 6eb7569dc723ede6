// What a virtual device's backend re-check asks of the system. It runs once a
// second on each device's real-time thread for as long as no backend is there,
// so with none it should cost a look per backend, not a full open. The file
// calls are counted in this binary by replaced versions, armed only on the
// thread of the measured call.
#include "BridgeFixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>

namespace
{
thread_local bool armed = false;
int opens = 0, looks = 0;

template <typename Fn>
Fn next (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

mode_t modeOf (int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0;
}
} // namespace

// Each open variant counts, then calls the real one with the mode when one is given.
#define KALVOR_COUNTED_OPEN(name, params, args)                                                                        \
    int name params                                                                                                    \
    {                                                                                                                  \
        va_list more;                                                                                                  \
        va_start (more, flags);                                                                                        \
        const auto mode = modeOf (flags, more);                                                                        \
        va_end (more);                                                                                                 \
        opens += armed ? 1 : 0;                                                                                        \
        static const auto real = next<int (*) params> (#name);                                                         \
        return real args;                                                                                              \
    }

extern "C"
{
    KALVOR_COUNTED_OPEN (open, (const char* path, int flags, ...), (path, flags, mode))
    KALVOR_COUNTED_OPEN (open64, (const char* path, int flags, ...), (path, flags, mode))
    KALVOR_COUNTED_OPEN (openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
    KALVOR_COUNTED_OPEN (openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
    int lstat (const char* path, struct stat* st)
    {
        looks += armed ? 1 : 0;
        static const auto real = next<int (*) (const char*, struct stat*)> ("lstat");
        return real (path, st);
    }
    int stat (const char* path, struct stat* st)
    {
        looks += armed ? 1 : 0;
        static const auto real = next<int (*) (const char*, struct stat*)> ("stat");
        return real (path, st);
    }
    int fstatat (int dir, const char* path, struct stat* st, int flags)
    {
        looks += armed ? 1 : 0;
        static const auto real = next<int (*) (int, const char*, struct stat*, int)> ("fstatat");
        return real (dir, path, st, flags);
    }
}

using namespace bridgetest;
using bramo::BramoDriverDevice;
using Status = BramoDriverDevice::Status;

namespace
{
struct Asked
{
    int opens, looks;
};

template <typename Fn>
Asked askedBy (Fn&& fn)
{
    opens = looks = 0;
    armed = true;
    fn();
    armed = false;
    return { opens, looks };
}

void noBlocks (const float*, const float*, float*, float*, int) {}

struct Endpoint
{
    bool input;
    int index;
};
constexpr Endpoint endpoints[] = { { true, 0 }, { true, 5 }, { true, 7 }, { false, 0 }, { false, 1 } };

std::string nameOf (const Endpoint& e)
{
    return (e.input ? "input " : "output ") + std::to_string (e.index);
}
} // namespace

using BackendLook = BridgeTest;

// The counters see a real open and a real look, so a zero below means something.
TEST_F (BackendLook, CountersSeeOpensAndLooks)
{
    const auto asked = askedBy ([] {
        auto opened = platform::SharedMemory::open (ortak::cableMemoryName, platform::SharedMemory::Access::readWrite);
        EXPECT_EQ (opened.memory, nullptr);
        platform::SharedMemoryPresence (ortak::cableMemoryName).mayBeThere();
    });
    EXPECT_GE (asked.opens, 1);
    EXPECT_GE (asked.looks, 1);
}

// With neither the service nor the driver there, each attempt is one look per
// backend it may use: nothing is opened, and the device says why it is silent.
TEST_F (BackendLook, AnAbsentBackendIsLookedForAndNeverOpened)
{
    for (const auto& e : endpoints)
    {
        SCOPED_TRACE (nameOf (e));
        BramoDriverDevice::Worker worker (e.input, e.index, noBlocks);
        const bool driverToo = ! e.input || e.index < bramo::driverInputCount;
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            const auto asked = askedBy ([&] { EXPECT_FALSE (worker.openTransport()); });
            EXPECT_EQ (asked.opens, 0) << attempt;
            EXPECT_EQ (asked.looks, driverToo ? 2 : 1) << attempt;
        }
        EXPECT_EQ (worker.transport, BramoDriverDevice::Transport::none);
        EXPECT_EQ (worker.status(), Status::serviceNotFound);
    }
}

// A backend that appears after the device started is opened at the next attempt,
// the cable memory before the driver; one whose file is not a valid memory is
// still judged by the full open, as before the look.
TEST_F (BackendLook, ABackendThatAppearsIsOpenedAtTheNextAttempt)
{
    for (const auto& e : endpoints)
    {
        SCOPED_TRACE (nameOf (e));
        BramoDriverDevice::Worker worker (e.input, e.index, noBlocks);
        EXPECT_FALSE (worker.openTransport());
        const bool driverToo = ! e.input || e.index < bramo::driverInputCount;
        {
            LocalDriver driver;
            ASSERT_NE (driver.memory, nullptr);
            EXPECT_EQ (worker.openTransport(), driverToo);
            EXPECT_EQ (worker.transport,
                       driverToo ? BramoDriverDevice::Transport::driver : BramoDriverDevice::Transport::none);
            worker.closeTransport();
        }
        {
            LocalDriver badVersion (2);
            ASSERT_NE (badVersion.memory, nullptr);
            const auto asked = askedBy ([&] { EXPECT_FALSE (worker.openTransport()); });
            EXPECT_GE (asked.opens, driverToo ? 1 : 0);
            EXPECT_EQ (worker.status(), driverToo ? Status::driverVersionMismatch : Status::serviceNotFound);
        }
        LocalCable cable;
        ASSERT_NE (cable.memory, nullptr);
        EXPECT_TRUE (worker.openTransport());
        EXPECT_EQ (worker.transport, BramoDriverDevice::Transport::cable);
        worker.closeTransport();
    }
}
