/*
 * Runs complete update checks against a local HTTPS server and compares the returned error text
 * with the status snapshot, the update folder, the log and the requests the server saw.
 * CheckFixture creates the certificate authority, the server, the signing key and an Updater whose
 * clock is the fixture's own variable. A test first calls publish to sign and place a manifest
 * with its installer, then calls update_check on its own thread, where an empty string means
 * success. One test runs updater_thread instead and drives it with request_update, so it changes
 * the clock under the updater's lock and joins the thread before it ends.
 */
#include "TestSupport.h"

#include "guncelleme.h"
#include "guncelleme_denetim.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace updatertest;
using guncelleme::UpdatePhase;

namespace
{
// Member order matters here: dir comes first because the authority, server, signer and folder
// paths are all built from dir.path. Members are destroyed in reverse, so the folder outlives the
// objects that use it.
struct CheckFixture : ::testing::Test
{
    TempDir dir;
    TestCa ca { dir.path };
    HttpsServer server { ca, dir.path };
    Signer signer { dir.path, KALVOR_TEST_SIGNING_KEY }; // the key built into the test variant
    std::string programFolder = dir.path + "/prog";
    std::string updateFolder = programFolder + "/guncelleme";
    // The time the updater sees. It stands still until a test moves it, so waiting periods pass
    // without sleeping.
    guncelleme::TimePoint now {};
    std::shared_ptr<guncelleme::Updater> updater;

    // The updater gets the server's address and the fixture's own authority file. Its clock lambda
    // captures this, so the fixture must live as long as anything that calls the updater.
    CheckFixture()
    {
        ::mkdir (programFolder.c_str(), 0755);
        guncelleme::UpdateSettings settings;
        settings.baseUrl = server.url ("");
        settings.caFile = ca.caFile;
        updater =
            std::make_shared<guncelleme::Updater> (programFolder + "/kalvor-hizmet", settings, [this] { return now; });
    }

    // Puts a signed manifest and its installer on the server.
    void publish (const std::string& version, const std::string& installer, const std::string& served = {})
    {
        // The manifest names exactly this file, and publish stores the body under the same name in
        // the server's root.
        const std::string name = "kurulum-" + version + ".exe";
        // The signature covers text, so every value is a string here, while the JSON below carries
        // typed values: zorunlu is signed as "0" but sent as false, and boyut is signed as decimal
        // digits but sent as a number. Both forms have to describe the same manifest, or the
        // signature no longer fits it.
        std::map<std::string, std::string> f { { "surum", version },
                                               { "dosya", name },
                                               { "boyut", std::to_string (installer.size()) },
                                               { "sha256", sha256Hex (installer) },
                                               { "zorunlu", "0" },
                                               { "tarih", "2026-12-20" },
                                               { "notlar", "Düzeltmeler" } };
        nlohmann::json j { { "bicim", 1 },
                           { "surum", version },
                           { "dosya", name },
                           { "boyut", installer.size() },
                           { "sha256", f["sha256"] },
                           { "zorunlu", false },
                           { "tarih", f["tarih"] },
                           { "notlar", f["notlar"] },
                           { "imza", signer.sign (signedText (f)) } };
        writeFile (server.root + "/paket.json", j.dump());
        // A non-empty served body replaces the installer on the server while the manifest keeps
        // the size and hash of the real one. An empty served means "no replacement", so an empty
        // file can't be published through it.
        writeFile (server.root + "/" + name, served.empty() ? installer : served);
    }

    // rfind with position 0 is a test for the start of the line. The space after the name ends the
    // path, so a request for "kurulum-1.2.0.exe.part" would not count as one for
    // "kurulum-1.2.0.exe".
    int installerRequests (const std::string& name)
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.rfind ("GET /" + name + " ", 0) == 0 ? 1 : 0;
        return n;
    }

    // Compares whole lines. The variant ending in ", zaten indirilmiş" is therefore not counted as
    // the plain "yeni sürüm" line.
    int logCount (const std::string& line)
    {
        int n = 0;
        for (const auto& l : logLines())
            n += l == line ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (CheckFixture, SameVersionIsCurrent)
{
    publish ("1.0.0", "eski kurulum");
    // An old error is planted to show that a check without errors clears it. No updater thread
    // runs here, so the field is written without the lock.
    updater->status.error = "önceki hata";
    ASSERT_EQ (guncelleme::update_check (*updater), "");
    const auto s = guncelleme::status_snapshot (*updater);
    EXPECT_EQ (s.phase, UpdatePhase::guncel);
    EXPECT_FALSE (s.manifest);
    EXPECT_EQ (s.error, "");
    ASSERT_EQ (server.requests().size(), 1u);
    // Only the beginning is compared, because the value after "t=" is not fixed by the test.
    EXPECT_EQ (server.requests()[0].rfind ("GET /paket.json?t=", 0), 0u) << server.requests()[0];
    EXPECT_EQ (installerRequests ("kurulum-1.0.0.exe"), 0);
}

TEST_F (CheckFixture, NewerVersionIsDownloadedVerifiedAndKept)
{
    // 17 bytes of script and 5000 of filler make 5017 bytes, the number that s.downloaded has to
    // reach.
    const std::string installer = "#!/bin/sh\nexit 0\n" + std::string (5000, '#');
    publish ("1.2.0", installer);
    writeFile (programFolder + "/Kalvor Tessel", "karıştırıcı"); // the mixer as this platform's build names it

    ASSERT_EQ (guncelleme::update_check (*updater), "");
    auto s = guncelleme::status_snapshot (*updater);
    EXPECT_EQ (s.phase, UpdatePhase::hazir);
    ASSERT_TRUE (s.manifest);
    EXPECT_EQ (s.manifest->surum, "1.2.0");
    EXPECT_EQ (s.downloaded, installer.size());
    EXPECT_EQ (readFile (updateFolder + "/kurulum-1.2.0.exe"), installer);
    EXPECT_FALSE (exists (updateFolder + "/kurulum-1.2.0.exe.part"));
    EXPECT_EQ (readFile (updateFolder + "/Kalvor Tessel Guncelleme.exe"), "karıştırıcı");
    EXPECT_TRUE (logHas ("güncelleme: yeni sürüm 1.2.0 (kurulu 1.0.0)"));
    EXPECT_TRUE (logHas ("güncelleme: kurulum-1.2.0.exe indirildi ve doğrulandı"));

    // The word struct is needed: the function stat has the same name and would hide the type.
    struct stat st
    {};
    ASSERT_EQ (::stat (updateFolder.c_str(), &st), 0);
    // 022 selects the write bits of group and others. Mode 0755 gives 0 here, 0775 would give 020.
    EXPECT_EQ (st.st_mode & 022, 0u) << "only the service's user may write the update folder";

    // The same version again: no download, no new log line.
    ASSERT_EQ (guncelleme::update_check (*updater), "");
    s = guncelleme::status_snapshot (*updater);
    EXPECT_EQ (s.phase, UpdatePhase::hazir);
    EXPECT_EQ (s.downloaded, installer.size());
    // The first check made the one request. The second must recognise the file it already holds,
    // yet still report its full size as downloaded.
    EXPECT_EQ (installerRequests ("kurulum-1.2.0.exe"), 1);
    EXPECT_EQ (logCount ("güncelleme: yeni sürüm 1.2.0 (kurulu 1.0.0)"), 1);
}

TEST_F (CheckFixture, InstallerFoundCompleteIsNotFetchedAgain)
{
    const std::string installer (3000, 'i');
    publish ("1.2.0", installer);
    ::mkdir (updateFolder.c_str(), 0755);
    // The file already has the size and hash the manifest states, so the check can reach hazir
    // with the manifest request alone.
    writeFile (updateFolder + "/kurulum-1.2.0.exe", installer, 0755);

    ASSERT_EQ (guncelleme::update_check (*updater), "");
    EXPECT_EQ (guncelleme::status_snapshot (*updater).phase, UpdatePhase::hazir);
    EXPECT_EQ (installerRequests ("kurulum-1.2.0.exe"), 0);
    EXPECT_TRUE (logHas ("güncelleme: yeni sürüm 1.2.0 (kurulu 1.0.0), zaten indirilmiş"));
}

TEST_F (CheckFixture, OldDownloadsAreClearedBeforeANewOne)
{
    publish ("1.2.0", std::string (100, 'y'));
    ::mkdir (updateFolder.c_str(), 0755);
    // Of these eight files the first four must go and the last four stay. OLD.EXE shows that the
    // ending matches in either case, while kalvor-kurucu.EXE beside kalvor-kurucu.exe shows that a
    // name to be kept must match exactly.
    for (const char* name : { "kurulum-1.1.0.exe", "OLD.EXE", "kurulum-1.1.0.exe.part", "kalvor-kurucu.EXE",
                              "kalvor-kurucu.exe", "Kalvor Tessel Guncelleme.exe", "sonuc.txt", "kurulum.log" })
        writeFile (updateFolder + "/" + name, "eski");

    ASSERT_EQ (guncelleme::update_check (*updater), "");
    EXPECT_EQ (listFolder (updateFolder),
               (std::vector<std::string> { "Kalvor Tessel Guncelleme.exe", "kalvor-kurucu.exe", "kurulum-1.2.0.exe",
                                           "kurulum.log", "sonuc.txt" }));
}

TEST_F (CheckFixture, ChangedOrShortDownloadsAreDiscardedWithTheirReason)
{
    const std::string installer (1000, 'k');
    std::string changed = installer;
    // One byte differs and the length stays 1000, so only the hash can reveal the change. The
    // expected message carries the hash of what arrived, not the signed one.
    changed[500] = 'X';

    publish ("1.2.0", installer, changed);
    EXPECT_EQ (guncelleme::update_check (*updater),
               "indirilen dosya imzalı bildirimle uyuşmuyor (1000 bayt, sha256 " + sha256Hex (changed) + ")");
    EXPECT_EQ (listFolder (updateFolder), std::vector<std::string> {}) << "no .part and no installer stay";

    publish ("1.2.0", installer);
    // The .kes file makes the server break off after 600 bytes. The full body was published again
    // just before, so the cut is the only fault left.
    writeFile (server.root + "/kurulum-1.2.0.exe.kes", "600");
    EXPECT_EQ (guncelleme::update_check (*updater), "indirme: bağlantı yarıda kesildi (600 / 1000 bayt)");
    EXPECT_EQ (listFolder (updateFolder), std::vector<std::string> {});

    const auto s = guncelleme::status_snapshot (*updater);
    ASSERT_TRUE (s.manifest) << "the accepted manifest stays held";
    EXPECT_EQ (s.manifest->surum, "1.2.0");
}

TEST_F (CheckFixture, MissingManifestNamesTheAddress)
{
    const auto error = guncelleme::update_check (*updater);
    EXPECT_EQ (error.rfind ("sunucu 404 döndü: https://127.0.0.1/paket.json?t=", 0), 0u) << error;
}

TEST_F (CheckFixture, TheTestVariantCarriesTheTestKeyBuiltIn)
{
    // If the built-in key and the signer's key differed, no manifest signed by publish would
    // verify and the other tests here would fail for the wrong reason.
    EXPECT_EQ (std::string (guncelleme::UPDATE_PUBLIC_KEY), signer.publicKey);
    ASSERT_TRUE (guncelleme::load_update_public_key());
}

TEST_F (CheckFixture, UpdaterThreadShowsAFailedCheckBesideTheOfferedVersion)
{
    const std::string installer (1000, 'k');
    std::string changed = installer;
    changed[0] = 'X';
    publish ("1.2.0", installer, changed);

    // The thread holds a reference to this flag, so it has to be joined before the flag goes out
    // of scope.
    std::atomic<bool> stop { false };
    std::thread thread (guncelleme::updater_thread, updater, std::cref (stop));
    guncelleme::request_update (*updater, true, false);
    const bool failed = waitFor ([this] { return guncelleme::status_snapshot (*updater).phase == UpdatePhase::hata; });

    auto s = guncelleme::status_snapshot (*updater);
    EXPECT_TRUE (failed);
    ASSERT_TRUE (s.manifest);
    EXPECT_EQ (s.manifest->surum, "1.2.0");
    const std::string reason =
        "indirilen dosya imzalı bildirimle uyuşmuyor (1000 bayt, sha256 " + sha256Hex (changed) + ")";
    EXPECT_EQ (s.error, reason);
    EXPECT_TRUE (logHas ("güncelleme: " + reason));

    // Fixed on the server; a request 15 s after the last check began fetches it again.
    publish ("1.2.0", installer);
    {
        // The updater thread reads now through the clock lambda, so the time is moved while
        // holding the updater's lock.
        std::lock_guard<std::mutex> l (updater->lock);
        now += std::chrono::seconds (15);
    }
    guncelleme::request_update (*updater, true, false);
    EXPECT_TRUE (waitFor ([this] { return guncelleme::status_snapshot (*updater).phase == UpdatePhase::hazir; }));
    EXPECT_EQ (guncelleme::status_snapshot (*updater).error, "");

    // The flag is set before the wake-up, so a thread woken by it finds stop already true.
    stop = true;
    updater->wake.notify_all();
    thread.join();
}

TEST_F (CheckFixture, UpdateFolderThatCannotBeMadeEndsTheCheck)
{
    publish ("1.2.0", std::string (100, 'y'));
    // An ordinary file takes the folder's path, so no folder can be made there. The check must end
    // before it asks for the installer.
    writeFile (updateFolder, "bir dosya");
    EXPECT_EQ (guncelleme::update_check (*updater), "güncelleme klasörü bir klasör değil: " + updateFolder);
    EXPECT_EQ (installerRequests ("kurulum-1.2.0.exe"), 0);
    EXPECT_EQ (guncelleme::status_snapshot (*updater).phase, UpdatePhase::indiriliyor) << "the thread makes it hata";
}

TEST_F (CheckFixture, WindowIsNotCopiedIntoAnUpdateFolderOfAnotherUser)
{
    publish ("1.2.0", std::string (100, 'y'));
    writeFile (programFolder + "/Kalvor Tessel", "karıştırıcı");
    ASSERT_EQ (::mkdir (updateFolder.c_str(), 0755), 0);
    // Giving a folder to another user needs privileges. Where they are missing, the ASSERT ends
    // the test at this point.
    ASSERT_EQ (::chown (updateFolder.c_str(), testsupport::otherUid, testsupport::otherGid), 0);

    // The same reason is expected twice: as the result of the check, and in the log as the cause
    // why the window was not copied.
    const std::string foreign = "güncelleme klasörü bu hizmetin kullanıcısına ait değil: " + updateFolder;
    EXPECT_EQ (guncelleme::update_check (*updater), foreign);
    EXPECT_FALSE (exists (updateFolder + "/Kalvor Tessel Guncelleme.exe")) << "its owner could replace the window";
    EXPECT_TRUE (logHas ("güncelleme: pencere kopyalanamadı: " + foreign));
}
