/*
 * Checks the service's log: the format of a line, creation of the data folder, rotation into
 * hizmet.log.1 at two mebibytes, whole lines under concurrent writers, and console output when the
 * folder cannot be made. Tests that call hizmet::log_line do so inside inChild, where
 * KALVOR_DATA_DIR is set before the first line is logged. The parent then reads the files left in
 * the temporary folder, so results come back only through those files and the child's exit status.
 * The last test starts the real service program instead.
 */
#include "hizmet.h"

#include "support/Child.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::TempDir;

namespace
{
// Binary mode keeps the bytes as they are, since the tests compare sizes and offsets. A missing
// file reads as empty.
std::string readFile (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFileOfSize (const fs::path& p, std::size_t size, char fill = 'x')
{
    std::ofstream out (p, std::ios::binary);
    std::string block (size, fill);
    out.write (block.data(), (std::streamsize) block.size());
}

// The log state is once per process, so each case runs in a fresh child.
int inChild (const std::function<void()>& body)
{
    // The child works on a copy of this process, so its environment changes and log state vanish
    // with it. A failed gtest check inside the body would not reach the parent; only the exit
    // status does.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // The child leaves through _exit so that it neither returns into the test runner nor runs
        // the parent's destructors, which would delete the temporary folder.
        body();
        ::_exit (0);
    }
    int status = 0;
    ::waitpid (pid, &status, 0);
    // A child killed by a signal has no exit status; -1 keeps that from looking like success.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// regex_match must cover the whole text, so a second line or a missing newline fails. The message
// is pasted into the pattern, so it must hold no regex special characters.
bool isOneLine (const std::string& text, const std::string& message)
{
    return std::regex_match (text, std::regex (R"(\d+\.\d{3} \[\d+\] )" + message + "\n"));
}

// Size in bytes of a line as written, with 1 added for the newline. Only the digit count of the
// fixed time matters: ten digits of seconds, like the current clock. It must be called in the
// process that logs, so that the pid has the same width.
std::size_t lineLength (const std::string& message)
{
    return hizmet::format_log_line (1765780000000000000LL, (long) ::getpid(), message).size() + 1;
}
} // namespace

TEST (ServiceLog, FormatsTimeProcessAndMessage)
{
    struct Case
    {
        long long ns;
        long pid;
        const char* message;
        const char* expected;
    };
    // Milliseconds are rounded, not cut: .9996 s becomes 1.000 and carries into the seconds,
    // giving 1765780001.000. A time just below zero prints as 0.000 without a minus sign.
    const Case cases[] = {
        { 1765780000125000000LL, 4316, "hazır: 10/10 aygıt takılı", "1765780000.125 [4316] hazır: 10/10 aygıt takılı" },
        { 1765780000999600000LL, 1, "x", "1765780001.000 [1] x" },
        { 2000000LL, 7, "", "0.002 [7] " },
        { -5LL, 12, "önce", "0.000 [12] önce" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hizmet::format_log_line (c.ns, c.pid, c.message), c.expected) << c.ns;
}

TEST (ServiceLog, AppendsLinesToTheDataFolderCreatingIt)
{
    TempDir temp;
    // Neither folder exists yet, so both levels have to be created by the logger.
    const auto dir = fs::path (temp.path()) / "a" / "b";
    ASSERT_EQ (inChild ([&] {
                   ::setenv ("KALVOR_DATA_DIR", dir.c_str(), 1);
                   hizmet::log_line ("birinci");
                   hizmet::log_line ("ikinci satır");
               }),
               0);
    const auto text = readFile (dir / "hizmet.log");
    const std::regex line (R"(\d+\.\d{3} \[\d+\] (birinci|ikinci satır)\n)");
    std::smatch m;
    auto rest = text;
    int count = 0;
    // A match must begin at position 0 of what remains, so stray bytes before or between the lines
    // stop the loop and show up in rest.
    while (std::regex_search (rest, m, line) && m.position() == 0)
    {
        ++count;
        rest = m.suffix();
    }
    EXPECT_EQ (count, 2) << text;
    EXPECT_TRUE (rest.empty()) << text;
}

TEST (ServiceLog, RotatesAtOpeningOnlyAboveTwoMebibytes)
{
    // Where the new line ends up: alone in a fresh file, at the end of the file that is then moved
    // aside, or appended with no rotation.
    enum class Outcome
    {
        atOpening,
        afterFirstAppend,
        none
    };
    struct Case
    {
        std::size_t size;
        bool olderGeneration;
        Outcome outcome;
    };
    // The limit is 2 * 1024 * 1024 = 2097152 bytes. 2097153 is one above it and rotates at
    // opening; exactly 2097152 does not.
    const Case cases[] = {
        { 3000000, true, Outcome::atOpening },
        { 3000000, false, Outcome::atOpening },
        { 2097153, false, Outcome::atOpening },
        // Not above the limit when opened; the first line then takes it past.
        { 2097152, false, Outcome::afterFirstAppend },
        { 10, true, Outcome::none },
    };
    for (const auto& c : cases)
    {
        TempDir temp;
        const fs::path dir = temp.path();
        writeFileOfSize (dir / "hizmet.log", c.size);
        // Five bytes, a size no log in these cases has, so the size of hizmet.log.1 tells whether
        // it was replaced or left alone.
        if (c.olderGeneration)
            writeFileOfSize (dir / "hizmet.log.1", 5, 'o');
        ASSERT_EQ (inChild ([&] {
                       ::setenv ("KALVOR_DATA_DIR", dir.c_str(), 1);
                       hizmet::log_line ("yeni");
                   }),
                   0);
        const auto current = readFile (dir / "hizmet.log");
        switch (c.outcome)
        {
            case Outcome::atOpening:
                EXPECT_EQ (fs::file_size (dir / "hizmet.log.1"), c.size) << c.size;
                EXPECT_TRUE (isOneLine (current, "yeni")) << c.size;
                break;
            case Outcome::afterFirstAppend:
            {
                const auto old = readFile (dir / "hizmet.log.1");
                // Stops the test before substr, which throws if the offset lies beyond the end.
                ASSERT_GT (old.size(), c.size);
                EXPECT_TRUE (isOneLine (old.substr (c.size), "yeni"));
                // Holds both for an empty new file and for one not created yet, since readFile
                // gives the same result.
                EXPECT_TRUE (current.empty());
                break;
            }
            case Outcome::none:
                ASSERT_GT (current.size(), c.size);
                EXPECT_TRUE (isOneLine (current.substr (c.size), "yeni")) << c.size;
                EXPECT_EQ (fs::file_size (dir / "hizmet.log.1"), 5u);
                break;
        }
    }
}

TEST (ServiceLog, RotatesWhenAnAppendTakesTheFilePastTwoMebibytes)
{
    TempDir temp;
    const fs::path dir = temp.path();
    ASSERT_EQ (inChild ([&] {
                   ::setenv ("KALVOR_DATA_DIR", dir.c_str(), 1);
                   hizmet::log_line ("açılış");
                   // Fill up to exactly the limit: no rotation yet.
                   const auto used = fs::file_size (dir / "hizmet.log");
                   {
                       // The inner block closes this stream, so the padding is in the file before
                       // the next line is logged.
                       std::ofstream out (dir / "hizmet.log", std::ios::binary | std::ios::app);
                       // Leaves exactly enough room for the next line: used + padding + that line
                       // = logRotateBytes. Reaching the limit must not rotate; passing it must.
                       const std::string pad (hizmet::logRotateBytes - used - lineLength ("tam sınırda"), 'x');
                       out << pad;
                   }
                   hizmet::log_line ("tam sınırda");
                   // Checked here because the next line rotates anyway. Code 3 makes inChild
                   // return non-zero and fails the outer assertion.
                   if (fs::exists (dir / "hizmet.log.1"))
                       ::_exit (3);
                   hizmet::log_line ("sınırı aşan");
                   hizmet::log_line ("yeni dosyada");
               }),
               0);
    const auto old = readFile (dir / "hizmet.log.1");
    ASSERT_TRUE (old.ends_with ("\n"));
    // Starting at size - 2 steps over the final newline, so this finds the one before the last
    // line; one further is where that line begins.
    const auto lastStart = old.rfind ('\n', old.size() - 2) + 1;
    EXPECT_EQ (lastStart, (std::size_t) hizmet::logRotateBytes); // the crossing line went into the old file whole
    EXPECT_TRUE (isOneLine (old.substr (lastStart), "sınırı aşan"));
    EXPECT_TRUE (isOneLine (readFile (dir / "hizmet.log"), "yeni dosyada"));
}

TEST (ServiceLog, LinesFromTenThreadsStayWhole)
{
    TempDir temp;
    const fs::path dir = temp.path();
    // 3000 lines of roughly 250 bytes stay well below two mebibytes. Larger numbers would rotate
    // the file, and the count below would miss the lines moved away.
    constexpr int threads = 10, perThread = 300;
    ASSERT_EQ (inChild ([&] {
                   ::setenv ("KALVOR_DATA_DIR", dir.c_str(), 1);
                   std::vector<std::thread> pool;
                   for (int t = 0; t < threads; ++t)
                       pool.emplace_back ([t] {
                           for (int i = 0; i < perThread; ++i)
                               hizmet::log_line ("iş parçacığı " + std::to_string (t) + " satır " + std::to_string (i)
                                                 + " " + std::string (200, (char) ('a' + t)));
                       });
                   // Without the joins the body would return while threads still write, and _exit
                   // would cut them off.
                   for (auto& th : pool)
                       th.join();
               }),
               0);
    std::ifstream in (dir / "hizmet.log");
    // One letter and 199 repeats of it make the 200 fill characters, so a piece of another
    // thread's line inside breaks the match. A single digit is enough for threads 0 to 9.
    const std::regex whole (R"(\d+\.\d{3} \[\d+\] iş parçacığı (\d) satır (\d+) ([a-j])\3{199})");
    std::string line;
    std::vector<int> counts (threads, 0);
    int total = 0;
    while (std::getline (in, line))
    {
        std::smatch m;
        ASSERT_TRUE (std::regex_match (line, m, whole)) << line;
        // The letter must belong to the thread number, for example 3 with 'd', which catches a
        // line joined from two threads.
        EXPECT_EQ (m[3].str()[0], (char) ('a' + std::stoi (m[1].str())));
        ++counts[(std::size_t) std::stoi (m[1].str())];
        ++total;
    }
    EXPECT_EQ (total, threads * perThread);
    // The total alone could hide a lost line balanced by a doubled one in another thread.
    for (int c : counts)
        EXPECT_EQ (c, perThread);
}

TEST (ServiceLog, UnusableDataFolderStillShowsEveryLineOnTheConsole)
{
    TempDir temp;
    // A regular file stands where a parent folder is needed, so the data folder below it cannot be
    // created, whatever the user's permissions.
    const fs::path blocker = fs::path (temp.path()) / "dosya";
    writeFileOfSize (blocker, 1);
    ::setenv ("KALVOR_DATA_DIR", (blocker / "alt").c_str(), 1);
    ::setenv ("KALVOR_SYSTEM_DIR", (fs::path (temp.path()) / "sys").c_str(), 1);
    // Started after the variables are set, because the child takes its environment at launch.
    Child service ({ KALVOR_BINARY_DIR "/service/kalvor_hizmet", "konsol", "--port", "0" });
    ASSERT_TRUE (service.started());
    EXPECT_FALSE (
        service.waitForText ("kalvor-hizmet 0.1.0 başladı (Kalvor Tessel 1.0.0, port 0, PID denetimi true)", 20000)
            .empty());
    service.closeStdin();
    EXPECT_EQ (service.wait (20000), 0);
    EXPECT_FALSE (service.waitForText ("] durdu", 1000).empty());
    // Confirms that the folder really was unusable, so the lines seen above came without a log
    // file there.
    EXPECT_FALSE (fs::exists (blocker / "alt"));
}
