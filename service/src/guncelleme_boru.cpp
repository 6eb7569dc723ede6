/*
 * Carries update commands over a local socket between the service and its command-line client. In
 * the service, one thread makes the pipe and accepts connections, then passes each client it has
 * room for to a request thread, which reads a line, acts on it and writes back the updater's
 * status. Two shared counts limit the load: a total held until the connection is closed, and a
 * slot per account held while the request is being read. The client checks who owns the other end,
 * sends one word and collects bytes until the service closes, so closing the connection is what
 * ends a reply.
 */
#include "guncelleme_boru.h"

#include "guncelleme.h"
#include "guncelleme_bildirim.h"
#include "guncelleme_log.h"
#include "protocol/UpdatePipeProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace guncelleme
{

namespace
{
using P = UpdatePipeProtocol;

// Narrows the range [a, b) from both ends. A string of blanks alone leaves a == b and gives an
// empty string, and the a < b tests keep both loops inside the text.
std::string trimmed (const std::string& s)
{
    auto space = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t a = 0, b = s.size();
    while (a < b && space (s[a]))
        ++a;
    while (b > a && space (s[b - 1]))
        --b;
    return s.substr (a, b - a);
}

std::string statusReply (Updater& updater)
{
    // One snapshot feeds the whole reply, so its phase, byte count and error belong together even
    // while a download is moving on.
    const auto s = status_snapshot (updater);
    P::Reply r;
    r.version = INSTALLED_VERSION;
    r.phase = phase_word (s.phase);
    // Without a manifest the four fields below keep the defaults of Reply.
    if (s.manifest)
    {
        r.newVersion = s.manifest->surum;
        r.mandatory = s.manifest->zorunlu;
        r.size = s.manifest->boyut;
        r.notes = s.manifest->notlar;
    }
    r.downloaded = s.downloaded;
    r.error = s.error;
    return format_status_reply (r);
}
} // namespace

std::string create_update_pipe (platform::LocalPipeServer& server)
{
    if (auto error = server.open (P::pipeName, P::socketMode); ! error.empty())
    {
        // The error text from open() only tells that it failed; the message is built from the
        // number. EADDRINUSE gets a hint of its own, since it means the name is already bound.
        const int code = server.lastError();
        return "boru açılamadı (" + std::to_string (code)
               + (code == EADDRINUSE ? std::string ("; aynı adla başka bir boru var") : std::string()) + ")";
    }
    return {};
}

// A command only files a request with the updater; the reply is the status right after that, so
// the work asked for may not show in it yet. A word that matches no command changes nothing.
std::string answer_request (Updater& updater, const std::string& bytes)
{
    std::string line = bytes;
    // Whatever follows the first line feed is dropped, so one connection carries one command.
    // Bytes without a line feed, from a client that closed early or ran out of time, are taken as
    // the line.
    if (const auto lf = line.find ('\n'); lf != std::string::npos)
    {
        line.resize (lf);
        if (! line.empty() && line.back() == '\r')
            line.pop_back();
    }
    line = trimmed (line);

    if (line == P::commandCheck)
        request_update (updater, true, false);
    else if (line == P::commandInstall)
        request_update (updater, false, true);
    else if (line != P::commandStatus)
        return P::unknownCommandReply;
    return statusReply (updater);
}

// Reading ends at a line feed, at the deadline, at the end of input or a read error, or at the
// size limit, and in each case what has arrived is answered. With readTimeoutMs at zero or below,
// no deadline is applied here.
void update_pipe_request (const std::shared_ptr<Updater>& updater,
                          std::unique_ptr<platform::LocalPipeConnection> connection,
                          const std::shared_ptr<RequestCounter>& counter, int readTimeoutMs,
                          const std::function<void()>& requestRead)
{
    // The limit is for the whole request: a client that trickles its bytes in
    // must not hold a request slot longer than a silent one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (readTimeoutMs);
    std::string buffer;
    char chunk[P::requestChunk];
    while (buffer.find ('\n') == std::string::npos)
    {
        if (readTimeoutMs > 0)
        {
            // Rounded up, so 0.4 ms left becomes a timeout of 1 and not 0; the loop gives up only
            // once the time has really run out. The timeout shrinks with each read, which makes
            // the deadline cover them all.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            connection->setReadTimeout ((int) left.count());
        }
        const long n = connection->read (chunk, sizeof (chunk));
        if (n <= 0)
            break;
        buffer.append (chunk, (size_t) n);
        // Tested after the append, so the buffer can pass the limit by less than one chunk.
        if (buffer.size() >= P::requestLimit)
            break;
    }
    // Called however the reading ended, since the server gives back the account's slot here;
    // skipping it on some path would lose that slot for good.
    if (requestRead)
        requestRead();
    const auto reply = answer_request (*updater, buffer);
    (void) connection->write (reply.data(), reply.size()); // a client gone before its reply needs none
    connection->close();
    // Last, so the count still includes this thread while it answers and closes.
    counter->fetch_sub (1);
}

// std::thread reports a lack of threads by throwing system_error; that becomes false here, so the
// accept loop can drop one request and go on.
bool start_detached_thread (std::function<void()> body)
{
    try
    {
        std::thread (std::move (body)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

//==============================================================================
UpdatePipeServer::UpdatePipeServer (std::shared_ptr<Updater> u, ThreadStarter s)
    : updater (std::move (u)), starter (std::move (s)), requests (std::make_shared<RequestCounter> (0)),
      accounts (std::make_shared<platform::PeerSlots> ((std::size_t) P::maxRequestThreads))
{
}

UpdatePipeServer::~UpdatePipeServer()
{
    stop();
}

void UpdatePipeServer::start()
{
    // A second start() while the thread exists does nothing. After stop() the thread is no longer
    // joinable, so the server can be started again, which is why stopping is reset below.
    if (thread.joinable())
        return;
    stopping = false;
    thread = std::thread ([this] { run(); });
}

// The order matters: raise the flag, wake the thread from its pause and from accept(), join it,
// and only then close the pipe it was using. Calling it again finds no thread to join, as when the
// destructor follows an explicit stop().
void UpdatePipeServer::stop()
{
    {
        // The flag is atomic, yet it is set under the lock: otherwise it could change between the
        // waiter's test and its sleep, and the wake-up would be missed for a full PIPE_RETRY_MS.
        std::lock_guard<std::mutex> l (sleepLock);
        stopping = true;
    }
    sleeper.notify_all();
    pipe.shutdown();
    if (thread.joinable())
        thread.join();
    pipe.close();
}

void UpdatePipeServer::run()
{
    // Every failure to make the pipe, the first one included, is retried.
    auto pause = [this] {
        std::unique_lock<std::mutex> l (sleepLock);
        sleeper.wait_for (l, std::chrono::milliseconds (PIPE_RETRY_MS), [this] { return stopping.load(); });
    };

    // A failure that repeats every retry is logged once, and again only when it changes.
    std::string lastFailure;
    auto report = [&lastFailure] (const std::string& line) {
        if (line != lastFailure)
            hizmet::log_line (line);
        lastFailure = line;
    };

    while (! stopping)
    {
        // Covers the first pass and each pass after a failed accept(), which closes the pipe so
        // that it is made afresh.
        if (! pipe.isOpen())
        {
            if (auto error = create_update_pipe (pipe); ! error.empty())
            {
                report ("güncelleme borusu: " + error);
                pause();
                continue;
            }
        }

        auto connection = pipe.accept();
        // Tested before the null check, so an accept() ended by stop() is not logged as a failure.
        if (stopping)
            break;
        if (connection == nullptr)
        {
            report ("güncelleme borusu: bağlantı kabul edilemedi (" + std::to_string (pipe.lastError()) + ")");
            pipe.close();
            pause();
            continue;
        }

        // A client got through, so the same failure is news again if it returns later.
        lastFailure.clear();
        const uid_t account = connection->peerUid();
        // The total is tested first: when it is full, no account slot is taken and none has to be
        // given back. Leaving the pass destroys the connection, which the client sees as a service
        // that gave no answer.
        if (requests->load() >= (unsigned) P::maxRequestThreadsInAll || ! accounts->take (account))
            continue; // dropped without a reply

        // Counted before the thread exists. If the thread did it, a burst of clients could pass
        // the limit above before any was counted.
        requests->fetch_add (1);
        // std::function needs a body that can be copied and a unique_ptr cannot be, so the
        // connection sits behind a shared_ptr. It also stays reachable here if no thread starts.
        auto shared = std::make_shared<std::unique_ptr<platform::LocalPipeConnection>> (std::move (connection));
        // Holds the updater and both counts by shared_ptr and nothing of the server itself, so a
        // detached thread can finish after the server is gone.
        auto body =
            [u = updater, shared, counter = requests, slots = accounts, account, timeout = readTimeoutMs]() mutable {
            update_pipe_request (u, std::move (*shared), counter, timeout,
                                 [&slots, account] { slots->give (account); });
        };
        // On false, both counts are taken back here. A starter must therefore not run the body and
        // then return false, or they would be given back twice.
        if (! starter (std::move (body)))
        {
            shared->reset();
            requests->fetch_sub (1);
            accounts->give (account);
            hizmet::log_line ("güncelleme borusu: istek iş parçacığı başlatılamadı");
        }
    }
}

//==============================================================================
ClientResult update_pipe_client (const std::string& commandWord)
{
    ClientResult result;
    int error = 0;
    auto connection = platform::connectLocalPipe (P::pipeName, P::busyRetries, P::busyRetryMs, error);
    if (connection == nullptr)
    {
        result.text = std::string ("hizmete bağlanılamadı: ") + std::strerror (error);
        return result;
    }
    // Anyone may bind a stale name first; only the service's answers count.
    if (! is_service_uid (connection->peerUid()))
    {
        result.text =
            "boruyu hizmet değil başka bir kullanıcı açmış (uid " + std::to_string (connection->peerUid()) + ")";
        return result;
    }
    const std::string line = commandWord + "\n";
    if (auto writeError = connection->write (line.data(), line.size()); ! writeError.empty())
    {
        // A service that closed before the request was in has turned it away, as below.
        const int e = connection->lastError();
        // These two errors mean the other end has closed, and get the same text as a missing
        // reply; others keep the text from write().
        result.text = e == EPIPE || e == ECONNRESET ? std::string ("hizmet yanıt vermedi") : writeError;
        return result;
    }
    // Every read is bounded, so a service that never answers cannot hold us.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (P::replyTimeoutMs);
    std::string reply;
    char chunk[P::replyChunk];
    for (;;)
    {
        // As in update_pipe_request, the time left is worked out again for each read, so a reply
        // that comes in small pieces gets no extra time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            result.text = "hizmet yanıt vermedi";
            return result;
        }
        connection->setReadTimeout ((int) left.count());
        const long n = connection->read (chunk, sizeof (chunk));
        if (n > 0)
        {
            reply.append (chunk, (size_t) n);
            continue;
        }
        // The end of input completes the reply. A reset or broken pipe also ends it, and bytes
        // already received are kept and judged below.
        if (n == 0 || connection->lastError() == ECONNRESET || connection->lastError() == EPIPE)
            break;
        result.text = connection->lastError() == ETIMEDOUT ? std::string ("hizmet yanıt vermedi")
                                                           : std::string (std::strerror (connection->lastError()));
        return result;
    }
    // A service that closes without a word has turned the request away.
    if (reply.empty())
    {
        result.text = "hizmet yanıt vermedi";
        return result;
    }
    // Checked on the whole reply, because one read may end in the middle of a multi-byte
    // character.
    if (! is_valid_utf8 (reply))
    {
        result.text = "yanıt UTF-8 değil";
        return result;
    }
    result.ok = true;
    result.text = reply;
    return result;
}

// Without an argument it asks for the status; words after the first are ignored. Errors go to
// standard error with exit code 1, so standard output carries nothing but a real reply.
int command_guncelleme (const std::vector<std::string>& furtherArguments)
{
    const std::string word = furtherArguments.empty() ? std::string (P::commandStatus) : furtherArguments[0];
    const auto result = update_pipe_client (word);
    if (! result.ok)
    {
        std::cerr << "HATA: " << result.text << "\n";
        return 1;
    }
    std::cout << result.text << std::flush;
    return 0;
}

} // namespace guncelleme
