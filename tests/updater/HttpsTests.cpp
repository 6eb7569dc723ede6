/*
 * Exercises internet::https_get against a local TLS server and checks the exact error text, the
 * bytes handed to the sink and the progress reports. HttpsFixture::get gathers these three in one
 * Fetch. Small files beside a served file steer the server: .yonlendir redirects, .kes cuts the
 * body short and .uzunluksuz leaves out the length. The HttpsAddress tests need no server, since
 * they cover addresses that are refused at once and a port where nobody listens.
 */
#include "TestSupport.h"

#include "internet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace updatertest;

namespace
{
struct HttpsFixture : ::testing::Test
{
    TempDir dir;
    TestCa ca { dir.path };
    HttpsServer server { ca, dir.path };

    // body holds what the sink received, while result holds what https_get reported. Keeping them
    // apart lets a test show that a failed request delivered nothing.
    struct Fetch
    {
        internet::Result result;
        std::string body;
        std::vector<uint64_t> progress;
    };

    Fetch get (const std::string& url, uint64_t limit, const std::string& caFile)
    {
        Fetch f;
        // The sink returns an empty string to continue; any other text would end the transfer as
        // its error. Both callbacks write into f by reference, which works because the transfer is
        // over before get returns.
        f.result = internet::https_get (
            url, limit,
            [&f] (const char* d, size_t n) {
            f.body.append (d, n);
            return std::string();
            },
            [&f] (uint64_t received, bool, uint64_t) { f.progress.push_back (received); }, { caFile, nullptr });
        return f;
    }
    Fetch get (const std::string& url, uint64_t limit = 65536) { return get (url, limit, ca.caFile); }
};
} // namespace

TEST_F (HttpsFixture, FetchesABodyInChunksWithProgress)
{
    const std::string body (200000, 'k');
    writeFile (server.root + "/paket.json", body);
    // The limit lies above the 200000 bytes of the body, so it plays no part in the result.
    const auto f = get (server.url ("paket.json?t=12"), 300000);
    ASSERT_EQ (f.result.error, "");
    EXPECT_EQ (f.result.received, body.size());
    EXPECT_EQ (f.body, body);
    ASSERT_FALSE (f.progress.empty());
    // The first report comes before any data, so it is 0, and the last one equals the full 200000
    // bytes.
    EXPECT_EQ (f.progress.front(), 0u);
    EXPECT_EQ (f.progress.back(), body.size());
    ASSERT_EQ (server.requests().size(), 1u);
    EXPECT_EQ (server.requests()[0], "GET /paket.json?t=12 HTTP/1.1");
}

TEST_F (HttpsFixture, PlainHttpIsRefusedBeforeAnyConnection)
{
    // A non-blocking listener lets the accept below return at once with a negative value when no
    // connection is queued. A blocking one would hang exactly when the refusal works.
    const int listener = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // The port stays 0, so the system picks a free one at bind, and getsockname reads it back for
    // the address below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, (sockaddr*) &address, sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 4), 0);
    ::getsockname (listener, (sockaddr*) &address, &length);
    const auto url = "http://127.0.0.1:" + std::to_string (ntohs (address.sin_port)) + "/paket.json";

    const auto f = get (url);
    EXPECT_EQ (f.result.error, "yalnızca https adresleri: " + url);
    EXPECT_LT (::accept (listener, nullptr, nullptr), 0) << "no connection was made";
    ::close (listener);
}

TEST_F (HttpsFixture, RedirectToPlainHttpIsRefused)
{
    writeFile (server.root + "/paket.json.yonlendir", "http://127.0.0.1:1/paket.json");
    // The body exists too, so an empty f.body shows that the redirect was refused rather than
    // ignored. The error names the redirect's target, not the address first asked for.
    writeFile (server.root + "/paket.json", "{}");
    const auto f = get (server.url ("paket.json"));
    EXPECT_EQ (f.result.error, "yalnızca https adresleri: http://127.0.0.1:1/paket.json");
    EXPECT_EQ (f.body, "");
}

TEST_F (HttpsFixture, RedirectWithinHttpsIsFollowed)
{
    writeFile (server.root + "/eski.json.yonlendir", server.url ("paket.json"));
    writeFile (server.root + "/paket.json", "{}");
    const auto f = get (server.url ("eski.json"));
    EXPECT_EQ (f.result.error, "");
    EXPECT_EQ (f.body, "{}");
}

TEST_F (HttpsFixture, AnUnknownAuthorityOrAWrongHostIsNotTrusted)
{
    writeFile (server.root + "/paket.json", "{}");
    TempDir other;
    TestCa stranger (other.path);
    // The first case has the right host but an authority that did not issue the certificate. The
    // second has the right authority but asks for localhost instead of 127.0.0.1.
    for (const auto& [url, caFile] : std::vector<std::pair<std::string, std::string>> {
             { server.url ("paket.json"), stranger.caFile },
             { "https://localhost:" + std::to_string (server.port) + "/paket.json", ca.caFile } })
    {
        const auto f = get (url, 65536, caFile);
        // The text between the fixed beginning and the phrase in brackets is left open, so just
        // these two parts are matched.
        EXPECT_EQ (f.result.error.rfind ("istek gönderme başarısız: ", 0), 0u) << f.result.error;
        EXPECT_NE (f.result.error.find (" (güvenli bağlantı kurulamadı)"), std::string::npos) << f.result.error;
        EXPECT_EQ (f.body, "");
    }
}

TEST_F (HttpsFixture, ServerStatusOtherThan200)
{
    const auto f = get (server.url ("yok.json"));
    EXPECT_EQ (f.result.error, "sunucu 404 döndü: https://127.0.0.1/yok.json");
    // The server's error page must not reach the sink as if it were the file.
    EXPECT_EQ (f.body, "");
}

TEST_F (HttpsFixture, BodiesOverTheLimit)
{
    writeFile (server.root + "/buyuk.bin", std::string (1000, 'b'));
    writeFile (server.root + "/akan.bin", std::string (1000, 'b'));
    writeFile (server.root + "/akan.bin.uzunluksuz", "");

    // The announced length of 1000 already exceeds 999, so the message can give the exact size.
    const auto announced = get (server.url ("buyuk.bin"), 999);
    EXPECT_EQ (announced.result.error, "dosya beklenenden büyük (1000 bayt)");
    EXPECT_EQ (announced.body, "") << "refused before the first byte";

    // Without a length the excess shows only while data arrives. The message can therefore say
    // just "> 500", and up to 500 bytes may already have reached the sink.
    const auto streamed = get (server.url ("akan.bin"), 500);
    EXPECT_EQ (streamed.result.error, "dosya beklenenden büyük (> 500 bayt)");
    EXPECT_LE (streamed.body.size(), 500u);

    // The limit is inclusive: 1000 bytes pass a limit of 1000.
    const auto exact = get (server.url ("buyuk.bin"), 1000);
    EXPECT_EQ (exact.result.error, "");
}

TEST_F (HttpsFixture, TransferCutShort)
{
    writeFile (server.root + "/kurulum.exe", std::string (1000, 'k'));
    writeFile (server.root + "/kurulum.exe.kes", "600");
    const auto f = get (server.url ("kurulum.exe"), 1000);
    // The first number is what arrived, the second the announced length.
    EXPECT_EQ (f.result.error, "bağlantı yarıda kesildi (600 / 1000 bayt)");
}

TEST_F (HttpsFixture, SinkErrorEndsTheTransferUnchanged)
{
    writeFile (server.root + "/kurulum.exe", std::string (1000, 'k'));
    // The progress callback is left empty, which https_get accepts even with a body on its way.
    const auto r = internet::https_get (server.url ("kurulum.exe"), 1000,
                                        [] (const char*, size_t) { return std::string ("disk yazılamadı: dolu"); }, {},
                                        { ca.caFile, nullptr });
    EXPECT_EQ (r.error, "disk yazılamadı: dolu");
}

TEST (HttpsAddress, MalformedAddressesFailWithoutNetwork)
{
    // The scheme must be lowercase https. A port must be a number that fits: 70000 is above 65535,
    // and "ab" or nothing after the colon fails as well. An empty host and a user name before the
    // host make the address itself invalid.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "ftp://127.0.0.1/x", "yalnızca https adresleri: ftp://127.0.0.1/x" },
        { "HTTPS://127.0.0.1/x", "yalnızca https adresleri: HTTPS://127.0.0.1/x" },
        { "https://127.0.0.1:70000/x", "geçersiz port: https://127.0.0.1:70000/x" },
        { "https://127.0.0.1:ab/x", "geçersiz port: https://127.0.0.1:ab/x" },
        { "https://127.0.0.1:/x", "geçersiz port: https://127.0.0.1:/x" },
        { "https:///x", "geçersiz adres: https:///x" },
        { "https://kullanici@127.0.0.1/x", "geçersiz adres: https://kullanici@127.0.0.1/x" },
    };
    for (const auto& [url, error] : cases)
        EXPECT_EQ (internet::https_get (url, 10, {}, {}).error, error) << url;
}

TEST (HttpsAddress, NoListenerGivesCannotConnect)
{
    // A port that was free a moment ago.
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    // The socket is bound to learn a free port but never listens, and it is closed before the
    // request, so the connection finds nobody there.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ::bind (s, (sockaddr*) &address, sizeof (address));
    ::getsockname (s, (sockaddr*) &address, &length);
    ::close (s);
    const auto error =
        internet::https_get ("https://127.0.0.1:" + std::to_string (ntohs (address.sin_port)) + "/x", 10, {}, {}).error;
    EXPECT_EQ (error.rfind ("istek gönderme başarısız: ", 0), 0u) << error;
    EXPECT_NE (error.find (" (bağlanılamadı)"), std::string::npos) << error;
}
