#pragma once

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace drivertooltest
{

using Json = nlohmann::json;

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::vector<std::string> lines;

    bool has (const std::string& line) const;
    int count (const std::string& line) const;
    int countPrefix (const std::string& prefix) const;
};

// Runs a program as a child process (platform::ChildProcess, no shell) with
// extra environment values, and collects its standard output; the exit code is
// 128 + the signal number when a signal ended it.
RunResult runProgram (const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {});

std::string readFile (const std::string& path);
void writeFile (const std::string& path, const std::string& bytes);
bool fileExists (const std::string& path);

// The tool as built, and the icon reference it writes for an icon id.
std::string toolPath();
std::string iconRef (int iconId);

// Endpoint ids and far-end device ids as a Windows machine shows them.
std::string renderId (int n);
std::string captureId (int n);
std::string virtualTopology (const std::string& name); // "topologybramop0" ...
std::string cableTopology (unsigned productId);

// One endpoint record of the store.
Json endpoint (const std::string& id, const char* flow, const std::string& topology, const std::string& desc,
               const std::string& icon, const std::string& friendly = {});

// A fresh system and data folder per test; runs the real tool against them.
class ToolTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    RunResult run (const std::vector<std::string>& args) const;

    std::string nodesPath() const { return systemDir + "/devicenodes.json"; }
    std::string endpointsPath() const { return systemDir + "/audioendpoints.json"; }
    void writeNodes (const Json& j) const { writeFile (nodesPath(), j.dump (2)); }
    void writeEndpoints (const Json& j) const { writeFile (endpointsPath(), j.dump (2)); }
    Json nodes() const { return Json::parse (readFile (nodesPath())); }
    Json endpoints() const { return Json::parse (readFile (endpointsPath())); }
    // The endpoint record with the id in the store as it is now.
    Json endpointById (const std::string& id) const;

    std::optional<testsupport::TempDir> temp;
    std::string root;
    std::string systemDir;
    std::string dataDir;
};

} // namespace drivertooltest
