/*
 * Downloads an https URL chunk by chunk into a caller's sink under a byte limit and turns a
 * failure into a Turkish text. The URL is checked before a client is built, so a malformed one
 * costs no connection. The header and body handlers share the running total and the announced
 * length by reference, and the header handler has to fill in the length before the body is counted
 * against it. Once the client returns, transfer_error weighs its result against those counts.
 */
#include "internet.h"

#include "guncelleme_ayar.h"
#include "platform/HttpsClient.h"

#include <string_view>

namespace internet
{

namespace
{
// The hints begin with a space because transfer_error appends them directly to the numeric code; a
// kind without a hint adds nothing.
std::string explanation (platform::HttpsClient::Failure failure)
{
    using F = platform::HttpsClient::Failure;
    switch (failure)
    {
        case F::timeout: return " (zaman aşımı)";
        case F::nameNotResolved: return " (ad çözülemedi; internet yok mu?)";
        case F::cannotConnect: return " (bağlanılamadı)";
        case F::secureFailure: return " (güvenli bağlantı kurulamadı)";
        case F::none:
        case F::cut:
        case F::aborted:
        case F::other: break;
    }
    return {};
}
} // namespace

namespace
{
constexpr std::string_view https_scheme = "https://";

// Where an https URL points.
struct Address
{
    std::string host;
    std::string path;
};

// The host and path of an https URL; an error text when it is none or malformed.
std::string parse_https_url (const std::string& url, Address& address)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It is case-sensitive.
    if (url.rfind (https_scheme, 0) != 0)
        return "yalnızca https adresleri: " + url;

    const auto rest = url.substr (https_scheme.size());
    const auto slash = rest.find ('/');
    const auto authority = rest.substr (0, slash);
    // "host:8443/a/b" splits into authority "host:8443" and path "/a/b"; without a slash the
    // authority is the whole rest and the path becomes "/".
    address.path = slash == std::string::npos ? std::string ("/") : rest.substr (slash);
    address.host = authority;
    if (const auto colon = authority.rfind (':'); colon != std::string::npos)
    {
        address.host = authority.substr (0, colon);
        const auto port = authority.substr (colon + 1);
        // At most five characters, all digits: this keeps std::stoul from throwing, since it runs
        // only when ok holds. "65536" gets that far and fails the range test.
        bool ok = ! port.empty() && port.size() <= 5;
        for (char c : port)
            ok = ok && c >= '0' && c <= '9';
        if (! ok || std::stoul (port) > 65535)
            return "geçersiz port: " + url;
    }
    if (address.host.empty() || address.host.find ('@') != std::string::npos)
        return "geçersiz adres: " + url;
    return {};
}

// What went wrong in a finished transfer of total bytes; empty when nothing did.
std::string transfer_error (const platform::HttpsClient::Result& r, uint64_t total, bool lengthKnown, uint64_t length)
{
    using F = platform::HttpsClient::Failure;
    if (r.failure == F::aborted)
        return ! r.message.empty() ? r.message : std::string ("aktarım durduruldu");
    // A transfer the client calls complete still counts as cut when the total differs from the
    // announced length, say 900 of 1000 bytes. A cut with no known length falls through to the
    // general text below.
    if (r.failure == F::cut || (r.failure == F::none && lengthKnown && total != length))
    {
        if (lengthKnown)
            return "bağlantı yarıda kesildi (" + std::to_string (total) + " / " + std::to_string (length) + " bayt)";
    }
    if (r.failure != F::none)
    {
        if (! r.redirectUrl.empty() && r.redirectUrl.rfind (https_scheme, 0) != 0)
            return "yalnızca https adresleri: " + r.redirectUrl;
        const std::string operation = r.responseStarted ? "okuma" : "istek gönderme";
        return operation + " başarısız: " + std::to_string (r.code) + explanation (r.failure);
    }
    return {};
}
} // namespace

Result https_get (const std::string& url, uint64_t limit, const Sink& sink, const Progress& progress,
                  const Options& options)
{
    Result result;
    Address address;
    if (result.error = parse_https_url (url, address); ! result.error.empty())
        return result;

    platform::HttpsClient::Settings settings;
    settings.userAgent = guncelleme::USER_AGENT;
    settings.caFile = options.caFile;
    settings.cancel = options.cancel;
    platform::HttpsClient client (settings);

    uint64_t total = 0;
    bool lengthKnown = false;
    uint64_t length = 0;

    auto onHeaders = [&] (long status, bool known, uint64_t announced) -> std::string {
        if (status != 200)
            return "sunucu " + std::to_string (status) + " döndü: https://" + address.host + address.path;
        if (known && announced > limit)
            return "dosya beklenenden büyük (" + std::to_string (announced) + " bayt)";
        lengthKnown = known;
        length = announced;
        if (progress)
            progress (0, known, announced);
        return {};
    };
    auto onBody = [&] (const char* data, size_t n) -> std::string {
        total += n;
        // Tested before the sink sees the chunk: with a limit of 1000 and 900 bytes passed on, a
        // chunk of 200 is refused whole. Exactly 1000 bytes are accepted.
        if (total > limit)
            return "dosya beklenenden büyük (> " + std::to_string (limit) + " bayt)";
        if (sink)
            if (auto error = sink (data, n); ! error.empty())
                return error;
        if (progress)
            progress (total, lengthKnown, length);
        return {};
    };

    const auto r = client.get (url, onHeaders, onBody);
    // Set on failure too, and it includes a chunk that was refused.
    result.received = total;
    result.error = transfer_error (r, total, lengthKnown, length);
    return result;
}

} // namespace internet
