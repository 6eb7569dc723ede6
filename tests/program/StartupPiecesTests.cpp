#include "ProgramTestSupport.h"

#include "AutostartSetting.h"
#include "CommandLine.h"
#include "WindowSize.h"

#include "platform/Autostart.h"
#include "ui/content/StartupLog.h"
#include "update/Durum.h"
#include "update/UpdateLaunch.h"

#include <fstream>

namespace bramo::test
{

// Whole-token options and substring options differ, and the difference is behaviour.
TEST (CommandLine, WholeTokenAndSubstringTestsDiffer)
{
    struct Case
    {
        const char* line;
        const char* option;
        bool wholeToken;
        bool substring;
    };
    const Case cases[] = {
        { "--guncelle", "--guncelle", true, true },
        { "--guncellex", "--guncelle", false, true },
        { "--guncelleme-atla", "--guncelle", false, true },
        { "  --tray\t--guncelle\r\n", "--guncelle", true, true },
        { "--trayfoo", "--tray", false, true },
        { "a--kapat", "--kapat", false, true },
        { "--TRAY", "--tray", false, false },
        { "", "--tray", false, false },
        { "x\n--guncelleme-atla\ny", "--guncelleme-atla", true, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (hasCommandLineOption (c.line, c.option), c.wholeToken) << c.line << " / " << c.option;
        EXPECT_EQ (commandLineContains (c.line, c.option), c.substring) << c.line << " / " << c.option;
    }
}

TEST (CommandLine, QuotedTokensStayWhole)
{
    const auto tokens = splitQuotedTokens ("--guncelle --hedef \"/a b/Kalvor Tessel\" --tray");
    ASSERT_EQ (tokens.size(), 4);
    EXPECT_EQ (tokens[2], "\"/a b/Kalvor Tessel\"");
    EXPECT_TRUE (tokens.contains ("--tray"));
}

TEST (CommandLine, UpdateTargetFallsBackBesideTheInstallationFolder)
{
    TempFolder temp;
    const auto program = temp.file ("kur/guncelleme/Kalvor Tessel Guncelleme");
    program.create();
    const auto target = temp.file ("other dir/Kalvor Tessel");
    target.create();
    const auto fallback = temp.file ("kur/Kalvor Tessel");

    const auto quoted = "\"" + target.getFullPathName() + "\"";
    struct Case
    {
        juce::String line;
        juce::File expected;
    };
    const Case cases[] = {
        { "--guncelle --hedef " + quoted, target },
        { "--guncelle --hedef " + quoted + " --tray", target },
        { "--guncelle --hedef \"" + temp.file ("other dir").getFullPathName() + "\"", fallback }, // a folder
        { "--guncelle --hedef \"" + temp.file ("missing").getFullPathName() + "\"", fallback },   // missing
        { "--guncelle --hedef", fallback },                                                       // last token
        { "--guncelle", fallback },
        { "--guncelle --hedef \"other dir/Kalvor Tessel\"", target }, // relative to the working folder
        { "--guncelle --hedef \"other dir\"", fallback },             // a relative folder
        { "--guncelle --hedef \"\"", fallback },                      // an empty path
    };
    const auto before = juce::File::getCurrentWorkingDirectory();
    temp.root.setAsCurrentWorkingDirectory();
    for (const auto& c : cases)
        EXPECT_EQ (guncelleme::updateTarget (c.line, program).getFullPathName(), c.expected.getFullPathName())
            << c.line;
    before.setAsCurrentWorkingDirectory();
}

TEST (UpdateStatus, UnderwayOnlyWithANewVersionInALateStage)
{
    const std::pair<const char*, bool> stages[] = {
        { "bos", false },  { "denetleniyor", false }, { "guncel", false }, { "indiriliyor", true },
        { "hazir", true }, { "kuruluyor", true },     { "hata", false },   { "kapali", false },
    };
    for (const auto& [stage, underway] : stages)
    {
        guncelleme::Durum status;
        status.asama = stage;
        EXPECT_FALSE (status.isUpdateUnderway()) << stage << " without a new version";
        status.yeni = "1.1.0";
        EXPECT_EQ (status.isUpdateUnderway(), underway) << stage;
    }
}

TEST (StartupLogLine, FormatsCountersAndDropsCarriageReturns)
{
    EXPECT_EQ (formatStartupLogLine ("2026-01-02 03:04:05", 12.34, 0.4, "uygulama basladi (--tray)"),
               "2026-01-02 03:04:05  linux+12.3s  uygulama+0ms  uygulama basladi (--tray)\n");
    EXPECT_EQ (formatStartupLogLine ("t", 0.0, 1499.6, "a\r\nb\r"), "t  linux+0.0s  uygulama+1500ms  a\nb\n");
}

class StartupLog : public IsolatedFolders
{};

TEST_F (StartupLog, AppendsLinesAndTheFirstShowsZero)
{
    writeStartupLog ("bir");
    writeStartupLog ("iki");
    juce::StringArray lines;
    lines.addLines (appData().getChildFile ("acilis.log").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].contains ("  uygulama+0ms  bir")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("ms  iki")) << lines[1];
    EXPECT_TRUE (lines[0].matchesWildcard ("????"
                                           "-??"
                                           "-??"
                                           " ??:??:??  linux+*s  uygulama+0ms  bir",
                                           false))
        << lines[0];
}

TEST_F (StartupLog, StartsOverOnlyPastTheLimit)
{
    const auto log = appData().getChildFile ("acilis.log");
    struct Case
    {
        juce::int64 size;
        bool startsOver;
    };
    for (const auto& c : { Case { startupLogLimit, false }, Case { startupLogLimit + 1, true } })
    {
        log.getParentDirectory().createDirectory();
        {
            std::ofstream out (log.getFullPathName().toStdString(), std::ios::trunc | std::ios::binary);
            out << std::string ((size_t) c.size, 'x');
        }
        writeStartupLog ("yeni");
        const auto text = log.loadFileAsString();
        EXPECT_EQ (text.startsWith ("x"), ! c.startsOver) << c.size;
        EXPECT_TRUE (text.endsWith ("  yeni\n")) << c.size;
        if (c.startsOver)
        {
            EXPECT_LT (log.getSize(), 200);
        }
    }
}

TEST_F (StartupLog, WritersOnManyThreadsLoseNoLine)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t] {
            for (int i = 0; i < 50; ++i)
                writeStartupLog ("satir " + juce::String (t) + "-" + juce::String (i));
        });
    for (auto& t : threads)
        t.join();
    juce::StringArray lines;
    lines.addLines (appData().getChildFile ("acilis.log").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 200);
    for (const auto& line : lines)
        EXPECT_TRUE (line.matchesWildcard ("*  linux+*s  uygulama+*ms  satir *-*", false)) << line;
}

TEST (WindowSizeLimits, MinimumIsFixedAndMaximumFollowsTheDisplay)
{
    struct Case
    {
        float fitScale;
        std::array<int, 4> limits;
    };
    const Case cases[] = {
        { 1080.0f / 897.0f, { 992, 538, 1654, 897 } }, // 1920 × 1080: 0.9 × fit is above 1
        { 1.0f, { 992, 538, 1489, 807 } },             // 0.9 of the design
        { 0.5f, { 992, 538, 992, 538 } },              // small screen: clamped up to 0.6
        { 0.7f, { 992, 538, 1042, 565 } },             // 0.63
    };
    for (const auto& c : cases)
        EXPECT_EQ (windowSizeLimitsForFitScale (c.fitScale), c.limits) << c.fitScale;
}

TEST (WindowSizeFileText, OnlyAPositiveIntegerCounts)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "1200", 1200 },     { " 1200\n", 1200 },     { "0", std::nullopt },   { "-5", std::nullopt },
        { "", std::nullopt }, { "12a", std::nullopt }, { "abc", std::nullopt }, { "99999999999", std::nullopt },
    };
    for (const auto& [text, width] : cases)
        EXPECT_EQ (parseWindowWidth (text), width) << text;
}

TEST (WindowScale, StoredWidthWinsWithinTheLimits)
{
    const float fit1080 = 1080.0f / 897.0f;
    const auto limits = windowSizeLimitsForFitScale (fit1080);
    struct Case
    {
        float fit;
        std::optional<int> stored;
        int expectedWidth;
        int expectedHeight;
    };
    const Case cases[] = {
        { fit1080, 20000, 1654, 897 }, // too wide: the maximum
        { fit1080, 10, 992, 538 },     // too narrow: the minimum
        { fit1080, 1300, 1300, 705 },
        { fit1080, std::nullopt, 1489, 807 }, // min(0.95 × fit, 0.9)
    };
    for (const auto& c : cases)
    {
        const float scale = initialWindowScale (c.fit, c.stored, limits);
        EXPECT_EQ (juce::roundToInt (scale * designWidth), c.expectedWidth) << c.stored.value_or (-1);
        EXPECT_EQ (juce::roundToInt (scale * designHeight), c.expectedHeight) << c.stored.value_or (-1);
    }
}

class WindowSizeFile : public IsolatedFolders
{};

TEST_F (WindowSizeFile, WidthRoundTripsAndUnusableFilesAreIgnored)
{
    EXPECT_FALSE (readWindowWidth().has_value());
    ASSERT_TRUE (writeWindowWidth (1234));
    EXPECT_EQ (getWindowSizeFile(), appData().getChildFile ("pencere.txt"));
    EXPECT_EQ (getWindowSizeFile().loadFileAsString(), "1234");
    EXPECT_EQ (readWindowWidth(), 1234);

    getWindowSizeFile().replaceWithText ("geniş");
    EXPECT_FALSE (readWindowWidth().has_value());
}

class Autostart : public IsolatedFolders
{};

TEST_F (Autostart, EntryHoldsTheQuotedProgramAndTray)
{
    EXPECT_FALSE (isAutostartEnabled());
    setAutostartEnabled (true);
    EXPECT_TRUE (isAutostartEnabled());

    const auto entry = temp.file ("config/autostart/kalvor-tessel.desktop");
    ASSERT_TRUE (entry.existsAsFile());
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    EXPECT_EQ (juce::String (platform::Autostart::read ("Kalvor Tessel")),
               "\"" + program.getFullPathName() + "\" --tray");
    EXPECT_TRUE (entry.loadFileAsString().contains ("[Desktop Entry]"));

    setAutostartEnabled (false);
    EXPECT_FALSE (isAutostartEnabled());
    EXPECT_FALSE (entry.exists());
    setAutostartEnabled (false); // removing twice is harmless
}

TEST_F (Autostart, LegacyEntryIsReplacedOnFirstQuery)
{
    ASSERT_TRUE (platform::Autostart::write ("Bramo", "\"/old/Bramo\" --tray").empty());
    ASSERT_TRUE (temp.file ("config/autostart/bramo.desktop").existsAsFile());

    EXPECT_TRUE (isAutostartEnabled());
    EXPECT_FALSE (temp.file ("config/autostart/bramo.desktop").exists());
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    EXPECT_EQ (juce::String (platform::Autostart::read ("Kalvor Tessel")), autostartCommandFor (program));
}

TEST_F (Autostart, UnwritableFolderIsReportedAndLeavesNothing)
{
    // A file where the autostart folder belongs.
    temp.file ("config/autostart").replaceWithText ("x");
    EXPECT_FALSE (platform::Autostart::write ("Kalvor Tessel", "x").empty());
    setAutostartEnabled (true);
    EXPECT_FALSE (isAutostartEnabled());
}

TEST (AutostartEntryName, NamesStayInTheirFolder)
{
    for (const char* name : { "Kalvor Tessel", "../../x", "a/b", "" })
    {
        const juce::File path (juce::String (platform::Autostart::entryPath (name)));
        EXPECT_TRUE (path.getParentDirectory().getFileName() == "autostart") << name;
        EXPECT_TRUE (path.getFileName().endsWith (".desktop")) << name;
    }
    EXPECT_EQ (juce::File (juce::String (platform::Autostart::entryPath ("Kalvor Tessel"))).getFileName(),
               "kalvor-tessel.desktop");
}

} // namespace bramo::test
