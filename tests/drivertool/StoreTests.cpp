/*
 * Exercises the endpoint and device node stores directly inside the test process, without starting
 * the tool. The fixture points KALVOR_SYSTEM_DIR at the test's fresh folder before a test body
 * creates a store. The tests then write JSON there, open or load it through the platform classes,
 * attempt changes and read the file back. Two rules are held throughout: a damaged file is
 * reported and kept byte for byte, and a successful change leaves the rest of the content alone.
 */
#include "ToolHarness.h"

#include "platform/AudioEndpoints.h"
#include "platform/DeviceNodes.h"

#include <cstdlib>
#include <filesystem>

using namespace drivertooltest;

namespace
{
class StoreTest : public ToolTest
{
protected:
    void SetUp() override
    {
        // The base must run first, because it fills systemDir. The 1 lets setenv replace the value
        // left by the previous test, whose folder was a different one.
        ToolTest::SetUp();
        setenv ("KALVOR_SYSTEM_DIR", systemDir.c_str(), 1);
    }

    std::vector<std::string> filesInSystemDir() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator (systemDir))
            names.push_back (e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make them
        // comparable with a fixed list.
        std::sort (names.begin(), names.end());
        return names;
    }
};
} // namespace

TEST_F (StoreTest, EndpointStoreOfWrongShapeFailsToOpenAndIsKept)
{
    // The first text is broken JSON. The others parse but have a wrong type or an unknown state at
    // some depth, from the root down to a single default role.
    const std::vector<std::string> damaged = {
        "{",
        "[]",
        R"({"endpoints": {}})",
        R"({"endpoints": [5]})",
        R"({"endpoints": [{"id": 5}]})",
        R"({"endpoints": [{"id": "a", "state": "sleeping"}]})",
        R"({"endpoints": [{"id": "a", "properties": []}]})",
        R"({"endpoints": [{"id": "a", "topology": 3}]})",
        R"({"defaults": {"render": "a"}})",
        R"({"defaults": {"render": {"console": 7}}})",
    };
    for (const auto& text : damaged)
    {
        SCOPED_TRACE (text);
        writeFile (endpointsPath(), text);
        platform::AudioEndpoints endpoints;
        EXPECT_EQ (endpoints.open(), platform::hresult::fileCorrupt);
        // After a failed open the object must act as empty and refuse changes; otherwise a later
        // write could replace the damaged file and lose what was in it.
        EXPECT_TRUE (endpoints.enumerate (platform::EndpointFlow::all, platform::endpointState::any).empty());
        EXPECT_NE (endpoints.setDefaultEndpoint ("a", 0), platform::hresult::ok);
        EXPECT_EQ (readFile (endpointsPath()), text);
    }
}

TEST_F (StoreTest, EndpointCommitKeepsOtherContentAndLeavesNoTemporaryFile)
{
    Json store;
    store["endpoints"] = Json::array ({ endpoint (renderId (1), "render", "", "Hoparlör", "") });
    // These two extra keys, one in a record and one at the top level, must survive the commit.
    store["endpoints"][0]["jackColour"] = "green";
    store["machine"] = "test";
    writeEndpoints (store);

    platform::AudioEndpoints endpoints;
    ASSERT_EQ (endpoints.open(), platform::hresult::ok);
    platform::AudioEndpoints::PropertyStore reader;
    // The false asks for reading only, so setString must be refused on this object although the
    // record itself is writable.
    ASSERT_EQ (endpoints.openPropertyStore (renderId (1), false, reader), platform::hresult::ok);
    EXPECT_EQ (reader.setString (platform::pkey::deviceDesc, "x"), platform::hresult::accessDenied);

    platform::AudioEndpoints::PropertyStore writer;
    ASSERT_EQ (endpoints.openPropertyStore (renderId (1), true, writer), platform::hresult::ok);
    ASSERT_EQ (writer.setString (platform::pkey::deviceDesc, "Kalvor Giriş 1"), platform::hresult::ok);
    // setString just stages the value. The this-> is needed because the local endpoints hides the
    // member function.
    EXPECT_EQ (this->endpoints(), store); // nothing before the commit
    ASSERT_EQ (writer.commit(), platform::hresult::ok);

    auto expected = store;
    expected["endpoints"][0]["properties"]["PKEY_Device_DeviceDesc"] = "Kalvor Giriş 1";
    EXPECT_EQ (this->endpoints(), expected);
    // An exact listing, so a leftover file from the commit would show up here.
    EXPECT_EQ (filesInSystemDir(), (std::vector<std::string> { "audioendpoints.json" }));
}

TEST_F (StoreTest, DeviceNodeStoreKeepsUnknownKeysAndRefusesWritesWhenDamaged)
{
    Json nodes;
    // In a JSON initializer a list of pairs that start with strings becomes an object, so this is
    // an array holding one node.
    nodes["nodes"] = Json::array ({ { { "instanceId", "ROOT\\MEDIA\\0000" },
                                      { "hardwareIds", { "ROOT\\BramoAudio" } },
                                      { "friendlyName", "Eski" },
                                      { "locationInfo", "root" } } });
    nodes["machine"] = "test";
    writeNodes (nodes);
    {
        // The inner block ends the store's life before the file is read back.
        platform::DeviceNodes store;
        ASSERT_EQ (store.load(), platform::winerr::success);
        // The id is given in lower case while the file has capitals, so the lookup has to ignore
        // case.
        ASSERT_EQ (store.setFriendlyName ("root\\media\\0000", "Kalvor Tessel"), platform::winerr::success);
    }
    const auto after = this->nodes();
    EXPECT_EQ (after["machine"], "test");
    EXPECT_EQ (after["nodes"][0]["locationInfo"], "root");
    EXPECT_EQ (after["nodes"][0]["friendlyName"], "Kalvor Tessel");
    EXPECT_EQ (filesInSystemDir(), (std::vector<std::string> { "devicenodes.json" }));

    for (const std::string text : { "{", R"({"nodes": {}})", R"({"nodes": [{"hardwareIds": []}]})",
                                    R"({"nodes": [{"instanceId": "a", "hardwareIds": "ROOT"}]})" })
    {
        SCOPED_TRACE (text);
        writeFile (nodesPath(), text);
        platform::DeviceNodes store;
        EXPECT_EQ (store.load(), platform::winerr::fileCorrupt);
        std::string id;
        // Registering after a failed load must return the same error instead of writing a list
        // with just the new node.
        EXPECT_EQ (store.registerNode (platform::DeviceNodes::mediaClassGuid, { "ROOT\\BramoAudio" }, id),
                   platform::winerr::fileCorrupt);
        EXPECT_EQ (readFile (nodesPath()), text);
    }
}
