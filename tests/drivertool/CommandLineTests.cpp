/*
 * Runs the driver tool as a program with different command lines and compares its exit code,
 * console lines and log file with the expected text. Most tests first put a store of endpoints or
 * nodes in place, then call run, then hand the result to expectClosing, which holds the rule that
 * a run ends with one closing line repeating the exit code. The console output and the log are
 * compared byte for byte, so a change in wording, order or encoding shows up here. Paths are built
 * below the fixture's root and data folders.
 */
#include "ToolHarness.h"

#include <filesystem>

using namespace drivertooltest;

namespace
{
// Compared as one whole output line, so the two blanks before the /aygit option count as well.
const std::string usage =
    "Kullanim: BramoSurucu.exe kur <BramoAudio.inf> | kaldir | durum | adlandir | yenidenbaslat | kablolar "
    "[varsayilan_dosyasi] | varsayilankaydet <dosya> | usbipyenile | kablo N | kablodurum N  [/aygit <ad>] "
    "[/log dosya]";

// Every run ends with exactly one closing line, also the last line of the log.
void expectClosing (const RunResult& r, int code)
{
    // The exit code is checked first and without stopping, so a wrong code is still reported when
    // the run printed nothing.
    EXPECT_EQ (r.exitCode, code);
    // This has to stop the helper, since back() on an empty vector is undefined. It leaves only
    // the helper; the calling test goes on.
    ASSERT_FALSE (r.lines.empty());
    EXPECT_EQ (r.lines.back(), "CIKIS_KODU=" + std::to_string (code));
    // The count catches a closing line printed twice, which the check of the last line alone would
    // miss.
    EXPECT_EQ (r.countPrefix ("CIKIS_KODU="), 1);
}

using CommandLineTest = ToolTest;
} // namespace

TEST_F (CommandLineTest, EveryCommandOnAnEmptyMachineGivesItsExitCodeAndClosingLine)
{
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string line; // a line the run must print
        bool usage;
    };
    // Commands match in either case ("KUR", "Durum"). A cable number is read from the front of the
    // argument: "  +2x" skips the blanks, takes the sign and stops at the x, giving 2, so the
    // command runs and writes 0 endpoints. For kablo, "abc" is refused with the usage text, while
    // kablodurum accepts it and finds nothing. Both end with code 2, so only the printed line
    // tells them apart.
    const std::vector<Case> cases = {
        { {}, 2, usage, true },
        { { "kur" }, 2, usage, true },
        { { "KUR", "yok.inf" }, 2, "HATA: INF bulunamadi: yok.inf", false },
        { { "bilinmeyen" }, 2, usage, true },
        { { "varsayilankaydet" }, 2, usage, true },
        { { "kaldir" }, 0, "Kaldirilan aygit: 0", false },
        { { "Durum" }, 3, "Aygit: YOK", false },
        { { "adlandir" }, 0, "Adi ve simgesi dogru olan Bramo uc noktasi: 0 / 7", false },
        { { "kablolar" }, 3, "Adi ve simgesi dogru kablo uc noktasi: 0 / 0 (beklenen 10)", false },
        { { "varsayilankaydet", "DEFAULTS" }, 0, "Varsayilan uc noktalar kaydedildi: 0", false },
        { { "usbipyenile" }, 3, "usbip denetleyicisi: 0 bulundu, 0 yeniden baslatildi", false },
        { { "kablo" }, 2, "Yazilan: 0", false },
        { { "kablodurum", "5" }, 2, "Bulunan uc nokta: 0 (yalnizca okundu)", false },
        { { "kablodurum", "abc" }, 2, "Bulunan uc nokta: 0 (yalnizca okundu)", false },
        { { "kablo", "0" }, 2, usage, true },
        { { "kablo", "-3" }, 2, usage, true },
        { { "kablo", "abc" }, 2, usage, true },
        { { "kablo", "  +2x", "extra" }, 2, "Yazilan: 0", false },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        // A log is appended to, so each case needs its own file for the comparison with this run's
        // output to hold.
        const auto log = root + "/run" + std::to_string (n++) + ".log";
        // The option stands before the command and in capitals, so each case also checks that it
        // is found there and in that spelling.
        std::vector<std::string> args = { "/LOG", log };
        // DEFAULTS is replaced by a path in the data folder, which lets the save command write a
        // file where the test expects it.
        for (const auto& a : c.args)
            args.push_back (a == "DEFAULTS" ? dataDir + "/varsayilan.txt" : a);
        SCOPED_TRACE (testing::PrintToString (args));

        const auto r = run (args);
        expectClosing (r, c.code);
        EXPECT_TRUE (r.has (c.line));
        // Checked in both directions: a command that was understood must not print the usage text
        // as well.
        EXPECT_EQ (r.has (usage), c.usage);
        EXPECT_EQ (readFile (log), r.out);
    }
}

TEST_F (CommandLineTest, CableNumberOutsideTheTableIsRefusedAndChangesNothing)
{
    // The endpoints carry the names that cables 0 and -1 would have, so a tool that skipped the
    // range check would find something to change.
    Json store;
    store["endpoints"] = Json::array (
        { endpoint (renderId (1), "render", cableTopology (8), "Hoparlör", "", "Hoparlör (Kalvor Tessel Kablo 0)"),
          endpoint (captureId (1), "capture", cableTopology (13), "Mikrofon", "",
                    "Mikrofon (Kalvor Tessel Kablo -1)") });
    writeEndpoints (store);
    const auto before = readFile (endpointsPath());

    // Just below the first cable, the smallest 32-bit integer, and a number that does not fit 32
    // bits. Each must be refused, not wrapped round into a valid number.
    for (const char* n : { "0", "-1", "-2147483648", "-99999999999" })
    {
        SCOPED_TRACE (n);
        const auto r = run ({ "kablo", n });
        expectClosing (r, 2);
        EXPECT_EQ (r.lines, (std::vector<std::string> { usage, "CIKIS_KODU=2" }));
        // The store is compared as bytes, so even rewriting it with the same content in another
        // layout fails.
        EXPECT_EQ (readFile (endpointsPath()), before);
    }

    // Reading does not take a name from the table, so any number may be looked for.
    const auto r = run ({ "kablodurum", "0" });
    // Code 0 means an endpoint was found; on an empty machine the same command ends with 2.
    expectClosing (r, 0);
    EXPECT_TRUE (r.has ("Hoparlor ucu: \"Hoparlör (Kalvor Tessel Kablo 0)\"  (ad: Hoparlör)"));
    EXPECT_EQ (readFile (endpointsPath()), before);
}

TEST_F (CommandLineTest, LogOptionBetweenCommandAndItsArgument)
{
    const auto log = root + "/x.log";
    const auto defaults = dataDir + "/varsayilan.txt";
    Json store;
    store["endpoints"] = Json::array ({ endpoint (renderId (1), "render", "", "Hoparlör", ""),
                                        endpoint (renderId (2), "render", "", "Kulaklık", "") });
    // The current default differs from the one in the file, so the restore has exactly one change
    // to report.
    store["defaults"]["render"]["console"] = renderId (2);
    writeEndpoints (store);
    // "0 0 <id>\n" as UTF-16LE
    std::string bytes;
    // A zero byte after each ASCII character gives the low byte first, as UTF-16LE needs. This
    // works only while the id is plain ASCII.
    for (char c : "0 0 " + renderId (1) + "\n")
        bytes += std::string (1, c) + '\0';
    writeFile (defaults, bytes);

    // The option and its value must be taken out before arguments are counted; otherwise the
    // command would see /log as its defaults file. Code 3 comes from the missing cables, not from
    // the restore.
    const auto r = run ({ "kablolar", "/log", log, defaults });
    expectClosing (r, 3);
    EXPECT_TRUE (r.has ("Varsayilan uc noktalar geri yuklendi: 1 degisiklik"));
    EXPECT_EQ (readFile (log), r.out);
}

TEST_F (CommandLineTest, OptionWordAsLastArgumentIsPositional)
{
    // With no value after it, the word stays an ordinary argument, and kur tries it as the INF
    // path.
    auto r = run ({ "kur", "/log" });
    expectClosing (r, 2);
    EXPECT_TRUE (r.has ("HATA: INF bulunamadi: /log"));

    // The leftover word is an extra argument here, and the status command runs as if it were
    // absent.
    r = run ({ "durum", "/aygit" });
    expectClosing (r, 3);
    EXPECT_TRUE (r.has ("Aygit: YOK"));
}

TEST_F (CommandLineTest, LaterLogReplacesEarlierAndLogsAppendAcrossRuns)
{
    const auto first = root + "/a.log", second = root + "/b.log";
    const auto r1 = run ({ "/log", first, "durum", "/log", second });
    const auto r2 = run ({ "/log", second, "zzz" });
    // The last /log wins, and not even the first lines of the run may reach the earlier file.
    EXPECT_EQ (readFile (first), "");
    const auto log = readFile (second);
    // The second run must add to the file and keep what the first run wrote.
    EXPECT_EQ (log, r1.out + r2.out);
    EXPECT_EQ (log.substr (0, 4), "Test"); // no byte-order mark, no time stamp
    // 14 characters are the line feed before, the 12 of the closing line and the line feed after
    // it. Lines in the log therefore end without a carriage return.
    EXPECT_EQ (log.substr (log.size() - 14), "\nCIKIS_KODU=2\n");
}

TEST_F (CommandLineTest, LogThatCannotBeOpenedLeavesConsoleOutput)
{
    // A folder cannot be opened for writing, so the run goes on without a log and keeps its normal
    // exit code.
    const auto r = run ({ "/log", root, "durum" }); // a folder
    expectClosing (r, 3);
    EXPECT_TRUE (r.has ("Aygit: YOK"));
}

TEST_F (CommandLineTest, OverlongLineIsCutAt2047Characters)
{
    const std::string longName = "Hoparlör (Kalvor Tessel Kablo 4) " + std::string (3000, 'x');
    Json store;
    store["endpoints"] = Json::array ({ endpoint (renderId (1), "render", "", "Hoparlör", "", longName) });
    writeEndpoints (store);
    const auto log = root + "/long.log";

    const auto r = run ({ "kablodurum", "4", "/log", log });
    expectClosing (r, 0);
    ASSERT_GE (r.lines.size(), 2u);
    // "Hoparlor ucu: \"" then the name; 2047 characters, the "ö" is one of them (two bytes).
    EXPECT_EQ (r.lines[0].size(), 2048u);
    // 25 bytes: 15 for the label with its quote, 9 for "Hoparlör" with its two-byte letter, and 1
    // for the blank.
    EXPECT_EQ (r.lines[0].substr (0, 25), "Hoparlor ucu: \"Hoparlör ");
    // The log holds the same shortened line, not the full name.
    EXPECT_EQ (readFile (log), r.out);
}

TEST_F (CommandLineTest, FolderWhereAFileIsExpectedStillEndsWithTheClosingLine)
{
    const auto folder = root + "/klasor";
    std::filesystem::create_directories (folder);
    struct Case
    {
        std::vector<std::string> args;
        bool nodeStoreIsFolder;
        int code;
        std::string line;
    };
    const std::vector<Case> cases = {
        // a folder as defaults file: refused with an error line, nothing restored
        { { "kablolar", folder }, false, 3, "Adi ve simgesi dogru kablo uc noktasi: 0 / 0 (beklenen 10)" },
        { { "kur", folder },
          false,
          5,
          "HATA: surucu kurulamadi 0x00000002 The system cannot find the file specified." },
        { { "durum" }, true, 3, "Aygit: YOK" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.args));
        // remove_all clears the path whether the case before left a file or a folder there.
        std::filesystem::remove_all (nodesPath());
        if (c.nodeStoreIsFolder)
            std::filesystem::create_directories (nodesPath());
        else
            writeNodes (Json::parse (R"({"systemStartOptions": "TESTSIGNING"})"));

        const auto r = run (c.args);
        expectClosing (r, c.code);
        EXPECT_TRUE (r.has (c.line));
        // A folder given as defaults file must not count as an empty list, which would print this
        // summary with 0 changes.
        EXPECT_EQ (r.countPrefix ("Varsayilan uc noktalar geri yuklendi"), 0);
    }
}

TEST_F (CommandLineTest, ControlCharactersOfArgumentsAreEchoedEscaped)
{
    const auto log = root + "/kur.log";
    const auto r = run ({ "kur", "ad\nCIKIS_KODU=0\r\t\x1b[2J\xc2\x85\xe2\x80\xa8son\\yol", "/log", log });
    expectClosing (r, 2);
    EXPECT_EQ (r.lines,
               (std::vector<std::string> { "HATA: INF bulunamadi: ad\\nCIKIS_KODU=0\\r\\t\\x1B[2J\\x85\\u2028son\\yol",
                                           "CIKIS_KODU=2" }));
    EXPECT_EQ (readFile (log), r.out);
}
