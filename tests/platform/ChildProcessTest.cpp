/*
 * Runs real programs through platform::ChildProcess and checks what comes back: start() gives an
 * empty text or an error, wait() tells whether the child ended in time, and output(), exitCode()
 * and endingSignal() describe the result. Many tests use PEER, a helper program whose first
 * argument picks its behaviour, while others use sh, cat or true where shell syntax or an input
 * stream is needed. The usual order is options, start, wait, then the results, because exitCode()
 * stays -1 until the child has ended. Tests that leave long sleeps running end them with a kill.
 */
#include "TestSupport.h"

#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "support/Wait.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

using namespace platform;
using namespace platformtest;

namespace
{
class ChildProcessTest : public TempFolders
{};

// Starts PEER with the given arguments, waits for its end and returns what it printed. The checks
// are EXPECT because a fatal ASSERT needs a function returning void; after a failed start the
// helper therefore goes on and returns whatever output there is.
std::string runPeer (const std::vector<std::string>& args, const ChildProcess::Options& options = {},
                     int* exitCode = nullptr)
{
    ChildProcess child;
    std::vector<std::string> all { PEER };
    all.insert (all.end(), args.begin(), args.end());
    auto error = child.start (all, options);
    EXPECT_EQ (error, "");
    EXPECT_TRUE (child.wait (patienceMs));
    if (exitCode != nullptr)
        *exitCode = child.exitCode();
    return child.output();
}
} // namespace

TEST_F (ChildProcessTest, ArgumentsReachTheProgramVerbatim)
{
    // Each of these would change or vanish if the arguments were joined into a shell command:
    // $HOME would expand, * could match files and the empty string would be lost.
    const std::vector<std::string> tricky = {
        "two words", "\"double\"", "'single'", "$HOME", "; echo injected", "`id`", "", "back\\slash", "*", "a\nb",
    };
    std::vector<std::string> args { "print-args" };
    args.insert (args.end(), tricky.begin(), tricky.end());
    // The peer prints each argument in brackets, so the empty one shows as "[]" and "a\nb" spans
    // two lines inside a single pair.
    std::string expected;
    for (const auto& a : tricky)
        expected += "[" + a + "]\n";
    EXPECT_EQ (runPeer (args), expected);
}

TEST_F (ChildProcessTest, ExitCodesAreReported)
{
    // 255 is the largest code that fits into the eight bits a process hands to its parent.
    for (int code : { 0, 1, 3, 255 })
    {
        // -2 differs from the -1 of a child that has not ended, so a value that was not filled in
        // shows up as such.
        int exitCode = -2;
        runPeer ({ "exit", std::to_string (code) }, {}, &exitCode);
        EXPECT_EQ (exitCode, code);
    }
}

TEST_F (ChildProcessTest, EnvironmentAndWorkingFolderAreTheOnesGiven)
{
    ChildProcess::Options options;
    // The map replaces the inherited environment instead of adding to it: here the peer prints no
    // "PATH set" line, while the run below without a map does.
    options.environment = std::map<std::string, std::string> { { "KALVOR_DENEME", "değer bir" } };
    EXPECT_EQ (runPeer ({ "print-env", "KALVOR_DENEME" }, options), "KALVOR_DENEME=değer bir\n");

    setenv ("KALVOR_DENEME", "inherited", 1);
    EXPECT_EQ (runPeer ({ "print-env", "KALVOR_DENEME" }), "KALVOR_DENEME=inherited\nPATH set\n");

    ChildProcess::Options inFolder;
    inFolder.workingDirectory = userFolder;
    // create_directories returns true only when it makes something, so userFolder must not exist
    // before this point.
    ASSERT_EQ (std::filesystem::create_directories (userFolder), true);
    // canonical resolves symbolic links, as the child's own working folder is reported without
    // them.
    EXPECT_EQ (runPeer ({ "print-cwd" }, inFolder), std::filesystem::canonical (userFolder).string() + "\n");
}

TEST_F (ChildProcessTest, ChattyChildNeverBlocksAndAllOutputArrives)
{
    // Far beyond a pipe's buffer, on both streams.
    int exitCode = -2;
    // One million bytes on each stream add up to the 2000000 expected, since the default options
    // capture both. The parent has to drain the pipe while it waits; otherwise the child would
    // block on a full pipe and not exit.
    const auto out = runPeer ({ "chatter", "1000000" }, {}, &exitCode);
    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (out.size(), 2000000u);
}

TEST_F (ChildProcessTest, WaitTimesOutThenKillEndsIt)
{
    ChildProcess child;
    ASSERT_EQ (child.start ({ PEER, "sleep", "60000" }), "");
    // 50 ms is far below the child's 60 s sleep, so this wait has to time out and must leave the
    // child untouched.
    EXPECT_FALSE (child.wait (50));
    EXPECT_TRUE (child.isRunning());
    EXPECT_EQ (child.exitCode(), -1);
    EXPECT_TRUE (Process::isAlive (child.processId()));

    EXPECT_TRUE (child.kill());
    EXPECT_TRUE (child.wait (patienceMs));
    EXPECT_FALSE (child.isRunning());
    // Death by a signal is reported the way a shell does it, as 128 plus the signal number: 128 +
    // 9 = 137 for SIGKILL.
    EXPECT_EQ (child.exitCode(), 128 + SIGKILL);
    EXPECT_FALSE (Process::isAlive (child.processId()));
    EXPECT_FALSE (child.kill()) << "nothing left to end";
    // Waiting again for a child that has ended returns at once, even without a time limit.
    EXPECT_TRUE (child.wait (ChildProcess::infinite));
}

TEST_F (ChildProcessTest, ProgramsThatCannotStartGiveAText)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string workingDirectory;
        std::string expected;
        // 0 stands for a refusal that carries no errno, as with the empty argument list and the
        // missing working folder.
        int errorNumber;
    };
    // /tmp exists but is a folder, and executing a folder gives EACCES rather than ENOENT. The
    // bare name fails after the PATH search with the same text form as the absolute one.
    const Case cases[] = {
        { { "/nonexistent/kalvor-program" },
          "",
          "program baslatilamadi: /nonexistent/kalvor-program: No such file or directory",
          ENOENT },
        { { "kalvor-no-such-program-anywhere" },
          "",
          "program baslatilamadi: kalvor-no-such-program-anywhere: No such file or directory",
          ENOENT },
        { { "/tmp" }, "", "program baslatilamadi: /tmp: Permission denied", EACCES },
        { {}, "", "program belirtilmedi", 0 },
        { { PEER, "exit", "0" }, "/nonexistent/folder", "calisma klasoru bulunamadi: /nonexistent/folder", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        ChildProcess child;
        ChildProcess::Options options;
        options.workingDirectory = c.workingDirectory;
        EXPECT_EQ (child.start (c.args, options), c.expected);
        EXPECT_FALSE (child.isRunning());
        // wait() is also false when nothing was started, so false alone does not mean that a child
        // is still running.
        EXPECT_FALSE (child.wait (0));
        EXPECT_EQ (child.exitCode(), -1);
        EXPECT_EQ (child.startErrorNumber(), c.errorNumber);
    }
}

TEST_F (ChildProcessTest, BareNameIsLookedUpInPath)
{
    const auto folder = std::filesystem::path (PEER).parent_path().string();
    // The PATH of the test process itself is changed, because no environment is passed to start().
    // The peer's folder comes first, ahead of the system ones.
    setenv ("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
    ChildProcess child;
    ASSERT_EQ (child.start ({ "platform_peer", "print-args", "found" }), "");
    ASSERT_TRUE (child.wait (patienceMs));
    EXPECT_EQ (child.output(), "[found]\n");
}

TEST_F (ChildProcessTest, DestroyingTheObjectLeavesTheChildRunning)
{
    // Kept outside the block so that the process can still be looked up after its ChildProcess
    // object is gone.
    int pid = -1;
    {
        ChildProcess child;
        ASSERT_EQ (child.start ({ PEER, "sleep", "60000" }), "");
        pid = child.processId();
    }
    // The sleep lasts 60 s, so a dead process here would mean that the destructor ended it. With
    // the object gone, the test has to end the child itself.
    EXPECT_TRUE (Process::isAlive (pid));
    ::kill (pid, SIGKILL);
}

TEST_F (ChildProcessTest, InputPipeFeedsTheChildAndClosingItEndsTheInput)
{
    ChildProcess child;
    ChildProcess::Options options;
    options.inputPipe = true;
    ASSERT_EQ (child.start ({ "cat" }, options), "");
    EXPECT_EQ (child.writeInput ("bir\n"), "");
    // cat sends everything back, so the output has to be drained while input is still being
    // written, or both sides could end up waiting on full pipes.
    EXPECT_EQ (child.writeInput (std::string (200000, 'x')), ""); // more than a pipe holds
    // Closing the write end is what gives cat its end of file; without it the wait below would run
    // into its time limit.
    child.closeInput();
    ASSERT_TRUE (child.wait (patienceMs)) << "cat ends at the end of its input";
    EXPECT_EQ (child.exitCode(), 0);
    EXPECT_EQ (child.output(), "bir\n" + std::string (200000, 'x'));
}

TEST_F (ChildProcessTest, WritingToAChildThatClosedItsInputIsATextNotASignal)
{
    ChildProcess child;
    ChildProcess::Options options;
    options.inputPipe = true;
    ASSERT_EQ (child.start ({ "true" }, options), "");
    // Once the child has ended, the read end of the pipe is closed, so the late write meets a
    // broken pipe. SIGPIPE would end the whole test program by default, hence the demand for an
    // error text.
    ASSERT_TRUE (child.wait (patienceMs));
    EXPECT_NE (child.writeInput ("late\n"), "");

    ChildProcess withoutPipe;
    ASSERT_EQ (withoutPipe.start ({ "true" }), "");
    EXPECT_NE (withoutPipe.writeInput ("x"), "");
    withoutPipe.closeInput(); // nothing to close: harmless
}

TEST_F (ChildProcessTest, StandardErrorJoinsTheOutputStaysOursOrIsKeptApart)
{
    struct Case
    {
        bool captureErrors;
        bool separateErrors;
        const char* output;
        const char* errors;
    };
    // In the first row both streams must share one pipe, since two separate ones would not keep
    // the order out, err, out2, err2. In the second row the errors appear in neither text. Keeping
    // them apart takes both flags, as in the third row.
    const Case cases[] = {
        { true, false, "out\nerr\nout2\nerr2\n", "" },
        { false, false, "out\nout2\n", "" },
        { true, true, "out\nout2\n", "err\nerr2\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.output) + "|" + c.errors);
        ChildProcess::Options options;
        options.captureErrors = c.captureErrors;
        options.separateErrors = c.separateErrors;
        ChildProcess child;
        ASSERT_EQ (child.start ({ "sh", "-c", "echo out; echo err >&2; echo out2; echo err2 >&2" }, options), "");
        ASSERT_TRUE (child.wait (patienceMs));
        EXPECT_EQ (child.output(), c.output);
        EXPECT_EQ (child.errors(), c.errors);
    }
}

TEST_F (ChildProcessTest, KillEndsWhatTheChildStartedUnderItsOwnProcessGroup)
{
    ChildProcess::Options options;
    // A non-interactive sh leaves its background jobs in its own process group, so killing the
    // group reaches the sleep as well as the shell.
    options.ownProcessGroup = true;
    options.captureErrors = false;
    ChildProcess child;
    // The background sleep prints its pid and keeps the output open.
    ASSERT_EQ (child.start ({ "sh", "-c", "sleep 300 & echo $!; wait" }, options), "");
    int grandchild = 0;
    // The output is read while sh is still running, held there by its wait. Parsing starts only
    // after the newline, because a part of the pid such as "12" out of "1234" would name another
    // process.
    ASSERT_TRUE (testsupport::eventually (
        [&] {
        const auto out = child.output();
        if (out.find ('\n') == std::string::npos)
            return false;
        grandchild = std::atoi (out.c_str());
        return true;
        },
        patienceMs));
    ASSERT_GT (grandchild, 0);
    EXPECT_TRUE (child.kill());
    EXPECT_TRUE (child.wait (patienceMs));
    EXPECT_EQ (child.endingSignal(), SIGKILL);
    // The sleep is not a direct child of this process and cannot be waited for, so its end is
    // polled.
    const bool gone = testsupport::eventually ([&] { return ! Process::isAlive (grandchild); }, patienceMs);
    EXPECT_TRUE (gone) << "the background sleep outlived the kill";
    // If the kill missed the sleep, it is ended here instead of lingering for 300 s.
    if (! gone)
        ::kill (grandchild, SIGKILL);
}

TEST_F (ChildProcessTest, ASignalIsToldFromTheSameExitCode)
{
    struct Case
    {
        const char* script;
        int exitCode;
        int signal;
    };
    // SIGTERM is 15, so the first two scripts both give 143; only endingSignal() tells the killed
    // shell from the one that exited with that number.
    const Case cases[] = {
        { "kill -TERM $$", 128 + SIGTERM, SIGTERM },
        { "exit 143", 143, 0 },
        { "exit 0", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        ChildProcess child;
        ASSERT_EQ (child.start ({ "sh", "-c", c.script }), "");
        ASSERT_TRUE (child.wait (patienceMs));
        EXPECT_EQ (child.exitCode(), c.exitCode);
        EXPECT_EQ (child.endingSignal(), c.signal);
    }
}
