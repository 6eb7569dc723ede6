/*
 * Carries the service from registration to its final status and starts the mixer in user sessions.
 * service_main publishes its Frame through runningFrame, then blocks in runLoop;
 * service_control_handler finds the frame there and ends the loop by setting its stop flag. Sleep
 * and wake events are passed on through PAUSED and RESUMED. Launches run on threads of their own,
 * from copies of the frame's LaunchContext, so neither the main function nor the handler waits for
 * them.
 */
#include "service_frame.h"

#include "guncelleme.h"
#include "hizmet.h"
#include "environment.h"

#include "platform/Process.h"
#include "platform/Uptime.h"

#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace hizmet
{

std::atomic<bool> PAUSED { false };
std::atomic<bool> RESUMED { false };

main::StopFlag& SERVICE_STOP()
{
    static main::StopFlag flag;
    return flag;
}

namespace
{
// The status handle's place: the frame of the running service.
std::atomic<Frame*> runningFrame { nullptr };

namespace codes = platform::ServiceCodes;

void report (Frame& frame, std::uint32_t state, std::uint32_t accepted, std::uint32_t exitCode, std::uint32_t waitHint)
{
    platform::ServiceStatus s;
    s.state = state;
    s.controlsAccepted = accepted;
    s.win32ExitCode = exitCode;
    s.waitHintMs = waitHint;
    frame.host->setStatus (s);
}
} // namespace

// Works as a chain of conditions: session, program files, user token, user id, autostart entry and
// environment must all be there before launchAsUser runs. The first one missing ends the attempt;
// nothing is retried here.
void launch_app_in_session (std::optional<std::uint32_t> sessionId, const std::string& reason,
                            const LaunchContext& context)
{
    auto& sessions = *context.sessions;
    const std::uint32_t id = sessionId ? *sessionId : sessions.activeConsoleSession();
    // Session 0 and noSession end the attempt without a log line.
    if (id == 0 || id == platform::Sessions::noSession)
        return;
    const std::string who = "oturum " + std::to_string (id) + ": ";

    const auto folder = main::folder_of (context.serviceProgram);
    const auto mixer = folder.empty()
                           ? std::string()
                           : folder + "/" + platform::Process::programFileName (guncelleme::MIXER_PROGRAM_NAME);
    struct stat st
    {};
    // An empty folder leaves mixer empty, and testing that first keeps stat from being called on
    // an empty path.
    if (mixer.empty() || ::stat (folder.c_str(), &st) != 0 || ::stat (mixer.c_str(), &st) != 0)
    {
        context.log ("oturum: uygulama bulunamadı, başlatılmadı");
        return;
    }

    int error = 0;
    const auto token = sessions.queryUserToken (id, error);
    if (! token)
    {
        // errorNoToken is passed over in silence; other errors are logged with their number.
        if (error != platform::Sessions::errorNoToken)
            context.log (who + "kullanıcı jetonu alınamadı (" + std::to_string (error) + ")");
        return;
    }
    if (! sessions.userIdText (*token))
    {
        context.log (who + "kullanıcı kimliği okunamadı");
        return;
    }
    if (! sessions.autostartEntryExists (*token, "Kalvor Tessel"))
    {
        context.log (who + "'Oturumla başlat' kapalı, uygulama başlatılmadı");
        return;
    }
    // Never the service's own environment: a mixer of the user must not see root's.
    std::string why;
    const auto environment = sessions.userEnvironment (*token, why);
    if (! environment)
    {
        context.log (who + "kullanıcı ortamı oluşturulamadı (" + why + "), uygulama başlatılmadı");
        return;
    }
    const int pid = sessions.launchAsUser (*token, { mixer, "--tray" }, folder, *environment, error);
    if (pid < 0)
        context.log (who + "uygulama başlatılamadı (" + std::to_string (error) + ")");
    else
        context.log (who + "uygulama başlatıldı (" + reason + ", pid " + std::to_string (pid) + ")");
}

void launch_at_service_start (const LaunchContext& context)
{
    launch_app_in_session (std::nullopt, "hizmet açılışta başladı", context);
}

void launch_at_logon (std::uint32_t sessionId, const LaunchContext& context)
{
    launch_app_in_session (sessionId, "oturum açıldı", context);
}

// The host is held by pointer and must outlive the frame. stop stays null here, and service_main
// then fills in SERVICE_STOP().
Frame Frame::system (platform::ServiceHost& host)
{
    Frame f;
    f.host = &host;
    f.launch.sessions = &platform::Sessions::system();
    f.launch.serviceProgram = guncelleme::running_program_path();
    f.launch.log = log_line;
    f.uptimeMs = [] { return platform::uptimeMs(); };
    f.runLoop = [] (const main::Config& c, main::StopFlag& s) { return main::run_loop (c, s); };
    f.startThread = [] (const std::string& name, std::function<void()> body) {
        try
        {
            // Linux thread names hold 15 characters plus the terminator and a longer one is
            // rejected, so the name is cut.
            std::thread ([name, body = std::move (body)] {
                ::pthread_setname_np (::pthread_self(), name.substr (0, 15).c_str());
                body();
            }).detach();
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
    };
    f.log = log_line;
    return f;
}

std::uint32_t service_main (Frame& frame)
{
    // Settled before the frame is published, because a stop control dereferences frame->stop.
    if (frame.stop == nullptr)
        frame.stop = &SERVICE_STOP();
    const int error = frame.host->registerHandler (serviceName, [] (std::uint32_t c, std::uint32_t e, const void* d) {
        return service_control_handler (c, e, d, nullptr);
    });
    if (error != 0)
    {
        frame.log ("hizmet işleyicisi kaydedilemedi (" + std::to_string (error) + ")");
        return 1;
    }
    // Before this store, and again after the pointer is cleared at the end, a stop control finds
    // no frame and sets SERVICE_STOP() instead.
    runningFrame.store (&frame);
    report (frame, codes::startPending, 0, 0, 10000);

    report (frame, codes::running,
            codes::acceptStop | codes::acceptShutdown | codes::acceptPowerEvent | codes::acceptSessionChange, 0, 0);

    // Only at boot: a later start (by hand, after a failure or an update) starts no mixer.
    if (frame.uptimeMs() < bootLaunchLimitMs)
    {
        // The limit of 240000 ms is four minutes of uptime: 239999 launches, 240000 does not. The
        // detached thread may outlive the frame, so it owns a copy of the context.
        const auto launch = frame.launch;
        frame.startThread ("oturum", [launch] { launch_at_service_start (launch); });
    }

    const auto failure = frame.runLoop (frame.config, *frame.stop);
    if (! failure.empty())
        frame.log ("hizmet hatayla durdu: " + failure);
    const std::uint32_t exitCode = failure.empty() ? 0 : 1;
    report (frame, codes::stopped, 0, exitCode, 0);
    runningFrame.store (nullptr);
    return exitCode;
}

std::uint32_t service_control_handler (std::uint32_t control, std::uint32_t eventType, const void* eventData, void*)
{
    Frame* frame = runningFrame.load();
    switch (control)
    {
        case codes::controlStop:
        case codes::controlShutdown:
            if (frame != nullptr)
            {
                // Reported before the flag is set: the other way round, service_main could already
                // have reported stopped, and this stopPending would then overwrite the final
                // state.
                report (*frame, codes::stopPending, 0, 0, 15000);
                frame->stop->set();
            }
            else
                SERVICE_STOP().set();
            return 0;

        case codes::controlInterrogate: return 0;

        case codes::controlPowerEvent:
            if (eventType == codes::powerSuspend)
            {
                PAUSED.store (true);
                (frame != nullptr ? frame->log : takma::Logger (log_line)) (
                    "Linux uykuya / kapanışa geçiyor: aygıt takma durduruldu");
            }
            else if (eventType == codes::powerResumeSuspend)
            {
                // Counts as a wake only if a suspend is still noted. After suspend,
                // powerResumeAutomatic clears PAUSED and sets RESUMED; a powerResumeSuspend that
                // follows finds PAUSED false and does not signal the same wake twice.
                if (PAUSED.exchange (false))
                    RESUMED.store (true);
            }
            else if (eventType == codes::powerResumeAutomatic)
            {
                PAUSED.store (false);
                RESUMED.store (true);
            }
            return 0;

        case codes::controlSessionChange:
            if (eventType == codes::sessionLogon && eventData != nullptr && frame != nullptr)
            {
                // The id is copied out here, so the launch thread does not depend on eventData
                // after the handler returns.
                const auto id = static_cast<const platform::SessionNotification*> (eventData)->sessionId;
                const auto launch = frame->launch;
                frame->startThread ("oturum", [launch, id] { launch_at_logon (id, launch); });
            }
            return 0;

        default: return codes::errorCallNotImplemented;
    }
}

} // namespace hizmet
