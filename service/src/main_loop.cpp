#include "main.h"
#include "environment.h"

#include "guncelleme.h"
#include "hizmet.h"
#include "service_frame.h"
#include "ortak_akis.h"
#include "ortak_bellek.h"
#include "sunucu.h"

#include "platform/Folders.h"
#include "platform/MixerInstanceLock.h"
#include "platform/NamedLock.h"
#include "platform/SafeFiles.h"
#include "platform/PerformanceCounter.h"

#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef KALVOR_VERSION
#define KALVOR_VERSION "1.0.0"
#endif

namespace main
{

DeviceTable build_device_table()
{
    static constexpr const char* minorNames[] = { "Minör", "Majör", "Diminished" };
    static constexpr std::uint16_t inputProductIds[] = { 8, 9, 10, 11, 12 };
    DeviceTable table;
    for (std::uint32_t i = 0; i < ortak::ringCount; ++i)
    {
        auto d = std::make_shared<CableDevice>();
        d->busId = "1-" + std::to_string (i + 1);
        d->deviceNumber = static_cast<std::uint8_t> (i + 1);
        d->ringIndex = i;
        if (i < 5)
        {
            d->productName = "Kalvor Tessel Giriş " + std::to_string (i + 1);
            d->serial = "KLV-G" + std::to_string (i + 1);
            d->productId = inputProductIds[i];
        }
        else if (i < 8)
        {
            d->productName = std::string ("Kalvor Tessel ") + minorNames[i - 5];
            d->serial = "KLV-V" + std::to_string (i - 4);
            d->productId = static_cast<std::uint16_t> (i);
        }
        else
        {
            d->productName = "Kalvor Tessel B" + std::to_string (i - 7);
            d->serial = "KLV-B" + std::to_string (i - 7);
            d->productId = static_cast<std::uint16_t> (i + 5);
            d->capture = true;
        }
        d->descriptors = uac1::build_cable_descriptors (d->productId, d->productName, d->serial, d->capture);
        d->usbState.reset (d->descriptors);
        table.push_back (std::move (d));
    }
    return table;
}

namespace
{
using Seconds = std::chrono::seconds;
using Millis = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

// What the supervisor alone knows of one device.
struct AttachState
{
    bool attached = false;
    std::uint32_t usbipPort = 0;
    TimePoint attachedAt {};
    std::optional<TimePoint> lostSince;
    bool needsReattach = false;
    std::uint32_t unrecognisedCount = 0;
};

bool is_configured (CableDevice& d)
{
    std::lock_guard<platform::PiMutex> g (d.usbStateLock);
    return d.usbState.configuration == 1;
}

bool has_seen_requests (const CableDevice& d)
{
    return d.controlRequests.load() != 0;
}

long long whole_seconds (TimePoint::duration d)
{
    return std::chrono::duration_cast<Seconds> (d).count();
}

// True when this process may lock all its memory: no limit on locked memory, or
// CAP_IPC_LOCK. Under a limit, MCL_FUTURE would make later allocations and thread
// stacks fail once the limit is reached, so the memory stays unlocked then.
bool may_lock_all_memory()
{
    rlimit limit {};
    if (::getrlimit (RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY)
        return true;
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("CapEff:", 0) == 0)
        {
            unsigned long long caps = 0;
            std::istringstream (line.substr (7)) >> std::hex >> caps;
            return (caps >> 14) & 1u; // CAP_IPC_LOCK
        }
    return false;
}

// Keeps the connections' threads from waiting on page faults; said once per process
// when the rights do not allow it.
void lock_memory (const std::function<void (const std::string&)>& log)
{
    static std::once_flag once;
    std::call_once (once, [&] {
        if (! may_lock_all_memory())
        {
            log ("bellek kilitlenmedi: kilitli bellek sınırlı ve CAP_IPC_LOCK yok; akışlar sayfa hatası bekleyebilir");
            return;
        }
        // Pages are locked as they are first touched, so idle thread stacks cost nothing.
        if (::mlockall (MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0)
            log (std::string ("bellek kilitlenemedi: ") + std::strerror (errno));
    });
}

// A program's output, trimmed, its lines joined by " | ".
std::string one_line (const std::string& text)
{
    std::string out;
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
    {
        const auto b = line.find_first_not_of (" \t\r");
        if (b == std::string::npos)
            continue;
        const auto e = line.find_last_not_of (" \t\r");
        out += (out.empty() ? "" : " | ") + line.substr (b, e - b + 1);
    }
    return out;
}

// Lines about one cable that would come again on every pass while nothing
// changes (an attach that keeps failing, a link that never comes up): each is
// said once until the cable's link is up again.
class CableLines
{
public:
    explicit CableLines (std::size_t cables) : said (cables) {}
    bool first (std::size_t cable, const std::string& line) { return said[cable].insert (line).second; }
    void linkUp (std::size_t cable) { said[cable].clear(); }

private:
    std::vector<std::set<std::string>> said;
};

// Ends a helper thread of run_loop on every way out.
struct OwnThread
{
    StopFlag flag;
    std::thread thread;
    ~OwnThread()
    {
        flag.set();
        if (thread.joinable())
            thread.join();
    }
};
// The threads that run beside the supervisor; the listener stops first.
struct HelperThreads
{
    OwnThread heartbeat;
    OwnThread logonAccess;
    OwnThread listener;
};

// One service per system folder: a second one would only fight the first over
// the cable memory and the pipe. Root writes its log, the driver tool's log and
// the saved endpoints in the data folder: one that cannot be made only costs the
// log; one that is there but belongs to someone else is refused.
std::string check_folders (const Environment& env)
{
    if (auto error = platform::prepareFolder (platform::systemDir()); ! error.empty())
        return "sistem klasörü kullanılamıyor: " + error
               + (::geteuid() == 0 ? "" : " (root olmadan KALVOR_SYSTEM_DIR ile kendi klasörünüzü verin)");
    bool dataMissing = false;
    if (auto error = platform::checkTrustedFolder (env.dataDir, dataMissing); ! error.empty() && ! dataMissing)
        return "veri klasörü kullanılamıyor: " + error;
    return {};
}

// usbip must be there before anything is attached; false when stopped meanwhile.
bool wait_for_usbip (const Environment& env, const StopFlag& stop)
{
    bool saidMissing = false;
    for (int error = 0; ! env.exists (env.usbipPath, error);)
    {
        if (! saidMissing)
            env.log ("usbip bulunamadı (" + env.usbipPath + ": " + std::strerror (error) + "); kurulmasını bekliyorum");
        saidMissing = true;
        for (int step = 0; step < 50; ++step)
        {
            if (stop.isSet())
                return false;
            env.sleep (Millis (100));
        }
        if (stop.isSet())
            return false;
    }
    return true;
}

void start_heartbeat (const std::shared_ptr<ortak::CableMemoryView>& view, HelperThreads& threads)
{
    ortak::store (view->header().serviceState, static_cast<std::uint32_t> (ortak::ServiceState::Starting));
    ortak::store (view->header().heartbeatQpc, platform::performanceCounter());
    threads.heartbeat.thread = std::thread (ortak::heartbeat_thread, view, std::ref (threads.heartbeat.flag));
    threads.logonAccess.thread = std::thread (ortak::logon_access_thread, view, std::ref (threads.logonAccess.flag));
}

[[nodiscard]] std::string start_listener (const Config& config, const DeviceTable& devices,
                                          const std::shared_ptr<ortak::CableMemoryView>& view, OwnThread& listener,
                                          const takma::Logger& log)
{
    auto shared = std::make_shared<sunucu::ServerShared>();
    shared->devices = devices;
    shared->memory = view;
    shared->pidCheck = config.pidCheck;
    std::string listenError;
    const int listenSocket = sunucu::open_listener (config.port, listenError);
    if (listenSocket < 0)
        return listenError;
    listener.thread = std::thread (sunucu::listener_thread, shared, listenSocket, std::ref (listener.flag));
    log ("USB/IP dinleyici 127.0.0.1:" + std::to_string (sunucu::local_port (listenSocket)) + " üzerinde");
    return {};
}

// Imported connections end with the service: their readers see the end of the
// stream. The superseded flag stays clear, as no newer import came.
void close_imports (const DeviceTable& devices)
{
    for (const auto& d : devices)
    {
        std::lock_guard<std::mutex> g (d->importLock);
        if (d->importSlot.socket >= 0)
        {
            ::shutdown (d->importSlot.socket, SHUT_RDWR);
            ::close (d->importSlot.socket);
            d->importSlot.socket = -1;
        }
    }
}

// Attaches the devices, watches what the host makes of them and takes them off
// at the end.
class Supervisor
{
public:
    Supervisor (const Config& c, StopFlag& s, const Environment& e, DeviceTable d,
                std::shared_ptr<ortak::CableMemoryView> v, std::string defaults)
        : config (c), stop (s), env (e), log (e.log), devices (std::move (d)), view (std::move (v)),
          defaultsFile (std::move (defaults)), usbip (e.usbip()), states (devices.size()), cableLines (devices.size())
    {
    }

    // The first attach of every device, up to the state "hazır".
    void start()
    {
        for (std::size_t i = 0; i < devices.size() && ! stop.isSet(); ++i)
            if (auto error = attach (i); ! error.empty())
                log (name (i) + " takılamadı: " + error);
        waitForConfiguration();
        startNaming (reportAttached());
        ortak::store (view->header().serviceState, static_cast<std::uint32_t> (ortak::ServiceState::Ready));
    }

    // Supervises until the stop flag is set.
    void watch()
    {
        ortak::stream_report (devices, *view, 1.0); // clears the counters
        lastReport = env.monotonicNow();
        lastReattachTry = lastReport;
        previousWall = env.wallNow();
        previousMono = env.monotonicNow();
        while (! stop.isSet())
        {
            env.sleep (Millis (100));
            ortak::store (view->header().heartbeatQpc, platform::performanceCounter());
            const auto jump = clockJump();
            const bool resumed = hizmet::RESUMED.exchange (false);
            const bool paused = hizmet::PAUSED.load();
            if (paused && ! resumed)
                continue;
            if (stop.isSet())
                break;
            pass (previousMono, resumed, jump);
        }
    }

    // Detaches every device and waits a little for their links to end.
    void takeOff()
    {
        log ("duruyor: aygıtlar sökülüyor");
        ortak::store (view->header().serviceState, static_cast<std::uint32_t> (ortak::ServiceState::Stopped));
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (states[i].attached)
                detach (i);
        for (int step = 0; step < 30; ++step)
        {
            bool anyImported = false;
            for (const auto& d : devices)
                anyImported = anyImported || d->imported.load();
            if (! anyImported)
                break;
            env.sleep (Millis (100));
        }
    }

private:
    std::string name (std::size_t i) const { return devices[i]->descriptors.productName; }

    void sayOnce (std::size_t i, const std::string& line)
    {
        if (cableLines.first (i, line))
            log (line);
    }

    takma::Usbip usbipFor (std::size_t i)
    {
        auto cable = usbip;
        cable.log = [this, i] (const std::string& line) { sayOnce (i, line); };
        return cable;
    }

    // Without vhci-hcd nothing can be attached, but the mixer still has every
    // cable through the cable memory: said once, not on every pass.
    void noHostController (const std::string& usbipText)
    {
        if (! std::exchange (saidNoHostController, true))
            log ("sanal kablolar bu makinede sistem ses aygıtı olarak takılamıyor: çekirdekte vhci-hcd modülü yok ("
                 + one_line (usbipText) + "); mikser kablolara kablo belleğinden ulaşıyor");
    }

    std::string attach (std::size_t i)
    {
        const auto cable = usbipFor (i);
        const auto stopped = takma::usbip_attach_stop (cable, config.port, devices[i]->busId);
        if (stopped.noHostController)
        {
            noHostController (stopped.text);
            return "çekirdekte vhci-hcd modülü yok";
        }
        const auto r = takma::usbip_attach (cable, config.port, devices[i]->busId);
        if (! r.port)
        {
            if (r.noHostController)
                noHostController (r.error);
            return r.error;
        }
        saidNoHostController = false;
        states[i].attached = true;
        states[i].usbipPort = *r.port;
        states[i].attachedAt = env.monotonicNow();
        return {};
    }

    void detach (std::size_t i)
    {
        states[i].attached = false;
        takma::usbip_detach (usbipFor (i), states[i].usbipPort);
    }

    // The host configures what it has found within a few seconds.
    void waitForConfiguration()
    {
        const auto passEnded = env.monotonicNow();
        while (! stop.isSet() && env.monotonicNow() - passEnded < Seconds (15))
        {
            bool waiting = false;
            for (std::size_t i = 0; i < devices.size() && ! waiting; ++i)
                waiting = states[i].attached && ! is_configured (*devices[i]);
            if (! waiting)
                break;
            env.sleep (Millis (200));
        }
    }

    // Warns of the attached devices left unconfigured; true when the host asked
    // any device anything.
    bool reportAttached()
    {
        attachedCount = 0;
        bool anyRequests = false;
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            if (! states[i].attached)
                continue;
            ++attachedCount;
            anyRequests = anyRequests || has_seen_requests (*devices[i]);
            if (! is_configured (*devices[i]))
                log ("UYARI: " + name (i)
                     + " takılı ama Linux 15 sn içinde yapılandırmadı (SET_CONFIGURATION gelmedi)");
        }
        return anyRequests;
    }

    // The naming may take its whole minute (here it never finds endpoints to
    // name): it runs beside the supervisor, which is ready and watching meanwhile,
    // and removes the saved defaults once it has restored them.
    void startNaming (bool anyRequests)
    {
        bool namingStarted = false;
        if (anyRequests)
        {
            namingBusy->store (true);
            auto body = [config = config, &stop = stop, busy = namingBusy, env = env, defaults = defaultsFile] {
                cable_naming_thread (config, stop, busy, env, defaults);
            };
            namingStarted = env.startThread (body);
            if (! namingStarted)
            {
                namingBusy->store (false);
                run_cable_naming (config, stop, defaultsFile, env);
            }
        }
        else
            log ("Linux takılan aygıtların hiçbirine istek göndermedi; adlandırma atlandı, denetleyici yeniden "
                 "başlatılacak");
        if (! namingStarted)
            ::unlink (defaultsFile.c_str());
        log ("hazır: " + std::to_string (attachedCount) + "/" + std::to_string (devices.size()) + " aygıt takılı");
    }

    // How far the wall clock ran ahead of the monotonic one since the last call,
    // in whole seconds: the machine slept that long.
    long long clockJump()
    {
        const auto wall = env.wallNow();
        const auto mono = env.monotonicNow();
        const auto wallElapsed = wall > previousWall ? wall - previousWall
                                                     : std::chrono::system_clock::duration::zero();
        const auto monoElapsed = mono > previousMono ? mono - previousMono : TimePoint::duration::zero();
        const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds> (wallElapsed)
                           - std::chrono::duration_cast<std::chrono::nanoseconds> (monoElapsed);
        previousWall = wall;
        previousMono = mono;
        return ahead.count() > 0 ? std::chrono::duration_cast<Seconds> (ahead).count() : 0;
    }

    // One pass of supervision; a wake or a controller restart ends it early.
    void pass (TimePoint now, bool resumed, long long jump)
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i]->imported.load())
                cableLines.linkUp (i);
        if (resumed || jump >= 10)
        {
            detachLostAfterWake (jump);
            return;
        }
        if (restartConfusedController (now))
            return;
        reattachUnrecognised (now);
        reattachDownLinks (now);
        retryAttach (now);
        reportStreams (now);
    }

    void detachLostAfterWake (long long jump)
    {
        std::vector<std::size_t> lost;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (states[i].attached && ! devices[i]->imported.load())
                lost.push_back (i);
        log ("sistem uyandı (uyku / kapat-aç, saat " + std::to_string (jump) + " sn atladı); "
             + std::to_string (lost.size()) + " aygıtın bağlantısı kopmuş");
        for (const auto i : lost)
        {
            detach (i);
            states[i].needsReattach = true;
            states[i].lostSince.reset();
        }
        if (! lost.empty())
        {
            lastReattachTry = env.monotonicNow();
            fastRetry = false;
        }
    }

    // Every device imported, none asked anything: the controller is confused.
    // True when it was restarted.
    bool restartConfusedController (TimePoint now)
    {
        bool any = false, allImported = true, noRequests = true, allOld = true;
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            if (! states[i].attached)
                continue;
            any = true;
            allImported = allImported && devices[i]->imported.load();
            noRequests = noRequests && ! has_seen_requests (*devices[i]);
            allOld = allOld && now - states[i].attachedAt >= Seconds (15);
        }
        if (! (any && allImported && noRequests && allOld
               && (! lastControllerRestart || now - *lastControllerRestart >= Seconds (600))))
            return false;
        lastControllerRestart = now;
        log ("Linux takılı aygıtların hiçbirini tanımıyor: vhci-hcd denetleyicisi yeniden başlatılıyor");
        run_driver_tool (config, { "usbipyenile" }, env);
        // The restart has dropped every port: nothing to detach.
        for (auto& s : states)
        {
            if (s.attached)
                s.needsReattach = true;
            s.attached = false;
            s.lostSince.reset();
            s.unrecognisedCount = 0;
        }
        lastReattachTry = env.monotonicNow();
        fastRetry = false;
        return true;
    }

    // A device imported but never asked anything is detached for another try.
    void reattachUnrecognised (TimePoint now)
    {
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            auto& s = states[i];
            if (! s.attached)
                continue;
            if (has_seen_requests (*devices[i]))
            {
                s.unrecognisedCount = 0;
                continue;
            }
            if (! devices[i]->imported.load())
                continue;
            const auto limit = s.unrecognisedCount <= 2 ? Seconds (20) : Seconds (60);
            if (now - s.attachedAt < limit)
                continue;
            ++s.unrecognisedCount;
            log (name (i) + ": Linux aygıtı tanımadı (" + std::to_string (whole_seconds (now - s.attachedAt))
                 + " sn istek yok, " + std::to_string (s.unrecognisedCount) + ". kez); yeniden takılıyor");
            detach (i);
            s.needsReattach = true;
            s.lostSince.reset();
            fastRetry = true;
            lastReattachTry = now; // the quick retry comes a second after the detach
        }
    }

    // A link that stays down; when every link is down at once, the client side
    // is probably restarting and gets longer.
    void reattachDownLinks (TimePoint now)
    {
        std::size_t attached = 0;
        bool anyImported = false;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (states[i].attached)
            {
                ++attached;
                anyImported = anyImported || devices[i]->imported.load();
            }
        const auto grace = attached >= 2 && ! anyImported ? Seconds (30) : Seconds (2);
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            auto& s = states[i];
            if (! s.attached || devices[i]->imported.load())
            {
                s.lostSince.reset();
                continue;
            }
            if (! s.lostSince)
                s.lostSince = now;
            if (now - *s.lostSince < grace)
                continue;
            sayOnce (i, name (i) + ": bağlantı koptu (uyku / kapat-aç?); yeniden takılacak");
            detach (i);
            s.lostSince.reset();
            s.needsReattach = true;
            fastRetry = true;
            lastReattachTry = now;
        }
    }

    // Attaches the detached devices again, quicker while some need it.
    void retryAttach (TimePoint now)
    {
        bool anyNeeds = false, anyUnattached = false, anyLost = false;
        for (const auto& s : states)
        {
            anyNeeds = anyNeeds || s.needsReattach;
            anyUnattached = anyUnattached || ! s.attached;
            anyLost = anyLost || s.lostSince.has_value();
        }
        const auto interval = fastRetry ? Seconds (1) : anyNeeds ? Seconds (5) : Seconds (30);
        if (! anyUnattached || anyLost || now - lastReattachTry < interval)
            return;
        lastReattachTry = now;
        bool attachedSome = false;
        for (std::size_t i = 0; i < devices.size(); ++i)
        {
            if (states[i].attached)
                continue;
            if (stop.isSet())
                break;
            if (! attach (i).empty())
                continue; // usbip's own output is in the log already
            attachedSome = true;
            if (states[i].needsReattach)
                sayOnce (i, name (i) + ": yeniden takıldı");
            states[i].needsReattach = false;
        }
        if (attachedSome && ! namingBusy->exchange (true))
        {
            auto body = [config = config, &stop = stop, busy = namingBusy, env = env] {
                cable_naming_thread (config, stop, busy, env);
            };
            if (! env.startThread (body))
                namingBusy->store (false);
        }
        fastRetry = false;
    }

    void reportStreams (TimePoint now)
    {
        if (now - lastReport < Seconds (60))
            return;
        const double elapsed = std::chrono::duration<double> (now - lastReport).count();
        if (auto line = ortak::stream_report (devices, *view, elapsed))
            log (*line);
        lastReport = now;
    }

    const Config& config;
    StopFlag& stop;
    const Environment& env;
    const takma::Logger log;
    const DeviceTable devices;
    const std::shared_ptr<ortak::CableMemoryView> view;
    const std::string defaultsFile;
    const takma::Usbip usbip;

    std::vector<AttachState> states;
    CableLines cableLines;
    bool saidNoHostController = false;
    std::size_t attachedCount = 0;
    std::shared_ptr<std::atomic<bool>> namingBusy = std::make_shared<std::atomic<bool>> (false);
    TimePoint lastReport {};
    TimePoint lastReattachTry {};
    std::optional<TimePoint> lastControllerRestart;
    bool fastRetry = false;
    std::chrono::system_clock::time_point previousWall {};
    TimePoint previousMono {};
};
} // namespace

std::string run_loop (const Config& config, StopFlag& stop)
{
    return run_loop (config, stop, Environment::system());
}

std::string run_loop (const Config& config, StopFlag& stop, const Environment& env)
{
    const auto log = env.log;
    log (std::string ("kalvor-hizmet 0.1.0 başladı (Kalvor Tessel ") + KALVOR_VERSION + ", port "
         + std::to_string (config.port) + ", PID denetimi " + (config.pidCheck ? "true" : "false") + ")");
    // The Windows timer resolution call has nothing to do here: sleeps are fine-grained already.
    if (auto error = check_folders (env); ! error.empty())
        return error;
    platform::NamedLock oneService (serviceLockName);
    if (! oneService.tryEnter())
        return "bu sistem klasöründe başka bir hizmet zaten çalışıyor: " + platform::systemDir();
    lock_memory (log);

    // Without a key the updater stays off, but the pipe still answers the mixer.
    const auto updater = guncelleme::start_updater (env.programPath, platform::dataDir());
    struct StopUpdater
    {
        ~StopUpdater() { guncelleme::stop_updater(); }
    } stopUpdater;

    // The mixer's machine-wide lock lives beside the cable memory; every user may take it.
    if (auto error = platform::NamedLock::prepareForEveryone (platform::mixerInstanceLockName); ! error.empty())
        log ("uygulama kilidi hazırlanamadı: " + error);
    if (! wait_for_usbip (env, stop))
        return {};

    auto created = ortak::create_cable_memory();
    if (created.view == nullptr)
        return created.error;
    HelperThreads threads;
    start_heartbeat (created.view, threads);
    const auto devices = build_device_table();
    if (env.devicesBuilt)
        env.devicesBuilt (devices);
    if (auto error = start_listener (config, devices, created.view, threads.listener, log); ! error.empty())
        return error;

    const std::string defaultsFile = env.dataDir + "/varsayilan.txt";
    run_driver_tool (config, { "varsayilankaydet", defaultsFile }, env);
    Supervisor supervisor (config, stop, env, devices, created.view, defaultsFile);
    supervisor.start();
    supervisor.watch();
    supervisor.takeOff();
    threads.listener.flag.set();
    threads.listener.thread.join();
    close_imports (devices);
    log ("durdu");
    return {};
}

} // namespace main
