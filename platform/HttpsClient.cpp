/*
 * Fetches one https URL with a libcurl easy handle and blocks until the transfer ends. The state
 * of the call lives in a struct on the stack, which libcurl hands back to each callback. Header
 * lines are scanned until a block ends that is not a redirect to follow; the caller's header
 * callback then runs once, and body chunks go to the body callback. An error text from either one
 * stops the transfer, and the outcome is folded into a single result.
 */
#include "HttpsClient.h"

#include <curl/curl.h>
#include <mutex>
#include <string>
#include <strings.h>

namespace platform
{

namespace
{
// The pointers are borrowed from get's arguments and settings; they stay valid because the
// transfer ends before get returns.
struct Transfer
{
    CURL* curl = nullptr;
    const HttpsClient::HeadersCallback* onHeaders = nullptr;
    const HttpsClient::BodyCallback* onBody = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool headersDone = false;
    bool blockHasLocation = false;
    bool callbackFailed = false;
    HttpsClient::Result result;
};

// Runs when a header block is complete; with redirects there is one block per hop.
bool finishHeaders (Transfer& t)
{
    // Reached from the blank header line, from each body chunk and once more after the transfer,
    // so this flag is what keeps the header callback to a single call.
    if (t.headersDone)
        return true;
    long status = 0;
    curl_easy_getinfo (t.curl, CURLINFO_RESPONSE_CODE, &status);
    // headersDone stays false here, so the next hop's block is examined afresh. A 3xx without a
    // Location, such as 304, counts as the final response.
    if (status >= 300 && status < 400 && t.blockHasLocation)
        return true; // the library follows it
    t.headersDone = true;
    t.result.responseStarted = true;
    t.result.status = status;
    // libcurl gives -1 when no length was announced, which keeps an unknown length apart from a
    // known length of 0.
    curl_off_t length = -1;
    curl_easy_getinfo (t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.result.lengthKnown = length >= 0;
    t.result.length = length >= 0 ? (uint64_t) length : 0;
    if (*t.onHeaders)
    {
        auto error = (*t.onHeaders) (status, t.result.lengthKnown, t.result.length);
        if (! error.empty())
        {
            t.result.message = error;
            t.callbackFailed = true;
            return false;
        }
    }
    return true;
}

// libcurl passes one complete header line per call, without a terminating null, so the string is
// built from the byte count.
size_t headerCallback (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const size_t n = size * count;
    const std::string line (data, n);
    // A status line opens a new block, and the Location of the hop before must not count for it.
    // redirectUrl is kept on purpose of the result: it holds the last one seen.
    if (line.rfind ("HTTP/", 0) == 0)
        t.blockHasLocation = false;
    // Header names ignore case, and HTTP/2 sends them in lower case. "Location: /a\r\n" leaves
    // "/a" after trimming.
    if (line.size() > 9 && strncasecmp (line.c_str(), "location:", 9) == 0)
    {
        auto value = line.substr (9);
        while (! value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase (0, 1);
        while (! value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        t.blockHasLocation = ! value.empty();
        t.result.redirectUrl = value;
    }
    if (line == "\r\n" || line == "\n")
        if (! finishHeaders (t))
            return 0;
    return n;
}

// Returning anything but n makes libcurl stop with a write error. A chunk the callback refuses is
// already counted in received.
size_t bodyCallback (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const size_t n = size * count;
    if (! finishHeaders (t))
        return 0;
    t.result.received += n;
    if (*t.onBody)
    {
        auto error = (*t.onBody) (data, n);
        if (! error.empty())
        {
            t.result.message = error;
            t.callbackFailed = true;
            return 0;
        }
    }
    return n;
}

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which classify reports as
// aborted. It is called only because CURLOPT_NOPROGRESS is set to 0.
int progressCallback (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*> (user);
    return (t.cancel != nullptr && t.cancel->load()) ? 1 : 0;
}

HttpsClient::Failure classify (CURLcode code)
{
    // curl's codes grow with each release; only these few have a meaning here.
    switch (static_cast<int> (code))
    {
        case CURLE_OK: return HttpsClient::Failure::none;
        case CURLE_OPERATION_TIMEDOUT: return HttpsClient::Failure::timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpsClient::Failure::nameNotResolved;
        case CURLE_COULDNT_CONNECT: return HttpsClient::Failure::cannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE: return HttpsClient::Failure::secureFailure;
        case CURLE_PARTIAL_FILE: return HttpsClient::Failure::cut;
        case CURLE_WRITE_ERROR:
        case CURLE_ABORTED_BY_CALLBACK: return HttpsClient::Failure::aborted;
        default: return HttpsClient::Failure::other;
    }
}
} // namespace

HttpsClient::HttpsClient (Settings s) : settings (std::move (s))
{
    // libcurl's global setup belongs to the whole process, so clients constructed at the same time
    // on several threads share one run of it.
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

HttpsClient::Result HttpsClient::get (const std::string& url, const HeadersCallback& onHeaders,
                                      const BodyCallback& onBody) const
{
    Transfer t;
    t.onHeaders = &onHeaders;
    t.onBody = &onBody;
    t.cancel = settings.cancel;

    if (url.rfind ("https://", 0) != 0)
    {
        t.result.failure = Failure::other;
        t.result.message = "only https";
        return t.result;
    }

    t.curl = curl_easy_init();
    if (t.curl == nullptr)
    {
        t.result.failure = Failure::other;
        t.result.message = "curl_easy_init";
        return t.result;
    }
    CURL* c = t.curl;
    curl_easy_setopt (c, CURLOPT_URL, url.c_str());
    curl_easy_setopt (c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt (c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt (c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt (c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (! settings.caFile.empty())
    {
        curl_easy_setopt (c, CURLOPT_CAINFO, settings.caFile.c_str());
        // Clearing the directory of authorities leaves caFile as the replacement for the default
        // ones, not an addition to them.
        curl_easy_setopt (c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt (c, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt (c, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt (c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than one byte a second for this long ends as a timeout. The option takes whole seconds
    // and 0 would switch the check off, so 30000 gives 30 and 500 is raised to 1.
    curl_easy_setopt (c, CURLOPT_LOW_SPEED_TIME, std::max (1L, settings.receiveTimeoutMs / 1000));
    curl_easy_setopt (c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt (c, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt (c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt (c, CURLOPT_WRITEFUNCTION, bodyCallback);
    curl_easy_setopt (c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt (c, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt (c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt (c, CURLOPT_NOPROGRESS, 0L);

    // libcurl writes here during the transfer, so the buffer must outlive curl_easy_perform. If it
    // stays empty, the general text for the code is used.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt (c, CURLOPT_ERRORBUFFER, errorBuffer);

    CURLcode code = curl_easy_perform (c);
    // Reports the headers if no callback has done so yet; a refusal at this point gets the same
    // code as one during the transfer.
    if (code == CURLE_OK && ! finishHeaders (t))
        code = CURLE_WRITE_ERROR;
    t.result.code = (int) code;
    // When a callback refused, its own text is already in message and must not be replaced by
    // libcurl's.
    if (code != CURLE_OK && ! t.callbackFailed)
    {
        t.result.failure = classify (code);
        t.result.message = errorBuffer[0] != 0 ? std::string (errorBuffer) : std::string (curl_easy_strerror (code));
    }
    else if (t.callbackFailed)
    {
        t.result.failure = Failure::aborted;
    }
    curl_easy_cleanup (c);
    return t.result;
}

} // namespace platform
