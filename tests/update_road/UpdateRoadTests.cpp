// The update road end to end, every party a real process: the service (its test
// variant, in console mode) checks a local HTTPS server for a signed manifest
// and downloads the installer; the mixer on an X server of the test's own shows
// its indicator and card; the update window has the service install; the new
// version's mixer shows its release notes. Tampered offers never run anything.
#include "program/OwnXServer.h"
#include "program/ProgramTestSupport.h"
#include "program/XDisplay.h"
#include "updater/TestSupport.h"

#include "platform/ChildProcess.h"
#include "support/Environment.h"
#include "support/Child.h"
#include "support/FreePort.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bramo::test
{

namespace
{
using updatertest::exists;
using updatertest::readFile;
using updatertest::writeFile;

constexpr int patienceMs = 60000;

bool waitFor (const std::function<bool()>& predicate, int timeoutMs = patienceMs)
{
    return testsupport::eventually (predicate, timeoutMs, 50);
}

// A hard link where the file system allows it (the mixer is large), else a copy.
void placeProgram (const std::string& from, const std::string& to)
{
    if (::link (from.c_str(), to.c_str()) != 0)
        writeFile (to, readFile (from), 0755);
}

ino_t inodeOf (const std::string& path)
{
    struct stat st
    {};
    return ::stat (path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A process the test's programs started, as /proc shows it.
struct ProcessEntry
{
    int pid = 0;
    std::string exe;
    ino_t inode = 0;
    std::vector<std::string> arguments;
};

std::vector<ProcessEntry> processesRunningFrom (const std::string& folder)
{
    std::vector<ProcessEntry> found;
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* e = ::readdir (proc))
    {
        const int pid = std::atoi (e->d_name);
        if (pid <= 0)
            continue;
        const auto base = "/proc/" + std::to_string (pid);
        char target[4096];
        const auto n = ::readlink ((base + "/exe").c_str(), target, sizeof (target) - 1);
        if (n <= 0)
            continue;
        ProcessEntry entry;
        entry.pid = pid;
        entry.exe.assign (target, (size_t) n);
        if (entry.exe.rfind (folder + "/", 0) != 0)
            continue;
        entry.inode = inodeOf (base + "/exe");
        std::istringstream args (readFile (base + "/cmdline"));
        for (std::string a; std::getline (args, a, '\0');)
            entry.arguments.push_back (a);
        // A process that has just ended is a zombie and runs nothing any more.
        const auto stat = readFile (base + "/stat");
        const auto close = stat.rfind (')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;
        found.push_back (entry);
    }
    ::closedir (proc);
    return found;
}

bool hasArgument (const ProcessEntry& p, const std::string& a)
{
    return std::find (p.arguments.begin(), p.arguments.end(), a) != p.arguments.end();
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

//==============================================================================
// The service, the update server and the program folder that they share.
class UpdateRoad : public IsolatedFolders
{
protected:
    void SetUp() override
    {
        ::chmod (temp.path().c_str(), 0755);
        for (auto name : { "ca", "sunucu", "imza" })
            temp.file (name).createDirectory();
        ca = std::make_unique<updatertest::TestCa> (temp.path ("ca"));
        server = std::make_unique<updatertest::HttpsServer> (*ca, temp.path ("sunucu"));
        signer = std::make_unique<updatertest::Signer> (temp.path ("imza"), KALVOR_TEST_SIGNING_KEY);

        ::mkdir (programFolder.c_str(), 0755);
        placeProgram (KALVOR_HIZMET_TEST, service);
        // Where the service looks for updates; only a file no one else may write counts.
        writeFile (temp.path ("data") + "/guncelleme.json",
                   nlohmann::json { { "adres", server->url ("") }, { "sertifika", ca->caFile } }.dump(), 0644);

        ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
        ::setenv ("KALVOR_USBIP", KALVOR_USBIP_STANDIN, 1);
        ::setenv ("KALVOR_USBIP_KAYIT", temp.path ("usbip.txt").c_str(), 1);
    }

    void TearDown() override
    {
        // What the mixer started (the update window, the new version) ends by its id.
        for (const auto& p : processesRunningFrom (programFolder))
            if (p.pid != (serviceProcess != nullptr ? serviceProcess->processId() : -1))
            {
                ADD_FAILURE() << "left running: " << p.exe;
                ::kill (p.pid, SIGKILL);
            }
        if (serviceProcess != nullptr)
            stopService();
    }

    // An installer that notes that it ran (its arguments and the status file it
    // saw), writes the log it is given, installs the update window's program
    // (the new release's mixer) as the mixer, and exits with 0.
    std::string installerScript (const std::string& tag) const
    {
        return "#!/bin/sh\n"
               "# "
               + tag
               + "\n"
                 "d=$(dirname \"$0\")\n"
                 "printf '%s\\n' \"$@\" > '"
               + marker
               + ".yeni'\n"
                 "cp \"$d/sonuc.txt\" '"
               + seenStatus
               + "'\n"
                 "for a in \"$@\"; do case \"$a\" in /LOG=*) echo 'Kalvor Tessel 1.2.0 kuruldu' > \"${a#/LOG=}\";; "
                 "esac; done\n"
                 "if [ -f \"$d/Kalvor Tessel Guncelleme.exe\" ]; then\n"
                 "  ln -f \"$d/Kalvor Tessel Guncelleme.exe\" \"$d/../Kalvor Tessel.yeni\" || "
                 "cp \"$d/Kalvor Tessel Guncelleme.exe\" \"$d/../Kalvor Tessel.yeni\" || exit 3\n"
                 "  mv -f \"$d/../Kalvor Tessel.yeni\" \"$d/../Kalvor Tessel\" || exit 4\n"
                 "fi\n"
                 "mv '"
               + marker + ".yeni' '" + marker
               + "'\n"
                 "exit 0\n";
    }

    struct Offer
    {
        std::string installer;                      // what the manifest is signed for
        std::string served;                         // what the server hands out under its name
        std::map<std::string, std::string> changed; // fields changed after signing
    };

    // Puts a manifest for 1.2.0 (signed with the test key) and its installer on the server.
    void publish (const Offer& offer)
    {
        std::map<std::string, std::string> f { { "surum", newVersion },
                                               { "dosya", installerName },
                                               { "boyut", std::to_string (offer.installer.size()) },
                                               { "sha256", updatertest::sha256Hex (offer.installer) },
                                               { "tarih", "2026-12-20" },
                                               { "notlar", notes } };
        // The signed text carries the notes' line breaks as backslash-n.
        auto signedFields = f;
        std::string escaped;
        for (char ch : notes)
            escaped += ch == '\n' ? std::string ("\\n") : ch == '\\' ? std::string ("\\\\") : std::string (1, ch);
        signedFields["notlar"] = escaped;
        const auto signature = signer->sign (updatertest::signedText (signedFields));
        for (const auto& [key, value] : offer.changed)
            f[key] = value;
        nlohmann::json j { { "bicim", 1 },
                           { "surum", f["surum"] },
                           { "dosya", f["dosya"] },
                           { "boyut", std::stoull (f["boyut"]) },
                           { "sha256", f["sha256"] },
                           { "tarih", f["tarih"] },
                           { "notlar", f["notlar"] },
                           { "imza", signature } };
        writeFile (server->root + "/paket.json", j.dump());
        writeFile (server->root + "/" + installerName, offer.served);
    }

    void startService()
    {
        serviceProcess = std::make_unique<testsupport::Child> (std::vector<std::string> {
            service, "konsol", "--pid-denetimsiz", "--port", std::to_string (testsupport::freePort()) });
        ASSERT_TRUE (serviceProcess->started());
        ASSERT_TRUE (waitFor ([this] { return ask ("durum").find ("asama=bos\n") != std::string::npos; }))
            << joined (serviceProcess->allLines());
    }

    void stopService()
    {
        serviceProcess->closeStdin();
        EXPECT_EQ (serviceProcess->wait (patienceMs), 0) << "the service did not stop";
        serviceProcess.reset();
    }

    // One request over the update pipe through the service program's own client.
    std::string ask (const std::string& word)
    {
        std::string reply;
        if (updatertest::run ({ service, "guncelleme", word }, &reply) != 0)
            return {};
        return reply;
    }

    static std::string line (const std::string& reply, const std::string& key)
    {
        std::istringstream in (reply);
        for (std::string l; std::getline (in, l);)
            if (l.rfind (key + "=", 0) == 0)
                return l.substr (key.size() + 1);
        return {};
    }

    std::string serviceLog() const { return readFile (temp.path ("data") + "/hizmet.log"); }

    const std::string newVersion = "1.2.0";
    const std::string installerName = "kalvor-kurulum-1.2.0.exe";
    const std::string notes = "Kayıt düğmesi yenilendi\nDaha hızlı açılış";
    const std::string programFolder = temp.path ("prog");
    const std::string updateFolder = programFolder + "/guncelleme";
    const std::string service = programFolder + "/kalvor-hizmet";
    const std::string marker = temp.path ("kurulum-calisti.txt");
    const std::string seenStatus = temp.path ("kurulumun-gordugu.txt");

    std::unique_ptr<updatertest::TestCa> ca;
    std::unique_ptr<updatertest::HttpsServer> server;
    std::unique_ptr<updatertest::Signer> signer;
    std::unique_ptr<testsupport::Child> serviceProcess;
};

//==============================================================================
class UpdateRoadOnScreen : public UpdateRoad
{
protected:
    void SetUp() override
    {
        if (! display.isOpen())
            GTEST_SKIP() << "no X server could be started (Xvfb)";
        UpdateRoad::SetUp();
        placeProgram (KALVOR_MIXER_PROGRAM, mixer);
        // The guide of a first run would cover the content; the smallest width
        // draws it at scale 0.6.
        appData().createDirectory();
        appData().getChildFile ("state.json").replaceWithText (R"({"version": 2, "kurulum": true})");
        appData().getChildFile ("pencere.txt").replaceWithText ("10");
    }

    void TearDown() override
    {
        if (mixerProcess != nullptr && mixerProcess->isRunning())
        {
            ADD_FAILURE() << "the first mixer was left running";
            mixerProcess->kill();
        }
        UpdateRoad::TearDown();
    }

    std::map<std::string, std::string> environment() const
    {
        auto env = testsupport::currentEnvironment();
        env.erase ("PULSE_SERVER");
        env["JACK_NO_START_SERVER"] = "1";
        env["JACK_DEFAULT_SERVER"] = "kalvor-none-" + std::to_string (::getpid());
        env["JACK_NO_AUDIO_RESERVATION"] = "1";
        env["XDG_RUNTIME_DIR"] = env["KALVOR_USER_DIR"];
        env["DISPLAY"] = xServer.name;
        return env;
    }

    std::unique_ptr<platform::ChildProcess> startMixer (const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all { mixer };
        all.insert (all.end(), arguments.begin(), arguments.end());
        auto p = std::make_unique<platform::ChildProcess>();
        platform::ChildProcess::Options options;
        options.environment = environment();
        const auto error = p->start (all, options);
        EXPECT_TRUE (error.empty()) << error;
        return p;
    }

    void xdotool (const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all { "xdotool" };
        all.insert (all.end(), arguments.begin(), arguments.end());
        platform::ChildProcess tool;
        platform::ChildProcess::Options options;
        options.environment = environment();
        ASSERT_TRUE (tool.start (all, options).empty());
        ASSERT_TRUE (tool.wait (20000));
    }

    void clickAt (const XDisplay::WindowInfo& window, juce::Point<int> p)
    {
        xdotool ({ "mousemove", "--window", std::to_string (window.id), std::to_string (p.x), std::to_string (p.y) });
        xdotool ({ "click", "1" });
    }

    std::optional<XDisplay::WindowInfo> viewableWindow (int pid, const juce::String& name)
    {
        std::optional<XDisplay::WindowInfo> found;
        waitFor ([&] {
            found = display.findWindow (pid, name);
            return found.has_value() && found->viewable;
        });
        return found && found->viewable ? found : std::nullopt;
    }

    // Content design coordinates to window pixels at scale 0.6.
    static juce::Point<int> at (double x, double y)
    {
        return { juce::roundToInt (x * 0.6), juce::roundToInt (y * 0.6) };
    }

    // The accent (amber) of the default theme, undimmed.
    static bool isAccent (juce::Colour c)
    {
        return std::abs (c.getRed() - 0xFB) < 24 && std::abs (c.getGreen() - 0xBF) < 24
               && std::abs (c.getBlue() - 0x24) < 40;
    }

    bool litAt (const XDisplay::WindowInfo& window, juce::Point<int> p)
    {
        const auto c = display.pixel (window.id, p.x, p.y);
        return c.has_value() && isAccent (*c);
    }

    // The rows of the card's accent button in the column x (window pixels):
    // the middle of the first run of accent pixels at least 12 rows tall.
    std::optional<int> accentButtonRow (const XDisplay::WindowInfo& window, int x)
    {
        const auto image = display.capture (window.id);
        if (! image)
            return std::nullopt;
        int run = 0;
        for (int y = at (0, 7).y; y < at (0, 7 + 394).y && y < image->getHeight(); ++y)
        {
            if (isAccent (image->getPixelAt (x, y)))
                ++run;
            else if (run >= 12)
                return y - run / 2;
            else
                run = 0;
        }
        return std::nullopt;
    }

    juce::String startupLog() const { return appData().getChildFile ("acilis.log").loadFileAsString(); }

    void saveScreenshot (const XDisplay::WindowInfo& window, const juce::String& name)
    {
        if (const auto image = display.capture (window.id))
        {
            const auto file = juce::File (juce::String (temp.path())).getParentDirectory().getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (*image, out);
        }
    }

    const std::string mixer = programFolder + "/Kalvor Tessel";
    OwnXServer xServer;
    XDisplay display { xServer.name.empty() ? std::string ("-") : xServer.name };
    std::unique_ptr<platform::ChildProcess> mixerProcess;
};

// The offer card (x 49, 400 wide) has its "Şimdi Güncelle" at 216..376 of the
// card and its "Sonra" at 114..206; the what's-new card only "Tamam" at 266..376.
constexpr double cardX = 49, bothButtonsX = cardX + 370, offerOnlyX = cardX + 224;
// The indicator's disc (centre 21, 21; radius 11) beside its download sign.
constexpr double discX = 21 + 8, discY = 21;
} // namespace

TEST_F (UpdateRoadOnScreen, IndicatorCardAndUpdateWindowInstallTheNewVersionWhichShowsItsNotes)
{
    const auto installer = installerScript ("geçerli");
    publish ({ installer, installer, {} });
    startService();

    // The start-up check would hand over to the update window by itself as soon
    // as the download is done; the road under test is the watcher's.
    mixerProcess = startMixer ({ "--guncelleme-atla" });
    const auto window = viewableWindow (mixerProcess->processId(), "Kalvor Tessel");
    ASSERT_TRUE (window.has_value()) << startupLog();
    ASSERT_EQ (window->bounds.getWidth(), 992);
    ASSERT_TRUE (waitFor ([&] { return startupLog().contains ("pencere ve motor hazir"); })) << startupLog();
    EXPECT_FALSE (litAt (*window, at (discX, discY))) << "no indicator before the service offers anything";

    // 1. The watcher asks the service 6 s after the start; the service fetches
    //    the signed manifest and the installer, and the indicator shows.
    ASSERT_TRUE (waitFor ([&] { return litAt (*window, at (discX, discY)); }, 90000)) << "the indicator did not show\n"
                                                                                      << ask ("durum") << serviceLog();
    const auto ready = ask ("durum");
    EXPECT_EQ (line (ready, "asama"), "hazir") << ready;
    EXPECT_EQ (line (ready, "yeni"), newVersion) << ready;
    EXPECT_NE (serviceLog().find ("güncelleme: " + installerName + " indirildi ve doğrulandı"), std::string::npos)
        << serviceLog();
    EXPECT_TRUE (exists (updateFolder + "/Kalvor Tessel Guncelleme.exe")) << "the service prepared the update window";
    EXPECT_FALSE (exists (marker)) << "nothing is installed before the user asks";

    // 2. A click opens the offer; "Şimdi Güncelle" starts the update window and the mixer ends.
    ASSERT_FALSE (accentButtonRow (*window, at (bothButtonsX, 0).x).has_value()) << "the content has no such button";
    clickAt (*window, at (21, 21));
    std::optional<int> buttonRow;
    ASSERT_TRUE (
        waitFor ([&] { return (buttonRow = accentButtonRow (*window, at (bothButtonsX, 0).x)).has_value(); }, 10000))
        << "no card opened";
    EXPECT_TRUE (litAt (*window, { at (offerOnlyX, 0).x, *buttonRow })) << "the card is the offer";
    saveScreenshot (*window, "guncelleme-kart");
    clickAt (*window, { at (bothButtonsX, 0).x, *buttonRow });
    ASSERT_TRUE (mixerProcess->wait (30000)) << "the mixer did not hand over to the update window";
    EXPECT_EQ (mixerProcess->exitCode(), 0);

    // The update window is the copy that the service prepared, told which program it updates.
    std::optional<ProcessEntry> updateWindow;
    ASSERT_TRUE (waitFor (
        [&] {
        for (const auto& p : processesRunningFrom (updateFolder))
            if (hasArgument (p, "--guncelle"))
                updateWindow = p;
        return updateWindow.has_value();
        },
        30000))
        << "no update window runs";
    EXPECT_EQ (updateWindow->exe, updateFolder + "/Kalvor Tessel Guncelleme.exe");
    EXPECT_EQ (updateWindow->arguments,
               (std::vector<std::string> { updateWindow->exe, "--guncelle", "--hedef", mixer }));
    const auto updateWindowWindow = viewableWindow (updateWindow->pid, "Kalvor Tessel");
    ASSERT_TRUE (updateWindowWindow.has_value());
    EXPECT_EQ (updateWindowWindow->bounds.getWidth(), 520);
    EXPECT_EQ (updateWindowWindow->bounds.getHeight(), 372);

    // 3. The update window has the service run the installer, which reports in sonuc.txt.
    ASSERT_TRUE (waitFor ([&] { return exists (marker); }, 120000)) << "the installer did not run\n"
                                                                    << ask ("durum") << serviceLog();
    EXPECT_EQ (readFile (marker),
               "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/SP-\n/LOG=" + updateFolder + "/kurulum.log\n");
    EXPECT_EQ (readFile (seenStatus), "asama=kuruluyor\nsurum=1.2.0\n");
    EXPECT_TRUE (waitFor ([&] {
        return readFile (updateFolder + "/sonuc.txt") == "asama=bitti\nsurum=1.2.0\nkod=0\n";
    })) << readFile (updateFolder + "/sonuc.txt");
    EXPECT_NE (serviceLog().find ("güncelleme: " + installerName + " kuruluyor (1.0.0 -> 1.2.0)"), std::string::npos)
        << serviceLog();
    const auto installed = inodeOf (mixer);
    EXPECT_EQ (installed, inodeOf (updateFolder + "/Kalvor Tessel Guncelleme.exe")) << "the new release is in place";

    // 4. The update window leaves the notes behind and starts the new version,
    //    which shows them once (the file goes when its card is up).
    const auto notesFile = appData().getChildFile ("yenilikler.txt");
    juce::String notesText;
    EXPECT_TRUE (waitFor (
        [&] {
        if (notesFile.existsAsFile())
            notesText = notesFile.loadFileAsString();
        return notesText.isNotEmpty();
        },
        90000))
        << "the update window wrote no release notes";
    EXPECT_EQ (notesText, juce::String::fromUTF8 ("1.2.0\r\nKayıt düğmesi yenilendi\r\nDaha hızlı açılış"));

    std::optional<ProcessEntry> newMixer;
    ASSERT_TRUE (waitFor (
        [&] {
        for (const auto& p : processesRunningFrom (programFolder))
            if (p.exe == mixer && hasArgument (p, "--guncelleme-atla"))
                newMixer = p;
        return newMixer.has_value();
        },
        30000))
        << "the new version was not started";
    EXPECT_EQ (newMixer->inode, installed) << "the program started is the installed one";
    EXPECT_EQ (newMixer->arguments.size(), 2u) << "a window start, not a tray start";

    const auto newWindow = viewableWindow (newMixer->pid, "Kalvor Tessel");
    ASSERT_TRUE (newWindow.has_value());
    std::optional<int> notesButton;
    ASSERT_TRUE (waitFor (
        [&] { return (notesButton = accentButtonRow (*newWindow, at (bothButtonsX, 0).x)).has_value(); }, 20000))
        << "the new version shows no card";
    saveScreenshot (*newWindow, "guncelleme-yenilikler");
    EXPECT_FALSE (litAt (*newWindow, { at (offerOnlyX, 0).x, *notesButton })) << "the card is the what's-new card";
    EXPECT_TRUE (waitFor ([&] { return ! notesFile.exists(); }, 10000)) << "the notes are shown once";

    // "Tamam" closes it; the new version runs on until it is told to end.
    clickAt (*newWindow, { at (bothButtonsX, 0).x, *notesButton });
    EXPECT_TRUE (waitFor ([&] { return ! accentButtonRow (*newWindow, at (bothButtonsX, 0).x).has_value(); }, 10000));
    auto quit = startMixer ({ "--kapat" });
    EXPECT_TRUE (quit->wait (30000));
    EXPECT_TRUE (waitFor ([&] { return processesRunningFrom (programFolder).size() == 1; }, 30000))
        << "only the service is left";
}

//==============================================================================
// An offer that does not hold together is refused before anything is run.
TEST_F (UpdateRoad, TamperedManifestOrInstallerIsRefusedAndNothingRuns)
{
    const auto genuine = installerScript ("imzalanan");
    auto planted = installerScript ("değiştirilmiş");
    planted.resize (genuine.size(), '\n'); // as long as the signed one: only the digest tells them apart
    ASSERT_EQ (planted.size(), genuine.size());

    struct Case
    {
        const char* name;
        Offer offer;
        std::string error;
    };
    const Case cases[] = {
        // The manifest names another installer than the one it was signed for.
        { "manifest changed after signing",
          { genuine,
            planted,
            { { "sha256", updatertest::sha256Hex (planted) }, { "boyut", std::to_string (planted.size()) } } },
          "İMZA TUTMUYOR" },
        // The signed manifest holds, the server hands out another file.
        { "installer changed on the server",
          { genuine, planted, {} },
          "indirilen dosya imzalı bildirimle uyuşmuyor (" + std::to_string (planted.size()) + " bayt, sha256 "
              + updatertest::sha256Hex (planted) + ")" },
    };

    for (const auto& c : cases)
    {
        publish (c.offer);
        startService();
        if (HasFatalFailure())
            return;

        // "guncelle" asks for the check and the installation that follows it.
        std::string reply = ask ("guncelle");
        EXPECT_TRUE (waitFor (
            [&] {
            reply = ask ("durum");
            return line (reply, "asama") == "hata";
            },
            30000))
            << c.name << "\n"
            << reply << serviceLog();
        EXPECT_EQ (line (reply, "hata"), c.error) << c.name;
        EXPECT_NE (serviceLog().find ("güncelleme: " + c.error + "\n"), std::string::npos) << c.name << serviceLog();

        // Nothing ran, nothing is left to run.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        EXPECT_EQ (line (ask ("durum"), "asama"), "hata") << c.name;
        EXPECT_FALSE (exists (marker)) << c.name;
        EXPECT_FALSE (exists (seenStatus)) << c.name;
        EXPECT_FALSE (exists (updateFolder + "/" + installerName)) << c.name;
        EXPECT_FALSE (exists (updateFolder + "/" + installerName + ".part")) << c.name;
        EXPECT_FALSE (exists (updateFolder + "/kalvor-kurucu.exe")) << c.name;
        EXPECT_FALSE (exists (updateFolder + "/sonuc.txt")) << c.name;
        EXPECT_EQ (serviceLog().find ("kuruluyor"), std::string::npos) << c.name;
        stopService();
    }
}

} // namespace bramo::test
