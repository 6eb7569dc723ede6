/*
 * Writes values and keys through Registry and checks them by reading back through the same calls
 * or by looking at the hive files on disk. The fixture points both registry folders below a
 * temporary folder before each test body runs, so the hives are files of this test. Writing calls
 * return an error text that is empty on success, while reads return an optional or a plain yes or
 * no. The last test forks several writers and counts what is left in the file they share.
 */
#include "platform/Registry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using platform::Registry;
using Hive = Registry::Hive;

namespace
{
struct RegistryFixture : ::testing::Test
{
    // Must stay above root, which is initialised from it in declaration order.
    testsupport::TempDir temp;
    std::string root = temp.path();

    void SetUp() override
    {
        // An empty root would turn the folders into /machine and /user, so the test stops before
        // setting them.
        ASSERT_FALSE (root.empty());
        setenv ("KALVOR_REGISTRY_DIR", (root + "/machine").c_str(), 1);
        setenv ("KALVOR_REGISTRY_USER_DIR", (root + "/user").c_str(), 1);
    }
    // A file that cannot be opened gives an empty string.
    static std::string slurp (const std::string& path)
    {
        std::ifstream in (path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
} // namespace

TEST_F (RegistryFixture, EachHiveIsItsOwnFileInItsFolder)
{
    EXPECT_EQ (root + "/user/HKCU.json", Registry::hiveFile (Hive::currentUser));
    EXPECT_EQ (root + "/machine/HKLM.json", Registry::hiveFile (Hive::localMachine));
    EXPECT_EQ (root + "/machine/HKCR.json", Registry::hiveFile (Hive::classesRoot));

    // The same key and value name go into two hives with different data, so a mix-up of files
    // shows as the wrong text.
    ASSERT_EQ ("", Registry::setString (Hive::localMachine, "SOFTWARE\\A", "V", "machine"));
    ASSERT_EQ ("", Registry::setString (Hive::currentUser, "SOFTWARE\\A", "V", "user"));
    EXPECT_EQ ("machine", Registry::getString (Hive::localMachine, "SOFTWARE\\A", "V").value_or ("-"));
    EXPECT_EQ ("user", Registry::getString (Hive::currentUser, "SOFTWARE\\A", "V").value_or ("-"));
    EXPECT_FALSE (Registry::keyExists (Hive::classesRoot, "SOFTWARE\\A"));
    EXPECT_EQ (std::string::npos, slurp (Registry::hiveFile (Hive::localMachine)).find ("user"));
}

TEST_F (RegistryFixture, KeysAndValueNamesIgnoreCaseAndParentsExist)
{
    ASSERT_EQ ("", Registry::setString (Hive::localMachine, "SOFTWARE\\ASIO\\Kalvor Tessel ASIO", "CLSID", "{1}"));
    struct Case
    {
        std::string key, value;
        std::optional<std::string> expected;
    };
    // The first three rows differ in case or a trailing backslash and find the value; the last two
    // expect nothing, for a missing value and for a parent without values.
    const Case cases[] = {
        { "SOFTWARE\\ASIO\\Kalvor Tessel ASIO", "CLSID", "{1}" },
        { "software\\asio\\kalvor tessel asio", "clsid", "{1}" },
        { "SOFTWARE\\ASIO\\Kalvor Tessel ASIO\\", "CLSID", "{1}" },
        { "SOFTWARE\\ASIO\\Kalvor Tessel ASIO", "Description", std::nullopt },
        { "SOFTWARE\\ASIO", "CLSID", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.expected, Registry::getString (Hive::localMachine, c.key, c.value)) << c.key << " " << c.value;

    EXPECT_TRUE (Registry::keyExists (Hive::localMachine, "SOFTWARE"));
    EXPECT_TRUE (Registry::keyExists (Hive::localMachine, "software\\ASIO"));

    // Writing a value under another spelling replaces it instead of adding one.
    ASSERT_EQ ("", Registry::setString (Hive::localMachine, "software\\asio\\KALVOR TESSEL ASIO", "clsid", "{2}"));
    EXPECT_EQ ("{2}", Registry::getString (Hive::localMachine, "SOFTWARE\\ASIO\\Kalvor Tessel ASIO", "CLSID"));
    EXPECT_EQ (1u, Registry::valueNames (Hive::localMachine, "SOFTWARE\\ASIO\\Kalvor Tessel ASIO").size());

    ASSERT_EQ ("", Registry::createKey (Hive::currentUser, "Empty\\Key"));
    EXPECT_TRUE (Registry::keyExists (Hive::currentUser, "Empty\\Key"));
    EXPECT_TRUE (Registry::valueNames (Hive::currentUser, "Empty\\Key").empty());
    // A path made of a separator alone names no key and has to be refused.
    EXPECT_NE ("", Registry::createKey (Hive::currentUser, "\\"));
}

TEST_F (RegistryFixture, DeleteTreeTakesTheKeyAndItsSubkeysOnly)
{
    // {AB} begins with the same two characters as {A}, so a delete that matched loosely would take
    // it too.
    for (const char* key : { "CLSID\\{A}", "CLSID\\{A}\\InprocServer32", "CLSID\\{AB}", "CLSID\\{B}" })
        ASSERT_EQ ("", Registry::setString (Hive::classesRoot, key, "", key));

    EXPECT_EQ ("", Registry::deleteTree (Hive::classesRoot, "clsid\\{a}"));
    EXPECT_FALSE (Registry::keyExists (Hive::classesRoot, "CLSID\\{A}"));
    EXPECT_FALSE (Registry::keyExists (Hive::classesRoot, "CLSID\\{A}\\InprocServer32"));
    EXPECT_TRUE (Registry::keyExists (Hive::classesRoot, "CLSID\\{AB}"));
    EXPECT_TRUE (Registry::keyExists (Hive::classesRoot, "CLSID\\{B}"));

    // Deleting a key that is not there counts as success, also in a hive this test has not
    // written.
    EXPECT_EQ ("", Registry::deleteTree (Hive::classesRoot, "CLSID\\{missing}"));
    EXPECT_EQ ("", Registry::deleteTree (Hive::localMachine, "SOFTWARE\\Nothing"));
}

TEST_F (RegistryFixture, ADamagedHiveIsReportedAndLeftAsItWas)
{
    ASSERT_EQ ("", Registry::setString (Hive::localMachine, "A", "V", "1"));
    const auto file = Registry::hiveFile (Hive::localMachine);
    // The temporary stream closes at the end of this statement, so the damaged text is on disk
    // before the next call.
    std::ofstream (file) << "{ \"keys\": { broken";

    const auto error = Registry::setString (Hive::localMachine, "A", "V", "2");
    EXPECT_NE ("", error);
    EXPECT_NE (std::string::npos, error.find ("HKLM.json")) << error;
    EXPECT_EQ ("{ \"keys\": { broken", slurp (file));
    EXPECT_NE ("", Registry::deleteTree (Hive::localMachine, "A"));
    EXPECT_EQ ("{ \"keys\": { broken", slurp (file));
    // A read has no error text to give, so a damaged hive looks like a missing value.
    EXPECT_FALSE (Registry::getString (Hive::localMachine, "A", "V").has_value());
}

TEST_F (RegistryFixture, AnUnwritableFolderIsAnErrorText)
{
    // /dev/null is no directory, so creating a folder below it fails even for root, whom
    // permission bits would not stop.
    setenv ("KALVOR_REGISTRY_DIR", "/dev/null/registry", 1);
    EXPECT_NE ("", Registry::setString (Hive::localMachine, "A", "V", "1"));
    EXPECT_NE ("", Registry::createKey (Hive::classesRoot, "A"));
    EXPECT_FALSE (Registry::keyExists (Hive::localMachine, "A"));
}

TEST_F (RegistryFixture, WritersInSeveralProcessesLoseNothing)
{
    // All writers share one hive file, so a write based on an outdated copy would drop names and
    // the count would fall below 6 * 15 = 90.
    constexpr int processes = 6;
    constexpr int valuesEach = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
    {
        const pid_t pid = fork();
        if (pid == 0)
        {
            int failures = 0;
            for (int v = 0; v < valuesEach; ++v)
                failures += Registry::setString (Hive::localMachine, "Shared",
                                                 "p" + std::to_string (p) + "v" + std::to_string (v),
                                                 std::to_string (v))
                                    .empty()
                                ? 0
                                : 1;
            // _exit keeps the child from running on into the remaining tests and from destroying
            // its copy of the fixture.
            _exit (failures == 0 ? 0 : 1);
        }
        children.push_back (pid);
    }
    for (auto pid : children)
    {
        int status = 0;
        waitpid (pid, &status, 0);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }
    EXPECT_EQ ((std::size_t) (processes * valuesEach), Registry::valueNames (Hive::localMachine, "Shared").size());
    std::ifstream tmp (Registry::hiveFile (Hive::localMachine) + ".tmp");
    EXPECT_FALSE (tmp.good());
}
