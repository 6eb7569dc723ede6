#pragma once

#include "guncelleme_ayar.h"
#include "guncelleme_bildirim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace guncelleme
{

enum class UpdatePhase : uint8_t
{
    bos = 0,
    denetleniyor = 1,
    guncel = 2,
    indiriliyor = 3,
    hazir = 4,
    kuruluyor = 5,
    hata = 6,
    kapali = 7
};

// The word the pipe shows on its "asama" line.
const char* phase_word (UpdatePhase phase);

using TimePoint = std::chrono::steady_clock::time_point;
using Clock = std::function<TimePoint()>;

struct UpdateStatus
{
    UpdatePhase phase = UpdatePhase::bos;
    std::optional<Manifest> manifest;
    std::string error;
    std::optional<TimePoint> lastCheckStart;
    uint64_t downloaded = 0;
    bool installRequested = false;
};

inline constexpr std::chrono::seconds FIRST_CHECK_DELAY { 45 };
inline constexpr std::chrono::seconds CHECK_INTERVAL { 21600 };
inline constexpr std::chrono::seconds REQUEST_MIN_GAP { 15 };
inline constexpr std::chrono::milliseconds IDLE_WAIT { 1000 };

inline constexpr const char* UPDATE_FOLDER_NAME = "guncelleme";
inline constexpr const char* INSTALLER_COPY_NAME = "kalvor-kurucu.exe";
inline constexpr const char* MIXER_PROGRAM_NAME = "Kalvor Tessel.exe";
inline constexpr const char* UPDATE_WINDOW_NAME = "Kalvor Tessel Guncelleme.exe";

// The service's one update state, shared by the updater thread, the pipe
// server and the installer start.
struct Updater
{
    // serviceProgram: the running service program; the update folder is
    // "guncelleme" beside it. A null clock means the steady clock.
    Updater (std::string serviceProgram, UpdateSettings settings, Clock clock = {});

    const std::string serviceProgram;
    const std::string programFolder;
    const std::string updateFolder;
    const UpdateSettings settings;
    const Clock now;

    std::mutex lock;
    UpdateStatus status;
    std::condition_variable wake;

    // Set at stop; also ends a running transfer.
    std::atomic<bool> stopping { false };
};

void request_update (Updater& updater, bool check, bool install);
UpdateStatus status_snapshot (Updater& updater);
void mark_ready (Updater& updater);

// Without a usable key: phase kapali for good.
void switch_off (Updater& updater);

// What one pass of the updater thread does after its wait.
enum class PassAction
{
    none,
    check,
    install
};

// The timers and pending requests of one pass (taken under the lock).
PassAction decide_pass (Updater& updater, TimePoint threadStart);

// Thread body; returns once stopFlag (or updater.stopping) is set.
void updater_thread (std::shared_ptr<Updater> updater, const std::atomic<bool>& stopFlag);

// The installation start of a pass whose phase is hazir with a pending request.
void start_installation (const std::shared_ptr<Updater>& updater);

//==============================================================================
// Entry points for the service program.

// The path of the running program; empty when it cannot be found.
std::string running_program_path();

// Builds the updater for the running service program, reads the update
// settings from the data folder, starts the updater thread (only with a key)
// and the update pipe server (also without one). Without a program path
// nothing starts and the result is null.
std::shared_ptr<Updater> start_updater (const std::string& serviceProgramPath, const std::string& dataFolder);

// Ends the updater thread and the pipe server (for an orderly stop and for tests).
void stop_updater();

} // namespace guncelleme
