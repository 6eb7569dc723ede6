/*
 * Checks how the tool saves the default audio endpoints to a text file and puts them back after
 * new cables have taken their place. The file holds one record per line, made of flow, role and
 * endpoint id, in UTF-16LE without a byte-order mark. Tests start from machine(), change the store
 * as needed, write it, run varsayilankaydet or kablolar, and then read the file or the stored
 * defaults. The restore is part of kablolar, so its lines come after the cable summary and the
 * exit code still tells the state of the cables.
 */
#include "ToolHarness.h"

#include <sys/stat.h>

using namespace drivertooltest;

namespace
{
// ASCII text as UTF-16LE, the way the defaults file holds it.
std::string utf16 (const std::string& ascii)
{
    // Each character becomes its own byte and a zero byte, so "0 " turns into 30 00 20 00.
    // Characters outside ASCII would come out wrong, as their UTF-8 bytes would be widened one by
    // one.
    std::string out;
    for (char c : ascii)
        out += std::string (1, c) + '\0';
    return out;
}

// Decodes the saved file with an outside program, so the test does not depend on the tool's own
// reader. A failed conversion is reported, but the test goes on with the output there is.
std::string viaIconv (const std::string& path)
{
    const auto r = runProgram ("iconv", { "-f", "UTF-16LE", "-t", "UTF-8", path });
    EXPECT_EQ (r.exitCode, 0);
    return r.out;
}

// An endpoint without a cable topology, so it does not count as one of the ten cables.
Json plain (const std::string& id, const char* flow, const char* desc)
{
    return endpoint (id, flow, "", desc, "");
}

// The description is the same for each cable; what makes it a certain cable is the topology built
// from pid, together with the flow.
Json cableEndpoint (const std::string& id, const char* flow, unsigned pid)
{
    return endpoint (id, flow, cableTopology (pid), "Hoparlör", "");
}

class DefaultEndpointsTest : public ToolTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, as the path below is built from dataDir.
        ToolTest::SetUp();
        file = dataDir + "/varsayilan.txt";
    }

    // A machine before the cables: two speakers, a headset and a microphone.
    Json machine() const
    {
        Json store;
        store["endpoints"] = Json::array (
            { plain (renderId (1), "render", "Hoparlör"), plain (renderId (2), "render", "Kulaklık"),
              plain (captureId (1), "capture", "Mikrofon"), plain (captureId (2), "capture", "Kulaklık mikrofonu") });
        // In the file the flows are numbered render 0 and capture 1, and the roles console 0,
        // multimedia 1 and communications 2. The communications role points elsewhere than the
        // other two, so mixed-up roles are noticed.
        store["defaults"]["render"] = { { "console", renderId (1) },
                                        { "multimedia", renderId (1) },
                                        { "communications", renderId (2) } };
        store["defaults"]["capture"] = { { "console", captureId (1) },
                                         { "multimedia", captureId (1) },
                                         { "communications", captureId (2) } };
        return store;
    }

    // SetUp only forms the path. The file exists once a test or the tool has written it.
    std::string file;
};
} // namespace

TEST_F (DefaultEndpointsTest, SaveWritesOneUtf16LineForEachDefaultInOrder)
{
    auto store = machine();
    // A non-ASCII id shows the file is UTF-16 and not UTF-8.
    const std::string odd = "{0.0.1.00000000}.{Ğ-ş}";
    store["endpoints"].push_back (plain (odd, "capture", "USB"));
    store["defaults"]["capture"]["communications"] = odd;
    writeEndpoints (store);

    const auto r = run ({ "varsayilankaydet", file });
    EXPECT_EQ (r.exitCode, 0);
    // Two flows with three roles each make the 6 records.
    EXPECT_EQ (r.lines, (std::vector<std::string> { "Varsayilan uc noktalar kaydedildi: 6", "CIKIS_KODU=0" }));
    const auto bytes = readFile (file);
    ASSERT_GE (bytes.size(), 2u);
    // The length is given because a string made from the bare literal would end at its zero byte
    // and hold one character.
    EXPECT_EQ (bytes.substr (0, 2), std::string ("0\0", 2)); // no byte-order mark
    EXPECT_EQ (bytes.find ('\r'), std::string::npos);
    EXPECT_EQ (viaIconv (file), "0 0 " + renderId (1) + "\n0 1 " + renderId (1) + "\n0 2 " + renderId (2) + "\n1 0 "
                                    + captureId (1) + "\n1 1 " + captureId (1) + "\n1 2 " + odd + "\n");
}

TEST_F (DefaultEndpointsTest, SaveLeavesOutPairsWithoutDefault)
{
    auto store = machine();
    // Three pairs go with the capture flow and one more with the null role, so 2 of 6 remain.
    // Roles keep their numbers: the second line is "0 2", not "0 1".
    store["defaults"].erase ("capture");
    store["defaults"]["render"]["multimedia"] = nullptr;
    writeEndpoints (store);

    const auto r = run ({ "varsayilankaydet", file });
    EXPECT_TRUE (r.has ("Varsayilan uc noktalar kaydedildi: 2"));
    EXPECT_EQ (viaIconv (file), "0 0 " + renderId (1) + "\n0 2 " + renderId (2) + "\n");
}

TEST_F (DefaultEndpointsTest, SaveSkipsWhenAllCablesWereSeenBefore)
{
    auto store = machine();
    // The eight playback cables. With 13 and 14 on the capture side below, they make up the ten
    // the tool looks for.
    const unsigned renderPids[] = { 8, 9, 10, 11, 12, 5, 6, 7 };
    int n = 0;
    for (unsigned pid : renderPids)
        store["endpoints"].push_back (cableEndpoint (renderId (50 + n++), "render", pid));
    store["endpoints"].push_back (cableEndpoint (captureId (50), "capture", 13));
    store["endpoints"].push_back (cableEndpoint (captureId (51), "capture", 14));
    // Positions 0 to 3 are the machine's own endpoints, 4 to 11 the playback cables, 12 and 13 the
    // capture cables. Three cables are made inactive here, and they must still count as seen
    // before.
    store["endpoints"][4]["state"] = "disabled";
    store["endpoints"][5]["state"] = "unplugged";
    store["endpoints"][13]["state"] = "notpresent";

    struct Case
    {
        const char* name;
        bool cable8AsRender;
        std::string line;
        bool fileAfter;
    };
    const std::vector<Case> cases = {
        { "all ten", false, "Kablolarin hepsi daha once gorulmus (10 uc nokta); varsayilanlar kaydedilmedi", false },
        { "cable 8 as render", true, "Varsayilan uc noktalar kaydedildi: 6", true },
    };
    // Each case works on its own copy of the store, so the changed flow does not carry over.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = store;
        // Position 12 is the capture cable with pid 13. With the wrong flow it no longer counts,
        // the set is incomplete, and the defaults are saved.
        if (c.cable8AsRender)
            s["endpoints"][12]["flow"] = "render";
        writeEndpoints (s);
        // An old file is in place for both cases. When saving is skipped it must be gone, so that
        // a later restore does not bring back outdated defaults.
        writeFile (file, utf16 ("0 0 eski\n"));

        const auto r = run ({ "varsayilankaydet", file });
        EXPECT_EQ (r.exitCode, 0);
        EXPECT_EQ (r.lines, (std::vector<std::string> { c.line, "CIKIS_KODU=0" }));
        EXPECT_EQ (fileExists (file), c.fileAfter);
    }
}

TEST_F (DefaultEndpointsTest, SavedDefaultsComeBackAfterTheCablesTookThem)
{
    writeEndpoints (machine());
    // The rest of the test depends on this file, so a failed save ends it here.
    ASSERT_EQ (run ({ "varsayilankaydet", file }).exitCode, 0);

    // Windows makes the new cables the defaults when they appear.
    auto attached = machine();
    attached["endpoints"].push_back (cableEndpoint (renderId (60), "render", 8));
    attached["endpoints"].push_back (cableEndpoint (captureId (60), "capture", 13));
    // Three of the six defaults move to the cables, and the communications roles stay. The restore
    // reads six records but reports only the 3 that really changed.
    attached["defaults"]["render"]["console"] = renderId (60);
    attached["defaults"]["render"]["multimedia"] = renderId (60);
    attached["defaults"]["capture"]["console"] = captureId (60);
    writeEndpoints (attached);

    const auto r = run ({ "kablolar", file });
    EXPECT_EQ (r.exitCode, 3); // two of ten cables: the restore does not change the code
    EXPECT_TRUE (r.has ("Varsayilan uc noktalar geri yuklendi: 3 degisiklik"));
    EXPECT_EQ (r.lines.back(), "CIKIS_KODU=3");
    // Comparing the whole object also shows that the three untouched defaults stayed as they were.
    EXPECT_EQ (endpoints()["defaults"], machine()["defaults"]);
}

TEST_F (DefaultEndpointsTest, RestoreTakesRecordsUpToTheFirstDamagedLine)
{
    // The starting point for each case: the three render roles sit on endpoint 70, capture console
    // sits on endpoint 2, and endpoint 71 exists but is disabled.
    auto attached = machine();
    attached["endpoints"].push_back (plain (renderId (70), "render", "Kablo"));
    attached["endpoints"].push_back (plain (renderId (71), "render", "Eski"));
    attached["endpoints"].back()["state"] = "disabled";
    for (const char* role : { "console", "multimedia", "communications" })
        attached["defaults"]["render"][role] = renderId (70);
    attached["defaults"]["capture"]["console"] = captureId (2);

    const auto r1 = renderId (1), r2 = renderId (2), c1 = captureId (1);
    struct Case
    {
        const char* name;
        // Written as ASCII here and converted when the file is written.
        std::string text;
        int changes; // -1: no summary line
        std::vector<std::string> errors;
        std::vector<std::pair<std::string, std::string>> defaults; // "render/console" -> id, when changed
        bool noPolicy = false;
    };
    // Reading stops at the first record that cannot be parsed: in "middle line damaged" the third
    // line is valid but is not applied. A record that parses but cannot be applied, for a missing
    // or disabled endpoint or a refused role, is passed over and reading goes on. Records are
    // split at white space and not at line ends, so " 0\t0\r\n id" is still one record. A default
    // that is already right adds nothing to the count.
    const std::vector<Case> cases = {
        { "whole file",
          "0 0 " + r1 + "\n0 1 " + r1 + "\n0 2 " + r2 + "\n1 0 " + c1 + "\n",
          4,
          {},
          { { "render/console", r1 },
            { "render/multimedia", r1 },
            { "render/communications", r2 },
            { "capture/console", c1 } } },
        { "first line damaged", "x 0 " + r1 + "\n0 1 " + r1 + "\n", 0, {}, {} },
        { "middle line damaged", "0 0 " + r1 + "\n0 zwei\n0 1 " + r1 + "\n", 1, {}, { { "render/console", r1 } } },
        { "id missing at the end", "0 0 " + r1 + "\n0 1", 1, {}, { { "render/console", r1 } } },
        { "already the default", "0 0 " + renderId (70) + "\n1 0 " + captureId (2) + "\n", 0, {}, {} },
        { "gone or not active",
          "0 0 {0.0.0.00000000}.{gone}\n0 1 " + renderId (71) + "\n0 2 " + r2 + "\n",
          1,
          {},
          { { "render/communications", r2 } } },
        { "role Windows refuses",
          "0 7 " + r1 + "\n0 1 " + r1 + "\n",
          1,
          { "HATA: varsayilan geri yuklenemedi (0x80070057)" },
          { { "render/multimedia", r1 } } },
        { "any other flow is capture", "5 0 " + c1 + "\n", 1, {}, { { "capture/console", c1 } } },
        { "blanks of any kind", " 0\t0\r\n " + r1 + "\r\n", 1, {}, { { "render/console", r1 } } },
        { "no policy object", "0 0 " + r1 + "\n", -1, { "HATA: varsayilan ayar arayuzu acilamadi" }, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto store = attached;
        if (c.noPolicy)
            store["policyConfig"] = false;
        writeEndpoints (store);
        writeFile (file, utf16 (c.text));

        const auto r = run ({ "kablolar", file });
        // Drops the first line, the cable summary, and the last, the closing line. The range is
        // valid only if the run printed at least two lines.
        std::vector<std::string> tail (r.lines.begin() + 1, r.lines.end() - 1); // after the cable summary
        std::vector<std::string> expected = c.errors;
        // Without the policy object no summary may follow the error line, so -1 leaves it out.
        if (c.changes >= 0)
            expected.push_back ("Varsayilan uc noktalar geri yuklendi: " + std::to_string (c.changes) + " degisiklik");
        EXPECT_EQ (tail, expected);

        // Starts from the defaults written before the run and changes only those the case lists,
        // so an unexpected change elsewhere fails too.
        auto defaults = store["defaults"];
        // A key such as "render/console" becomes the pointer "/render/console", which reaches the
        // role inside its flow.
        for (const auto& [key, id] : c.defaults)
            defaults[Json::json_pointer ("/" + key)] = id;
        EXPECT_EQ (endpoints()["defaults"], defaults);
    }
}

TEST_F (DefaultEndpointsTest, RestoreWithoutFileIsSilent)
{
    writeEndpoints (machine());
    // A missing file is normal and gives no error line, unlike a path that exists but is not a
    // regular file.
    const auto r = run ({ "kablolar", dataDir + "/yok.txt" });
    EXPECT_EQ (r.lines, (std::vector<std::string> { "Adi ve simgesi dogru kablo uc noktasi: 0 / 0 (beklenen 10)",
                                                    "CIKIS_KODU=3" }));
}

TEST_F (DefaultEndpointsTest, RestoreReadsOnlyARegularFileOfBoundedSize)
{
    writeEndpoints (machine());
    // Opening a pipe for reading waits until there is a writer, and here there is none. The tool
    // must therefore find out what the path is before it reads.
    const auto fifo = dataDir + "/fifo";
    ASSERT_EQ (mkfifo (fifo.c_str(), 0600), 0);
    const auto big = dataDir + "/buyuk.txt";
    // One valid record followed by enough blanks to pass 65536 bytes. The record names an endpoint
    // that is not the current console default, so applying the first part of an oversized file
    // would be seen.
    writeFile (big, utf16 ("0 0 " + renderId (2) + "\n") + std::string (70000, ' '));

    struct Case
    {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        { "/dev/zero", "HATA: varsayilan dosyasi duz bir dosya degil, okunmadi: /dev/zero" },
        { fifo, "HATA: varsayilan dosyasi duz bir dosya degil, okunmadi: " + fifo },
        { dataDir, "HATA: varsayilan dosyasi duz bir dosya degil, okunmadi: " + dataDir },
        { big, "HATA: varsayilan dosyasi cok buyuk (en fazla 65536 bayt), okunmadi: " + big },
    };
    // The tool is started directly and not through run, so its three folders are passed as
    // environment variables. prlimit caps its address space at 1000000000 bytes; timeout ends it
    // after 30 seconds and kills it 5 seconds later if it is still there.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Bounded from outside: a tool that waits or reads on is stopped and fails here.
        const auto r = runProgram ("prlimit",
                                   { "--as=1000000000", "timeout", "-k", "5", "30", toolPath(), "kablolar", c.path },
                                   { { "KALVOR_SYSTEM_DIR", systemDir },
                                     { "KALVOR_DATA_DIR", dataDir },
                                     { "KALVOR_USER_DIR", root + "/user" } });
        EXPECT_EQ (r.lines, (std::vector<std::string> { "Adi ve simgesi dogru kablo uc noktasi: 0 / 0 (beklenen 10)",
                                                        c.error, "CIKIS_KODU=3" }));
        // timeout passes on the tool's own code and gives 124 when it had to step in, so a 3 also
        // shows that the tool ended by itself.
        EXPECT_EQ (r.exitCode, 3);
        EXPECT_EQ (endpoints()["defaults"], machine()["defaults"]) << "nothing restored";
    }
}
