#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

namespace platform
{

// One connected end of a local pipe. The socket is SOCK_SEQPACKET; read() hands
// out a received message in pieces, so callers can read it like a byte pipe.
class LocalPipeConnection
{
public:
    explicit LocalPipeConnection (int fd, uid_t peerUid = (uid_t) -1, pid_t peerPid = 0);
    ~LocalPipeConnection();

    LocalPipeConnection (const LocalPipeConnection&) = delete;
    LocalPipeConnection& operator= (const LocalPipeConnection&) = delete;

    // Bytes read (0 at the end of the stream) or -1 with errorNumber set.
    // A read time-out gives -1 with ETIMEDOUT.
    long read (void* buffer, size_t maxBytes);

    // Sends all bytes as one message; an error text, empty on success.
    [[nodiscard]] std::string write (const void* data, size_t size);

    // Reads that wait longer than this fail with ETIMEDOUT (0: wait forever).
    void setReadTimeout (int milliseconds);

    void close();

    uid_t peerUid() const noexcept { return uid; }
    pid_t peerPid() const noexcept { return pid; }
    int lastError() const noexcept { return errorNumber; }

private:
    int fd;
    uid_t uid;
    pid_t pid;
    int errorNumber = 0;
    std::string pending;
    size_t pendingPos = 0;
};

// The listening end of "\\.\pipe\N": the socket "pipe-N" in the system folder.
class LocalPipeServer
{
public:
    LocalPipeServer();
    ~LocalPipeServer();

    LocalPipeServer (const LocalPipeServer&) = delete;
    LocalPipeServer& operator= (const LocalPipeServer&) = delete;

    // Binds the socket. A socket of that name that a live process still serves
    // fails with EADDRINUSE; a stale file is replaced. socketMode is the file
    // mode (who may connect). Returns an error text with the errno in
    // errorNumber, empty on success.
    [[nodiscard]] std::string open (const std::string& pipeName, unsigned socketMode);

    // Waits for the next client. Null with errorNumber set on failure or after close().
    std::unique_ptr<LocalPipeConnection> accept();

    // Ends a blocked accept() from another thread; later accepts fail too.
    void shutdown();

    // Closes the socket and removes its file; not while accept() runs.
    void close();

    bool isOpen() const noexcept { return fd >= 0; }
    int lastError() const noexcept { return errorNumber; }

private:
    int fd = -1;
    int wakeFd = -1;
    int errorNumber = 0;
    std::string path;
};

// The socket file that stands for a pipe name ("\\.\pipe\N" or plain N).
std::string localPipePath (const std::string& pipeName);

// Connects to a pipe. While the server's queue is full it retries every retryMs,
// at most retries more times. Null with errorNumber set on failure. The
// connection carries the server's peer credentials.
std::unique_ptr<LocalPipeConnection> connectLocalPipe (const std::string& pipeName, int retries, int retryMs,
                                                       int& errorNumber);

} // namespace platform
