/*
 * Runs the update life cycle as a phase machine: one background thread decides in short passes
 * whether to check for a release or start an installation. Requests never do that work themselves;
 * they change the status under the updater's lock and wake the thread. The thread, the pipe server
 * and the installer's watcher share one Updater through shared_ptr, so it lives as long as its
 * last user. A process-wide holder makes start and stop safe to repeat, and a stop allows a later
 * start.
 */
#include "guncelleme.h"

#include "guncelleme_boru.h"
#include "guncelleme_denetim.h"
#include "guncelleme_kurulum.h"
#include "guncelleme_log.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "protocol/UpdatePipeProtocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace guncelleme
{

namespace
{
// Reads the status, so the caller must hold the lock. The gap counts from the start of the last
// check: a request 10 s after it is too early, one at 15 s passes.
bool dueForRequest (const UpdateStatus& s, TimePoint now)
{
    return ! s.lastCheckStart || now - *s.lastCheckStart >= REQUEST_MIN_GAP;
}

// A check may begin only from a resting phase. The phases left out protect a running check,
// download or installation and a package that waits, and keep kapali closed.
bool canStartCheck (UpdatePhase p)
{
    return p == UpdatePhase::bos || p == UpdatePhase::guncel || p == UpdatePhase::hata;
}

// Takes the lock itself, so callers must not hold it. Phase hata is one from which a later check
// can start again.
void failInstallStart (Updater& updater, const std::string& text)
{
    hizmet::log_line ("güncelleme: kurulum başlatılamadı: " + text);
    std::lock_guard<std::mutex> l (updater.lock);
    updater.status.phase = UpdatePhase::hata;
    updater.status.error = text;
}

// The code that "sonuc.txt" reports once the installation is over.
std::optional<int> finishedCode (const std::string& folder)
{
    // A missing file gives no lines and so no result.
    std::ifstream in (folder + "/" + StatusFile::fileName);
    std::string line;
    bool done = false;
    std::optional<int> code;
    while (std::getline (in, line))
    {
        if (line == std::string ("asama=") + StatusFile::phaseDone)
            done = true;
        else if (line.rfind ("kod=", 0) == 0)
        {
            try
            {
                // Text that is not a number, or too large for an int, throws and leaves the code
                // found so far.
                code = std::stoi (line.substr (4));
            }
            catch (...)
            {
            }
        }
    }
    // A code counts only with the closing phase line beside it, so a half-written report is
    // ignored.
    return done ? code : std::nullopt;
}

// Waits for the installer child; when it failed and this service still runs,
// the phase leaves kuruluyor.
void watchInstallerChild (const std::shared_ptr<Updater>& updater, const std::shared_ptr<platform::ChildProcess>& child)
{
    // Blocks until the child ends, which is why this runs on a thread of its own.
    child->wait (platform::ChildProcess::infinite);
    const bool exited = child->endingSignal() == 0 && child->exitCode() >= 0;
    int code = exited ? child->exitCode() : -1;
    const bool succeeded = exited && code == 0;
    // The reported code replaces the exit code: a child that exits with 0 while the file says 5 is
    // a failure with code 5. Success needs both a clean exit with 0 and no other code reported.
    if (auto reported = finishedCode (updater->updateFolder))
        code = *reported;
    if (succeeded && code == 0)
        return;

    const std::string text = "kurulum başarısız (kod " + std::to_string (code) + ")";
    {
        std::lock_guard<std::mutex> l (updater->lock);
        // Another phase means the status has moved on, and this late result must not overwrite it.
        if (updater->status.phase != UpdatePhase::kuruluyor)
            return;
        updater->status.phase = UpdatePhase::hata;
        updater->status.error = text;
    }
    hizmet::log_line ("güncelleme: " + text);
}

// The lock serialises start and stop. The thread refers to the stop flag by reference, so the flag
// has to outlive it.
struct Running
{
    std::mutex lock;
    std::shared_ptr<Updater> updater;
    std::unique_ptr<UpdatePipeServer> pipe;
    std::thread thread;
    std::atomic<bool> stop { false };
};

// Destroying a std::thread that is still joinable ends the program, so stop_updater has to run
// before this static object goes.
Running& running()
{
    static Running r;
    return r;
}
} // namespace

const char* phase_word (UpdatePhase phase)
{
    switch (phase)
    {
        case UpdatePhase::bos: return "bos";
        case UpdatePhase::denetleniyor: return "denetleniyor";
        case UpdatePhase::guncel: return "guncel";
        case UpdatePhase::indiriliyor: return "indiriliyor";
        case UpdatePhase::hazir: return "hazir";
        case UpdatePhase::kuruluyor: return "kuruluyor";
        case UpdatePhase::hata: return "hata";
        case UpdatePhase::kapali: return "kapali";
    }
    // Reached only by a value outside the enum.
    return "hata";
}

// The folders are derived from the members, not from the parameter, which has been moved from by
// then. This relies on the order of declaration in the struct: serviceProgram, programFolder,
// updateFolder.
Updater::Updater (std::string program, UpdateSettings s, Clock clock)
    : serviceProgram (std::move (program)), programFolder (platform::parentFolder (serviceProgram)),
      updateFolder (programFolder + "/" + UPDATE_FOLDER_NAME), settings (std::move (s)),
      now (clock ? std::move (clock) : Clock ([] { return std::chrono::steady_clock::now(); }))
{
}

void request_update (Updater& updater, bool check, bool install)
{
    {
        std::lock_guard<std::mutex> l (updater.lock);
        auto& s = updater.status;
        // Remembered even when no check may start now, so the installation can follow once the
        // phase reaches hazir.
        if (install)
            s.installRequested = true;
        // Setting the phase is itself the order to check: decide_pass acts on it in the next pass.
        if ((check || install) && dueForRequest (s, updater.now()) && canStartCheck (s.phase))
            s.phase = UpdatePhase::denetleniyor;
    }
    updater.wake.notify_all();
}

UpdateStatus status_snapshot (Updater& updater)
{
    std::lock_guard<std::mutex> l (updater.lock);
    return updater.status;
}

// Wakes nobody; the updater thread sees the phase before its next wait or after the wait times
// out.
void mark_ready (Updater& updater)
{
    std::lock_guard<std::mutex> l (updater.lock);
    updater.status.phase = UpdatePhase::hazir;
}

void switch_off (Updater& updater)
{
    std::lock_guard<std::mutex> l (updater.lock);
    updater.status.phase = UpdatePhase::kapali;
    updater.status.error = "bu derlemede güncelleme kapalı";
}

PassAction decide_pass (Updater& updater, TimePoint threadStart)
{
    std::lock_guard<std::mutex> l (updater.lock);
    auto& s = updater.status;
    const auto now = updater.now();

    // Before any check the thread's own start is the base, so the first comes after 45 s; later
    // ones come 21600 s after the previous start.
    const bool due = s.lastCheckStart ? now - *s.lastCheckStart >= CHECK_INTERVAL
                                      : now - threadStart >= FIRST_CHECK_DELAY;
    if (due && canStartCheck (s.phase))
        s.phase = UpdatePhase::denetleniyor;

    if (s.phase == UpdatePhase::denetleniyor)
    {
        // Stamped before the check runs, so a failed check also counts for the interval and the
        // request gap.
        s.lastCheckStart = now;
        return PassAction::check;
    }
    if (s.installRequested)
    {
        if (s.phase == UpdatePhase::hazir)
            return PassAction::install;
        // These phases have nothing to install. A request left standing here would install some
        // later release that nobody asked for at that time.
        if (s.phase == UpdatePhase::guncel || s.phase == UpdatePhase::hata || s.phase == UpdatePhase::kapali)
            s.installRequested = false;
    }
    return PassAction::none;
}

void updater_thread (std::shared_ptr<Updater> updater, const std::atomic<bool>& stopFlag)
{
    const auto threadStart = updater->now();
    for (;;)
    {
        if (stopFlag.load() || updater->stopping.load())
            return;
        {
            std::unique_lock<std::mutex> l (updater->lock);
            const auto& s = updater->status;
            // A notification sent before the wait is not remembered, so pending work must skip the
            // wait. Early or spurious wakes do no harm, since decide_pass judges the state afresh.
            if (! (s.phase == UpdatePhase::denetleniyor || (s.phase == UpdatePhase::hazir && s.installRequested)))
                updater->wake.wait_for (l, IDLE_WAIT);
        }
        if (stopFlag.load() || updater->stopping.load())
            return;

        switch (decide_pass (*updater, threadStart))
        {
            case PassAction::check:
                // Runs without the lock, so requests and status reads go on during the check.
                if (auto error = update_check (*updater); ! error.empty())
                {
                    hizmet::log_line ("güncelleme: " + error);
                    std::lock_guard<std::mutex> l (updater->lock);
                    updater->status.phase = UpdatePhase::hata;
                    updater->status.error = error;
                }
                break;
            case PassAction::install: start_installation (updater); break;
            case PassAction::none: break;
        }
    }
}

void start_installation (const std::shared_ptr<Updater>& updater)
{
    {
        std::lock_guard<std::mutex> l (updater->lock);
        // Cleared before anything can fail, so a failure is not retried in every pass but needs a
        // new request.
        updater->status.installRequested = false;
    }
    // Works on a copy, so hashing and copying need no lock; the manifest reference below points
    // into this copy.
    const auto snapshot = status_snapshot (*updater);
    if (! snapshot.manifest)
        return failInstallStart (*updater, "kurulacak paket yok");
    const auto& manifest = *snapshot.manifest;

    const auto& folder = updater->updateFolder;
    if (auto unsafe = check_private_folder (folder); ! unsafe.empty())
        return failInstallStart (*updater, unsafe);

    const std::string installer = folder + "/" + manifest.dosya;
    std::string hashError;
    // The package may have waited long in hazir, so its content is compared with the manifest
    // again just before use.
    if (hash_file (installer, hashError) != manifest.sha256)
        return failInstallStart (*updater, "indirilen kurulum değişmiş; yeniden indirilecek");

    const std::string copy = folder + "/" + INSTALLER_COPY_NAME;
    bool sourceFailed = false;
    // The child is this same program, run from a copy with the "uygula" argument. sourceFailed
    // tells which side failed: only a failure at the target suggests an earlier installer that
    // still runs.
    if (auto error = copy_file_replacing (updater->serviceProgram, copy, 0755, sourceFailed); ! error.empty())
        return failInstallStart (
            *updater, sourceFailed ? error : "güncelleyici kopyalanamadı (önceki kurulum sürüyor mu?): " + error);

    ::unlink ((folder + "/" + StatusFile::fileName).c_str());

    std::string spawnError;
    // The old result file has to be removed before this start, or the watcher could take the
    // previous run's code for this one.
    const auto child = spawn_program (copy, { "uygula", installer, manifest.surum }, spawnError);
    if (child == nullptr)
        return failInstallStart (*updater, "güncelleyici başlatılamadı: " + spawnError);

    hizmet::log_line ("güncelleme: " + manifest.dosya + " kuruluyor (" + INSTALLED_VERSION + " -> " + manifest.surum
                      + ")");
    {
        std::lock_guard<std::mutex> l (updater->lock);
        // Set before the watcher starts: it reports a failure only in phase kuruluyor, so a child
        // that fails at once would otherwise go unnoticed.
        updater->status.phase = UpdatePhase::kuruluyor;
    }
    try
    {
        // The detached thread holds its own references to updater and child, so both survive
        // stop_updater.
        std::thread (watchInstallerChild, updater, child).detach();
    }
    catch (const std::exception& e)
    {
        hizmet::log_line (std::string ("güncelleme: kurulum izlenemiyor: ") + e.what());
    }
}

//==============================================================================
std::string running_program_path()
{
    std::string path (4096, '\0');
    // readlink adds no terminator and cuts long paths silently, so a completely filled buffer
    // counts as failure.
    const ssize_t n = ::readlink ("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || (size_t) n >= path.size())
        return {};
    path.resize ((size_t) n);
    return path;
}

std::shared_ptr<Updater> start_updater (const std::string& serviceProgramPath, const std::string& dataFolder)
{
    auto& r = running();
    std::lock_guard<std::mutex> l (r.lock);
    // A second start returns the running updater and ignores its arguments.
    if (r.updater != nullptr)
        return r.updater;
    // A bare program name has no folder to put the update folder in.
    if (serviceProgramPath.empty() || serviceProgramPath.find ('/') == std::string::npos)
        return nullptr;

    std::string settingsError;
    auto settings = load_update_settings (dataFolder, settingsError);
    if (! settingsError.empty())
        hizmet::log_line ("güncelleme: ayarlar okunamadı: " + settingsError);

    r.updater = std::make_shared<Updater> (serviceProgramPath, settings);
    // Still true after an earlier stop; without this the new thread would return at once.
    r.stop = false;
    if (! load_update_public_key())
    {
        hizmet::log_line ("güncelleme kapalı: bu derlemede imza anahtarı yok (genel_anahtar.txt)");
        switch_off (*r.updater);
    }
    else
    {
        // The key alone turns updates on: say so, and which server they come from.
        if (settings.baseUrl == UPDATE_BASE_URL)
            hizmet::log_line ("güncelleme açık: sunucu " + settings.baseUrl);
        else
            hizmet::log_line ("güncelleme açık: deneme sunucusu " + settings.baseUrl + " ("
                              + std::string (SETTINGS_FILE) + ")");
        try
        {
            r.thread = std::thread (updater_thread, r.updater, std::cref (r.stop));
        }
        catch (const std::system_error& e)
        {
            hizmet::log_line (std::string ("güncelleme: güncelleyici başlatılamadı: ") + e.what());
        }
    }
    try
    {
        // Also made without a key, so clients can learn that updates are off.
        r.pipe = std::make_unique<UpdatePipeServer> (r.updater);
        r.pipe->start();
    }
    catch (const std::system_error& e)
    {
        hizmet::log_line (std::string ("güncelleme borusu: başlatılamadı: ") + e.what());
    }
    return r.updater;
}

void stop_updater()
{
    auto& r = running();
    std::lock_guard<std::mutex> l (r.lock);
    if (r.updater == nullptr)
        return;
    // The flags go up before the wake. A wake that falls just before the wait costs at most
    // IDLE_WAIT.
    r.stop = true;
    r.updater->stopping = true;
    r.updater->wake.notify_all();
    // Joins while holding the holder's lock, so the updater thread must never call start_updater
    // or stop_updater. Without a key there is no thread to join.
    if (r.thread.joinable())
        r.thread.join();
    if (r.pipe != nullptr)
        r.pipe->stop();
    r.pipe.reset();
    r.updater.reset();
}

} // namespace guncelleme
