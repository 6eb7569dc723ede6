// Running usbip and the driver tool: real child processes through run_hidden,
// and the attach's parsing against recorded answers.

#include "takma.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{

const std::string shell = "/bin/sh";

TEST (RunHidden, CapturesBothOutputsTrimmedAndJoinedWithTheExitCode)
{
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
    EXPECT_EQ (r.text, " ");
}

TEST (RunHidden, AProgramThatCannotStartHasNoExitCode)
{
    const auto r = takma::run_hidden ("/yok/usbip", { "detach" }, std::chrono::seconds (10));
    EXPECT_EQ (r.exitCode, std::nullopt);
    EXPECT_EQ (r.text, "çalıştırılamadı: No such file or directory");
    EXPECT_EQ (takma::exit_code_text (r.exitCode), "None");
}

TEST (RunHidden, AHangingProgramAndWhatItStartedAreKilledAtTheTimeOut)
{
    // The background sleep keeps the output open: only killing the group ends it.
    const auto started = std::chrono::steady_clock::now();
    const auto r =
        takma::run_hidden (shell, { "-c", "echo basladi; sleep 300 & sleep 300" }, std::chrono::milliseconds (400));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ (r.exitCode, std::nullopt);
    EXPECT_NE (r.text.find ("süre aşıldı: 1 sn içinde bitmedi, sonlandırıldı"), std::string::npos) << r.text;
    EXPECT_NE (r.text.find ("basladi"), std::string::npos);
    EXPECT_LT (took, std::chrono::seconds (30));
}

TEST (RunHidden, InvalidUtf8BecomesReplacementCharacters)
{
    const auto r = takma::run_hidden (shell, { "-c", "printf 'a\\377b\\303'" }, std::chrono::seconds (10));
    EXPECT_EQ (r.text, "a\xEF\xBF\xBD"
                       "b\xEF\xBF\xBD ");
}

struct Recorded
{
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
};

takma::Usbip answering (Recorded& rec, std::optional<int> code, std::string text)
{
    return { "/usbip",
             [&rec, code, text] (const std::string&, const std::vector<std::string>& args, std::chrono::milliseconds) {
        rec.arguments = args;
        return takma::RunResult { code, text };
            },
             [&rec] (const std::string& l) { rec.lines.push_back (l); } };
}

TEST (UsbipAttach, ReadsThePortNumberAsThePartsCasesSay)
{
    struct Case
    {
        std::optional<int> code;
        std::string text;
        std::optional<std::uint32_t> port;
        std::string error;
    } cases[] = {
        { 0, "port 3", 3u, "" },
        { 0, "port: 12", std::nullopt, "port numarası okunamadı: port: 12" },
        { 0, "port yok", std::nullopt, "port numarası okunamadı: port yok" },
        { 0, "import 7", 7u, "" },
        { 1, "port 3", std::nullopt, "port 3" },
        { 0, " ", std::nullopt, "port numarası okunamadı:  " },
        { 0, "port 4294967295", 4294967295u, "" },
        { 0, "port 4294967296", std::nullopt, "port numarası okunamadı: port 4294967296" },
        // "port" inside another word before the number no longer hides it
        { 0, "device imported, attached to port 5", 5u, "" },
        { 0, "portal\tport\n 9 ", 9u, "" },
        { std::nullopt, "çalıştırılamadı: No such file or directory", std::nullopt,
          "çalıştırılamadı: No such file or directory" },
    };
    for (const auto& c : cases)
    {
        Recorded rec;
        const auto r = takma::usbip_attach (answering (rec, c.code, c.text), 3242, "1-3");
        EXPECT_EQ (r.port, c.port) << c.text;
        EXPECT_EQ (r.error, c.error) << c.text;
        EXPECT_EQ (rec.arguments,
                   (std::vector<std::string> { "-t", "3242", "attach", "-r", "127.0.0.1", "-b", "1-3", "--once" }));
        ASSERT_EQ (rec.lines.size(), 1u);
        EXPECT_EQ (rec.lines[0], "usbip attach 1-3: kod " + takma::exit_code_text (c.code) + " " + c.text);
    }
}

TEST (UsbipAttach, StopAndDetachOnlyLog)
{
    Recorded rec;
    takma::usbip_attach_stop (answering (rec, 0, " "), 3300, "1-10");
    EXPECT_EQ (rec.arguments,
               (std::vector<std::string> { "-t", "3300", "attach", "-r", "127.0.0.1", "-b", "1-10", "--stop" }));
    takma::usbip_detach (answering (rec, std::nullopt, "çalıştırılamadı: x"), 7);
    EXPECT_EQ (rec.arguments, (std::vector<std::string> { "detach", "-p", "7" }));
    ASSERT_EQ (rec.lines.size(), 2u);
    EXPECT_EQ (rec.lines[0], "usbip attach --stop 1-10: kod Some(0)  ");
    EXPECT_EQ (rec.lines[1], "usbip detach -p 7: kod None çalıştırılamadı: x");
}

} // namespace
