// Running usbip and the driver tool: real child processes through run_hidden,
// and the attach's parsing against recorded answers.

#include "takma.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace
{

// Runs short scripts, so a test can choose the output, the error text and the exit code of a real
// child.
const std::string shell = "/bin/sh";

TEST (RunHidden, CapturesBothOutputsTrimmedAndJoinedWithTheExitCode)
{
    // The doubled backslash reaches the shell as \n, which printf turns into a line break. Each
    // output is trimmed on its own, giving "çıktı" and "hata", and one blank joins them.
    const auto r = takma::run_hidden (shell, { "-c", "printf '  çıktı\\n'; printf 'hata \\n' >&2; exit 3" },
                                      std::chrono::seconds (10));
    EXPECT_EQ (r.exitCode, 3);
    EXPECT_EQ (r.text, "çıktı hata");
    EXPECT_EQ (takma::exit_code_text (r.exitCode), "Some(3)");
}

TEST (RunHidden, BothOutputsEmptyGiveOneBlank)
{
    const auto r = takma::run_hidden ("/bin/true", {}, std::chrono::seconds (10));
    EXPECT_EQ (r.exitCode, 0);
    // Two empty outputs still get the joining blank. The recorded answers further down follow the
    // same form: " " for a silent program, and a leading blank where just the error output had
    // text.
    EXPECT_EQ (r.text, " ");
}

TEST (RunHidden, AProgramThatCannotStartHasNoExitCode)
{
    const auto r = takma::run_hidden ("/yok/usbip", { "detach" }, std::chrono::seconds (10));
    // No process ran, so there is no exit code, and the text gives the system's reason in its
    // place. Callers tell this case from a failing program by the missing value.
    EXPECT_EQ (r.exitCode, std::nullopt);
    EXPECT_EQ (r.text, "çalıştırılamadı: No such file or directory");
    EXPECT_EQ (takma::exit_code_text (r.exitCode), "None");
}

TEST (RunHidden, AHangingProgramAndWhatItStartedAreKilledAtTheTimeOut)
{
    // The background sleep keeps the output open: only killing the group ends it.
    const auto started = std::chrono::steady_clock::now();
    // The shell starts one sleep in the background and waits for another, so there are two
    // children besides the shell itself.
    const auto r =
        takma::run_hidden (shell, { "-c", "echo basladi; sleep 300 & sleep 300" }, std::chrono::milliseconds (400));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ (r.exitCode, std::nullopt);
    // The limit of 400 ms appears as 1 sn, rounded up to whole seconds. What the program printed
    // before the time-out is kept in the text.
    EXPECT_NE (r.text.find ("süre aşıldı: 1 sn içinde bitmedi, sonlandırıldı"), std::string::npos) << r.text;
    EXPECT_NE (r.text.find ("basladi"), std::string::npos);
    // Far below the 300 s of the sleeps: if the background one lived on, reading until the output
    // closes would last that long.
    EXPECT_LT (took, std::chrono::seconds (30));
}

TEST (RunHidden, InvalidUtf8BecomesReplacementCharacters)
{
    // Octal 377 is the byte FF, which cannot occur in UTF-8, and 303 is C3, which starts a
    // two-byte character that never gets its second byte. Each becomes one U+FFFD, the bytes EF BF
    // BD.
    const auto r = takma::run_hidden (shell, { "-c", "printf 'a\\377b\\303'" }, std::chrono::seconds (10));
    // The literal is split because b is a hex digit and would be read as part of the escape before
    // it. The last blank joins the empty error output.
    EXPECT_EQ (r.text, "a\xEF\xBF\xBD"
                       "b\xEF\xBF\xBD ");
}

// Collects what the functions under test ran and logged. The callbacks from answering refer to it,
// so it must outlive the Usbip they belong to.
struct Recorded
{
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> lines;
};

using Answers = std::map<std::string, takma::RunResult>; // by command word

takma::Usbip answering (Recorded& rec, Answers answers)
{
    return { "/usbip",
             [&rec, answers] (const std::string&, const std::vector<std::string>& args, std::chrono::milliseconds) {
        rec.runs.push_back (args);
        // The first argument that is a key picks the answer. In "--tcp-port 3242 attach ..." the
        // first two are not keys, so "attach" decides. A command without an answer succeeds
        // silently.
        for (const auto& a : args)
            if (answers.count (a) != 0)
                return answers.at (a);
        return takma::RunResult { 0, " " };
            },
             [&rec] (const std::string& l) { rec.lines.push_back (l); } };
}

// "usbip port" as Debian's usbip prints it, one block per import.
std::string listing (const std::vector<std::pair<int, std::string>>& imports)
{
    std::string s = "Imported USB devices\n====================\n";
    for (const auto& [port, remote] : imports)
    {
        char heading[64];
        // The port has at least two digits, so port 0 reads "Port 00" and the parser has to turn
        // that into the number 0.
        std::snprintf (heading, sizeof heading, "Port %02d: <Port in Use> at Full Speed(12Mbps)\n", port);
        s += heading;
        s += "       unknown vendor : unknown product (1209:0008)\n";
        s += "       3-" + std::to_string (port + 1) + " -> usbip://" + remote + "\n";
        s += "           -> remote bus/dev 001/002\n";
    }
    return s;
}

// What both "attach" and "port" answer when the kernel has no vhci-hcd; the functions recognise
// the missing controller by this text.
const std::string noVhci = " libusbip: error: udev_device_new_from_subsystem_sysname failed\n"
                           "usbip: error: open vhci_driver\nusbip: error: list imported devices";

const std::vector<std::string> attachLine { "--tcp-port", "3242", "attach", "-r", "127.0.0.1", "-b", "1-3" };
const std::vector<std::string> portLine { "port" };

TEST (UsbipAttach, FindsThePortOfTheBusIdInUsbipPortsList)
{
    // An import belongs to the attach when server, TCP port and bus id all agree. So 1-30 must not
    // pass for 1-3, and neither must 1-3 from port 3300 or from 10.0.0.2.
    struct Case
    {
        std::string what;
        takma::RunResult attach;
        takma::RunResult port;
        // Port 0 is a valid result, so a missing port is an empty optional and not a zero.
        std::optional<std::uint32_t> found;
        // "usbip port" is asked just when the attach itself exits with 0; after a failed attach
        // there is no import to look for.
        bool portRuns;
        bool noHostController;
    } cases[] = {
        { "among other imports",
          { 0, " usbip: info: using port 3242 (\"3242\")" },
          { 0, listing ({ { 0, "127.0.0.1:3242/1-1" }, { 2, "127.0.0.1:3242/1-3" }, { 5, "127.0.0.1:3242/1-30" } }) },
          2u,
          true,
          false },
        { "port zero", { 0, " " }, { 0, listing ({ { 0, "127.0.0.1:3242/1-3" } }) }, 0u, true, false },
        { "only 1-30 and 1-3 of another server",
          { 0, " " },
          { 0, listing ({ { 1, "127.0.0.1:3242/1-30" }, { 3, "127.0.0.1:3300/1-3" }, { 4, "10.0.0.2:3242/1-3" } }) },
          std::nullopt,
          true,
          false },
        { "attach fails",
          { 1, " usbip: error: tcp connect" },
          { 0, listing ({ { 2, "127.0.0.1:3242/1-3" } }) },
          std::nullopt,
          false,
          false },
        { "attach without vhci-hcd", { 1, noVhci }, { 1, noVhci }, std::nullopt, false, true },
        { "port listing without vhci-hcd", { 0, " " }, { 1, noVhci }, std::nullopt, true, true },
        { "usbip missing",
          { std::nullopt, "çalıştırılamadı: No such file or directory" },
          { 0, " " },
          std::nullopt,
          false,
          false },
    };
    for (const auto& c : cases)
    {
        // A new record for each case, so the indexes below count the runs and lines of that case
        // alone.
        Recorded rec;
        const auto r =
            takma::usbip_attach (answering (rec, { { "attach", c.attach }, { "port", c.port } }), 3242, "1-3");
        EXPECT_EQ (r.port, c.found) << c.what;
        EXPECT_EQ (r.noHostController, c.noHostController) << c.what;
        ASSERT_FALSE (rec.runs.empty());
        EXPECT_EQ (rec.runs[0], attachLine) << c.what;
        EXPECT_EQ (rec.runs.size(), c.portRuns ? 2u : 1u) << c.what;
        if (c.portRuns)
            EXPECT_EQ (rec.runs[1], portLine);
        ASSERT_FALSE (rec.lines.empty());
        // The attach is logged first whatever its outcome, with its exit code and its unchanged
        // text.
        EXPECT_EQ (rec.lines[0],
                   "usbip attach 1-3: kod " + takma::exit_code_text (c.attach.exitCode) + " " + c.attach.text);
        if (c.found)
        {
            // When the port is found, the listing is not logged; the attach line is the whole log.
            EXPECT_EQ (r.error, "");
            EXPECT_EQ (rec.lines.size(), 1u);
        }
        else if (c.portRuns)
        {
            // The attach worked but its port is unknown, so the error carries a prefix and the
            // listing is logged too. When the attach itself fails, the error is its bare text.
            EXPECT_EQ (r.error, "port numarası okunamadı: " + c.port.text) << c.what;
            ASSERT_EQ (rec.lines.size(), 2u);
            EXPECT_EQ (rec.lines[1],
                       "usbip port 1-3: kod " + takma::exit_code_text (c.port.exitCode) + " " + c.port.text);
        }
        else
            EXPECT_EQ (r.error, c.attach.text) << c.what;
    }
}

TEST (UsbipAttach, TheStopDetachesAnEarlierImportOfTheBusIdAndTellsOfAMissingController)
{
    Recorded held;
    // Bus id 1-1 is the start of 1-10, so a search by prefix would detach port 1. The right import
    // is the one on port 4.
    auto r = takma::usbip_attach_stop (
        answering (held, { { "port", { 0, listing ({ { 1, "127.0.0.1:3300/1-1" }, { 4, "127.0.0.1:3300/1-10" } }) } },
                           { "detach", { 0, " usbip: info: Port 4 is now detached!" } } }),
        3300, "1-10");
    EXPECT_FALSE (r.noHostController);
    ASSERT_EQ (held.runs.size(), 2u);
    EXPECT_EQ (held.runs[0], portLine);
    EXPECT_EQ (held.runs[1], (std::vector<std::string> { "detach", "-p", "4" }));
    // Just the detach is logged; a listing that could be read leaves no line.
    EXPECT_EQ (held.lines,
               (std::vector<std::string> { "usbip detach -p 4: kod Some(0)  usbip: info: Port 4 is now detached!" }));

    // The list holds 1-1 but not 1-10, so the stop ends after the listing, without a detach and
    // without a log line.
    Recorded free;
    r = takma::usbip_attach_stop (answering (free, { { "port", { 0, listing ({ { 1, "127.0.0.1:3300/1-1" } }) } } }),
                                  3300, "1-10");
    EXPECT_EQ (free.runs.size(), 1u) << "nothing to detach";
    EXPECT_TRUE (free.lines.empty());

    Recorded missing;
    r = takma::usbip_attach_stop (answering (missing, { { "port", { 1, noVhci } } }), 3300, "1-10");
    EXPECT_TRUE (r.noHostController);
    EXPECT_EQ (r.text, noVhci);
    EXPECT_TRUE (missing.lines.empty()) << "the supervisor says it once";

    // A listing that fails for another reason is logged under "usbip attach --stop" and does not
    // count as a missing controller.
    Recorded failing;
    r = takma::usbip_attach_stop (answering (failing, { { "port", { std::nullopt, "çalıştırılamadı: x" } } }), 3300,
                                  "1-10");
    EXPECT_FALSE (r.noHostController);
    EXPECT_EQ (failing.lines, (std::vector<std::string> { "usbip attach --stop 1-10: kod None çalıştırılamadı: x" }));
}

TEST (UsbipAttach, DetachOnlyLogs)
{
    Recorded rec;
    // The detach gives its caller no result, so even a program that could not start shows up just
    // in the log.
    takma::usbip_detach (answering (rec, { { "detach", { std::nullopt, "çalıştırılamadı: x" } } }), 7);
    EXPECT_EQ (rec.runs, (std::vector<std::vector<std::string>> { { "detach", "-p", "7" } }));
    EXPECT_EQ (rec.lines, (std::vector<std::string> { "usbip detach -p 7: kod None çalıştırılamadı: x" }));
}

// The stand-in of Debian's usbip as a real program: attach, its port from
// "usbip port", the stop's detach of an earlier import, and detach by port.
TEST (UsbipAttach, ThroughTheStandInAttachFindsThePortAndDetachFreesIt)
{
    testsupport::TempDir temp;
    // The environment variables below pass these paths to the child processes. Each call is a
    // process of its own, so the imports have to be kept in a file between calls.
    const auto kept = temp.path() + "/portlar";
    const auto record = temp.path() + "/kayit";
    ::setenv ("KALVOR_USBIP_CEVAP", "takildi", 1);
    ::setenv ("KALVOR_USBIP_PORTLAR", kept.c_str(), 1);
    ::setenv ("KALVOR_USBIP_KAYIT", record.c_str(), 1);
    std::vector<std::string> lines;
    // Uses the real run_hidden, so starting the program, joining its outputs and parsing them are
    // tested together.
    const takma::Usbip usbip { KALVOR_USBIP_STANDIN, takma::run_hidden,
                               [&] (const std::string& l) { lines.push_back (l); } };

    // Nothing is imported yet, so this stop just lists the ports and finds nothing to detach.
    EXPECT_FALSE (takma::usbip_attach_stop (usbip, 3242, "1-1").noHostController);
    const auto first = takma::usbip_attach (usbip, 3242, "1-1");
    const auto second = takma::usbip_attach (usbip, 3242, "1-10");
    // The ports are handed out from 0 upwards. 1-1 and 1-10 are held side by side, so the lookup
    // must tell the two apart in real output.
    EXPECT_EQ (first.port, 0u) << first.error;
    EXPECT_EQ (second.port, 1u) << second.error;

    // Attaching 1-1 again first detaches the import the kernel still holds.
    EXPECT_FALSE (takma::usbip_attach_stop (usbip, 3242, "1-1").noHostController);
    const auto again = takma::usbip_attach (usbip, 3242, "1-1");
    // The stop has freed port 0 and 1-10 still holds port 1, so the new attach gets 0 again.
    EXPECT_EQ (again.port, 0u) << again.error;
    takma::usbip_detach (usbip, 1);
    const auto listed = takma::run_hidden (KALVOR_USBIP_STANDIN, { "port" }, std::chrono::seconds (10));
    EXPECT_EQ (listed.text.find ("/1-10"), std::string::npos) << listed.text;
    EXPECT_NE (listed.text.find ("Port 00: <Port in Use>"), std::string::npos) << listed.text;

    ::unsetenv ("KALVOR_USBIP_CEVAP");
    ::unsetenv ("KALVOR_USBIP_PORTLAR");
    ::unsetenv ("KALVOR_USBIP_KAYIT");
    std::ifstream in (record);
    std::vector<std::string> ran;
    for (std::string l; std::getline (in, l);)
        ran.push_back (l);
    // A stop costs one "port", plus a "detach" when it finds an import; an attach costs the attach
    // and one "port". The two "port" runs in a row are the end of the second attach and the start
    // of the second stop.
    EXPECT_EQ (ran, (std::vector<std::string> { "port", "--tcp-port 3242 attach -r 127.0.0.1 -b 1-1", "port",
                                                "--tcp-port 3242 attach -r 127.0.0.1 -b 1-10", "port", "port",
                                                "detach -p 0", "--tcp-port 3242 attach -r 127.0.0.1 -b 1-1", "port",
                                                "detach -p 1", "port" }));
    // Five lines for eleven runs: the attaches and detaches are logged, the successful listings
    // are not.
    EXPECT_EQ (lines,
               (std::vector<std::string> { "usbip attach 1-1: kod Some(0)  usbip: info: using port 3242 (\"3242\")",
                                           "usbip attach 1-10: kod Some(0)  usbip: info: using port 3242 (\"3242\")",
                                           "usbip detach -p 0: kod Some(0)  usbip: info: Port 0 is now detached!",
                                           "usbip attach 1-1: kod Some(0)  usbip: info: using port 3242 (\"3242\")",
                                           "usbip detach -p 1: kod Some(0)  usbip: info: Port 1 is now detached!" }));
}

} // namespace
