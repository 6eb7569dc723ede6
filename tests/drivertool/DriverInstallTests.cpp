/*
 * Checks installing, removing, naming, restarting and reporting the audio driver against a
 * simulated machine. Its state is a JSON store of device nodes, a JSON store of endpoints, and INF
 * files in a folder below systemDir. A test writes the stores, runs one command, and compares the
 * printed lines and the exit code, then often the stores and package files as well. Error cases
 * come from flags in the stores, such as readOnly, and from damaged content, so no real device is
 * touched.
 */
#include "ToolHarness.h"

#include <filesystem>

using namespace drivertooltest;

namespace
{
// Given to each node built here, and expected on the node that the install creates itself.
const char* const mediaGuid = "{4d36e96c-e325-11ce-bfc1-08002be10318}";
// The hardware id at the end is what ties this package to the driver's node; an INF without it is
// turned down as not compatible.
const std::string infText = "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nClass=MEDIA\r\n"
                            "[Standard.NTamd64]\r\n%BramoAudio.DeviceDesc%=BramoAudio_Device, ROOT\\BramoAudio\r\n";

// A present device with no driver, not started and without a name. Tests add what they need to the
// returned object.
Json node (const std::string& instanceId, std::vector<std::string> hardwareIds)
{
    Json n;
    n["instanceId"] = instanceId;
    n["classGuid"] = mediaGuid;
    n["hardwareIds"] = hardwareIds;
    n["present"] = true;
    return n;
}

// The same node after a successful install: package assigned, started and named.
Json runningDriverNode()
{
    auto n = node ("ROOT\\MEDIA\\0000", { "ROOT\\BramoAudio" });
    n["driverInf"] = "oem0.inf";
    n["started"] = true;
    n["friendlyName"] = "Kalvor Tessel";
    return n;
}

// The seven endpoints of the driver, named and with icons as the tool leaves them.
Json virtualEndpointsStore (bool right, bool readOnly = false)
{
    // The order matters: the position decides flow, topology and icon, so the first five are
    // playback and the last two capture.
    const char* names[] = { "Kalvor Giriş 1", "Kalvor Giriş 2", "Kalvor Giriş 3", "Kalvor Giriş 4",
                            "Kalvor Giriş 5", "Kalvor Out B1",  "Kalvor Out B2" };
    Json store;
    store["endpoints"] = Json::array();
    for (int i = 0; i < 7; ++i)
    {
        const bool render = i < 5;
        // Capture endpoints count from 0 again: position 5 gives "topologybramoc0" and position 6
        // "topologybramoc1".
        const auto topology = render ? "topologybramop" + std::to_string (i)
                                     : "topologybramoc" + std::to_string (i - 5);
        // With right set, position 5 gets the name "Kalvor Out B1" and icon 106. Otherwise each
        // endpoint is called "Speakers" and has no icon, so none of them counts as correct.
        auto e = endpoint (render ? renderId (i) : captureId (i), render ? "render" : "capture",
                           virtualTopology (topology), right ? names[i] : "Speakers", right ? iconRef (101 + i) : "");
        // Makes the tool's attempts to write the properties fail with access denied.
        e["readOnly"] = readOnly;
        store["endpoints"].push_back (e);
    }
    return store;
}

class DriverInstallTest : public ToolTest
{
protected:
    // Each test starts with a valid package in the root folder, outside the folder where installed
    // packages are kept.
    void SetUp() override
    {
        ToolTest::SetUp();
        inf = root + "/BramoAudio.inf";
        writeFile (inf, infText);
    }

    std::string infDir() const { return systemDir + "/Windows/INF"; }
    std::string inf;
};
} // namespace

TEST_F (DriverInstallTest, InstallCreatesNodeInstallsDriverAndNamesIt)
{
    Json nodes;
    // The option is one word among several, with uneven blanks between them, and must still be
    // found.
    nodes["systemStartOptions"] = " NOEXECUTE=OPTIN  TESTSIGNING";
    writeNodes (nodes);
    writeEndpoints (virtualEndpointsStore (true));

    const auto r = run ({ "kur", inf });
    EXPECT_EQ (r.exitCode, 0);
    // The order follows the steps: node, driver, device name, endpoints, then the status.
    // Endpoints that are already right get a line too, with the same name on both sides.
    const std::vector<std::string> expected = {
        "Aygit dugumu olusturuldu (ROOT\\BramoAudio).",
        "Surucu kuruldu.",
        "Aygit adi: (yok) -> Kalvor Tessel",
        "Uc nokta: Kalvor Giriş 1 -> Kalvor Giriş 1",
        "Uc nokta: Kalvor Giriş 2 -> Kalvor Giriş 2",
        "Uc nokta: Kalvor Giriş 3 -> Kalvor Giriş 3",
        "Uc nokta: Kalvor Giriş 4 -> Kalvor Giriş 4",
        "Uc nokta: Kalvor Giriş 5 -> Kalvor Giriş 5",
        "Uc nokta: Kalvor Out B1 -> Kalvor Out B1",
        "Uc nokta: Kalvor Out B2 -> Kalvor Out B2",
        "Adi ve simgesi dogru olan Bramo uc noktasi: 7 / 7",
        "Test imzalama modu: ACIK",
        "Aygit: CALISIYOR",
        "Kontrol kanali: ACIK",
        "CIKIS_KODU=0",
    };
    EXPECT_EQ (r.lines, expected);

    // The local variable hides the fixture's method of the same name, hence the this->.
    const auto stored = this->nodes()["nodes"];
    // Stops the test before stored[0] is used on an empty list.
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0]["hardwareIds"], Json::array ({ "ROOT\\BramoAudio" }));
    EXPECT_EQ (stored[0]["classGuid"], mediaGuid);
    EXPECT_EQ (stored[0]["friendlyName"], "Kalvor Tessel");
    EXPECT_EQ (stored[0]["driverInf"], "oem0.inf");
    // The package is stored under a new name with its content unchanged.
    EXPECT_EQ (readFile (infDir() + "/oem0.inf"), infText);

    // Again: the node is reused, the package installed again under the same name.
    const auto again = run ({ "kur", inf, "/aygit", "Stüdyo Ses" });
    EXPECT_EQ (again.exitCode, 0);
    EXPECT_TRUE (again.has ("Aygit zaten var; surucu guncelleniyor."));
    // The old name shown is the one that the first run stored, so this also proves the name was
    // kept between runs.
    EXPECT_TRUE (again.has ("Aygit adi: Kalvor Tessel -> Stüdyo Ses"));
    EXPECT_EQ (this->nodes()["nodes"].size(), 1u);
    // Installing the same package again must not leave a second copy beside the first.
    EXPECT_FALSE (fileExists (infDir() + "/oem1.inf"));
}

TEST_F (DriverInstallTest, InstallFailuresGiveTheirExitCodes)
{
    struct Case
    {
        const char* name;
        std::string nodesStore; // empty: none
        bool missingInf;
        std::string infBody;
        int code;
        // Only the start of the line, since the first case's message goes on with a path.
        std::string line;
        bool storeUnchanged;
    };
    // The code tells how far the install got: 2 when the INF is missing, 4 when the node cannot be
    // read or created, 5 when the driver itself is not accepted. In the last case the node step
    // has already been passed, so the store is not compared.
    const std::vector<Case> cases = {
        { "missing INF", "", true, infText, 2, "HATA: INF bulunamadi: ", true },
        { "no administrator", R"({"readOnly": true, "systemStartOptions": "TESTSIGNING"})", false, infText, 4,
          "HATA: aygit kaydi 0x00000005 Access is denied.", true },
        { "damaged store", "{\"nodes\": [ {\"instanceId\": ", false, infText, 4,
          "HATA: SetupDiCreateDeviceInfoList 0x00000570 The file or directory is corrupted and unreadable.", true },
        { "INF of another device", R"({"systemStartOptions": "TESTSIGNING"})", false,
          "[Standard.NTamd64]\r\n%Other%=Other_Device, PCI\\VEN_1234\r\n", 5,
          "HATA: surucu kurulamadi 0xE0000228 There are no compatible drivers for this device.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes the node store and the packages of the case before, so each case begins on an
        // empty machine.
        std::filesystem::remove_all (systemDir);
        std::filesystem::create_directories (systemDir);
        if (! c.nodesStore.empty())
            writeFile (nodesPath(), c.nodesStore);
        // The name "yok.inf" is not written by any case, so that path is sure to be missing.
        const auto path = root + "/" + std::string (c.missingInf ? "yok" : "paket") + ".inf";
        if (! c.missingInf)
            writeFile (path, c.infBody);

        const auto r = run ({ "kur", path });
        EXPECT_EQ (r.exitCode, c.code);
        EXPECT_EQ (r.lines.back(), "CIKIS_KODU=" + std::to_string (c.code));
        EXPECT_TRUE (r.countPrefix (c.line) == 1) << r.out;
        if (c.storeUnchanged)
        {
            // Without a store to begin with both sides become empty strings, and the comparison
            // passes without reading the file.
            EXPECT_EQ (c.nodesStore.empty() ? std::string() : readFile (nodesPath()),
                       c.nodesStore.empty() ? std::string() : c.nodesStore);
        }
        if (c.missingInf)
        {
            // Only the error and the closing line: a missing INF ends the run before a node store
            // is created.
            EXPECT_EQ (r.lines.size(), 2u);
            EXPECT_FALSE (fileExists (nodesPath()));
        }
        // No failed install may leave a package behind, at whichever step it stopped.
        EXPECT_FALSE (fileExists (infDir() + "/oem0.inf"));
    }
}

TEST_F (DriverInstallTest, InstallThatNeedsARestartExitsWithOne)
{
    Json nodes;
    nodes["systemStartOptions"] = "TESTSIGNING";
    nodes["restartAfterDriverUpdate"] = true;
    writeNodes (nodes);
    writeEndpoints (virtualEndpointsStore (true));

    const auto r = run ({ "kur", inf });
    // The driver is installed all the same; 1 only tells the caller that a restart is still to
    // come.
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (r.has ("Surucu kuruldu. Yeniden baslatma gerekiyor."));
    EXPECT_EQ (r.lines.back(), "CIKIS_KODU=1");
}

TEST_F (DriverInstallTest, WithoutTestSigningTheInstallGoesOnAndTheDriverDoesNotLoad)
{
    // No node store is written, so the start options do not contain TESTSIGNING.
    writeEndpoints (virtualEndpointsStore (true));
    const auto r = run ({ "kur", inf });
    // Copying the driver worked, so the install counts as successful although the device cannot
    // start yet.
    EXPECT_EQ (r.exitCode, 0);
    ASSERT_FALSE (r.lines.empty());
    EXPECT_EQ (r.lines.front(), "UYARI: test imzalama modu kapali; surucu yuklenmeyebilir (kod 52).");
    EXPECT_TRUE (r.has ("Surucu kuruldu."));
    EXPECT_TRUE (r.has ("Test imzalama modu: KAPALI"));
    EXPECT_TRUE (r.has ("Aygit: SORUNLU (problem kodu 52)"));
    // The control channel belongs to the running driver, so it is missing while the driver is not
    // loaded.
    EXPECT_TRUE (r.has ("Kontrol kanali: yok (0x00000002 The system cannot find the file specified.)"));
}

TEST_F (DriverInstallTest, InstallWaitsTwentyPassesForEndpointsThatNeverBecomeRight)
{
    Json nodes;
    nodes["systemStartOptions"] = "TESTSIGNING";
    writeNodes (nodes);
    // Wrong names on read-only endpoints: each naming pass finds the same seven and can correct
    // none of them.
    writeEndpoints (virtualEndpointsStore (false, true));

    const auto r = run ({ "kur", inf });
    // Names that could not be set do not turn a finished install into a failure.
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (r.count ("Adi ve simgesi dogru olan Bramo uc noktasi: 0 / 7"), 20);
    // Each of the 20 passes tries all seven endpoints again, giving 140 error lines.
    EXPECT_EQ (r.count ("HATA: ozellikler acilamadi (0x80070005)"), 20 * 7);
    EXPECT_TRUE (r.has ("Aygit: CALISIYOR"));
}

TEST_F (DriverInstallTest, RemoveDeletesNodeAndEveryPackageThatNamesTheDriver)
{
    Json nodes;
    // The second node belongs to other hardware and has to survive the removal.
    nodes["nodes"] = Json::array (
        { runningDriverNode(), node ("PCI\\VEN_8086&DEV_A348\\3&11583659&0&FB", { "PCI\\VEN_8086&DEV_A348" }) });
    writeNodes (nodes);

    // The bytes FF FE mark the text as UTF-16LE, so the search for the hardware id has to decode
    // the file first. A plain byte search would stumble over the zero bytes.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string ("[Models]\r\nBramo=Install, Root\\BramoAudio\r\n"))
        utf16 += std::string (1, c) + '\0';
    // The id is in small letters here and in capitals in OEM7.INF, so it has to be compared
    // without regard to case.
    writeFile (infDir() + "/oem0.inf", "; eski paket\r\nBramo=Install, root\\bramoaudio\r\n");
    // The companion file has no id inside; it must go because its INF goes.
    writeFile (infDir() + "/oem0.pnf", "pnf");
    writeFile (infDir() + "/oem1.inf", utf16);
    writeFile (infDir() + "/OEM7.INF", "x=ROOT\\BRAMOAUDIO");
    // An installed package for other hardware, which must stay.
    writeFile (infDir() + "/oem2.inf", "[Models]\r\nIntel=Install, PCI\\VEN_8086&DEV_A348\r\n");
    // Names the driver, but its file name is not of the oem<number>.inf form, so it is not taken
    // for an installed package and stays.
    writeFile (infDir() + "/bramo.inf", "x=ROOT\\BramoAudio");

    const auto r = run ({ "kaldir" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (r.has ("Kaldirilan aygit: 1"));
    EXPECT_TRUE (r.has ("Surucu paketi silindi: oem0.inf"));
    EXPECT_TRUE (r.has ("Surucu paketi silindi: oem1.inf"));
    EXPECT_TRUE (r.has ("Surucu paketi silindi: OEM7.INF"));
    EXPECT_EQ (r.countPrefix ("Surucu paketi silindi"), 3);
    EXPECT_FALSE (fileExists (infDir() + "/oem0.inf"));
    EXPECT_FALSE (fileExists (infDir() + "/oem0.pnf"));
    EXPECT_FALSE (fileExists (infDir() + "/oem1.inf"));
    EXPECT_TRUE (fileExists (infDir() + "/oem2.inf"));
    EXPECT_TRUE (fileExists (infDir() + "/bramo.inf"));
    // Checks which node is left and not only how many, since removing the wrong one would also
    // leave one.
    const auto left = this->nodes()["nodes"];
    ASSERT_EQ (left.size(), 1u);
    EXPECT_EQ (left[0]["hardwareIds"][0], "PCI\\VEN_8086&DEV_A348");
}

TEST_F (DriverInstallTest, RemoveWithoutRightsReportsAndStillExitsWithZero)
{
    Json nodes;
    // Set on the whole store, so both the node and the package below are refused. Other tests set
    // the flag on a single node.
    nodes["readOnly"] = true;
    nodes["nodes"] = Json::array ({ runningDriverNode() });
    writeNodes (nodes);
    writeFile (infDir() + "/oem0.inf", "x=ROOT\\BramoAudio");
    const auto before = readFile (nodesPath());

    const auto r = run ({ "kaldir" });
    // Failures are told only by the error lines and the count of 0; a caller cannot see them from
    // the exit code.
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (r.has ("HATA: aygit kaldirilamadi 0x00000005 Access is denied."));
    EXPECT_TRUE (r.has ("Kaldirilan aygit: 0"));
    // The package is tried even after the node could not be removed, so one failure does not hide
    // the other.
    EXPECT_TRUE (r.has ("HATA: oem0.inf silinemedi 0x00000005 Access is denied."));
    EXPECT_EQ (readFile (nodesPath()), before);
    EXPECT_TRUE (fileExists (infDir() + "/oem0.inf"));
}

TEST_F (DriverInstallTest, StatusShowsEachNodeState)
{
    struct Case
    {
        const char* name;
        Json node;
        std::string line;
        std::string control;
    };
    auto running = runningDriverNode();
    auto lowerCaseId = runningDriverNode();
    lowerCaseId["hardwareIds"] = Json::array ({ "root\\bramoaudio" });
    auto noDriver = node ("ROOT\\MEDIA\\0001", { "ROOT\\BramoAudio" });
    // A stored problem number is printed as it is, and it takes the place of the plain running or
    // not started text.
    noDriver["problem"] = 28;
    auto stopped = runningDriverNode();
    stopped["started"] = false;
    auto gone = runningDriverNode();
    gone["present"] = false;
    const std::string noControl = "Kontrol kanali: yok (0x00000002 The system cannot find the file specified.)";
    // The control channel is open only for the two running nodes. The other three give the same
    // "file not found" text whatever the reason.
    const std::vector<Case> cases = {
        { "running", running, "Aygit: CALISIYOR", "Kontrol kanali: ACIK" },
        { "id in other case", lowerCaseId, "Aygit: CALISIYOR", "Kontrol kanali: ACIK" },
        { "no driver", noDriver, "Aygit: SORUNLU (problem kodu 28)", noControl },
        { "not started", stopped, "Aygit: yuklu ama baslamadi (durum 0x01800000)", noControl },
        { "not present", gone, "Aygit: durum okunamadi (CR 13)", noControl },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Json nodes;
        // Small letters with a slash in front, unlike the other tests, and the mode must still be
        // reported as on.
        nodes["systemStartOptions"] = "/noexecute=optin /testsigning";
        nodes["nodes"] = Json::array ({ c.node });
        writeNodes (nodes);
        const auto r = run ({ "durum" });
        // Code 0 means that a node exists, even one with a problem or one that is not present.
        EXPECT_EQ (r.exitCode, 0);
        // Takes at most three lines, so that a shorter output fails in the comparison and does not
        // run past the end of the vector.
        const std::vector<std::string> head (r.lines.begin(),
                                             r.lines.begin() + (std::ptrdiff_t) std::min<size_t> (3, r.lines.size()));
        EXPECT_EQ (head, (std::vector<std::string> { "Test imzalama modu: ACIK", c.line, c.control }));
        EXPECT_EQ (r.lines.back(), "CIKIS_KODU=0");
    }

    // A node of the same class with another hardware id is not the driver's, so the result is "no
    // device" and code 3.
    Json other;
    other["nodes"] = Json::array ({ node ("ROOT\\MEDIA\\0002", { "ROOT\\OtherAudio" }) });
    writeNodes (other);
    const auto r = run ({ "durum" });
    EXPECT_EQ (r.exitCode, 3);
    EXPECT_TRUE (r.has ("Aygit: YOK"));
}

TEST_F (DriverInstallTest, NamingWritesTheDeviceNameWhenItDiffersEvenOnlyInCase)
{
    auto n = runningDriverNode();
    // Differs from the wanted name only in its capitals. A comparison that ignores case would
    // leave it as it is.
    n["friendlyName"] = "kalvor tessel";
    Json nodes;
    nodes["nodes"] = Json::array ({ n });
    writeNodes (nodes);

    auto r = run ({ "adlandir" });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (r.has ("Aygit adi: kalvor tessel -> Kalvor Tessel"));
    EXPECT_EQ (this->nodes()["nodes"][0]["friendlyName"], "Kalvor Tessel");

    // The name is now right, so a second run must not write it again or print a line about it.
    r = run ({ "adlandir" });
    EXPECT_EQ (r.countPrefix ("Aygit adi:"), 0);

    // The option may stand before and after the command. The later value wins, and "Birinci" must
    // not be written even for a moment, as the old name in the line shows.
    r = run ({ "/aygit", "Birinci", "adlandir", "/aygit", "Benim Ses Kartım" });
    EXPECT_TRUE (r.has ("Aygit adi: Kalvor Tessel -> Benim Ses Kartım"));
    EXPECT_EQ (this->nodes()["nodes"][0]["friendlyName"], "Benim Ses Kartım");
}

TEST_F (DriverInstallTest, RestartReportsEachNodeAndCountsEndpoints)
{
    // The nodes are handled in the order of the store, and this decides the order of the two
    // result lines below.
    auto needsRestart = runningDriverNode();
    needsRestart["needsRestart"] = true;
    auto locked = node ("ROOT\\MEDIA\\0001", { "ROOT\\BramoAudio" });
    locked["readOnly"] = true;
    Json nodes;
    nodes["systemStartOptions"] = "TESTSIGNING";
    nodes["nodes"] = Json::array ({ needsRestart, locked });
    writeNodes (nodes);
    auto endpoints = virtualEndpointsStore (true);
    // The last of the seven endpoints gets a wrong description, so 6 are counted as right. The
    // restart only counts names and does not correct them.
    endpoints["endpoints"][6]["properties"]["PKEY_Device_DeviceDesc"] = "Mikrofon";
    writeEndpoints (endpoints);

    const auto r = run ({ "yenidenbaslat" });
    const std::vector<std::string> expected = {
        "Aygit yeniden baslatildi; Windows yeniden baslatma istiyor.",
        "HATA: aygit yeniden baslatilamadi 0x00000005 Access is denied.",
    };
    ASSERT_GE (r.lines.size(), 2u);
    EXPECT_EQ (std::vector<std::string> (r.lines.begin(), r.lines.begin() + 2), expected);
    EXPECT_TRUE (r.has ("Dogru adli uc nokta: 6 / 7"));
    // One node restarted, so the run succeeds although the other was refused.
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (r.lines.back(), "CIKIS_KODU=0");
}

TEST_F (DriverInstallTest, RestartWithoutNodeExitsWithSix)
{
    // Without a node there is nothing to restart. The count is still printed, and 6 sets this
    // apart from the 3 of the status command.
    const auto r = run ({ "yenidenbaslat" });
    EXPECT_EQ (r.exitCode, 6);
    EXPECT_EQ (r.lines, (std::vector<std::string> { "Dogru adli uc nokta: 0 / 7", "CIKIS_KODU=6" }));
}

TEST_F (DriverInstallTest, UsbipRestartTakesOnlyControllers)
{
    // Five nodes, of which three count as controllers. The cable has "USBIP" in one of its ids and
    // must still be left alone, and the absent node is not counted although its id would fit.
    auto controller = node ("ROOT\\USBIP_WIN2\\0000", { "ROOT\\USBIP_WIN2\\UDE" });
    controller["classGuid"] = "{36fc9e60-c465-11cf-8056-444553540000}";
    controller["friendlyName"] = "usbip-win2 UDE Host Controller";
    auto second = node ("ROOT\\USBIP\\0001", { "ROOT\\VHCI_ude", "root\\usbip_vhci" });
    // There is no friendly name, so the description is printed. The locked node has neither and
    // appears as "?".
    second["deviceDesc"] = "USB/IP VHCI";
    auto locked = node ("ROOT\\USBIP\\0002", { "USBIP\\LOCKED" });
    locked["readOnly"] = true;
    auto cable = node ("USB\\VID_1209&PID_0008\\1", { "USB\\VID_1209&PID_0008&REV_0100", "USBIP_ATTACHED" });
    auto absent = node ("ROOT\\USBIP\\0003", { "ROOT\\USBIP" });
    absent["present"] = false;
    Json nodes;
    nodes["nodes"] = Json::array ({ controller, second, locked, cable, absent });
    writeNodes (nodes);

    const auto r = run ({ "usbipyenile" });
    // Two of three restarted is enough for 0. With no controller on the machine the command ends
    // with 3.
    EXPECT_EQ (r.exitCode, 0);
    const std::vector<std::string> expected = {
        "Yeniden baslatildi: usbip-win2 UDE Host Controller (ROOT\\USBIP_WIN2\\UDE)",
        "Yeniden baslatildi: USB/IP VHCI (ROOT\\VHCI_ude)",
        "HATA: ? yeniden baslatilamadi 0x00000005 Access is denied.",
        "usbip denetleyicisi: 3 bulundu, 2 yeniden baslatildi",
        "CIKIS_KODU=0",
    };
    EXPECT_EQ (r.lines, expected);

    // An incomplete store means the list could not be read, which gives 4 and no summary, unlike a
    // list that is merely empty. The file must come out of the run as it went in.
    writeFile (nodesPath(), "[");
    const auto damaged = run ({ "usbipyenile" });
    EXPECT_EQ (damaged.exitCode, 4);
    EXPECT_EQ (damaged.lines, (std::vector<std::string> { "HATA: aygit listesi alinamadi", "CIKIS_KODU=4" }));
    EXPECT_EQ (readFile (nodesPath()), "[");
}
