#pragma once

#include "platform/LocalPipe.h"
#include "platform/PeerAccounts.h"
#include "protocol/UpdatePipeProtocol.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guncelleme
{

struct Updater;

// Request threads running now.
using RequestCounter = std::atomic<unsigned>;

// A request must arrive whole within this long, however its bytes trickle in.
inline constexpr int REQUEST_READ_TIMEOUT_MS = UpdatePipeProtocol::requestDeadlineMs;
inline constexpr int PIPE_RETRY_MS = 2000;

// Binds the pipe's socket; the error texts of the update pipe.
std::string create_update_pipe (platform::LocalPipeServer& server);

// Serves one client: reads its line, answers, closes, and decrements counter.
// A request line that has not come whole by the deadline is answered as it
// stands; requestRead runs once the reading is over, before the answer.
void update_pipe_request (const std::shared_ptr<Updater>& updater,
                          std::unique_ptr<platform::LocalPipeConnection> connection,
                          const std::shared_ptr<RequestCounter>& counter, int readTimeoutMs = REQUEST_READ_TIMEOUT_MS,
                          const std::function<void()>& requestRead = {});

// The text of a reply for a request line (before trimming).
std::string answer_request (Updater& updater, const std::string& requestBytes);

// Starts the body of a request thread; false when no thread could be made.
using ThreadStarter = std::function<bool (std::function<void()> body)>;
bool start_detached_thread (std::function<void()> body);

// The server's own thread; stop() ends it.
class UpdatePipeServer
{
public:
    explicit UpdatePipeServer (std::shared_ptr<Updater> updater, ThreadStarter starter = start_detached_thread);
    ~UpdatePipeServer();

    void start();
    void stop();

    // How long a request may take to arrive (set before start()).
    void setReadTimeout (int milliseconds) noexcept { readTimeoutMs = milliseconds; }

    const std::shared_ptr<RequestCounter>& counter() const noexcept { return requests; }

private:
    void run();

    std::shared_ptr<Updater> updater;
    ThreadStarter starter;
    std::shared_ptr<RequestCounter> requests;
    // Clients still sending their request, per account: one account's
    // silent clients never take the slots of another's.
    std::shared_ptr<platform::PeerSlots> accounts;
    platform::LocalPipeServer pipe;
    std::atomic<bool> stopping { false };
    int readTimeoutMs = REQUEST_READ_TIMEOUT_MS;
    std::mutex sleepLock;
    std::condition_variable sleeper;
    std::thread thread;
};

struct ClientResult
{
    bool ok = false;
    std::string text; // the reply, or the error text
};

// The service program's client: one command word, the reply unchanged.
ClientResult update_pipe_client (const std::string& commandWord);

// The command "guncelleme [word]": prints the reply or "HATA: ..."; the exit code.
int command_guncelleme (const std::vector<std::string>& furtherArguments);

} // namespace guncelleme
