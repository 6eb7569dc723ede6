#include "update/UpdatePipeClient.h"

#include "guncelleme.h"
#include "guncelleme_boru.h"
#include "platform/LocalPipe.h"
#include "protocol/UpdatePipeProtocol.h"
#include "FakePipeServer.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bramo::guncelleme;
using updateclienttest::FakeServer;

namespace
{
const juce::String sampleReply = "surum=1.0.0\nasama=indiriliyor\nyeni=1.1.0\nzorunlu=0\nboyut=1048576\n"
                                 "indirilen=524288\nnotlar=a\\nb\nhata=\n";

struct PipeClientFixture : ::testing::Test
{
    testsupport::TempDir systemDir;

    PipeClientFixture()
    {
        ::setenv ("KALVOR_SYSTEM_DIR", systemDir.path().c_str(), 1);
        // The service in these tests runs as the test's own user.
        ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
    }
    ~PipeClientFixture() override { ::unsetenv ("KALVOR_SERVICE_UID"); }

    static bool socketExists()
    {
        return std::filesystem::exists (platform::localPipePath (guncelleme::UpdatePipeProtocol::pipeName));
    }
};

} // namespace

TEST (StatusReply, SampleReplyFillsEveryField)
{
    const auto d = statusFromReply (sampleReply);
    EXPECT_TRUE (d.yanitAlindi);
    EXPECT_EQ (d.surum, "1.0.0");
    EXPECT_EQ (d.asama, "indiriliyor");
    EXPECT_EQ (d.yeni, "1.1.0");
    EXPECT_FALSE (d.zorunlu);
    EXPECT_EQ (d.boyut, 1048576);
    EXPECT_EQ (d.indirilen, 524288);
    EXPECT_EQ (d.notlar, "a\nb");
    EXPECT_EQ (d.hata, "");
    EXPECT_TRUE (d.isUpdateUnderway());
}

TEST (StatusReply, KeysIgnoreCaseButValuesDoNot)
{
    struct Case
    {
        const char* reply;
        const char* stage;
        bool mandatory;
        bool underway;
    };
    const Case cases[] = {
        { "ASAMA=hazir\nyeni=1.1.0\nzorunlu=1\n", "hazir", true, true },
        { "asama=Hazir\nyeni=1.1.0\n", "Hazir", false, false },
        { "asama=hazir\nyeni=1.1.0\nzorunlu=true\n", "hazir", false, true },
        { "asama=hazir\nyeni=\n", "hazir", false, false },
        { "asama=bos\r\nasama=kuruluyor\ryeni=2.0\r\n", "kuruluyor", false, true },
    };
    for (const auto& c : cases)
    {
        const auto d = statusFromReply (c.reply);
        EXPECT_EQ (d.asama, c.stage) << c.reply;
        EXPECT_EQ (d.zorunlu, c.mandatory) << c.reply;
        EXPECT_EQ (d.isUpdateUnderway(), c.underway) << c.reply;
    }
}

TEST (StatusReply, NumbersReadFromTheStart)
{
    const std::pair<const char*, juce::int64> cases[] = {
        { "boyut=  42abc", 42 }, { "boyut=-7", -7 }, { "boyut=+9", 9 },
        { "boyut=x1", 0 },       { "", 0 },          { "boyut=5000000000", 5000000000LL },
    };
    for (const auto& [reply, size] : cases)
        EXPECT_EQ (statusFromReply (juce::String (reply) + "\nasama=bos").boyut, size) << reply;
}

TEST (StatusReply, UnescapingAndEqualsInValues)
{
    const std::pair<juce::String, juce::String> cases[] = {
        { "a\\nb", "a\nb" }, { "a\\\\b", "a\\b" }, { "a\\xb", "axb" }, { "sonda\\", "sonda\\" }, { "düz", "düz" },
    };
    for (const auto& [escaped, plain] : cases)
        EXPECT_EQ (unescapeValue (escaped), plain) << escaped;
    EXPECT_EQ (statusFromReply ("notlar=x=y").notlar, "x=y");
    // The service's own escaping comes back unchanged.
    const std::string notes = "satır 1\nyol C:\\x\\\\n\\";
    EXPECT_EQ (unescapeValue (juce::String::fromUTF8 (guncelleme::escape_field_value (notes).c_str())),
               juce::String::fromUTF8 (notes.c_str()));
}

TEST (StatusReply, AnErrorLineAloneHasNoStage)
{
    const auto d = statusFromReply (guncelleme::UpdatePipeProtocol::unknownCommandReply);
    EXPECT_TRUE (d.yanitAlindi);
    EXPECT_EQ (d.hata, "bilinmeyen komut");
    EXPECT_EQ (d.asama, "");
    EXPECT_FALSE (statusFromReply ("").yanitAlindi);
}

TEST (StatusReply, MegabytesWithADecimalComma)
{
    EXPECT_EQ (formatMegabytes (1572864), "1,5");
    EXPECT_EQ (formatMegabytes (0), "0,0");
    EXPECT_EQ (formatMegabytes (13107200), "12,5");
}

TEST_F (PipeClientFixture, TheServicesPipeServerAnswers)
{
    auto updater = std::make_shared<guncelleme::Updater> ("/nirgendwo/kalvor-hizmet", guncelleme::UpdateSettings {});
    guncelleme::UpdatePipeServer server (updater);
    server.start();
    ASSERT_TRUE (testsupport::eventually (socketExists, 10000));

    const auto d = queryService ("durum");
    EXPECT_TRUE (d.yanitAlindi);
    EXPECT_EQ (d.asama, "bos");
    EXPECT_FALSE (d.surum.isEmpty());
    EXPECT_FALSE (d.isUpdateUnderway());

    const auto unknown = queryService ("nedir");
    EXPECT_TRUE (unknown.yanitAlindi);
    EXPECT_EQ (unknown.hata, "bilinmeyen komut");
    EXPECT_EQ (unknown.asama, "");

    // Several threads at once, each with its own connection.
    std::atomic<int> answered { 0 };
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i)
        clients.emplace_back ([&] {
            if (queryService ("durum").asama == "bos")
                ++answered;
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ (answered.load(), 6);
    server.stop();
}

TEST_F (PipeClientFixture, NoServerReturnsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    const auto d = queryService ("durum");
    EXPECT_FALSE (d.yanitAlindi);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (400));
}

TEST_F (PipeClientFixture, ASilentServerCannotHoldTheClient)
{
    FakeServer silent ("", false);
    const auto start = std::chrono::steady_clock::now();
    const auto d = queryService ("durum");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE (d.yanitAlindi);
    EXPECT_GE (took, std::chrono::milliseconds (replyTimeoutMs - 100));
    EXPECT_LT (took, std::chrono::milliseconds (replyTimeoutMs + 5000));
}

TEST_F (PipeClientFixture, AServerOfAnotherUserIsRefused)
{
    {
        FakeServer fake (sampleReply.toStdString());
        EXPECT_EQ (queryService ("durum").asama, "indiriliyor") << "the expected service user is believed";
    }
    const std::string impostorReply = "asama=hazir\nyeni=9.9.9\nzorunlu=1\n";
    if (::getuid() != 0)
    {
        // Not root: the service is expected under another uid than ours.
        ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid() + 1).c_str(), 1);
        FakeServer impostor (impostorReply);
        EXPECT_FALSE (queryService ("durum").yanitAlindi);
        return;
    }
    // Root: the impostor is a process of the user "nobody" that took the name first.
    const std::string path = platform::localPipePath (guncelleme::UpdatePipeProtocol::pipeName);
    std::filesystem::create_directories (std::filesystem::path (path).parent_path());
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Bound here, listening as "nobody": a listener's credentials are taken at listen().
        const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
        if (fd < 0 || ::bind (fd, (sockaddr*) &address, sizeof (address)) != 0)
            ::_exit (2);
        if (::setgid (65534) != 0 || ::setuid (65534) != 0 || ::listen (fd, 4) != 0)
            ::_exit (3);
        for (;;)
            if (const int c = ::accept (fd, nullptr, nullptr); c >= 0)
            {
                char request[256];
                (void) ::read (c, request, sizeof (request));
                (void) ::write (c, impostorReply.data(), impostorReply.size());
                ::close (c);
            }
    }
    ASSERT_TRUE (testsupport::eventually (socketExists, 10000));
    const auto d = queryService ("durum");
    int status = 0;
    EXPECT_EQ (::waitpid (child, &status, WNOHANG), 0) << "the impostor serves";
    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    EXPECT_FALSE (d.yanitAlindi);
    EXPECT_FALSE (d.isUpdateUnderway());
}

TEST (ServiceUid, RootOrTheSetting)
{
    ::unsetenv ("KALVOR_SERVICE_UID");
    EXPECT_TRUE (isServiceUid (0));
    EXPECT_FALSE (isServiceUid (1000));
    ::setenv ("KALVOR_SERVICE_UID", "1000", 1);
    EXPECT_TRUE (isServiceUid (1000));
    EXPECT_FALSE (isServiceUid (1001));
    ::setenv ("KALVOR_SERVICE_UID", "1000x", 1);
    EXPECT_FALSE (isServiceUid (1000));
    ::unsetenv ("KALVOR_SERVICE_UID");
}
