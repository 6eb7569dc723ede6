// The driver library loaded into this process as a host loads it, with the
// mixer's bridge in the same process.

#include "AsioTestSupport.h"

#include "asio/AsioInterface.h"
#include "asio/ComTypes.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

using namespace asiotest;
using namespace bramo::asio;
namespace com = bramo::com;
using Hive = platform::Registry::Hive;

namespace
{
// Loads the driver library with dlopen and drives it through its exported functions, its class
// factory and IASIO, checking result codes, error texts, words in the shared memory and registry
// keys. A typical test creates the mixer's bridge, opens a view of its memory, gets a driver from
// the factory and calls init, which succeeds only while a valid mixer is there. Later calls such
// as createBuffers and start build on that init. Mixer and driver run in one process here, so both
// record the same pid. Drivers are released inside the test body, before the fixture unloads the
// library.
constexpr com::GUID classId = { 0x3C9E41D2, 0x7B05, 0x4F68, { 0x9A, 0x1C, 0xE2, 0xB8, 0x4D, 0x06, 0xF5, 0xA7 } };
// An id the library does not know, used to provoke refusals for classes and for interfaces.
constexpr com::GUID otherId = { 0x12345678, 0x1234, 0x1234, { 1, 2, 3, 4, 5, 6, 7, 8 } };
// The registry spelling of classId; the two must change together.
constexpr const char* classKey = "CLSID\\{3C9E41D2-7B05-4F68-9A1C-E2B84D06F5A7}";

// Holds the loaded library and its entry points. The pointers stay null when loading fails, so the
// fixture checks the handle before a test uses them.
struct Library
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the library's symbols out of the lookup for libraries loaded afterwards.
    void* handle = dlopen (BRAMO_ASIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    com::HRESULT (*getClassObject) (const com::CLSID*, const com::IID*, void**) = nullptr;
    com::HRESULT (*canUnloadNow)() = nullptr;
    com::HRESULT (*registerServer)() = nullptr;
    com::HRESULT (*unregisterServer)() = nullptr;

    Library()
    {
        if (handle == nullptr)
            return;
        getClassObject = reinterpret_cast<decltype (getClassObject)> (dlsym (handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<decltype (canUnloadNow)> (dlsym (handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<decltype (registerServer)> (dlsym (handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<decltype (unregisterServer)> (dlsym (handle, "DllUnregisterServer"));
    }
    ~Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    // Asks for the factory as a COM host would and turns a refusal into null. The factory arrives
    // with one reference, which belongs to the caller.
    com::IClassFactory* factory()
    {
        void* f = nullptr;
        return getClassObject (&classId, &com::IID_IClassFactory, &f) == com::S_OK
                   ? static_cast<com::IClassFactory*> (f)
                   : nullptr;
    }

    // The class id also serves as the interface id of IASIO, so it is passed as the requested
    // interface. The driver comes with one reference that the caller has to release.
    IASIO* createDriver()
    {
        void* d = nullptr;
        auto* f = factory();
        if (f == nullptr || f->CreateInstance (nullptr, classId, &d) != com::S_OK)
            return nullptr;
        return static_cast<IASIO*> (d);
    }
};

// The folders come before the library so that the environment is set when it loads; destruction
// runs the other way round and unloads it while the folders still exist.
struct DriverFixture : ::testing::Test
{
    TempFolders folders;
    Library lib;

    void SetUp() override
    {
        ASSERT_NE (nullptr, lib.handle) << dlerror();
        ASSERT_NE (nullptr, lib.getClassObject);
    }

    static std::string errorOf (IASIO* d)
    {
        char text[128] = {};
        d->getErrorMessage (text);
        return text;
    }
};

// Releases the driver on every way out of a scope, including the early return of a failed ASSERT.
// Declare it after the mixer and the view, so that the driver lets go of the memory before they
// do. Null is accepted.
struct ReleaseOnExit
{
    IASIO* d;
    ~ReleaseOnExit()
    {
        if (d != nullptr)
            d->Release();
    }
};

// Makes a pid that belonged to a real process which has ended.
pid_t deadProcessId()
{
    const pid_t pid = fork();
    // _exit leaves the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    if (pid == 0)
        _exit (0);
    // The child must be reaped: until then it is a zombie and its pid still counts as existing.
    waitpid (pid, nullptr, 0);
    return pid;
}
} // namespace

TEST (DriverExports, OnlyTheFourEntryPointsAreVisible)
{
    void* handle = dlopen (BRAMO_ASIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (nullptr, handle) << dlerror();
    for (const char* name : { "DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer" })
        EXPECT_NE (nullptr, dlsym (handle, name)) << name;
    // Internal C++ functions must stay hidden. The names are given in mangled form, so they have
    // to follow any change of the functions' names or parameters; a name that no longer exists
    // gives null as well.
    for (const char* name :
         { "_ZN5bramo9BramoAsioC1Ev",
           "_ZN8platform8Registry9setStringENS0_4HiveERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES9_S9_" })
        EXPECT_EQ (nullptr, dlsym (handle, name)) << name;
    dlclose (handle);
}

TEST_F (DriverFixture, ClassObjectAnswersByClassIdThenPointerThenInterface)
{
    struct Case
    {
        const com::GUID* clsid;
        const com::GUID* iid;
        bool nullOut;
        com::HRESULT expected;
    };
    // The rows fix the order of the checks: an unknown class wins over a null pointer, and a null
    // pointer over an unknown interface.
    const Case cases[] = {
        { &otherId, &com::IID_IClassFactory, true, com::CLASS_E_CLASSNOTAVAILABLE },
        { &otherId, &com::IID_IUnknown, false, com::CLASS_E_CLASSNOTAVAILABLE },
        { &classId, &com::IID_IClassFactory, true, com::E_POINTER },
        { &classId, &otherId, false, com::E_NOINTERFACE },
        { &classId, &classId, false, com::E_NOINTERFACE },
        { &classId, &com::IID_IUnknown, false, com::S_OK },
        { &classId, &com::IID_IClassFactory, false, com::S_OK },
    };
    for (const auto& c : cases)
    {
        // A non-null start value, so that a refusal which forgets to write null is noticed.
        void* out = reinterpret_cast<void*> (0x1);
        const auto hr = lib.getClassObject (c.clsid, c.iid, c.nullOut ? nullptr : &out);
        EXPECT_EQ (c.expected, hr);
        if (hr == com::E_NOINTERFACE)
        {
            EXPECT_EQ (nullptr, out);
        }
        if (hr == com::S_OK)
        {
            EXPECT_NE (nullptr, out);
        }
    }

    auto* f = lib.factory();
    ASSERT_NE (nullptr, f);
    // 2 after one AddRef shows that the factory was handed out with exactly one reference.
    EXPECT_EQ (2u, f->AddRef());
    EXPECT_EQ (1u, f->Release());
    void* out = nullptr;
    EXPECT_EQ (com::E_POINTER, f->QueryInterface (com::IID_IUnknown, nullptr));
    EXPECT_EQ (com::S_OK, f->QueryInterface (com::IID_IUnknown, &out));
    EXPECT_EQ (static_cast<void*> (f), out);
    // classId names the driver's interface, which the factory itself does not offer.
    EXPECT_EQ (com::E_NOINTERFACE, f->QueryInterface (classId, &out));
    EXPECT_EQ (nullptr, out);
}

TEST_F (DriverFixture, CreateInstanceAcceptsUnknownOrClassIdAndCountsObjects)
{
    auto* f = lib.factory();
    ASSERT_NE (nullptr, f);
    // A factory in hand does not keep the library loaded; driver objects and server locks do.
    EXPECT_EQ (com::S_OK, lib.canUnloadNow());

    void* out = reinterpret_cast<void*> (0x1);
    EXPECT_EQ (com::E_POINTER, f->CreateInstance (nullptr, classId, nullptr));
    EXPECT_EQ (com::CLASS_E_NOAGGREGATION, f->CreateInstance (reinterpret_cast<com::IUnknown*> (f), classId, &out));
    EXPECT_EQ (nullptr, out);
    // Set again because the refusal before has just nulled it.
    out = reinterpret_cast<void*> (0x1);
    EXPECT_EQ (com::E_NOINTERFACE, f->CreateInstance (nullptr, otherId, &out));
    EXPECT_EQ (nullptr, out);
    EXPECT_EQ (com::S_OK, lib.canUnloadNow()); // the refused object is gone again

    for (const auto* iid : { &com::IID_IUnknown, &classId })
    {
        void* d = nullptr;
        ASSERT_EQ (com::S_OK, f->CreateInstance (nullptr, *iid, &d));
        auto* driver = static_cast<IASIO*> (d);
        // One living driver is enough to forbid unloading, and its last Release permits it again.
        EXPECT_EQ (com::S_FALSE, lib.canUnloadNow());
        EXPECT_EQ (2u, driver->AddRef());
        EXPECT_EQ (1u, driver->Release());
        EXPECT_EQ (0u, driver->Release());
        EXPECT_EQ (com::S_OK, lib.canUnloadNow());
    }

    // A lock holds the library without any object, until it is undone by the matching call with 0.
    EXPECT_EQ (com::S_OK, f->LockServer (1));
    EXPECT_EQ (com::S_FALSE, lib.canUnloadNow());
    EXPECT_EQ (com::S_OK, f->LockServer (0));
    EXPECT_EQ (com::S_OK, lib.canUnloadNow());
}

TEST_F (DriverFixture, ErrorTextBeforeInitAfterFailureAndAfterSuccess)
{
    // The states in which a driver can find the mixer's memory; the loop below sets each of them
    // up.
    enum class Mixer
    {
        none,
        running,
        closed,
        deadPid,
        otherVersion,
        otherMagic,
        unreadable
    };
    struct Case
    {
        Mixer mixer;
        ASIOBool result;
        const char* text;
    };
    // No memory, a closed mixer and a dead mixer pid give the same text. A foreign version or
    // magic is reported as a mismatch, and a memory that is too short as one that cannot be
    // opened.
    const Case cases[] = {
        { Mixer::none, ASIOFalse, "Kalvor Tessel calismiyor. Once Kalvor Tessel'i acin." },
        { Mixer::closed, ASIOFalse, "Kalvor Tessel calismiyor. Once Kalvor Tessel'i acin." },
        { Mixer::deadPid, ASIOFalse, "Kalvor Tessel calismiyor. Once Kalvor Tessel'i acin." },
        { Mixer::otherVersion, ASIOFalse, "Kalvor Tessel ve Kalvor Tessel ASIO surumleri uyumsuz." },
        { Mixer::otherMagic, ASIOFalse, "Kalvor Tessel ve Kalvor Tessel ASIO surumleri uyumsuz." },
        { Mixer::unreadable, ASIOFalse, "Kalvor Tessel paylasilan bellegi acilamadi." },
        { Mixer::running, ASIOTrue, "Hata yok" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mixer);
        // Declared before the driver so that they outlive it: on each pass the driver is released
        // while the mixer's memory is still mapped.
        std::unique_ptr<bramo::AsioBridge> mixer;
        BridgeView view;
        if (c.mixer != Mixer::none)
        {
            mixer = bramo::AsioBridge::create();
            ASSERT_TRUE (view.open());
        }
        if (c.mixer == Mixer::closed)
            mixer->close();
        // The mixer's pid is still set, so only a check that the process is alive can tell that it
        // has gone.
        if (c.mixer == Mixer::deadPid)
            view.put (view.mem->mixerPid, (uint32_t) deadProcessId());
        if (c.mixer == Mixer::otherVersion)
            view.put (view.mem->version, 2u);
        if (c.mixer == Mixer::otherMagic)
            view.mem->magic[3] = '2';
        // Cuts the file under a live mapping. From here on, pages wholly beyond the new end must
        // not be touched through the view, or the process gets SIGBUS.
        if (c.mixer == Mixer::unreadable)
            truncate (view.memory->path().c_str(), 1000); // a memory too short for the layout

        auto* d = lib.createDriver();
        ASSERT_NE (nullptr, d);
        ReleaseOnExit release { d };
        // Before the first init there is no error to report, and the text is the driver's name.
        EXPECT_EQ ("Kalvor Tessel ASIO", errorOf (d));
        EXPECT_EQ (c.result, d->init (nullptr));
        EXPECT_EQ (c.text, errorOf (d));

        // A failed init holds no bridge.
        int32_t in = 0, out = 0;
        EXPECT_EQ (c.result == ASIOTrue ? ASE_OK : ASE_NotPresent, d->getChannels (&in, &out));
    }
}

TEST_F (DriverFixture, InitClaimsTheBridgeAndReleaseGivesItBack)
{
    auto mixer = bramo::AsioBridge::create();
    BridgeView view;
    ASSERT_TRUE (view.open());
    // init has to clear this flag, or the mixer would take the new driver for running before
    // start().
    view.put (view.mem->clientRunning, 1u); // left by a host that died

    auto* d = lib.createDriver();
    ASSERT_NE (nullptr, d);
    ASSERT_EQ (ASIOTrue, d->init (nullptr));
    // The claim consists of the driver's pid in clientPid.
    EXPECT_EQ ((uint32_t) getpid(), view.mem->clientPid);
    EXPECT_EQ (0u, view.mem->clientRunning);

    // Init again releases and claims again.
    ASSERT_EQ (ASIOTrue, d->init (nullptr));
    EXPECT_EQ ((uint32_t) getpid(), view.mem->clientPid);

    // This is the last reference, so the driver goes away and clears its claim without a separate
    // call.
    d->Release();
    EXPECT_EQ (0u, view.mem->clientPid);
    EXPECT_EQ (0u, view.mem->clientRunning);
}

TEST_F (DriverFixture, ClaimOfALiveProcessIsRefusedAndOfADeadOneTakenOver)
{
    auto mixer = bramo::AsioBridge::create();
    BridgeView view;
    ASSERT_TRUE (view.open());

    // Another live process: the parent of this test (a shell or ctest).
    view.put (view.mem->clientPid, (uint32_t) getppid());
    auto* d = lib.createDriver();
    ReleaseOnExit release { d };
    EXPECT_EQ (ASIOFalse, d->init (nullptr));
    EXPECT_EQ ("Kalvor Tessel ASIO su anda baska bir programda acik.", errorOf (d));
    // A refused driver must leave the other program's claim as it was.
    EXPECT_EQ ((uint32_t) getppid(), view.mem->clientPid);

    view.put (view.mem->clientPid, (uint32_t) deadProcessId());
    // The same object may try again after a failed init, and the pid of a dead process does not
    // block it.
    EXPECT_EQ (ASIOTrue, d->init (nullptr));
    EXPECT_EQ ((uint32_t) getpid(), view.mem->clientPid);
}

TEST_F (DriverFixture, OperationsWithoutABridge)
{
    auto* d = lib.createDriver();
    ASSERT_NE (nullptr, d);
    ReleaseOnExit release { d };

    int32_t a = 0, b = 0, c = 0, g = 0;
    double rate = 0;
    // Calls that depend on the mixer answer ASE_NotPresent before init, while stop, the buffer
    // sizes, the clock list and the position work without it.
    EXPECT_EQ (ASE_NotPresent, d->getChannels (&a, &b));
    EXPECT_EQ (ASE_NotPresent, d->getLatencies (&a, &b));
    EXPECT_EQ (ASE_NotPresent, d->canSampleRate (48000));
    EXPECT_EQ (ASE_NotPresent, d->getSampleRate (&rate));
    EXPECT_EQ (ASE_NotPresent, d->setSampleRate (0));
    EXPECT_EQ (ASE_NotPresent, d->start());
    EXPECT_EQ (ASE_OK, d->stop());
    ASIOChannelInfo info {};
    // Channel 0 as an output is valid after init, so it is the absent bridge that makes it invalid
    // here.
    EXPECT_EQ (ASE_InvalidParameter, d->getChannelInfo (&info));
    ASIOBufferInfo buffers[1] = { { 1, 0, { nullptr, nullptr } } };
    ASIOCallbacks callbacks {};
    // The callbacks are empty too, but the absent bridge is reported first.
    EXPECT_EQ (ASE_NotPresent, d->createBuffers (buffers, 1, 256, &callbacks));

    EXPECT_EQ (ASE_OK, d->getBufferSize (&a, &b, &c, &g));
    EXPECT_EQ (32, a);
    EXPECT_EQ (2048, b);
    EXPECT_EQ (256, c);
    // In ASIO a granularity of -1 means sizes in powers of two; createBuffers itself also takes
    // sizes such as 100.
    EXPECT_EQ (-1, g);
    EXPECT_EQ (ASE_OK, d->getBufferSize (nullptr, nullptr, nullptr, nullptr));

    char name[64] = {};
    d->getDriverName (name);
    EXPECT_STREQ ("Kalvor Tessel ASIO", name);
    EXPECT_EQ (1, d->getDriverVersion());
    EXPECT_EQ (ASE_SUCCESS, d->future (kAsioCanTimeInfo, nullptr));
    EXPECT_EQ (ASE_InvalidParameter, d->future (kAsioCanTimeCode, nullptr));
    // This answer tells the host that the driver makes no use of the outputReady call.
    EXPECT_EQ (ASE_NotPresent, d->outputReady());
    EXPECT_EQ (ASE_OK, d->setClockSource (0));
    EXPECT_EQ (ASE_InvalidParameter, d->setClockSource (1));

    ASIOClockSource clocks[2];
    // Fills the entries with a pattern so that any write shows.
    std::memset (clocks, 0x55, sizeof (clocks));
    int32_t count = 0;
    EXPECT_EQ (ASE_OK, d->getClockSources (clocks, &count));
    // The count goes in as the room available and comes back as the number of clocks, even when
    // none was written.
    EXPECT_EQ (1, count);
    EXPECT_EQ (0x55555555, clocks[0].index); // nothing written for a count of 0
    count = 2;
    EXPECT_EQ (ASE_OK, d->getClockSources (clocks, &count));
    EXPECT_EQ (1, count);
    EXPECT_EQ (0, clocks[0].index);
    EXPECT_EQ (-1, clocks[0].associatedChannel);
    EXPECT_EQ (-1, clocks[0].associatedGroup);
    EXPECT_EQ (1, clocks[0].isCurrentSource);
    EXPECT_STREQ ("Kalvor Tessel (A1)", clocks[0].name);
    EXPECT_EQ (0, clocks[0].name[31]);
    EXPECT_EQ (ASE_OK, d->getClockSources (clocks, nullptr));

    // Both start non-zero to show that the driver writes zeros before anything has played.
    ASIOSamples pos { 1, 1 };
    ASIOTimeStamp stamp { 1, 1 };
    EXPECT_EQ (ASE_OK, d->getSamplePosition (&pos, &stamp));
    EXPECT_EQ (0u, pos.lo);
    EXPECT_EQ (0u, stamp.hi);
}

TEST_F (DriverFixture, RateIsTheMixersAndCannotBeChanged)
{
    auto mixer = bramo::AsioBridge::create();
    auto* d = lib.createDriver();
    ASSERT_NE (nullptr, d);
    ReleaseOnExit release { d };
    ASSERT_EQ (ASIOTrue, d->init (nullptr));

    double rate = 0;
    EXPECT_EQ (ASE_OK, d->getSampleRate (&rate));
    EXPECT_EQ (48000.0, rate); // 0 in the memory
    EXPECT_EQ (ASE_OK, d->getSampleRate (nullptr));
    // The rate is compared to the nearest whole number: 48000.4 still counts as 48000, 48000.5 no
    // longer does.
    EXPECT_EQ (ASE_OK, d->canSampleRate (48000.4));
    EXPECT_EQ (ASE_NoClock, d->canSampleRate (48000.5));

    // Changes the format under an initialised driver, which must report the new values without
    // another init.
    mixer->setFormat (44100, 480);
    EXPECT_EQ (ASE_OK, d->getSampleRate (&rate));
    EXPECT_EQ (44100.0, rate);
    // 0 asks for an external clock in ASIO; it is accepted here and changes nothing.
    EXPECT_EQ (ASE_OK, d->setSampleRate (0));
    EXPECT_EQ (ASE_OK, d->setSampleRate (44100));
    // 48000 passed a moment ago, but the mixer's current rate decides.
    EXPECT_EQ (ASE_NoClock, d->setSampleRate (48000));

    int32_t in = 0, out = 0;
    EXPECT_EQ (ASE_OK, d->getLatencies (&in, &out));
    // Without buffers the preferred size of 256 stands in for the block; the output adds the
    // mixer's 480 and gives 736.
    EXPECT_EQ (256, in);
    EXPECT_EQ (256 + 480, out);
    EXPECT_EQ (ASE_OK, d->getLatencies (nullptr, nullptr));
}

TEST_F (DriverFixture, CreateBuffersChecksSizeAndChannelsAndLeavesNothingOnRefusal)
{
    auto mixer = bramo::AsioBridge::create();
    BridgeView view;
    ASSERT_TRUE (view.open());
    auto* d = lib.createDriver();
    ASSERT_NE (nullptr, d);
    ReleaseOnExit release { d };
    ASSERT_EQ (ASIOTrue, d->init (nullptr));

    // The plus turns the lambda into a plain function pointer, which is what the callback table
    // needs.
    static auto noSwitch = +[] (int32_t, ASIOBool) {};
    ASIOCallbacks callbacks { noSwitch, nullptr, nullptr, nullptr };

    struct Case
    {
        ASIOBufferInfo info;
        int32_t block;
        ASIOError expected;
    };
    // Blocks run from 32 to 2048, inputs from 0 to 23 and outputs from 0 to 7. The order matters
    // as well: the refusal of input 24 follows an accepted row, so it shows that earlier buffers
    // are gone too.
    const Case cases[] = {
        { { 1, 0, {} }, 31, ASE_InvalidMode },
        { { 1, 0, {} }, 2049, ASE_InvalidMode },
        { { 1, 24, {} }, 256, ASE_InvalidParameter },
        { { 0, 8, {} }, 256, ASE_InvalidParameter },
        { { 1, -1, {} }, 256, ASE_InvalidParameter },
        { { 2, 8, {} }, 256, ASE_OK }, // any non-zero isInput is an input, as in getChannelInfo
        { { 2, 24, {} }, 256, ASE_InvalidParameter },
        { { 0, 7, {} }, 100, ASE_OK },
        { { 2, 7, {} }, 32, ASE_OK },
        { { 1, 23, {} }, 2048, ASE_OK },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.info.channelNum) + " block " + std::to_string (c.block));
        // A good channel first: a refusal must not leave it behind.
        ASIOBufferInfo infos[2] = { { 1, 0, {} }, c.info };
        EXPECT_EQ (c.expected, d->createBuffers (infos, 2, c.block, &callbacks));
        if (c.expected == ASE_OK)
        {
            EXPECT_EQ ((uint32_t) c.block, view.mem->clientBlockSize);
            ASSERT_NE (nullptr, infos[1].buffers[0]);
            // Both halves of a channel lie in one piece, the second starting c.block floats after
            // the first.
            EXPECT_EQ (static_cast<float*> (infos[1].buffers[0]) + c.block, infos[1].buffers[1]);
            // The last sample of the second half is the far end of that piece, and it must be
            // cleared too.
            EXPECT_EQ (0.0f, static_cast<float*> (infos[1].buffers[1])[c.block - 1]);
            EXPECT_EQ (ASE_OK, d->start());
            // Starting a running driver is accepted and changes nothing.
            EXPECT_EQ (ASE_OK, d->start());
            EXPECT_EQ (1u, view.mem->clientRunning);
            EXPECT_EQ (ASE_OK, d->stop());
            EXPECT_EQ (0u, view.mem->clientRunning);
        }
        else
        {
            // start() needs buffers, so this shows that the good first channel was not kept.
            EXPECT_EQ (ASE_NotPresent, d->start());
        }
    }

    ASIOBufferInfo one[1] = { { 1, 0, {} } };
    EXPECT_EQ (ASE_InvalidParameter, d->createBuffers (nullptr, 1, 256, &callbacks));
    EXPECT_EQ (ASE_InvalidParameter, d->createBuffers (one, 0, 256, &callbacks));
    EXPECT_EQ (ASE_InvalidParameter, d->createBuffers (one, 1, 256, nullptr));
    // Without a buffer switch the first block would call through null.
    static auto timeInfoOnly = +[] (ASIOTime* t, int32_t, ASIOBool) { return t; };
    ASIOCallbacks noBufferSwitch { nullptr, nullptr, nullptr, timeInfoOnly };
    EXPECT_EQ (ASE_InvalidParameter, d->createBuffers (one, 1, 256, &noBufferSwitch));
    // The same call with a buffer switch succeeds, so the refusals above came from the argument
    // each of them changed.
    EXPECT_EQ (ASE_OK, d->createBuffers (one, 1, 256, &callbacks));
    EXPECT_EQ (ASE_OK, d->disposeBuffers());
    EXPECT_EQ (ASE_NotPresent, d->start());
}

TEST_F (DriverFixture, ChannelNamesFollowTheMapAndTheMixersTrackNames)
{
    auto mixer = bramo::AsioBridge::create();
    // Three kinds of name: an empty one that falls back to the track number, one that needs
    // folding, and one that fills all 31 characters.
    mixer->setTrackNames ({ "", "Çağrı Şölen", std::string (31, 'n') });
    auto* d = lib.createDriver();
    ASSERT_NE (nullptr, d);
    ReleaseOnExit release { d };
    ASSERT_EQ (ASIOTrue, d->init (nullptr));

    static auto noSwitch = +[] (int32_t, ASIOBool) {};
    ASIOCallbacks callbacks { noSwitch, nullptr, nullptr, nullptr };
    // Just these two channels get buffers, so they alone may be reported as active below.
    ASIOBufferInfo infos[2] = { { 1, 17, {} }, { 0, 7, {} } };
    ASSERT_EQ (ASE_OK, d->createBuffers (infos, 2, 64, &callbacks));

    struct Case
    {
        int32_t channel;
        ASIOBool isInput;
        const char* name;
        ASIOBool active;
    };
    // Inputs come in left and right pairs: channels 2 and 3 belong to the second track, and the
    // buses start at 16. The name of 31 letters leaves no room for " L" and stays without it.
    // Channel 17 is valid as an input but not as an output.
    const Case cases[] = {
        { 0, 1, "Track 1 L", 0 },
        { 1, 1, "Track 1 R", 0 },
        { 2, 1, "Cagri Solen L", 0 },
        { 3, 1, "Cagri Solen R", 0 },
        { 4, 1, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 0 },
        { 15, 1, "Track 8 R", 0 },
        { 16, 1, "A1 L", 0 },
        { 17, 1, "A1 R", 1 },
        { 20, 1, "B1 L", 0 },
        { 23, 1, "B2 R", 0 },
        { 0, 0, "DAW 1 L", 0 },
        { 7, 0, "DAW 4 R", 1 },
        { 17, 0, nullptr, 0 },
        { 24, 1, nullptr, 0 },
        { -1, 1, nullptr, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channel) + (c.isInput ? " in" : " out"));
        ASIOChannelInfo info {};
        info.channel = c.channel;
        info.isInput = c.isInput;
        // A row without a name stands for a channel that must be refused.
        if (c.name == nullptr)
        {
            EXPECT_EQ (ASE_InvalidParameter, d->getChannelInfo (&info));
            continue;
        }
        ASSERT_EQ (ASE_OK, d->getChannelInfo (&info));
        EXPECT_STREQ (c.name, info.name);
        EXPECT_EQ (ASIOSTFloat32LSB, info.type);
        EXPECT_EQ (0, info.channelGroup);
        EXPECT_EQ (c.active, info.isActive);
    }
    EXPECT_EQ (ASE_InvalidParameter, d->getChannelInfo (nullptr));
}

TEST_F (DriverFixture, RegistrationWritesAndRemovesTheKeys)
{
    // An entry under an earlier name, which registration must remove, and below it another
    // driver's entry, which must survive both calls.
    ASSERT_EQ ("", platform::Registry::setString (Hive::localMachine, "SOFTWARE\\ASIO\\Bramo ASIO", "CLSID", "{old}"));
    ASSERT_EQ ("", platform::Registry::setString (Hive::localMachine, "SOFTWARE\\ASIO\\Other Driver", "CLSID", "{x}"));

    EXPECT_EQ (com::S_OK, lib.registerServer());
    EXPECT_EQ ("Kalvor Tessel ASIO", platform::Registry::getString (Hive::classesRoot, classKey, "").value_or ("-"));
    const auto inproc = std::string (classKey) + "\\InprocServer32";
    char real[PATH_MAX];
    ASSERT_NE (nullptr, realpath (BRAMO_ASIO_LIBRARY, real));
    char registered[PATH_MAX];
    const auto path = platform::Registry::getString (Hive::classesRoot, inproc, "").value_or ("-");
    // Both paths are resolved before comparing, since one file can be spelled in several ways.
    ASSERT_NE (nullptr, realpath (path.c_str(), registered)) << path;
    EXPECT_STREQ (real, registered);
    EXPECT_EQ ("Apartment", platform::Registry::getString (Hive::classesRoot, inproc, "ThreadingModel").value_or ("-"));
    EXPECT_FALSE (platform::Registry::keyExists (Hive::localMachine, "SOFTWARE\\ASIO\\Bramo ASIO"));
    EXPECT_EQ ("{3C9E41D2-7B05-4F68-9A1C-E2B84D06F5A7}",
               platform::Registry::getString (Hive::localMachine, "SOFTWARE\\ASIO\\Kalvor Tessel ASIO", "CLSID")
                   .value_or ("-"));
    EXPECT_EQ ("Kalvor Tessel ASIO",
               platform::Registry::getString (Hive::localMachine, "SOFTWARE\\ASIO\\Kalvor Tessel ASIO", "Description")
                   .value_or ("-"));

    // Twice is as once.
    EXPECT_EQ (com::S_OK, lib.registerServer());

    EXPECT_EQ (com::S_OK, lib.unregisterServer());
    EXPECT_FALSE (platform::Registry::keyExists (Hive::classesRoot, classKey));
    EXPECT_FALSE (platform::Registry::keyExists (Hive::classesRoot, inproc));
    EXPECT_FALSE (platform::Registry::keyExists (Hive::localMachine, "SOFTWARE\\ASIO\\Kalvor Tessel ASIO"));
    // Unregistering removes the driver's own key and not the ASIO key that all drivers share.
    EXPECT_TRUE (platform::Registry::keyExists (Hive::localMachine, "SOFTWARE\\ASIO\\Other Driver"));

    EXPECT_EQ (com::S_OK, lib.unregisterServer()); // nothing left to remove
}

TEST_F (DriverFixture, RegistrationByAHostThatLoadedARelativePathWritesTheFullPath)
{
    // A host that loads the library by a name relative to its own folder must
    // still register a path that other programs can load.
    char real[PATH_MAX];
    ASSERT_NE (nullptr, realpath (BRAMO_ASIO_LIBRARY, real));
    const std::string full (real);
    const auto slash = full.rfind ('/');
    const auto folder = full.substr (0, slash);
    // "./" plus the file name resolves only from the library's own folder, hence the change of
    // folder below.
    const auto relative = "./" + full.substr (slash + 1);

    // The working folder belongs to the whole process, so it is kept here and put back.
    char previous[PATH_MAX];
    ASSERT_NE (nullptr, getcwd (previous, sizeof (previous)));
    ASSERT_EQ (0, chdir (folder.c_str()));
    // The child inherits this folder and the registry variables. HostProcess already passes a
    // --lib of its own, so the relative one follows as the second.
    HostProcess host ({ "--lib", relative, "--register" });
    const int code = host.wait();
    // Goes back before the host's results are checked, so that a failed ASSERT does not leave
    // later tests in the wrong folder.
    ASSERT_EQ (0, chdir (previous));
    ASSERT_TRUE (host.started());
    ASSERT_EQ (0, code);
    EXPECT_EQ ("0x00000000", host.output()["register"]);

    const auto inproc = std::string (classKey) + "\\InprocServer32";
    // Compared as plain text, without realpath, because a relative entry resolved here could hide
    // the mistake.
    EXPECT_EQ (full, platform::Registry::getString (Hive::classesRoot, inproc, "").value_or ("-"));
}

TEST_F (DriverFixture, RegistrationWithoutWriteAccessIsAccessDenied)
{
    // No folder can exist below /dev/null, so the keys cannot be written. The variable is changed
    // after the library was loaded, and the next TempFolders sets it afresh.
    setenv ("KALVOR_REGISTRY_DIR", "/dev/null/registry", 1);
    EXPECT_EQ (com::E_ACCESSDENIED, lib.registerServer());
    // With no keys there is nothing to remove, and that counts as success even where writing is
    // impossible.
    EXPECT_EQ (com::S_OK, lib.unregisterServer());
}
