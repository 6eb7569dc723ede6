/*
 * Checks, mostly by running the real tool as a child process, how it gives audio endpoints and
 * device nodes their names and icons. The tests that run it write a JSON store into the test's own
 * system folder, issue a command, then compare the printed lines, the exit code and the store read
 * back. Comparing whole records or stores shows that what needed no change was left alone. The
 * last test runs no command: it resolves icon references to files, takes the ICO container apart
 * and decodes the pictures with libpng.
 */
#include "EndpointNaming.h"
#include "ToolText.h"
#include "ToolHarness.h"

#include <png.h>

#include <cstring>

using namespace drivertooltest;

namespace
{
const char* const mediaGuid = "{4d36e96c-e325-11ce-bfc1-08002be10318}";

// The name and icon are what an endpoint must end up with when its topology carries productId and
// its direction equals flow. Both have to match: a capture product seen as a render endpoint is
// not counted.
struct CableRow
{
    unsigned productId;
    const char* flow;
    const char* name;
    int icon;
};

// Row order matters: a row's index goes into the endpoint id, and it is the position of the record
// in cableStore(). Rows 0 to 7 are render endpoints, rows 8 and 9 capture endpoints.
const CableRow cables[10] = {
    { 0x0008, "render", "Kalvor Giriş 1", 101 }, { 0x0009, "render", "Kalvor Giriş 2", 102 },
    { 0x000A, "render", "Kalvor Giriş 3", 103 }, { 0x000B, "render", "Kalvor Giriş 4", 104 },
    { 0x000C, "render", "Kalvor Giriş 5", 105 }, { 0x0005, "render", "Kalvor Minör", 108 },
    { 0x0006, "render", "Kalvor Majör", 109 },   { 0x0007, "render", "Kalvor Diminished", 110 },
    { 0x000D, "capture", "Kalvor Out B1", 106 }, { 0x000E, "capture", "Kalvor Out B2", 107 },
};

std::string cableEndpointId (int cable)
{
    // Cable 3 gets render id 103, printed as hex 0067, and cable 8 gets capture id 108. strcmp is
    // needed because flow is a char pointer, which == would compare by address.
    return std::strcmp (cables[cable].flow, "render") == 0 ? renderId (100 + cable) : captureId (100 + cable);
}

// All ten cable endpoints, right unless changed afterwards.
Json cableStore()
{
    Json store;
    store["endpoints"] = Json::array();
    for (int c = 0; c < 10; ++c)
        store["endpoints"].push_back (endpoint (cableEndpointId (c), cables[c].flow,
                                                cableTopology (cables[c].productId), cables[c].name,
                                                iconRef (cables[c].icon)));
    return store;
}

// A realistic machine: a sound card beside the driver's endpoints.
Json realtekEndpoint()
{
    // Its topology matches neither the virtual nor the cable form, so a pass must neither count
    // nor change it, even though it is active.
    return endpoint (renderId (900), "render",
                     "{2}.\\\\?\\hdaudio#func_01&ven_10ec&dev_0256#4&2c6f7a1b&0&0001#{6994ad04-93ef-11d0-a3cc-"
                     "00a0c9223196}\\rearlineouttopo",
                     "Hoparlör", "%windir%\\system32\\mmres.dll,-3010");
}

using EndpointNamingTest = ToolTest;
} // namespace

TEST_F (EndpointNamingTest, NamingPassWritesOnlyWrongVirtualEndpoints)
{
    Json store;
    auto& list = store["endpoints"];
    list = Json::array();
    // Right but in other letter case: counts, and is left alone.
    list.push_back (endpoint (renderId (0), "render", virtualTopology ("topologybramop0"), "KALVOR GIRIŞ 1", "", ""));
    list.back()["properties"]["PKEY_DeviceClass_IconPath"] = iconRef (101);
    // get_ref edits the string inside the JSON value itself, without a copy to put back. The cast
    // to unsigned char is needed because toupper is undefined for negative values, which bytes of
    // a UTF-8 path can be.
    for (auto& c : list.back()["properties"]["PKEY_DeviceClass_IconPath"].get_ref<std::string&>())
        c = (char) std::toupper ((unsigned char) c);
    // Wrong name, topology id in capitals.
    list.push_back (endpoint (renderId (1), "render", virtualTopology ("TopologyBramoP1"), "Speakers", iconRef (102)));
    // Missing icon.
    list.push_back (endpoint (renderId (2), "render", virtualTopology ("topologybramop2"), "Kalvor Giriş 3", ""));
    // A name that is not a string.
    list.push_back (endpoint (renderId (3), "render", virtualTopology ("topologybramop3"), "", iconRef (104)));
    // Set afterwards because endpoint() takes the description as a string, and an empty one leaves
    // the property out altogether. The tool has to print "?" for the old name and still replace
    // it.
    list.back()["properties"]["PKEY_Device_DeviceDesc"] = 17;
    // No rights to write.
    list.push_back (endpoint (renderId (4), "render", virtualTopology ("topologybramop4"), "Speakers", ""));
    list.back()["readOnly"] = true;
    list.push_back (
        endpoint (captureId (5), "capture", virtualTopology ("topologybramoc0"), "Kalvor Out B1", iconRef (106)));
    // Not active: passed over.
    list.push_back (endpoint (captureId (6), "capture", virtualTopology ("topologybramoc1"), "Microphone", ""));
    list.back()["state"] = "disabled";
    list.push_back (realtekEndpoint());
    writeEndpoints (store);
    const auto before = endpoints();

    const auto r = run ({ "adlandir" });
    // The refused write on record 4 does not change the exit code here, whereas the "kablolar"
    // pass returns 3 when a write is refused.
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (r.has ("Uc nokta: Speakers -> Kalvor Giriş 2"));
    EXPECT_TRUE (r.has ("Uc nokta: ? -> Kalvor Giriş 4"));
    EXPECT_TRUE (r.has ("HATA: ozellikler acilamadi (0x80070005)"));
    EXPECT_EQ (r.countPrefix ("  simge: "), 3);
    EXPECT_EQ (r.countPrefix ("Uc nokta: "), 5);
    // Five are right at the end: records 0 and 5 were so from the start, and 1, 2 and 3 are after
    // their writes. Record 4 stays wrong because it is read-only.
    EXPECT_TRUE (r.has ("Adi ve simgesi dogru olan Bramo uc noktasi: 5 / 7"));

    const auto after = endpoints();
    EXPECT_EQ (after["endpoints"][0], before["endpoints"][0]);
    EXPECT_EQ (after["endpoints"][1]["properties"]["PKEY_Device_DeviceDesc"], "Kalvor Giriş 2");
    EXPECT_EQ (after["endpoints"][2]["properties"]["PKEY_DeviceClass_IconPath"], iconRef (103));
    EXPECT_EQ (after["endpoints"][3]["properties"]["PKEY_Device_DeviceDesc"], "Kalvor Giriş 4");
    // These stay as they were for different reasons: 4 refuses the write, 5 was already right, 6
    // is disabled and 7 is the sound card.
    for (size_t i : { 4u, 5u, 6u, 7u })
        EXPECT_EQ (after["endpoints"][i], before["endpoints"][i]) << i;

    // The check pass of "durum" now finds them right and writes nothing.
    const auto check = run ({ "durum" });
    // Six lines for the six active virtual endpoints, records 0 to 5; the disabled one and the
    // sound card get none.
    EXPECT_EQ (check.countPrefix ("  uygulamalarin gordugu ad: "), 6);
    EXPECT_EQ (check.countPrefix ("Adi ve simgesi"), 0);
    EXPECT_EQ (endpoints(), after);
}

TEST_F (EndpointNamingTest, CablePassCountsAndWritesCableEndpoints)
{
    // One run of the pass on a fresh, fully right store that change has altered. lines holds the
    // complete expected output except the closing exit code line, and changedCables the positions
    // the tool must have rewritten; the other records must come back identical.
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change) (Json& store);
        int code;
        std::vector<std::string> lines;
        std::vector<int> changedCables;
    };
    // The count is taken after writing, so repaired endpoints are included: two wrong ones still
    // give 10 / 10 and exit code 0. Fewer than ten right ones give 3. In "access denied" cable 5
    // already has the right name and icon, yet the error is expected, so being right does not
    // spare an endpoint from needing write access.
    const std::vector<Case> cases = {
        { "all right", [] (Json&) {}, 0, { "Adi ve simgesi dogru kablo uc noktasi: 10 / 10 (beklenen 10)" }, {} },
        { "some wrong",
          [] (Json& s) {
              s["endpoints"][0]["properties"]["PKEY_Device_DeviceDesc"] = "Hoparlör";
              s["endpoints"][9]["properties"].erase ("PKEY_DeviceClass_IconPath");
          },
          0,
          { "Kablo uc noktasi: Kalvor Giriş 1 (simge " + iconRef (101) + ")",
            "Kablo uc noktasi: Kalvor Out B2 (simge " + iconRef (107) + ")",
            "Adi ve simgesi dogru kablo uc noktasi: 10 / 10 (beklenen 10)" },
          { 0, 9 } },
        { "cable 8 seen as a render endpoint",
          [] (Json& s) {
              // The product id still belongs to a capture row, so the endpoint drops out of both
              // numbers, giving 9 / 9, and its wrong name must survive the run.
              s["endpoints"][8]["flow"] = "render";
              s["endpoints"][8]["properties"]["PKEY_Device_DeviceDesc"] = "Hoparlör";
          },
          3, { "Adi ve simgesi dogru kablo uc noktasi: 9 / 9 (beklenen 10)" }, {} },
        { "access denied",
          [] (Json& s) { s["endpoints"][5]["readOnly"] = true; },
          3,
          { "HATA: Kalvor Minör ozellikleri acilamadi (0x80070005)",
            "Adi ve simgesi dogru kablo uc noktasi: 9 / 10 (beklenen 10)" },
          {} },
        { "cables missing",
          [] (Json& s) {
              // Three records remain, one of them unplugged, which leaves two to count. The sound
              // card added last lands at index 3 and must not raise the total.
              s["endpoints"].erase (s["endpoints"].begin() + 3, s["endpoints"].end());
              s["endpoints"][1]["state"] = "unplugged";
              s["endpoints"].push_back (realtekEndpoint());
          },
          3, { "Adi ve simgesi dogru kablo uc noktasi: 2 / 2 (beklenen 10)" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto store = cableStore();
        c.change (store);
        writeEndpoints (store);

        const auto r = run ({ "kablolar" });
        EXPECT_EQ (r.exitCode, c.code);
        // Comparing the full list also pins the order of the lines and rules out extra ones.
        auto expected = c.lines;
        expected.push_back ("CIKIS_KODU=" + std::to_string (c.code));
        EXPECT_EQ (r.lines, expected);

        const auto after = endpoints();
        for (size_t i = 0; i < store["endpoints"].size(); ++i)
        {
            const bool changed = std::find (c.changedCables.begin(), c.changedCables.end(), (int) i)
                                 != c.changedCables.end();
            // cables[i] describes record i only while the store keeps the table's order. In the
            // last case index 3 is the sound card, so the table is consulted just for positions
            // listed as changed.
            if (! changed)
            {
                EXPECT_EQ (after["endpoints"][i], store["endpoints"][i]) << i;
                continue;
            }
            EXPECT_EQ (after["endpoints"][i]["properties"]["PKEY_Device_DeviceDesc"], cables[i].name);
            EXPECT_EQ (after["endpoints"][i]["properties"]["PKEY_DeviceClass_IconPath"], iconRef (cables[i].icon));
        }
    }
}

TEST_F (EndpointNamingTest, CableDeviceNodesGetTheirFriendlyNames)
{
    // Builds a present node with a full hardware id and a shorter one without the revision.
    // Cutting at 21 characters keeps exactly "USB\VID_1209&PID_0005" for product 0x0005. A null
    // name leaves friendlyName out, which the tool reports as "(yok)".
    auto cableNode = [] (const std::string& id, unsigned pid, const char* name) {
        char hw[64];
        std::snprintf (hw, sizeof (hw), "USB\\VID_1209&PID_%04X&REV_0100", pid);
        Json n;
        n["instanceId"] = id;
        n["classGuid"] = mediaGuid;
        n["hardwareIds"] = Json::array ({ hw, std::string (hw).substr (0, 21) });
        n["present"] = true;
        if (name != nullptr)
            n["friendlyName"] = name;
        return n;
    };
    Json nodes;
    nodes["nodes"] = Json::array ({
        cableNode ("USB\\VID_1209&PID_0005\\1", 0x0005, "USB Audio Device"),
        cableNode ("USB\\VID_1209&PID_000E\\1", 0x000E, nullptr),
        cableNode ("USB\\VID_1209&PID_0008\\1", 0x0008, "Kalvor Tessel Giriş 1"),
        cableNode ("USB\\VID_1209&PID_000C\\1", 0x000C, "kalvor tessel giriş 5"),
        cableNode ("USB\\VID_1209&PID_0009\\1", 0x0009, "USB Audio Device"),
        cableNode ("USB\\VID_1209&PID_000A\\1", 0x000A, "USB Audio Device"),
    });
    nodes["nodes"][4]["classGuid"] = "{36fc9e60-c465-11cf-8056-444553540000}"; // the composite parent
    // Node 5 would be renamed like node 0, but the refused write must produce an error line and
    // leave the old name.
    nodes["nodes"][5]["readOnly"] = true;
    writeNodes (nodes);
    // Placed beside the system folder, not in it, so the log does not mix with the stores.
    const auto log = root + "/kablolar.log";

    const auto r = run ({ "kablolar", "/log", log });
    // Node 2 is already right and node 4 has another class, so neither gets a line. Node 3 differs
    // just in letter case and is still renamed, unlike endpoint names, where case is ignored. No
    // endpoint store was written, hence 0 / 0 and exit code 3.
    const std::vector<std::string> expected = {
        "Kablo aygit adi: USB Audio Device -> Kalvor Tessel Minör",
        "Kablo aygit adi: (yok) -> Kalvor Tessel B2",
        "Kablo aygit adi: kalvor tessel giriş 5 -> Kalvor Tessel Giriş 5",
        "HATA: kablo aygit adi yazilamadi 0x00000005 Access is denied.",
        "Adi ve simgesi dogru kablo uc noktasi: 0 / 0 (beklenen 10)",
        "CIKIS_KODU=3",
    };
    EXPECT_EQ (r.lines, expected);
    // The log must hold the same bytes as standard output, the exit code line included.
    EXPECT_EQ (readFile (log), r.out);
    // this-> is required because the local variable nodes hides the member function of that name.
    const auto after = this->nodes()["nodes"];
    EXPECT_EQ (after[0]["friendlyName"], "Kalvor Tessel Minör");
    EXPECT_EQ (after[1]["friendlyName"], "Kalvor Tessel B2");
    EXPECT_EQ (after[4]["friendlyName"], "USB Audio Device");
    EXPECT_EQ (after[5]["friendlyName"], "USB Audio Device");
}

TEST_F (EndpointNamingTest, CableCommandFindsEndpointsByNumberAndWritesThem)
{
    // Topology and icon stay empty, so the friendly name is the one thing that can tell these
    // endpoints' cables apart.
    auto byName = [] (const std::string& id, const char* flow, const std::string& friendly) {
        return endpoint (id, flow, "", "Hoparlör", "", friendly);
    };
    Json store;
    store["endpoints"] = Json::array ({
        byName (renderId (1), "render", "Hoparlör (Kalvor Tessel Kablo 1)"),
        byName (renderId (10), "render", "Hoparlör (Kalvor Tessel Kablo 10)"),
        byName (renderId (7), "render", "Hoparlör (Kalvor Tessel Kablo 7)"),
        byName (captureId (3), "capture", "Mikrofon (Kalvor Tessel Kablo 3)"),
        byName (captureId (1), "capture", "Mikrofon (Kalvor Tessel Kablo 1)"),
        byName (renderId (11), "render", "Hoparlör (kalvor tessel kablo 1)"),
        byName (renderId (12), "render", "Hoparlör (Kalvor Tessel Kablo 1)"),
    });
    // Its friendly name equals that of record 0, so state alone must keep it out of the results.
    store["endpoints"][6]["state"] = "notpresent";
    writeEndpoints (store);

    // Reading: "1" also matches the name built for 10; case counts; render first.
    auto r = run ({ "kablodurum" });
    const std::vector<std::string> found = {
        "Hoparlor ucu: \"Hoparlör (Kalvor Tessel Kablo 1)\"  (ad: Hoparlör)",
        "  kimlik: " + renderId (1),
        "Hoparlor ucu: \"Hoparlör (Kalvor Tessel Kablo 10)\"  (ad: Hoparlör)",
        "  kimlik: " + renderId (10),
        "Mikrofon ucu: \"Mikrofon (Kalvor Tessel Kablo 1)\"  (ad: Hoparlör)",
        "  kimlik: " + captureId (1),
        "Bulunan uc nokta: 3 (yalnizca okundu)",
        "CIKIS_KODU=0",
    };
    EXPECT_EQ (r.lines, found);
    // The listing command must not write, even though the names it found differ from the ones
    // "kablo" would set.
    EXPECT_EQ (endpoints(), store);

    struct Case
    {
        int n;
        std::vector<std::pair<std::string, int>> written; // endpoint id, icon id
        std::string name;
    };
    // The number in the friendly name is not the number in the new name: cable 7 becomes "Kalvor
    // Giriş 5" with icon 105, and cable 3 on the capture side becomes "Kalvor Out B2" with icon
    // 107.
    const std::vector<Case> cases = {
        { 7, { { renderId (7), 105 } }, "Kalvor Giriş 5" },
        { 3, { { captureId (3), 107 } }, "Kalvor Out B2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        // The runs build on one another, since the store is not rewritten between them. Later
        // searches still work because a write sets the description and icon, while the search goes
        // by the friendly name.
        r = run ({ "kablo", std::to_string (c.n) });
        EXPECT_EQ (r.exitCode, 0);
        EXPECT_TRUE (r.has ("  yazildi: ad \"" + c.name + "\", simge " + iconRef (c.written[0].second)));
        EXPECT_TRUE (r.has ("Bulunan uc nokta: 1"));
        EXPECT_TRUE (r.has ("Yazilan: 1"));
        const auto e = endpointById (c.written[0].first);
        EXPECT_EQ (e["properties"]["PKEY_Device_DeviceDesc"], c.name);
        EXPECT_EQ (e["properties"]["PKEY_DeviceClass_IconPath"], iconRef (c.written[0].second));
    }

    // One number can serve both directions: render endpoints get "Kalvor Giriş 1" and the capture
    // endpoint "Kalvor Out B1". The three writes are the three endpoints listed by "kablodurum",
    // so the endpoint of cable 10 is among them.
    r = run ({ "kablo", "1" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (endpointById (renderId (10))["properties"]["PKEY_Device_DeviceDesc"], "Kalvor Giriş 1");
    EXPECT_EQ (endpointById (captureId (1))["properties"]["PKEY_Device_DeviceDesc"], "Kalvor Out B1");
    EXPECT_EQ (endpointById (captureId (1))["properties"]["PKEY_DeviceClass_IconPath"], iconRef (106));
    EXPECT_TRUE (r.has ("Yazilan: 3"));

    // Finding nothing has its own exit code, 2, distinct from 3 for refused writes and 1 for a
    // store that cannot be listed.
    r = run ({ "kablo", "4" });
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_EQ (r.lines, (std::vector<std::string> { "Bulunan uc nokta: 0", "Yazilan: 0", "CIKIS_KODU=2" }));
}

TEST_F (EndpointNamingTest, CableCommandWithoutRightsReportsEveryFailedWrite)
{
    Json store;
    store["endpoints"] = Json::array ({
        endpoint (renderId (2), "render", "", "Hoparlör", "", "Hoparlör (Kalvor Tessel Kablo 2)"),
        endpoint (captureId (2), "capture", "", "Mikrofon", "", "Mikrofon (Kalvor Tessel Kablo 2)"),
    });
    for (auto& e : store["endpoints"])
        e["readOnly"] = true;
    writeEndpoints (store);

    const auto r = run ({ "kablo", "2" });
    EXPECT_EQ (r.exitCode, 3);
    // Two error lines show that the first refusal does not stop the command from trying the second
    // endpoint.
    EXPECT_EQ (r.count ("  HATA: yazilamadi (0x80070005) - yonetici olarak calistirin"), 2);
    EXPECT_TRUE (r.has ("Bulunan uc nokta: 2"));
    EXPECT_TRUE (r.has ("Yazilan: 0"));
    EXPECT_EQ (endpoints(), store);

    // This is valid JSON, but the id is a number, so the store is rejected for its shape rather
    // than its syntax.
    writeFile (endpointsPath(), "{\"endpoints\": [ {\"id\": 5} ]}");
    const auto damaged = run ({ "kablo", "2" });
    EXPECT_EQ (damaged.exitCode, 1);
    EXPECT_EQ (damaged.lines, (std::vector<std::string> { "HATA: ses aygitlari listelenemedi", "CIKIS_KODU=1" }));
    // Raw bytes are compared, so even rewriting the same content with other spacing would fail.
    EXPECT_EQ (readFile (endpointsPath()), "{\"endpoints\": [ {\"id\": 5} ]}");
}

namespace
{
// The two vectors run in parallel: images[i] holds the encoded bytes of the picture whose width is
// sizes[i].
struct Ico
{
    std::vector<int> sizes;
    std::vector<std::string> images;
};

// Reads the six-byte ICO header, then one 16-byte directory entry per picture. Input that is too
// short or has the wrong header gives an empty Ico, which then fails the caller's comparison of
// sizes.
Ico readIco (const std::string& bytes)
{
    // ICO numbers are little-endian: bytes 00 01 give 256. Going through unsigned char stops a
    // byte such as 0xFF from being sign-extended where char is signed.
    auto u16 = [&] (size_t at) {
        return (unsigned) (unsigned char) bytes[at] | ((unsigned) (unsigned char) bytes[at + 1] << 8);
    };
    auto u32 = [&] (size_t at) { return u16 (at) | (u16 (at + 2) << 16); };
    Ico ico;
    if (bytes.size() < 6 || u16 (0) != 0 || u16 (2) != 1)
        return ico;
    for (unsigned i = 0; i < u16 (4); ++i)
    {
        // Entry 2 starts at 6 + 32 = 38. Within an entry, offset 0 is the width, 6 the bits per
        // pixel, 8 the data length and 12 the data's position in the file.
        const size_t e = 6 + 16 * i;
        const int w = (unsigned char) bytes[e];
        EXPECT_EQ (u16 (e + 6), 32u);
        // The width field is a single byte, so 256 does not fit and is stored as 0.
        ico.sizes.push_back (w == 0 ? 256 : w);
        ico.images.push_back (bytes.substr (u32 (e + 12), u32 (e + 8)));
    }
    return ico;
}

// Decoded with libpng, a reader of its own.
std::vector<unsigned char> decodePng (const std::string& png, int& width)
{
    // libpng's simplified reader needs the structure zeroed and the version set before the first
    // call. A failed decode leaves width untouched, so the caller's 0 remains and its width check
    // fails.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (! png_image_begin_read_from_memory (&image, png.data(), png.size()))
        return {};
    // The format must be chosen before the buffer is sized, because PNG_IMAGE_SIZE depends on it:
    // a 16 by 16 picture takes 16 * 16 * 4 = 1024 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels (PNG_IMAGE_SIZE (image));
    // The 0 asks for tightly packed rows, which the caller's pixel arithmetic relies on. No
    // background is needed, as alpha is kept.
    if (! png_image_finish_read (&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = (int) image.width;
    return pixels;
}
} // namespace

TEST_F (EndpointNamingTest, EveryIconReferenceHasItsPictureBesideTheProgram)
{
    // Order counts too, because entry i of the file is later checked against sizes[i].
    const std::vector<int> sizes = { 16, 20, 24, 32, 40, 48, 64, 96, 128, 256 };
    std::vector<std::string> pictures;
    for (int id = 101; id <= 110; ++id)
    {
        SCOPED_TRACE (id);
        const auto file = bramo::surucu::iconFileOf (bramo::surucu::fromUtf8 (iconRef (id)));
        ASSERT_TRUE (fileExists (file)) << file;
        const auto ico = readIco (readFile (file));
        EXPECT_EQ (ico.sizes, sizes);
        // Must be fatal, since the loop below indexes images by the positions in sizes.
        ASSERT_EQ (ico.images.size(), sizes.size());
        for (size_t i = 0; i < sizes.size(); ++i)
        {
            int width = 0;
            const auto pixels = decodePng (ico.images[i], width);
            // Stops the test before pixels is indexed when decoding failed and the buffer is
            // empty.
            ASSERT_EQ (width, sizes[i]);
            // Rows lie one after another with four bytes per pixel, alpha last. For width 16 the
            // tile sample is x = 128 / 10 = 12 and y = 1360 / 100 = 13, so it starts at byte (13 *
            // 16 + 12) * 4 = 880. Multiplying before dividing keeps the fraction from becoming
            // zero.
            auto at = [&] (int x, int y) { return &pixels[((size_t) y * (size_t) width + (size_t) x) * 4]; };
            EXPECT_EQ (at (0, 0)[3], 0) << "rounded corner is transparent";
            // Tile colour just inside the lower right corner: yellow for the outputs, dark for the rest.
            const auto* tile = at (width * 8 / 10, width * 85 / 100);
            EXPECT_EQ (tile[3], 255);
            if (id == 106 || id == 107)
                EXPECT_TRUE (tile[0] > 200 && tile[2] < 100);
            else
                EXPECT_TRUE (tile[0] < 80 && tile[1] < 80 && tile[2] < 80);
        }
        // The last picture is the 256 pixel one, which stands for its icon in the comparison
        // below.
        pictures.push_back (ico.images.back());
    }
    // Compares each pair once, 45 for ten icons, so that no two ids share a picture. Adding 101
    // turns a position back into its icon id.
    for (size_t a = 0; a < pictures.size(); ++a)
        for (size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_NE (pictures[a], pictures[b]) << a + 101 << " and " << b + 101;
}
