#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace platform
{

// A blocking HTTPS GET. Only https URLs are fetched, redirects included; the
// peer's certificate and host name are always verified. caFile replaces the
// system's authorities (tests use their own); it never turns verification off.
class HttpsClient
{
public:
    struct Settings
    {
        std::string userAgent;
        std::string caFile;
        long connectTimeoutMs = 20000; // name resolution and TCP link
        long receiveTimeoutMs = 30000; // no byte received for this long
        const std::atomic<bool>* cancel = nullptr;
    };

    enum class Failure
    {
        none,
        timeout,
        nameNotResolved,
        cannotConnect,
        secureFailure,
        cut,     // the body ended before the announced length
        aborted, // a callback or the cancel flag ended the transfer
        other
    };

    struct Result
    {
        Failure failure = Failure::none;
        int code = 0;                 // the library's error number
        bool responseStarted = false; // headers were received before a failure
        std::string message;          // the library's own text
        long status = 0;
        bool lengthKnown = false;
        uint64_t length = 0;
        uint64_t received = 0;
        std::string redirectUrl; // the last Location seen
    };

    // Called once when the final response's headers are in, before any body
    // byte; an error text there ends the transfer.
    using HeadersCallback = std::function<std::string (long status, bool lengthKnown, uint64_t length)>;
    // Called for each chunk of the body; an error text ends the transfer.
    using BodyCallback = std::function<std::string (const char* data, size_t size)>;

    explicit HttpsClient (Settings settings);

    [[nodiscard]] Result get (const std::string& url, const HeadersCallback& onHeaders,
                              const BodyCallback& onBody) const;

private:
    Settings settings;
};

} // namespace platform
