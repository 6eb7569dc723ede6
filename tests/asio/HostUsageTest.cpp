// The DAW stand-in's command line as a newcomer meets it.

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

namespace
{
struct Run
{
    // A run that couldn't start or didn't finish in time keeps this -1, which matches neither the
    // 0 nor the 2 the tests expect, so it fails them.
    int exitCode = -1;
    std::string output;
};

Run runHost (const std::vector<std::string>& args)
{
    std::vector<std::string> argv { KALVOR_ASIO_HOST };
    argv.insert (argv.end(), args.begin(), args.end());
    platform::ChildProcess host;
    // An empty string from start means success; any text in it counts as a failed start.
    if (! host.start (argv).empty() || ! host.wait (30000))
        return {};
    return { host.exitCode(), host.output() };
}
} // namespace

TEST (AsioHostUsage, HelpGivesTheUsageAndEndsWell)
{
    for (const char* option : { "--help", "-h" })
    {
        const auto run = runHost ({ option });
        EXPECT_EQ (run.exitCode, 0) << option;
        EXPECT_NE (run.output.find ("kullanim: kalvor_asio_host --lib"), std::string::npos) << run.output;
        // A refused option prints the usage too, so finding the usage alone would not show that
        // the option was accepted.
        EXPECT_EQ (run.output.find ("bilinmeyen secenek"), std::string::npos) << run.output;
        // Every option the host takes is named.
        for (const char* named : { "--lib", "--query", "--register", "--unregister", "--block", "--switches",
                                   "--seconds", "--until-file", "--inputs", "--outputs", "--no-timeinfo", "--hold-ms",
                                   "--stall-after", "--stall-ms", "--stop-in-callback", "--start-at", "--log" })
            EXPECT_NE (run.output.find (named), std::string::npos) << named;
    }
}

TEST (AsioHostUsage, UnknownOptionsAndAMissingLibraryAreRefusedWithTheUsage)
{
    struct Case
    {
        std::vector<std::string> args;
        // Text the output must contain, also used as the label when the exit code is wrong.
        const char* says;
    };
    // The last two cases lack --lib: with no arguments at all, and with a known option and its
    // value, which must not be enough.
    const Case cases[] = {
        { { "--bogus" }, "bilinmeyen secenek: --bogus" },
        { {}, "kullanim:" },
        { { "--block", "128" }, "kullanim:" },
    };
    for (const auto& c : cases)
    {
        const auto run = runHost (c.args);
        EXPECT_EQ (run.exitCode, 2) << c.says;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_NE (run.output.find ("--lib YOL"), std::string::npos) << run.output;
    }
}
