/*
 * Supplies what the driver tool tests share: running a program and splitting its output into
 * lines, file access, builders for ids and endpoint records, and the fixture. SetUp creates the
 * folders, a test writes its stores there, and run() hands the folder paths to the tool through
 * environment variables. The test and the tool thus meet only in those files, the output and the
 * exit code.
 */
#include "ToolHarness.h"

#include "support/Environment.h"
#include "platform/ChildProcess.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace drivertooltest
{

bool RunResult::has (const std::string& line) const
{
    return count (line) > 0;
}

int RunResult::count (const std::string& line) const
{
    // Whole lines are compared, including leading spaces, so an indented line must be given with
    // its indent.
    int n = 0;
    for (const auto& l : lines)
        n += l == line ? 1 : 0;
    return n;
}

int RunResult::countPrefix (const std::string& prefix) const
{
    int n = 0;
    // Searching backwards from position 0 tests the start of the line alone, without scanning the
    // rest.
    for (const auto& l : lines)
        n += l.rfind (prefix, 0) == 0 ? 1 : 0;
    return n;
}

RunResult runProgram (const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env)
{
    // Starts from the current environment and overrides single values, so the child keeps
    // everything else it would inherit.
    auto environment = testsupport::currentEnvironment();
    for (const auto& [key, value] : env)
        environment[key] = value;

    std::vector<std::string> argv { program };
    argv.insert (argv.end(), args.begin(), args.end());
    platform::ChildProcess::Options options;
    options.environment = environment;
    options.captureErrors = false;

    RunResult result;
    platform::ChildProcess child;
    if (const auto error = child.start (argv, options); ! error.empty())
    {
        // Records the failure without throwing. The caller gets exit code -1 and no lines, so its
        // own checks fail too.
        ADD_FAILURE() << "cannot start " << program << ": " << error;
        return result;
    }
    child.wait (platform::ChildProcess::infinite);
    result.out = child.output();
    result.exitCode = child.exitCode();

    std::istringstream in (result.out);
    // A final newline adds no empty line: "a\nb\n" gives two entries.
    for (std::string line; std::getline (in, line);)
        result.lines.push_back (line);
    return result;
}

std::string readFile (const std::string& path)
{
    // A missing file reads as an empty string, so callers that parse JSON fail at the parse
    // instead.
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

void writeFile (const std::string& path, const std::string& bytes)
{
    // Creating the parent folders first lets a test write into a folder that does not exist yet;
    // opening a stream would not create it.
    std::filesystem::create_directories (std::filesystem::path (path).parent_path());
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), (std::streamsize) bytes.size());
}

bool fileExists (const std::string& path)
{
    return std::filesystem::exists (path);
}

std::string toolPath()
{
    // Resolves links and relative parts, so that icon references built from it can be compared as
    // text. Throws if the tool does not exist.
    return std::filesystem::canonical (BRAMO_SURUCU_PATH).string();
}

std::string iconRef (int iconId)
{
    // The minus sign is the Windows notation for a resource id rather than an index: id 101 gives
    // the path followed by ",-101".
    return toolPath() + ",-" + std::to_string (iconId);
}

std::string renderId (int n)
{
    char buffer[80];
    // The number is written in hex: 10 becomes 6a2b000a. Values up to 0xFFFF keep the id at its
    // normal length. The 0.0.0 at the front marks a render endpoint, where captureId has 0.0.1.
    std::snprintf (buffer, sizeof (buffer), "{0.0.0.00000000}.{6a2b%04x-1c3d-4e5f-8a9b-0c1d2e3f4a5b}", n);
    return buffer;
}

std::string captureId (int n)
{
    char buffer[80];
    std::snprintf (buffer, sizeof (buffer), "{0.0.1.00000000}.{9f8e%04x-7d6c-4b5a-9c8d-7e6f5a4b3c2d}", n);
    return buffer;
}

std::string virtualTopology (const std::string& name)
{
    return "{2}.\\\\?\\root#media#0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\" + name;
}

std::string cableTopology (unsigned productId)
{
    char buffer[160];
    // Product ids appear here in lower-case hex, so 0x000A becomes pid_000a.
    std::snprintf (
        buffer, sizeof (buffer),
        "{2}.\\\\?\\usb#vid_1209&pid_%04x&mi_00#6&2f1c3a7&0&0000#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\topology",
        productId);
    return buffer;
}

// An empty description or icon leaves that property out instead of storing an empty string, which
// is how tests model a missing one. Without a friendly name one is derived, so "Speakers" becomes
// "Speakers (High Definition Audio Device)".
Json endpoint (const std::string& id, const char* flow, const std::string& topology, const std::string& desc,
               const std::string& icon, const std::string& friendly)
{
    Json e;
    e["id"] = id;
    e["flow"] = flow;
    e["state"] = "active";
    e["topology"] = topology;
    e["properties"] = Json::object();
    if (! desc.empty())
        e["properties"]["PKEY_Device_DeviceDesc"] = desc;
    if (! icon.empty())
        e["properties"]["PKEY_DeviceClass_IconPath"] = icon;
    e["properties"]["PKEY_Device_FriendlyName"] = friendly.empty() ? desc + " (High Definition Audio Device)"
                                                                   : friendly;
    return e;
}

void ToolTest::SetUp()
{
    temp.emplace();
    // A fatal failure here keeps the test body from running, so nothing is written below an empty
    // root.
    ASSERT_FALSE (temp->path().empty());
    root = temp->path();
    systemDir = root + "/system";
    dataDir = root + "/data";
    std::filesystem::create_directories (systemDir);
    std::filesystem::create_directories (dataDir);
}

void ToolTest::TearDown()
{
    temp.reset();
}

RunResult ToolTest::run (const std::vector<std::string>& args) const
{
    // The variables are set for the child alone. The user folder is just named here, not created
    // by the fixture.
    return runProgram (
        toolPath(), args,
        { { "KALVOR_SYSTEM_DIR", systemDir }, { "KALVOR_DATA_DIR", dataDir }, { "KALVOR_USER_DIR", root + "/user" } });
}

Json ToolTest::endpointById (const std::string& id) const
{
    // Parses the file anew on each call, so call it after the run whose effect is wanted. An
    // unknown id gives a null value.
    const auto store = endpoints();
    for (const auto& e : store["endpoints"])
        if (e["id"] == id)
            return e;
    return {};
}

} // namespace drivertooltest
