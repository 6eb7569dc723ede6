// The service unit's text and the start of a program as a logged-on user.

#include "platform/ServiceManager.h"
#include "platform/Sessions.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

namespace sm = platform::ServiceManager;

// A round trip: unitText writes the definition out and parseUnit reads it back, so the escaping in
// one must be undone exactly by the other. Change them together.
TEST (ServiceUnit, ValuesComeBackAsGivenWhateverSystemdWouldExpandInThem)
{
    sm::Definition d;
    d.name = "KalvorTessel";
    d.displayName = "Kalvor Tessel";
    // Each odd character means something in a unit file: a space splits words, % starts a
    // specifier, $ a variable and a backslash an escape.
    d.program = "/opt/kalvor tessel/100%/$HOME/a\\b/kalvor_hizmet";
    // The empty argument must come back as an element of its own and "a b" as a single one, so
    // four go in and four come out.
    d.arguments = { "--port", "3300", "", "a b" };
    // The second value holds an equals sign itself, so name and value have to be split at the
    // first one: KALVOR_USBIP=a=b gives "a=b".
    d.environment = { { "KALVOR_DATA_DIR", "/srv/%h/$USER/x\\y z" }, { "KALVOR_USBIP", "a=b" } };
    ASSERT_EQ (sm::valueProblem (d), "");
    const auto back = sm::parseUnit (sm::unitText (d));
    EXPECT_EQ (back.program, d.program);
    EXPECT_EQ (back.arguments, d.arguments);
    EXPECT_EQ (back.environment, d.environment);
}

TEST (ServiceUnit, AValueThatWouldEndOrReopenItsLineIsNamed)
{
    struct Case
    {
        // Changes one field of a definition that is otherwise valid, so the reported problem can
        // only come from that field.
        std::function<void (sm::Definition&)> set;
        std::string problem;
    } cases[] = {
        { [] (sm::Definition& d) { d.program = "/a\nExecStartPre=/bin/sh"; }, "program: satır sonu içeriyor" },
        { [] (sm::Definition& d) { d.program = "kalvor_hizmet"; }, "program: tam yol değil" },
        { [] (sm::Definition& d) { d.arguments = { "\"" }; }, "argüman: tırnak içeriyor" },
        { [] (sm::Definition& d) {
             // For a variable the message starts with its own name, where program and arguments
             // have a fixed label.
             d.environment = { { "KALVOR_X", "a\tb" } };
         },
          "KALVOR_X: denetim karakteri içeriyor" },
        { [] (sm::Definition& d) {
             d.environment = { { "A B", "c" } };
         },
          "A B: geçersiz ad" },
        { [] (sm::Definition& d) { d.writablePaths = { "/x\r" }; }, "yazılabilir klasör: satır sonu içeriyor" },
    };
    for (const auto& c : cases)
    {
        sm::Definition d;
        d.name = "KalvorTessel";
        d.program = "/usr/lib/kalvor/kalvor_hizmet";
        c.set (d);
        EXPECT_EQ (sm::valueProblem (d), c.problem);
    }
}

TEST (UserLaunch, WhereSystemdRunsTheUsersOwnManagerStartsTheProgramElseItIsForked)
{
    platform::UserToken token;
    token.uid = 1000;
    token.name = "ayse";
    const std::vector<std::string> argv { "/opt/kalvor/Kalvor Tessel", "--tray" };
    const std::map<std::string, std::string> env { { "DISPLAY", ":0" }, { "HOME", "/home/ayse" } };
    // The order is part of the contract: "--" ends systemd-run's own options, so "--tray" reaches
    // the program. The map sorts its keys, which puts DISPLAY before HOME.
    EXPECT_EQ (
        platform::userManagerLaunchCommand (token, argv, "/opt/kalvor", env, "kalvor-tessel-1000-ab.service", true),
        (std::vector<std::string> { "systemd-run", "--user", "--machine=ayse@.host",
                                    "--unit=kalvor-tessel-1000-ab.service",
                                    "--description=kalvor-tessel-1000-ab.service", "--service-type=exec", "--collect",
                                    "--quiet", "--working-directory=/opt/kalvor", "--setenv=DISPLAY=:0",
                                    "--setenv=HOME=/home/ayse", "--", "/opt/kalvor/Kalvor Tessel", "--tray" }));
    EXPECT_TRUE (platform::userManagerLaunchCommand (token, argv, "/opt/kalvor", env, "u.service", false).empty())
        << "without systemd the program is forked";
    // The user's manager is addressed by name, as in ayse@.host, so an empty name gives an empty
    // command even with systemd.
    token.name.clear();
    EXPECT_TRUE (platform::userManagerLaunchCommand (token, argv, "/opt/kalvor", env, "u.service", true).empty());
}

} // namespace
