/*
 * Covers the installing half of the updater: the helper process started with "uygula",
 * run_installer and start_installation called directly, and the whole way from a pipe command to
 * the installer child. The installer is a shell script that copies the status file and its own
 * arguments beside itself before it ends with a chosen code, so a test can read afterwards what it
 * saw. The file sonuc.txt links the processes: it says kuruluyor while the installer runs, then
 * bitti with the code, and a code other than 0 turns the updater's phase to hata. The last tests
 * cover the settings file that start_updater reads.
 */
#include "TestSupport.h"
#include "support/OtherUser.h"

#include "guncelleme.h"
#include "guncelleme_boru.h"
#include "guncelleme_kurulum.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

using namespace updatertest;
using guncelleme::UpdatePhase;

namespace
{
// An installer that notes what it saw and exits with the given code.
// Ends with the exit code, or with the signal -code when code is below -1.
std::string standInInstaller (int code)
{
    // The script finds its folder through its own path, so it works in whatever update folder a
    // test uses. Arguments are printed one per line, which keeps an argument containing spaces in
    // one piece. With code 2 it ends in "exit 2"; with -15 it sends signal 15 to itself through
    // $$, its own process number.
    return "#!/bin/sh\n"
           "d=$(dirname \"$0\")\n"
           "cp \"$d/sonuc.txt\" \"$d/gorulen.txt\"\n"
           "printf '%s\\n' \"$@\" > \"$d/argumanlar.txt\"\n"
           + (code < -1 ? "kill -" + std::to_string (-code) + " $$\n" : "exit " + std::to_string (code) + "\n");
}

// Splits at newlines and keeps a last line that has none. "a\n\nb" gives "a", "" and "b", and an
// empty text gives no lines at all.
std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> out;
    std::string line;
    for (char c : text)
    {
        if (c == '\n')
            out.push_back (line), line.clear();
        else
            line += c;
    }
    if (! line.empty())
        out.push_back (line);
    return out;
}

// The constructor makes the program folder first because mkdir creates a single level. It puts the
// log path into the environment, from where the child processes inherit it.
struct InstallerFixture : ::testing::Test
{
    TempDir dir;
    std::string programFolder = dir.path + "/prog";
    std::string updateFolder = programFolder + "/guncelleme";
    std::string logFile = dir.path + "/log.txt";

    InstallerFixture()
    {
        ::mkdir (programFolder.c_str(), 0755);
        ::mkdir (updateFolder.c_str(), 0755);
        ::setenv ("KALVOR_TEST_LOG", logFile.c_str(), 1);
    }

    // Reads the file named in KALVOR_TEST_LOG, which is how lines written by another process come
    // back to the test.
    std::vector<std::string> childLog() { return lines (readFile (logFile)); }
};

struct RunCase
{
    const char* name;
    int installerCode; // -1: no installer file; below: ended by that signal
    bool openFolder;   // others may write the folder
    // A process can return only one byte, so negative results wrap: -1 becomes 255 and -15 becomes
    // 256 - 15 = 241.
    int exitCode;      // of the "uygula" process
    // The code as sonuc.txt and the log give it, with its sign kept: "-15" where the exit code is
    // 241.
    std::string kod;
    // A successful run removes the installer and a failed one leaves it in place. It is false for
    // the missing installer too, since there never was one.
    bool installerStays;
    std::string failure; // the log line of a failed start, empty when it ran
};
} // namespace

TEST_F (InstallerFixture, UygulaRunsTheInstallerAndReportsInTheStatusFile)
{
    const std::vector<RunCase> cases {
        { "success", 0, false, 0, "0", false, "" },
        { "installer fails", 2, false, 2, "2", true, "" },
        { "installer killed", -SIGTERM, false, 256 - SIGTERM, "-15", true, "" },
        { "installer missing", -1, false, 255, "-1", false,
          "güncelleyici: kurulum çalıştırılamadı: No such file or directory" },
        { "folder open to others", 0, true, 255, "-1", true,
          "güncelleyici: kurulum çalıştırılamadı: güncelleme klasörüne başkaları yazabiliyor: " },
    };
    for (const auto& c : cases)
    {
        // A new folder for each case, so gorulen.txt or argumanlar.txt from the previous case
        // can't be taken for this one's. The log file is shared by the cases and is removed before
        // each run instead.
        TempDir caseDir;
        const std::string folder = caseDir.path + "/guncelleme";
        ::mkdir (folder.c_str(), 0755);
        // The mode given to mkdir is reduced by the umask, so the open folder needs a separate
        // chmod to really become 0777.
        if (c.openFolder)
            ::chmod (folder.c_str(), 0777);
        const std::string installer = folder + "/kurulum-1.2.0.exe";
        if (c.installerCode != -1)
            writeFile (installer, standInInstaller (c.installerCode), 0755);
        ::unlink (logFile.c_str());

        Child child ({ KALVOR_UPDATER_HELPER, "uygula", installer, "1.2.0" });
        EXPECT_EQ (child.wait(), c.exitCode) << c.name;

        // The final status is written even when the installer could not be started; otherwise
        // whoever waits for bitti would wait for nothing.
        EXPECT_EQ (readFile (folder + "/sonuc.txt"), "asama=bitti\nsurum=1.2.0\nkod=" + c.kod + "\n") << c.name;
        EXPECT_FALSE (exists (folder + "/sonuc.txt.yeni")) << c.name;
        EXPECT_EQ (exists (installer), c.installerStays) << c.name;

        const auto log = childLog();
        // With fewer than two lines, front and back would be missing or the same line, so the case
        // stops here.
        ASSERT_GE (log.size(), 2u) << c.name;
        EXPECT_EQ (log.front(), "güncelleyici: 1.2.0 kuruluyor (" + installer + ")") << c.name;
        EXPECT_EQ (log.back(), "güncelleyici: kurulum bitti, kod " + c.kod) << c.name;

        if (c.failure.empty())
        {
            // This is the installer's own copy of sonuc.txt. It says kuruluyor, so the status was
            // on disk before the installer started.
            EXPECT_EQ (readFile (folder + "/gorulen.txt"), "asama=kuruluyor\nsurum=1.2.0\n") << c.name;
            EXPECT_EQ (readFile (folder + "/argumanlar.txt"),
                       "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/SP-\n/LOG=" + folder + "/kurulum.log\n")
                << c.name;
        }
        else
        {
            // A failed start writes exactly one line between the opening and the closing one.
            ASSERT_EQ (log.size(), 3u) << c.name;
            // Only the beginning is compared, because the message for the open folder goes on
            // after the colon with text that changes from case to case.
            EXPECT_EQ (log[1].substr (0, c.failure.size()), c.failure) << c.name;
            EXPECT_FALSE (exists (folder + "/argumanlar.txt")) << c.name << ": nothing ran";
        }
    }
}

TEST_F (InstallerFixture, ServiceLeftStoppedIsStartedOnce)
{
    const std::string installer = updateFolder + "/kurulum-1.2.0.exe";
    writeFile (installer, standInInstaller (0), 0755);
    int queries = 0, starts = 0;
    guncelleme::ServiceControl service;
    service.query = [&] {
        ++queries;
        // The first two questions are answered with stopped and the third with running. Two
        // stopped answers must still lead to a single start, and the running answer ends the
        // questions.
        return queries < 3 ? guncelleme::ServiceControl::State::stopped : guncelleme::ServiceControl::State::running;
    };
    service.start = [&] { ++starts; };
    EXPECT_EQ (guncelleme::run_installer (installer, "1.2.0", service), 0);
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (queries, 3);
    int startLines = 0;
    for (const auto& l : logLines())
        startLines += l == "güncelleyici: hizmet durmuş, başlatılıyor" ? 1 : 0;
    EXPECT_EQ (startLines, 1);
}

TEST (ServiceStateFromSystemctl, UnknownUnitIsNotAStoppedService)
{
    using S = guncelleme::ServiceControl::State;
    struct Case
    {
        const char* output;
        S state;
    };
    // The two properties may come in either order, and the last line may lack its newline. A unit
    // that is still activating counts as other, not as stopped, so it is kept apart from the state
    // that calls for a start.
    const Case cases[] = {
        { "LoadState=loaded\nActiveState=active\n", S::running },
        { "ActiveState=inactive\nLoadState=loaded\n", S::stopped },
        { "LoadState=loaded\nActiveState=failed", S::stopped },
        { "LoadState=loaded\nActiveState=activating\n", S::other },
        // systemd reports a unit it does not have as inactive: no start attempt then.
        { "LoadState=not-found\nActiveState=inactive\n", S::unavailable },
        { "", S::unavailable },
    };
    for (const auto& c : cases)
        EXPECT_EQ (guncelleme::service_state_from_systemctl (c.output), c.state) << c.output;
}

TEST_F (InstallerFixture, ServiceUnknownToTheManagerIsNotStarted)
{
    const std::string installer = updateFolder + "/kurulum-1.2.0.exe";
    writeFile (installer, standInInstaller (0), 0755);
    int queries = 0, starts = 0;
    guncelleme::ServiceControl service;
    service.query = [&] {
        ++queries;
        // Uses the real parser on systemctl's text, so the test joins the parsing to what
        // run_installer does with the result.
        return guncelleme::service_state_from_systemctl ("LoadState=not-found\nActiveState=inactive\n");
    };
    service.start = [&] { ++starts; };
    EXPECT_EQ (guncelleme::run_installer (installer, "1.2.0", service), 0);
    // One answer of unavailable is enough: the service is neither asked about again nor started.
    EXPECT_EQ (queries, 1);
    EXPECT_EQ (starts, 0);
    for (const auto& l : logLines())
        EXPECT_NE (l, "güncelleyici: hizmet durmuş, başlatılıyor");
    // An unknown service does not spoil the result. The installer succeeded, so the code stays 0.
    EXPECT_EQ (readFile (updateFolder + "/sonuc.txt"), "asama=bitti\nsurum=1.2.0\nkod=0\n");
}

namespace
{
// The service side: an updater whose program is a copy of the stand-in service.
struct InstallStartFixture : InstallerFixture
{
    // These members are built after the base class, so programFolder and updateFolder already have
    // their values here.
    std::string program = programFolder + "/kalvor-hizmet";
    // Empty until prepare has run; status() dereferences it and so must not be called earlier.
    std::shared_ptr<guncelleme::Updater> updater;
    std::string installerPath = updateFolder + "/kurulum-1.2.0.exe";

    // Puts the updater in the state a finished check leaves behind: an installer on disk, a
    // manifest that fits it, phase hazir and an installation requested. Each call makes a new
    // Updater, so nothing carries over from the status of the one before.
    void prepare (int installerCode, const std::string& programContent = readFile (KALVOR_UPDATER_HELPER))
    {
        // Empty content writes no program, so a file already there stays as it is.
        if (! programContent.empty())
            writeFile (program, programContent, 0755);
        updater = std::make_shared<guncelleme::Updater> (program, guncelleme::UpdateSettings {});
        const auto installer = standInInstaller (installerCode);
        writeFile (installerPath, installer, 0755);
        guncelleme::Manifest m;
        m.surum = "1.2.0";
        m.dosya = "kurulum-1.2.0.exe";
        // Size and hash come from the very text written to disk, so the installer passes the
        // comparison made when the installation starts. Tests that want a mismatch change the file
        // after prepare.
        m.boyut = installer.size();
        m.sha256 = sha256Hex (installer);
        // Held until prepare returns, so the three status fields change together.
        std::lock_guard<std::mutex> l (updater->lock);
        updater->status.manifest = m;
        updater->status.phase = UpdatePhase::hazir;
        updater->status.installRequested = true;
    }

    // Takes a fresh snapshot on every call, so two calls in a row may see different phases while
    // an installer is running.
    guncelleme::UpdateStatus status() { return guncelleme::status_snapshot (*updater); }
};
} // namespace

TEST_F (InstallStartFixture, FailedInstallerMovesThePhaseToHata)
{
    prepare (2);
    guncelleme::start_installation (updater);
    // The request is used up by the start, so the same wish does not start a second installation.
    EXPECT_FALSE (status().installRequested);
    EXPECT_TRUE (logHas ("güncelleme: kurulum-1.2.0.exe kuruluyor (1.0.0 -> 1.2.0)"));
    EXPECT_TRUE (exists (updateFolder + "/kalvor-kurucu.exe"));

    // start_installation returns while the child is still at work, so the failure has to be waited
    // for.
    ASSERT_TRUE (waitFor ([this] { return status().phase == UpdatePhase::hata; }));
    EXPECT_EQ (status().error, "kurulum başarısız (kod 2)");
    EXPECT_TRUE (logHas ("güncelleme: kurulum başarısız (kod 2)"));
    EXPECT_EQ (readFile (updateFolder + "/sonuc.txt"), "asama=bitti\nsurum=1.2.0\nkod=2\n");
    ASSERT_TRUE (status().manifest) << "the offer stays for another try";
}

TEST_F (InstallStartFixture, InstallerThatCannotRunAlsoEndsInHata)
{
    prepare (0);
    ::chmod (installerPath.c_str(), 0644); // the child cannot execute it
    // Changing the mode leaves the content alone, so size and hash still fit and the start itself
    // succeeds. The failure appears only in the child and comes back as code -1.
    guncelleme::start_installation (updater);
    ASSERT_TRUE (waitFor ([this] { return status().phase == UpdatePhase::hata; }));
    EXPECT_EQ (status().error, "kurulum başarısız (kod -1)");
    EXPECT_EQ (readFile (updateFolder + "/sonuc.txt"), "asama=bitti\nsurum=1.2.0\nkod=-1\n");
}

TEST_F (InstallStartFixture, SuccessfulInstallerLeavesThePhaseToTheNewService)
{
    prepare (0);
    // Its kod=7 would count as a failure if it were taken for the result of this run, so the phase
    // check after the start shows that it is not.
    writeFile (updateFolder + "/sonuc.txt", "asama=bitti\nsurum=0.9.0\nkod=7\n"); // of an earlier run
    guncelleme::start_installation (updater);
    EXPECT_EQ (status().phase, UpdatePhase::kuruluyor);
    // Compares the whole file, so neither the old result nor the kuruluyor stage in between ends
    // the wait.
    ASSERT_TRUE (
        waitFor ([this] { return readFile (updateFolder + "/sonuc.txt") == "asama=bitti\nsurum=1.2.0\nkod=0\n"; }));
    // Gives the updater time to notice the finished child. Without the pause, a phase that changes
    // a moment later would go unseen.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (status().phase, UpdatePhase::kuruluyor);
    EXPECT_FALSE (exists (installerPath));
}

TEST_F (InstallStartFixture, StartFailuresEndInHataWithTheirText)
{
    struct Case
    {
        const char* name;
        // Runs after prepare and breaks one thing in an otherwise complete setup, so the error can
        // come from that alone.
        std::function<void (InstallStartFixture&)> setUp;
        // The beginning of the expected error, since some messages continue with a path or other
        // detail.
        std::string error;
    };
    // In "installer changed" the new script ends in "exit 3" instead of "exit 0", so it has the
    // same length and only the hash gives it away. A missing installer gives the same message as a
    // changed one. The last case writes plain text as the service program, which the system
    // refuses to execute.
    const std::vector<Case> cases {
        { "no manifest",
          [] (InstallStartFixture& f) {
        // The manifest belongs to the status shared with the updater, so it is cleared under the
        // lock.
        std::lock_guard<std::mutex> l (f.updater->lock);
        f.updater->status.manifest.reset();
         },
          "kurulacak paket yok" },
        { "installer changed", [] (InstallStartFixture& f) { writeFile (f.installerPath, standInInstaller (3), 0755); },
          "indirilen kurulum değişmiş; yeniden indirilecek" },
        { "installer gone", [] (InstallStartFixture& f) { ::unlink (f.installerPath.c_str()); },
          "indirilen kurulum değişmiş; yeniden indirilecek" },
        { "folder open to others", [] (InstallStartFixture& f) { ::chmod (f.updateFolder.c_str(), 0777); },
          "güncelleme klasörüne başkaları yazabiliyor: " },
        { "service program unreadable", [] (InstallStartFixture& f) { ::unlink (f.program.c_str()); },
          "No such file or directory" },
        { "child cannot start", [] (InstallStartFixture& f) { writeFile (f.program, "bu bir program değil", 0755); },
          "güncelleyici başlatılamadı: Exec format error" },
        };
    // The cases share one folder. Each round therefore restores the folder's mode, removes the old
    // argumanlar.txt and lets prepare write the program and installer again, which undoes what the
    // case before broke.
    for (const auto& c : cases)
    {
        ::chmod (updateFolder.c_str(), 0755);
        ::unlink ((updateFolder + "/argumanlar.txt").c_str());
        prepare (0);
        c.setUp (*this);
        guncelleme::start_installation (updater);
        const auto s = status();
        EXPECT_EQ (s.phase, UpdatePhase::hata) << c.name;
        EXPECT_EQ (s.error.substr (0, c.error.size()), c.error) << c.name;
        EXPECT_TRUE (logHas ("güncelleme: kurulum başlatılamadı: " + s.error)) << c.name;
        // A child started against expectation would need a moment to write argumanlar.txt, so the
        // check for its absence waits briefly.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_FALSE (exists (updateFolder + "/argumanlar.txt")) << c.name << ": no installer ran";
    }
}

TEST_F (InstallerFixture, PrivateFolderIsMadeAndRepaired)
{
    // Neither a nor b exists yet, so the parents have to be created on the way.
    const std::string folder = dir.path + "/a/b/guncelleme";
    EXPECT_EQ (guncelleme::make_private_folder (folder), "");
    struct stat st
    {};
    ASSERT_EQ (::stat (folder.c_str(), &st), 0);
    EXPECT_EQ (st.st_mode & 022, 0u);

    ::chmod (folder.c_str(), 0777);
    // check_private_folder reports the open mode and changes nothing, while make_private_folder
    // closes the folder; the second check then finds no complaint.
    EXPECT_NE (guncelleme::check_private_folder (folder), "");
    EXPECT_EQ (guncelleme::make_private_folder (folder), "") << "our own folder is closed again";
    EXPECT_EQ (guncelleme::check_private_folder (folder), "");

    ::symlink (folder.c_str(), (dir.path + "/bag").c_str());
    EXPECT_NE (guncelleme::check_private_folder (dir.path + "/bag"), "") << "a link can point anywhere";
}

//==============================================================================
// The whole road: "guncelle" over the pipe, check, download, installer child.

TEST (UpdateRoad, GuncelleOverThePipeDownloadsAndRunsTheInstaller)
{
    TempDir dir;
    ::setenv ("KALVOR_SYSTEM_DIR", dir.path.c_str(), 1);
    ::setenv ("KALVOR_TEST_LOG", (dir.path + "/log.txt").c_str(), 1);
    TestCa ca (dir.path);
    HttpsServer server (ca, dir.path);
    Signer signer (dir.path, KALVOR_TEST_SIGNING_KEY);

    // The installer fails on purpose: code 2 ends in hata, a final phase that can be waited for,
    // while success would leave the phase at kuruluyor.
    const std::string installer = standInInstaller (2);
    // zorunlu and notlar are missing from both the signed map and the JSON. The durum reply
    // further down shows what the updater makes of that: zorunlu=0 and an empty notlar.
    std::map<std::string, std::string> f { { "surum", "1.2.0" },
                                           { "dosya", "kurulum-1.2.0.exe" },
                                           { "boyut", std::to_string (installer.size()) },
                                           { "sha256", sha256Hex (installer) },
                                           { "tarih", "2026-12-20" } };
    nlohmann::json j { { "bicim", 1 },
                       { "surum", "1.2.0" },
                       { "dosya", "kurulum-1.2.0.exe" },
                       { "boyut", installer.size() },
                       { "sha256", f["sha256"] },
                       { "tarih", "2026-12-20" },
                       { "imza", signer.sign (signedText (f)) } };
    writeFile (server.root + "/paket.json", j.dump());
    writeFile (server.root + "/kurulum-1.2.0.exe", installer);

    const std::string programFolder = dir.path + "/prog";
    ::mkdir (programFolder.c_str(), 0755);
    writeFile (programFolder + "/kalvor-hizmet", readFile (KALVOR_UPDATER_HELPER), 0755);
    // Written before start_updater, which reads the address and the authority file from this
    // folder at its start.
    writeFile (dir.path + "/" + guncelleme::SETTINGS_FILE,
               nlohmann::json { { "adres", server.url ("") }, { "sertifika", ca.caFile } }.dump());

    auto updater = guncelleme::start_updater (programFolder + "/kalvor-hizmet", dir.path);
    ASSERT_NE (updater, nullptr);
    // Starting alone triggers no check; the phase stays bos until a command arrives.
    EXPECT_EQ (guncelleme::status_snapshot (*updater).phase, UpdatePhase::bos);

    std::string reply;
    ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1); // the service here is ours
    // The command is repeated until the helper ends with 0, since the pipe may not answer right
    // after the start.
    ASSERT_TRUE (waitFor ([&] { return run ({ KALVOR_UPDATER_HELPER, "guncelleme", "guncelle" }, &reply) == 0; }));
    EXPECT_NE (reply.find ("asama=denetleniyor\n"), std::string::npos) << reply;

    // This wait spans the check, the download and the run of the installer child, so it has a
    // limit of its own. The result is kept and judged after the updater has been stopped.
    const bool failed =
        waitFor ([&] { return guncelleme::status_snapshot (*updater).phase == UpdatePhase::hata; }, 60000);
    // Asked before stop_updater, because the running updater has to answer over the pipe.
    run ({ KALVOR_UPDATER_HELPER, "guncelleme", "durum" }, &reply);
    guncelleme::stop_updater();

    EXPECT_TRUE (failed);
    // indirilen equals boyut because the download was complete; the failure came afterwards, from
    // the installer.
    EXPECT_EQ (reply, "surum=1.0.0\nasama=hata\nyeni=1.2.0\nzorunlu=0\nboyut=" + std::to_string (installer.size())
                          + "\nindirilen=" + std::to_string (installer.size())
                          + "\nnotlar=\nhata=kurulum başarısız (kod 2)\n");
    EXPECT_EQ (readFile (programFolder + "/guncelleme/sonuc.txt"), "asama=bitti\nsurum=1.2.0\nkod=2\n");
    EXPECT_TRUE (logHas ("güncelleme: kurulum-1.2.0.exe indirildi ve doğrulandı"));
}

TEST (UpdateSettingsFile, ReplacesAddressAndAuthorityButNeverTheKeyNorWithPlainHttp)
{
    TempDir dir;
    std::string error;
    // No settings file is an ordinary state: no error, and the built-in address applies.
    auto s = guncelleme::load_update_settings (dir.path, error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (s.baseUrl, guncelleme::UPDATE_BASE_URL);

    const auto file = dir.path + "/" + guncelleme::SETTINGS_FILE;
    writeFile (file, R"({"adres": "https://127.0.0.1:9/tessel/guncelleme/", "anahtar": "K", "sertifika": "/ca.pem"})");
    s = guncelleme::load_update_settings (dir.path, error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (s.baseUrl, "https://127.0.0.1:9/tessel/guncelleme/");
    EXPECT_EQ (s.caFile, "/ca.pem");
    const std::string builtIn = guncelleme::UPDATE_PUBLIC_KEY;
    // The file above contains an "anahtar" entry. Loading without an argument must still give the
    // same key as loading the built-in text explicitly.
    EXPECT_EQ (guncelleme::load_update_public_key(), guncelleme::load_update_public_key (builtIn))
        << "the built-in key stays";

    // Four ways to be wrong: a plain http address, a number where a path belongs, broken JSON, and
    // an array instead of an object. In each of them the address and the authority file both fall
    // back together.
    for (const char* text : { R"({"adres": "http://127.0.0.1/"})", R"({"sertifika": 5})", "{bozuk", "[]" })
    {
        writeFile (file, text);
        s = guncelleme::load_update_settings (dir.path, error);
        EXPECT_NE (error, "") << text;
        EXPECT_EQ (s.baseUrl, guncelleme::UPDATE_BASE_URL) << text;
        EXPECT_EQ (s.caFile, "") << text;
    }
}

TEST (UpdaterStart, WithAKeyTheLogSaysUpdatesAreOnAndFromWhichServer)
{
    struct Case
    {
        const char* settings; // guncelleme.json, or none
        std::string line;
    };
    // Only an address of its own makes the server a "deneme sunucusu". A file that sets just the
    // authority still logs the built-in address in the plain form.
    const Case cases[] = {
        { nullptr, "güncelleme açık: sunucu " + std::string (guncelleme::UPDATE_BASE_URL) },
        { R"({"sertifika": "/ca.pem"})", "güncelleme açık: sunucu " + std::string (guncelleme::UPDATE_BASE_URL) },
        { R"({"adres": "https://127.0.0.1:9/tessel/guncelleme/"})",
          "güncelleme açık: deneme sunucusu https://127.0.0.1:9/tessel/guncelleme/ (guncelleme.json)" },
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        ::setenv ("KALVOR_SYSTEM_DIR", dir.path.c_str(), 1);
        if (c.settings != nullptr)
            writeFile (dir.path + "/" + guncelleme::SETTINGS_FILE, c.settings);
        // The log may already hold lines from earlier cases, so its length is noted and only what
        // was added after it is compared.
        const auto before = logLines().size();
        auto updater = guncelleme::start_updater (dir.path + "/kalvor-hizmet", dir.path);
        ASSERT_NE (updater, nullptr);
        guncelleme::stop_updater();

        const auto all = logLines();
        const std::vector<std::string> added (all.begin() + (std::ptrdiff_t) before, all.end());
        // Compares the complete list, so a second line from the start or the stop would fail the
        // case too.
        EXPECT_EQ (added, std::vector<std::string> { c.line }) << (c.settings ? c.settings : "no guncelleme.json");
    }
}

TEST (UpdateSettingsFile, OnlyAFileThatNoOneElseCanHaveWrittenCounts)
{
    TempDir dir;
    const auto file = dir.path + "/" + guncelleme::SETTINGS_FILE;
    // Valid content with an address unlike the built-in one. If the file were accepted, baseUrl
    // would show it.
    const std::string planted = R"({"adres": "https://saldirgan.example/tessel/guncelleme/"})";
    std::string error;

    // Writable by group or others.
    for (unsigned mode : { 0666u, 0620u })
    {
        writeFile (file, planted);
        ::chmod (file.c_str(), mode);
        EXPECT_EQ (guncelleme::load_update_settings (dir.path, error).baseUrl, guncelleme::UPDATE_BASE_URL) << mode;
        EXPECT_NE (error.find ("başkaları yazabiliyor"), std::string::npos) << error;
        ::unlink (file.c_str());
    }

    // A link, even to a good file.
    writeFile (dir.path + "/iyi.json", planted);
    ::symlink ((dir.path + "/iyi.json").c_str(), file.c_str());
    // The link is refused for being a link, whatever the file behind it contains.
    EXPECT_EQ (guncelleme::load_update_settings (dir.path, error).baseUrl, guncelleme::UPDATE_BASE_URL);
    EXPECT_NE (error.find ("bağlantı izlenmez"), std::string::npos) << error;
    ::unlink (file.c_str());

    // Written by an ordinary user into a folder open to them.
    if (testsupport::canActAsOtherUser())
    {
        ::chmod (dir.path.c_str(), 01777);
        // The copy is made by the other user, so the file belongs to them. Its mode is then set to
        // 0644, which leaves the owner as the only ground for refusal, and the error has to name
        // that uid.
        ASSERT_EQ (testsupport::runAsOtherUser ({ "/usr/bin/cp", dir.path + "/iyi.json", file }), 0);
        ::chmod (file.c_str(), 0644);
        EXPECT_EQ (guncelleme::load_update_settings (dir.path, error).baseUrl, guncelleme::UPDATE_BASE_URL);
        EXPECT_NE (error.find ("sahibi uid 65534"), std::string::npos) << error;
    }
}
