// The service program's command line, run as a real process.

#include "main.h"

#include "support/Child.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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
    // Stays -1 when the command did not end by exiting, a value no expected exit code equals.
    int code = -1;
};

// Goes through the shell with both outputs sent to files and waits for the end, so it suits
// commands that finish by themselves. The child gets the environment as it is at the call, which
// is why tests set variables just before.
Ran run (const std::vector<std::string>& argv)
{
    // The output files disappear with this folder on return, so their text is copied into the
    // result first.
    TempDir t;
    std::string command;
    for (const auto& a : argv)
        command += "'" + a + "' ";
    // Input comes from /dev/null, so a command that reads it meets the end at once and does not
    // wait for the terminal of the test run.
    command += "</dev/null >'" + t.path() + "/out' 2>'" + t.path() + "/err'";
    Ran r;
    const int status = std::system (command.c_str());
    r.code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    std::ifstream o (t.path() + "/out"), e (t.path() + "/err");
    r.out.assign (std::istreambuf_iterator<char> (o), {});
    r.err.assign (std::istreambuf_iterator<char> (e), {});
    return r;
}

// Compared as a whole with the program's output, so changing a line of the help means changing it
// here too.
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
        // Each folder is named after its variable, which is why the tests look for the unit in a
        // folder called KALVOR_UNIT_DIR. The folders themselves are not created here. The socket
        // variable is removed below because a test run that is itself started by systemd would
        // hand it on to the program.
        for (const char* name : { "KALVOR_SYSTEM_DIR", "KALVOR_USER_DIR", "KALVOR_DATA_DIR", "KALVOR_UNIT_DIR" })
            ::setenv (name, (temp.path() + "/" + name).c_str(), 1);
        ::unsetenv ("NOTIFY_SOCKET");
    }
};

TEST (ConsoleOptions, PortPidCheckAndToolAsTheTableSays)
{
    // Bad port values fall back to 3242 without a word, while an unknown option is named on the
    // error output and the options before it still count. 65535 is the largest port accepted.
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
        // The capture encloses just this call, so the text compared next can come from nothing
        // else.
        const auto config = main::parse_console_options (c.args);
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ (config.port, c.port);
        EXPECT_EQ (config.pidCheck, c.pidCheck);
        EXPECT_EQ (config.bramoSurucuPath, c.tool);
    }
}

TEST_F (ServiceCommandLine, HelpExitCodes)
{
    // Without a command and without a notify socket the program takes itself to be started by
    // hand. The last test runs the same command line with the socket set and gets the service
    // instead.
    const auto byHand = run ({ KALVOR_HIZMET });
    EXPECT_EQ (byHand.code, 0);
    EXPECT_EQ (byHand.out, help);
    // Options without a command are wrong as well: --port belongs after konsol or kur. All rows
    // end with 2 and the full help, whatever follows the first word.
    for (const auto& args : std::vector<std::vector<std::string>> { { "uygula", "/tmp/kur.exe" },
                                                                    { "bilinmez" },
                                                                    { "KUR" },
                                                                    { "--port", "abc" },
                                                                    { "--port", "3300", "fazla" } })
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
    // The unit is planted by hand, so removal is tested without depending on a working install.
    std::ofstream (temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service") << "[Service]\n";
    // The second round finds no unit any more and has to report the same success, so a repeated
    // removal does no harm.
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
    // With systemd running, the install would register and start a real service on this machine.
    // The folder tested here exists when systemd is the running init system.
    if (::geteuid() != 0 || fs::exists ("/run/systemd/system"))
        GTEST_SKIP() << "needs root on a machine without systemd";
    const auto r = run ({ KALVOR_HIZMET, "kur" });
    // The install counts as failed because nothing was started, yet the unit has been written and
    // is checked below.
    EXPECT_EQ (r.code, 1);
    // Compared as a prefix, because the path of the unit follows.
    EXPECT_EQ (r.err.rfind ("HATA: hizmet başlatılamadı (systemd çalışmıyor; birim dosyası yazıldı: ", 0), 0u) << r.err;
    std::ifstream unit (temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service");
    const std::string text ((std::istreambuf_iterator<char> (unit)), {});
    // The path is resolved through links first, since the unit is expected to name the real
    // program file.
    EXPECT_NE (text.find ("ExecStart=\"" + fs::canonical (KALVOR_HIZMET).string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE (text.find ("Type=notify\n"), std::string::npos);
    // on-abnormal restarts the service after a crash or a signal but not after an ordinary exit,
    // even one with an error code.
    EXPECT_NE (text.find ("Restart=on-abnormal\nRestartSec=5\n"), std::string::npos);
    EXPECT_NE (text.find ("KillMode=process\n"), std::string::npos);
    const auto state = run ({ KALVOR_HIZMET, "durum" });
    EXPECT_EQ (state.code, 0);
    // Status still succeeds without systemd: it reports an unknown state and then the port and
    // folders of the installed unit.
    EXPECT_EQ (state.out, "bilinmiyor (systemd çalışmıyor)\n  port: 3242\n  KALVOR_SYSTEM_DIR=" + temp.path()
                              + "/KALVOR_SYSTEM_DIR\n  KALVOR_DATA_DIR=" + temp.path() + "/KALVOR_DATA_DIR\n");
}

// Installing needs root and must not reach a running systemd of this machine.
#define SKIP_UNLESS_INSTALLABLE()                                                                                      \
    do                                                                                                                 \
    {                                                                                                                  \
        if (::geteuid() != 0 || fs::exists ("/run/systemd/system"))                                                    \
            GTEST_SKIP() << "needs root on a machine without systemd";                                                 \
    } while (0)

std::string readAll (const std::string& path)
{
    std::ifstream in (path);
    return std::string ((std::istreambuf_iterator<char> (in)), {});
}

TEST_F (ServiceCommandLine, InstallRefusesAProgramThatSomeoneElseCouldReplaceAndWritesNoUnit)
{
    SKIP_UNLESS_INSTALLABLE();
    KALVOR_SKIP_UNLESS_ROOT();
    // A sticky folder of root that everyone may write, as /tmp is.
    const auto shared = temp.path() + "/ortak";
    fs::create_directory (shared);
    ::chmod (shared.c_str(), 01777);
    ::chmod (temp.path().c_str(), 0755);
    // Created by the other account itself, so the folder truly belongs to it although its parent
    // is root's.
    const auto theirs = shared + "/baskasi";
    ASSERT_EQ (testsupport::runAsOtherUser ({ "/bin/mkdir", theirs }), 0);

    // Each row places a copy of the program where one thing is wrong: the owner of its folder, or
    // the write bits of folder or file. The last row has nothing wrong and shows that a sticky
    // parent everyone may write does not by itself cause a refusal.
    struct Case
    {
        const char* what;
        std::string folder;
        mode_t folderMode; // 0: as made
        mode_t programMode;
        std::string refused; // the path the refusal names, empty: installed
    } cases[] = {
        { "a folder another account owns", theirs, 0, 0755, "klasör reddedildi: " + theirs + ": sahibi uid 65534" },
        { "a folder its group may write", shared + "/grup", 0775, 0755,
          "klasör reddedildi: " + shared + "/grup: başkaları yazabiliyor" },
        { "a folder others may write", shared + "/herkes", 0757, 0755,
          "klasör reddedildi: " + shared + "/herkes: başkaları yazabiliyor" },
        { "a program others may write", shared + "/kip", 0755, 0757,
          "dosya reddedildi: " + shared + "/kip/kalvor_hizmet: başkaları yazabiliyor" },
        { "a program its group may write", shared + "/kip2", 0755, 0775,
          "dosya reddedildi: " + shared + "/kip2/kalvor_hizmet: başkaları yazabiliyor" },
        { "root's folder in a sticky folder", shared + "/root", 0755, 0755, "" },
    };
    const auto unit = temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service";
    for (const auto& c : cases)
    {
        // An existing unit would decide which program is judged, so each row starts without one.
        fs::remove (unit);
        // Does nothing for the first row, whose folder is already there and has to keep its owner.
        fs::create_directory (c.folder);
        // Set separately, because the umask would take the group and other write bits away from a
        // folder just created.
        if (c.folderMode != 0)
            ::chmod (c.folder.c_str(), c.folderMode);
        const auto program = c.folder + "/kalvor_hizmet";
        fs::copy_file (KALVOR_HIZMET, program);
        ::chmod (program.c_str(), c.programMode);
        const auto r = run ({ program, "kur" });
        // Both outcomes give 1, as an accepted program cannot be started without systemd. The
        // message and the presence of the unit tell them apart.
        EXPECT_EQ (r.code, 1) << c.what;
        if (c.refused.empty())
        {
            EXPECT_EQ (r.err.rfind ("HATA: hizmet başlatılamadı (systemd çalışmıyor", 0), 0u) << c.what << r.err;
            EXPECT_TRUE (fs::exists (unit)) << c.what;
            // An accepted program ends its row here, as the checks below expect a refusal.
            continue;
        }
        EXPECT_EQ (r.err.rfind ("HATA: hizmet kurulmadı, root bu programı çalıştırmaz: " + c.refused, 0), 0u)
            << c.what << "\n"
            << r.err;
        EXPECT_FALSE (fs::exists (unit)) << c.what;
    }

    // A unit that is there keeps its program, so that program is the one judged:
    // one in their folder, or a link of root's that leads there.
    const auto link = shared + "/root/bag";
    // The link itself is root's and lies in root's folder, so judging its location alone would
    // accept it although the file behind it is in the other account's folder.
    fs::create_symlink (theirs + "/kalvor_hizmet", link);
    // The first entry is refused for its folder, the second because a link is not a plain file,
    // before its target matters.
    for (const auto& [kept, refusal] : std::vector<std::pair<std::string, std::string>> {
             { theirs + "/kalvor_hizmet", "klasör reddedildi: " + theirs },
             { link, "dosya reddedildi: " + link + ": düz dosya değil" } })
    {
        const auto planted = "[Service]\nExecStart=\"" + kept + "\"\n";
        std::ofstream (unit) << planted;
        const auto r = run ({ KALVOR_HIZMET, "kur" });
        EXPECT_EQ (r.code, 1);
        EXPECT_EQ (r.err.rfind ("HATA: hizmet kurulmadı, root bu programı çalıştırmaz: " + refusal, 0), 0u) << r.err;
        // A refused install must leave the unit as it was, byte for byte, and not just avoid
        // writing a new one.
        EXPECT_EQ (readAll (unit), planted);
    }
}

// The unit's text, and what systemd's own checker says of it (none when the
// checker cannot run here).
std::optional<std::string> verifyUnit (const std::string& path)
{
    // No verdict is different from an empty one: nullopt means nothing was checked, an empty text
    // means nothing was found.
    if (::access ("/usr/bin/systemd-analyze", X_OK) != 0)
        return std::nullopt;
    const auto check = [] (const std::string& unit) {
        const auto r = run ({ "/usr/bin/systemd-analyze", "verify", "--man=no", unit });
        // Warnings can come with exit code 0, so both outputs are returned in that case too, and
        // just an empty text means no complaint.
        return r.code == 0 ? r.out + r.err : "exit " + std::to_string (r.code) + ": " + r.out + r.err;
    };
    // A unit known to be right must pass first, else the checker needs a booted systemd.
    TempDir t;
    std::ofstream (t.path() + "/probe.service") << "[Service]\nExecStart=/bin/true\n";
    if (! check (t.path() + "/probe.service").empty())
        return std::nullopt;
    return check (path);
}

TEST_F (ServiceCommandLine, TheUnitCarriesThePortTheSettingsAndTheSandboxAndStatusShowsThem)
{
    SKIP_UNLESS_INSTALLABLE();
    // Values systemd would otherwise expand or split.
    const auto usbip = temp.path() + "/usb ip %i $HOME\\x";
    ::setenv ("KALVOR_USBIP", usbip.c_str(), 1);
    // The arguments after kur go into the unit's command line, and the variable set above becomes
    // one of its Environment lines.
    const auto r = run ({ KALVOR_HIZMET, "kur", "--port", "3300" });
    ::unsetenv ("KALVOR_USBIP");
    EXPECT_EQ (r.code, 1) << "systemd does not run: " << r.err;
    const auto unitPath = temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service";
    const auto text = readAll (unitPath);
    const auto program = fs::canonical (KALVOR_HIZMET).string();
    const auto data = temp.path() + "/KALVOR_DATA_DIR";
    const auto system = temp.path() + "/KALVOR_SYSTEM_DIR";
    // Each entry is searched with a line break on both sides, so it has to be a whole line and not
    // part of one. In the usbip value the percent sign and the backslash are doubled and the
    // quotes hold the spaces together: %i turns into %%i and \x into \\x, while $HOME stays as it
    // is.
    for (const auto& line : std::vector<std::string> {
             "Description=Kalvor Tessel",
             "ExecStart=\"" + program + "\" \"--port\" \"3300\"",
             "Environment=\"KALVOR_SYSTEM_DIR=" + system + "\"",
             "Environment=\"KALVOR_DATA_DIR=" + data + "\"",
             "Environment=\"KALVOR_USBIP=" + temp.path() + "/usb ip %%i $HOME\\\\x\"",
             std::string ("RuntimeDirectory=kalvor-tessel"),
             std::string ("RuntimeDirectoryMode=0711"),
             std::string ("ProtectSystem=strict"),
             "ReadWritePaths=\"" + fs::path (program).parent_path().string() + "\"",
             "ReadWritePaths=\"-" + data + "\"",
             "ReadWritePaths=\"-" + system + "\"",
             std::string ("ProtectHome=read-only"),
             std::string ("PrivateTmp=yes"),
             std::string ("NoNewPrivileges=yes"),
             std::string ("RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK"),
             std::string ("KillMode=process"),
         })
        EXPECT_NE (text.find ("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
    EXPECT_EQ (text.find ("Windows"), std::string::npos) << text;
    EXPECT_EQ (text.find ("StateDirectory="), std::string::npos) << "the data folder is set, not the default one";
    EXPECT_TRUE (fs::is_directory (data)) << "made before the sandbox needs it";
    // Skipped without failing where the checker cannot give a verdict.
    if (const auto verdict = verifyUnit (unitPath))
    {
        EXPECT_EQ (*verdict, "") << text;
    }

    const auto state = run ({ KALVOR_HIZMET, "durum" });
    EXPECT_EQ (state.code, 0);
    // The variable was removed before this call, so the usbip path has to come from the unit. It
    // appears in its original form, which shows that the escaping is undone on reading.
    EXPECT_EQ (state.out, "bilinmiyor (systemd çalışmıyor)\n"
                          "  port: 3300\n"
                          "  KALVOR_SYSTEM_DIR="
                              + system + "\n  KALVOR_DATA_DIR=" + data + "\n  KALVOR_USBIP=" + usbip + "\n");

    // Installing again with the defaults: the unit follows, the data folder
    // becomes the service's own state folder.
    ::unsetenv ("KALVOR_DATA_DIR");
    // Runs over the unit of the first install, with neither the port option nor the data folder
    // variable, so both earlier values have to vanish.
    const auto again = run ({ KALVOR_HIZMET, "kur" });
    ::setenv ("KALVOR_DATA_DIR", data.c_str(), 1);
    EXPECT_EQ (again.code, 1) << again.err;
    const auto second = readAll (unitPath);
    // The line ends right after the program, so the old port arguments are gone.
    EXPECT_NE (second.find ("\nExecStart=\"" + program + "\"\n"), std::string::npos) << second;
    EXPECT_NE (second.find ("\nStateDirectory=kalvor-tessel\n"), std::string::npos) << second;
    // The variable's name must not appear at all; a leftover line would send the service to the
    // old folder in spite of the state directory.
    EXPECT_EQ (second.find ("KALVOR_DATA_DIR"), std::string::npos) << second;
    if (const auto verdict = verifyUnit (unitPath))
    {
        EXPECT_EQ (*verdict, "") << second;
    }
}

TEST_F (ServiceCommandLine, ASettingThatWouldBreakTheUnitLineIsRefusedAndNoUnitWritten)
{
    SKIP_UNLESS_INSTALLABLE();
    // The first three rows hold a line feed, a carriage return or a quote. Written as it is, the
    // first value would end its line and begin an ExecStartPre line of its own. The last two rows
    // have a harmless setting and a bad port.
    struct Case
    {
        const char* name;
        std::string value;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        { "KALVOR_USBIP",
          "/usr/sbin/usbip\nExecStartPre=/bin/sh -c id",
          {},
          "HATA: hizmet kurulmadı, bu ayar birim dosyasına yazılamaz: KALVOR_USBIP: satır sonu içeriyor\n" },
        { "KALVOR_UTMP",
          "/var/run/utmp\r",
          {},
          "HATA: hizmet kurulmadı, bu ayar birim dosyasına yazılamaz: KALVOR_UTMP: satır sonu içeriyor\n" },
        { "KALVOR_REGISTRY_DIR",
          "/x\" /y",
          {},
          "HATA: hizmet kurulmadı, bu ayar birim dosyasına yazılamaz: KALVOR_REGISTRY_DIR: tırnak içeriyor\n" },
        { "KALVOR_USBIP", "/usr/sbin/usbip", { "--port", "70000" }, "HATA: geçersiz port: '70000'\n" },
        { "KALVOR_USBIP", "/usr/sbin/usbip", { "--port" }, "HATA: geçersiz port: ''\n" },
    };
    const auto unit = temp.path() + "/KALVOR_UNIT_DIR/kalvortessel.service";
    for (const auto& c : cases)
    {
        ::setenv (c.name, c.value.c_str(), 1);
        std::vector<std::string> argv { KALVOR_HIZMET, "kur" };
        argv.insert (argv.end(), c.args.begin(), c.args.end());
        // The value reaches the program through the environment and not through the command line,
        // so its quotes and line breaks do not pass through the shell.
        const auto r = run (argv);
        ::unsetenv (c.name);
        EXPECT_EQ (r.code, 1) << c.name;
        EXPECT_EQ (r.err, c.err);
        // The refusal has to come before any writing, so not even a partial unit is left.
        EXPECT_FALSE (fs::exists (unit)) << c.name;
    }
}

TEST_F (ServiceCommandLine, StatusWithoutRightsSaysSo)
{
    KALVOR_SKIP_UNLESS_ROOT();
    const auto r = run (testsupport::asOtherUser ({ KALVOR_HIZMET, "durum" }));
    EXPECT_EQ (r.code, 0);
    // The whole output is compared, so no port or folder lines may follow for a user without
    // rights. Asking is still no error and ends with 0, unlike the install below.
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
    // This line marks the end of the start, so the leftover file has been dealt with and the next
    // one is a new request.
    ASSERT_FALSE (service.waitForText ("hazır: 0/10 aygıt takılı", 30000).empty());
    EXPECT_FALSE (fs::exists (temp.path() + "/DURDUR")) << "a leftover is removed at start";
    std::ofstream (temp.path() + "/DURDUR") << "";
    // Taken right after the file is made. The wait allows ten seconds but the check five, so a
    // slow reaction is reported as slow and not as missing.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE (service.waitForText ("duruyor: aygıtlar sökülüyor", 10000).empty());
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
    // Already removed when the service announces its stop, before the process has ended.
    EXPECT_FALSE (fs::exists (temp.path() + "/DURDUR"));
    EXPECT_EQ (service.wait (10000), 0);
}

TEST_F (ServiceCommandLine, AsAServiceItReportsReadinessAndStoppingAndSigtermEndsItWithZero)
{
    const auto socketPath = temp.path() + "/notify";
    // A datagram socket keeps messages apart, so one recv gives exactly one notification.
    const int fd = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // One byte less than the field, which together with the zeroed structure leaves the path
    // terminated. A longer path would be cut, so the temporary folder's path has to stay short.
    std::strncpy (address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Bound before the service starts, otherwise its first message would have no receiver.
    ASSERT_EQ (::bind (fd, (sockaddr*) &address, sizeof address), 0);
    // Limits each recv to 20 seconds; a missing message then gives an empty string and a failed
    // comparison, not a test that hangs.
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
    // No command is given; the notify socket is what makes the program run as a service. Its
    // environment is fixed once it has started, so the variables can be removed right after.
    Child service ({ KALVOR_HIZMET });
    ::unsetenv ("NOTIFY_SOCKET");
    ::unsetenv ("KALVOR_USBIP");

    // Messages are read in the order they were sent, so these two lines also check that readiness
    // is not reported first.
    EXPECT_EQ (receive(), "STATUS=başlıyor");
    EXPECT_EQ (receive(), "READY=1\nSTATUS=çalışıyor");
    std::ifstream log;
    // Waits until the log says that the service is waiting for usbip to be installed, so the
    // signal meets it in that wait and has to interrupt it.
    ASSERT_TRUE (testsupport::eventually (
        [&] {
        // Opened again on each try, which copes with a log that does not exist yet and reads lines
        // added since.
        std::ifstream in (temp.path() + "/KALVOR_DATA_DIR/hizmet.log");
        const std::string text ((std::istreambuf_iterator<char> (in)), {});
        return text.find ("kurulmasını bekliyorum") != std::string::npos;
        },
        20000));
    service.signal (SIGTERM);
    EXPECT_EQ (receive(), "STOPPING=1\nSTATUS=duruyor");
    // The number in the last status is the exit code, the same 0 that the process itself returns
    // below.
    EXPECT_EQ (receive(), "STOPPING=1\nSTATUS=durdu (0)");
    EXPECT_EQ (service.wait (10000), 0);
    ::close (fd);
}

} // namespace
