// The service program's command line, run as a real process.

#include "main.h"

#include "support/Child.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::TempDir;

namespace
{

// Output and exit code of a short command.
struct Ran
{
    std::string out, err;
    int code = -1;
};

Ran run (const std::vector<std::string>& argv)
{
    TempDir t;
    std::string command;
    for (const auto& a : argv)
        command += "'" + a + "' ";
    command += "</dev/null >'" + t.path() + "/out' 2>'" + t.path() + "/err'";
    Ran r;
    const int status = std::system (command.c_str());
    r.code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    std::ifstream o (t.path() + "/out"), e (t.path() + "/err");
    r.out.assign (std::istreambuf_iterator<char> (o), {});
    r.err.assign (std::istreambuf_iterator<char> (e), {});
    return r;
}

const std::string help =
    "kalvor-hizmet: Kalvor Tessel hizmeti\n"
    "  kur      hizmeti kur ve başlat (yönetici)\n"
    "  kaldir   hizmeti durdur ve kaldır (yönetici)\n"
    "  durum    hizmetin durumu\n"
    "  konsol [--pid-denetimsiz] [--port P] [--bramosurucu YOL]   bu pencerede çalıştır (yönetici)\n"
    "  guncelleme [durum|denetle|guncelle]   çalışan hizmetin güncelleyicisine sor\n";

struct ServiceCommandLine : public ::testing::Test
{
    TempDir temp;
    void SetUp() override
    {
        for (const char* name : { "KALVOR_SYSTEM_DIR", "KALVOR_USER_DIR", "KALVOR_DATA_DIR", "KALVOR_UNIT_DIR" })
            ::setenv (name, (temp.path() + "/" + name).c_str(), 1);
        ::unsetenv ("NOTIFY_SOCKET");
    }
};

TEST (ConsoleOptions, PortPidCheckAndToolAsTheTableSays)
{
    struct Case
    {
        std::vector<std::string> args;
        std::uint16_t port;
        bool pidCheck;
        std::optional<std::string> tool;
        std::string err;
    } cases[] = {
        { {}, 3242, true, std::nullopt, "" },
        { { "--port" }, 3242, true, std::nullopt, "" },
        { { "--port", "abc" }, 3242, true, std::nullopt, "" },
        { { "--port", "+3300" }, 3300, true, std::nullopt, "" },
        { { "--port", "65535" }, 65535, true, std::nullopt, "" },
        { { "--port", "65536" }, 3242, true, std::nullopt, "" },
        { { "--port", "3300", "sonra" }, 3300, true, std::nullopt, "bilinmeyen seçenek: sonra\n" },
        { { "--pid-denetimsiz", "--bramosurucu", "/a/b" }, 3242, false, std::string ("/a/b"), "" },
        { { "--bramosurucu" }, 3242, true, std::nullopt, "" },
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        const auto config = main::parse_console_options (c.args);
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ (config.port, c.port);
        EXPECT_EQ (config.pidCheck, c.pidCheck);
        EXPECT_EQ (config.bramoSurucuPath, c.tool);
    }
}

TEST_F (ServiceCommandLine, HelpExitCodes)
{
    const auto byHand = run ({ KALVOR_HIZMET });
    EXPECT_EQ (byHand.code, 0);
    EXPECT_EQ (byHand.out, help);
    for (const auto& args :
         std::vector<std::vector<std::string>> { { "uygula", "/tmp/kur.exe" }, { "bilinmez" }, { "KUR" } })
    {
        auto argv = args;
        argv.insert (argv.begin(), KALVOR_HIZMET);
        const auto r = run (argv);
        EXPECT_EQ (r.code, 2) << args[0];
        EXPECT_EQ (r.out, help);
    }
}

TEST_F (ServiceCommandLine, RemovingTwiceSucceedsBothTimes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    fs::create_directories (temp.path() + "/KALVOR_UNIT_DIR");
    std::ofstream (temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service") << "[Service]\n";
    for (int i = 0; i < 2; ++i)
    {
        const auto r = run ({ KALVOR_HIZMET, "kaldir" });
        EXPECT_EQ (r.code, 0) << r.err;
        EXPECT_NE (r.out.find ("Hizmet kaldırıldı.\n"), std::string::npos) << r.out;
    }
    EXPECT_FALSE (fs::exists (temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service"));
}

TEST_F (ServiceCommandLine, WithoutSystemdInstallWritesTheUnitAndSaysItCannotStart)
{
    if (::geteuid() != 0 || fs::exists ("/run/systemd/system"))
        GTEST_SKIP() << "needs root on a machine without systemd";
    const auto r = run ({ KALVOR_HIZMET, "kur" });
    EXPECT_EQ (r.code, 1);
    EXPECT_EQ (r.err.rfind ("HATA: hizmet başlatılamadı (systemd çalışmıyor; birim dosyası yazıldı: ", 0), 0u) << r.err;
    std::ifstream unit (temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service");
    const std::string text ((std::istreambuf_iterator<char> (unit)), {});
    EXPECT_NE (text.find ("ExecStart=\"" + fs::canonical (KALVOR_HIZMET).string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE (text.find ("Type=notify\n"), std::string::npos);
    EXPECT_NE (text.find ("Restart=on-abnormal\nRestartSec=5\n"), std::string::npos);
    EXPECT_NE (text.find ("KillMode=process\n"), std::string::npos);
    const auto state = run ({ KALVOR_HIZMET, "durum" });
    EXPECT_EQ (state.code, 0);
    EXPECT_EQ (state.out, "bilinmiyor (systemd çalışmıyor)\n");
}

TEST_F (ServiceCommandLine, StatusWithoutRightsSaysSo)
{
    KALVOR_SKIP_UNLESS_ROOT();
    const auto r = run (testsupport::asOtherUser ({ KALVOR_HIZMET, "durum" }));
    EXPECT_EQ (r.code, 0);
    EXPECT_EQ (r.out, "bilinmiyor (yönetici değil)\n");
    const auto install = run (testsupport::asOtherUser ({ KALVOR_HIZMET, "kur" }));
    EXPECT_EQ (install.code, 1);
    EXPECT_EQ (install.err, "HATA: Hizmet Denetim Yöneticisi açılamadı (13); yönetici olarak çalıştırın\n");
}

TEST_F (ServiceCommandLine, TheStopFileBesideTheProgramStopsTheConsole)
{
    // A copy of the program of its own, so that its stop file is this test's.
    const auto program = temp.path() + "/kalvor_hizmet";
    fs::copy_file (KALVOR_HIZMET, program);
    ::setenv ("KALVOR_USBIP", KALVOR_USBIP_STANDIN, 1);
    std::ofstream (temp.path() + "/DURDUR") << "eski";
    Child service ({ program, "konsol", "--port", "0", "--pid-denetimsiz" });
    ::unsetenv ("KALVOR_USBIP");
    ASSERT_FALSE (service.waitForText ("hazır: 0/10 aygıt takılı", 30000).empty());
    EXPECT_FALSE (fs::exists (temp.path() + "/DURDUR")) << "a leftover is removed at start";
    std::ofstream (temp.path() + "/DURDUR") << "";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE (service.waitForText ("duruyor: aygıtlar sökülüyor", 10000).empty());
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
    EXPECT_FALSE (fs::exists (temp.path() + "/DURDUR"));
    EXPECT_EQ (service.wait (10000), 0);
}

TEST_F (ServiceCommandLine, AsAServiceItReportsReadinessAndStoppingAndSigtermEndsItWithZero)
{
    const auto socketPath = temp.path() + "/notify";
    const int fd = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ (::bind (fd, (sockaddr*) &address, sizeof address), 0);
    timeval wait { 20, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto receive = [&] {
        char buffer[512];
        const auto n = ::recv (fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string (buffer, (std::size_t) n) : std::string();
    };

    // usbip is missing: the service waits for it, so the fixed port stays free.
    ::setenv ("NOTIFY_SOCKET", socketPath.c_str(), 1);
    ::setenv ("KALVOR_USBIP", (temp.path() + "/yok/usbip").c_str(), 1);
    Child service ({ KALVOR_HIZMET });
    ::unsetenv ("NOTIFY_SOCKET");
    ::unsetenv ("KALVOR_USBIP");

    EXPECT_EQ (receive(), "STATUS=başlıyor");
    EXPECT_EQ (receive(), "READY=1\nSTATUS=çalışıyor");
    std::ifstream log;
    ASSERT_TRUE (testsupport::eventually (
        [&] {
        std::ifstream in (temp.path() + "/KALVOR_DATA_DIR/hizmet.log");
        const std::string text ((std::istreambuf_iterator<char> (in)), {});
        return text.find ("kurulmasını bekliyorum") != std::string::npos;
        },
        20000));
    service.signal (SIGTERM);
    EXPECT_EQ (receive(), "STOPPING=1\nSTATUS=duruyor");
    EXPECT_EQ (receive(), "STOPPING=1\nSTATUS=durdu (0)");
    EXPECT_EQ (service.wait (10000), 0);
    ::close (fd);
}

} // namespace
