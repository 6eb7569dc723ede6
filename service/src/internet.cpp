#include "internet.h"

#include "guncelleme_ayar.h"
#include "platform/HttpsClient.h"

namespace internet
{

namespace
{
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

Result https_get (const std::string& url, uint64_t limit, const Sink& sink, const Progress& progress,
                  const Options& options)
{
    Result result;
    const std::string scheme = "https://";
    if (url.rfind (scheme, 0) != 0)
    {
        result.error = "yalnızca https adresleri: " + url;
        return result;
    }

    const auto rest = url.substr (scheme.size());
    const auto slash = rest.find ('/');
    const auto authority = rest.substr (0, slash);
    const auto path = slash == std::string::npos ? std::string ("/") : rest.substr (slash);
    std::string host = authority;
    if (const auto colon = authority.rfind (':'); colon != std::string::npos)
    {
        host = authority.substr (0, colon);
        const auto port = authority.substr (colon + 1);
        bool ok = ! port.empty() && port.size() <= 5;
        for (char c : port)
            ok = ok && c >= '0' && c <= '9';
        if (! ok || std::stoul (port) > 65535)
        {
            result.error = "geçersiz port: " + url;
            return result;
        }
    }
    if (host.empty() || host.find ('@') != std::string::npos)
    {
        result.error = "geçersiz adres: " + url;
        return result;
    }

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
            return "sunucu " + std::to_string (status) + " döndü: https://" + host + path;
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
    result.received = total;
    using F = platform::HttpsClient::Failure;
    if (r.failure == F::aborted)
    {
        result.error = ! r.message.empty() ? r.message : std::string ("aktarım durduruldu");
        return result;
    }
    if (r.failure == F::cut || (r.failure == F::none && lengthKnown && total != length))
    {
        if (lengthKnown)
        {
            result.error =
                "bağlantı yarıda kesildi (" + std::to_string (total) + " / " + std::to_string (length) + " bayt)";
            return result;
        }
    }
    if (r.failure != F::none)
    {
        if (! r.redirectUrl.empty() && r.redirectUrl.rfind (scheme, 0) != 0)
        {
            result.error = "yalnızca https adresleri: " + r.redirectUrl;
            return result;
        }
        const std::string operation = r.responseStarted ? "okuma" : "istek gönderme";
        result.error = operation + " başarısız: " + std::to_string (r.code) + explanation (r.failure);
        return result;
    }
    return result;
}

} // namespace internet
