/*
 * Runs the update pipe's server inside the test process and sends it one-line commands, through
 * helper processes or direct connections. The fixture sets the environment that decides the
 * socket's path and the expected service account, so it must exist before a server or client
 * starts. Tests prepare or inspect the shared Updater directly, watch the server's counter to
 * learn when request slots are taken or freed, and compare replies byte for byte. Besides the
 * normal commands they cover clients that stay silent, send slowly or come in too great a number,
 * and socket names that are held by others or left over.
 */
#include "TestSupport.h"

#include "guncelleme.h"
#include "guncelleme_boru.h"
#include "protocol/UpdatePipeProtocol.h"
#include "platform/LocalPipe.h"
#include "support/OtherUser.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace updatertest;
using guncelleme::UpdatePhase;

namespace
{
// The reply while no manifest is held: eight lines in fixed order, each ended by a line feed.
// Empty values keep their key, so a reader can count on every line being there.
const std::string freshReply = "surum=1.0.0\nasama=bos\nyeni=\nzorunlu=0\nboyut=0\nindirilen=0\nnotlar=\nhata=\n";

struct PipeFixture : ::testing::Test
{
    // Declared first and so destroyed last: the folder outlives the server whose socket lies in
    // it.
    TempDir systemDir;
    std::shared_ptr<guncelleme::Updater> updater =
        std::make_shared<guncelleme::Updater> ("/nirgendwo/kalvor-hizmet", guncelleme::UpdateSettings {});
    std::unique_ptr<guncelleme::UpdatePipeServer> server;

    PipeFixture()
    {
        ::setenv ("KALVOR_SYSTEM_DIR", systemDir.path.c_str(), 1);
        // The service in these tests runs as the test's own user.
        ::setenv ("KALVOR_SERVICE_UID", std::to_string (::getuid()).c_str(), 1);
    }
    // A test may never start a server, hence the null check. Stopping comes first, while the
    // updater and the folder still exist.
    ~PipeFixture() override
    {
        if (server)
            server->stop();
        ::unsetenv ("KALVOR_SERVICE_UID");
    }

    std::string socketPath() const { return platform::localPipePath (guncelleme::UpdatePipeProtocol::pipeName); }

    // A timeoutMs of 0 keeps the server's own read limit; another value is set before start so
    // that the first connection already has it. The ASSERT leaves only this function, not the
    // calling test.
    void startServer (guncelleme::ThreadStarter starter = guncelleme::start_detached_thread, int timeoutMs = 0)
    {
        server = std::make_unique<guncelleme::UpdatePipeServer> (updater, starter);
        if (timeoutMs > 0)
            server->setReadTimeout (timeoutMs);
        server->start();
        ASSERT_TRUE (waitFor ([this] { return exists (socketPath()); }));
    }

    // The service program's command in a process of its own.
    std::pair<int, std::string> client (const std::vector<std::string>& words)
    {
        std::vector<std::string> argv { KALVOR_UPDATER_HELPER, "guncelleme" };
        argv.insert (argv.end(), words.begin(), words.end());
        std::string out;
        const int code = run (argv, &out);
        return { code, out };
    }

    // The command with its standard error joined to its output.
    std::pair<int, std::string> clientWithErrors (const std::string& word)
    {
        std::string out;
        // sh takes the first argument after the script as $0 and the next as $1, so the word needs
        // no quoting. exec replaces the shell, which makes the exit code that of the helper.
        const int code =
            run ({ "/bin/sh", "-c", "exec \"$0\" guncelleme \"$1\" 2>&1", KALVOR_UPDATER_HELPER, word }, &out);
        return { code, out };
    }

    // Number of request slots in use. Valid only after startServer, as server is null before that.
    unsigned running() const { return server->counter()->load(); }
};

// Python run as another account (nobody) against the pipe's socket.
std::unique_ptr<Child> asOtherAccount (const std::string& script, const std::vector<std::string>& arguments)
{
    // With -c, Python puts the first extra argument into sys.argv[1], which is where plantedServer
    // looks for the socket path.
    std::vector<std::string> argv { "/usr/bin/python3", "-c", script };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<Child> (testsupport::asOtherUser (argv));
}

// Serves the pipe's name with a reply of its own; prints "hazir" once listening.
const char* const plantedServer = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.bind(sys.argv[1])
s.listen(4)
print("hazir", flush=True)
while True:
    c, _ = s.accept()
    c.recv(256)
    c.send(b"surum=1.0.0\nasama=hazir\nyeni=9.9.9\nzorunlu=1\n")
    c.close()
)";

// Polls the output of a child that is still running. Waiting for its exit would hang with
// plantedServer, which loops forever.
bool printed (Child& child, const std::string& word)
{
    return waitFor ([&] { return child.process->output().find (word) != std::string::npos; });
}
} // namespace

TEST_F (PipeFixture, CommandsFromAClientProcess)
{
    startServer();
    const auto unknown = std::string (guncelleme::UpdatePipeProtocol::unknownCommandReply);
    // A trailing carriage return is dropped, but case counts and an extra word makes the command
    // unknown. An empty word is refused too, unlike no word at all, which is tested below.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "durum", freshReply },
        { "durum\r", freshReply },
        { "Durum", unknown },
        { "", unknown },
        { "durum\nguncelle", freshReply },
        { std::string (300, 'a'), unknown },
        { "durum lütfen", unknown },
    };
    for (const auto& [word, reply] : cases)
    {
        const auto [code, out] = client ({ word });
        // An unknown command is still an answered one, so the client's exit code stays 0.
        EXPECT_EQ (code, 0) << word;
        EXPECT_EQ (out, reply) << word;
    }
    EXPECT_FALSE (guncelleme::status_snapshot (*updater).installRequested) << "only the first line counts";

    const auto [code, out] = client ({});
    EXPECT_EQ (out, freshReply) << "no word asks for durum";
}

TEST_F (PipeFixture, CheckRequestShowsInTheReplyItself)
{
    startServer();
    // Blanks around the word are ignored. The phase already reads denetleniyor in this reply, so
    // the request has to be recorded before the reply is composed.
    const auto [code, out] = client ({ "  denetle  " });
    EXPECT_EQ (out, "surum=1.0.0\nasama=denetleniyor\nyeni=\nzorunlu=0\nboyut=0\nindirilen=0\nnotlar=\nhata=\n");

    const auto install = client ({ "guncelle" });
    EXPECT_EQ (install.first, 0);
    EXPECT_TRUE (guncelleme::status_snapshot (*updater).installRequested);
}

TEST_F (PipeFixture, HeldManifestAndEscapedTexts)
{
    {
        // Request threads use the same status, so it is changed under the updater's lock. The
        // inner block ends before the server starts, so no request can find the lock still held
        // here.
        std::lock_guard<std::mutex> l (updater->lock);
        guncelleme::Manifest m;
        m.surum = "1.2.0";
        m.boyut = 4096;
        m.zorunlu = true;
        m.notlar = "C:\\yol\r\nikinci satır\nüçüncü";
        updater->status.manifest = m;
        updater->status.phase = UpdatePhase::hata;
        updater->status.error = "indirme: kesildi\nyeniden";
        updater->status.downloaded = 100;
    }
    startServer();
    // A held manifest is reported even in the hata phase. Line feeds in notes and error come out
    // as a backslash and an n, so a text can't break into further key lines.
    const auto [code, out] = client ({ "durum" });
    EXPECT_EQ (out, "surum=1.0.0\nasama=hata\nyeni=1.2.0\nzorunlu=1\nboyut=4096\nindirilen=100\n"
                    "notlar=C:\\\\yol\\nikinci satır\\nüçüncü\nhata=indirme: kesildi\\nyeniden\n");
}

TEST_F (PipeFixture, SwitchedOffUpdaterStillAnswers)
{
    guncelleme::switch_off (*updater);
    startServer();
    // durum comes last, so it would also show any state that the two refused requests had left
    // behind.
    for (const char* word : { "guncelle", "denetle", "durum" })
    {
        const auto [code, out] = client ({ word });
        EXPECT_EQ (out, "surum=1.0.0\nasama=kapali\nyeni=\nzorunlu=0\nboyut=0\nindirilen=0\nnotlar=\n"
                        "hata=bu derlemede güncelleme kapalı\n")
            << word;
    }
}

TEST_F (PipeFixture, SocketIsOpenToLocalUsers)
{
    startServer();
    struct stat st
    {};
    ASSERT_EQ (::stat (socketPath().c_str(), &st), 0);
    EXPECT_TRUE (S_ISSOCK (st.st_mode));
    // Connecting to a Unix socket needs write permission on Linux, so other accounts depend on
    // these bits. The mask removes the file type, which S_ISSOCK has checked.
    EXPECT_EQ (st.st_mode & 0777, 0666u);
}

TEST_F (PipeFixture, NoServiceGivesAnErrorAndExitCodeOne)
{
    std::vector<std::string> argv { KALVOR_UPDATER_HELPER, "guncelleme", "durum" };
    Child child (argv);
    EXPECT_EQ (child.output(), "");
    EXPECT_EQ (child.wait(), 1);

    // The same call made in-process gives access to the error text. No server was started, so the
    // socket file is missing and the system's message for ENOENT is appended.
    const auto result = guncelleme::update_pipe_client ("durum");
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.text, "hizmete bağlanılamadı: No such file or directory");
}

TEST_F (PipeFixture, SilentClientTimesOutAndFreesItsSlot)
{
    startServer();
    Child silent ({ KALVOR_UPDATER_HELPER, "sessiz" });
    // Makes sure the silent client holds a slot before its reply is awaited; otherwise the later
    // return to 0 would prove nothing.
    ASSERT_TRUE (waitFor ([this] { return running() == 1; }));
    // The reply comes once the read has waited a few seconds.
    EXPECT_EQ (silent.output(), guncelleme::UpdatePipeProtocol::unknownCommandReply);
    EXPECT_EQ (silent.wait(), 0);
    EXPECT_TRUE (waitFor ([this] { return running() == 0; }));
    EXPECT_EQ (client ({ "durum" }).second, freshReply);
}

TEST_F (PipeFixture, NinthConcurrentClientIsTurnedAway)
{
    // A limit of one minute keeps the eight silent clients from timing out and freeing slots
    // before the ninth has tried.
    startServer (guncelleme::start_detached_thread, 60000);
    std::vector<std::unique_ptr<Child>> silent;
    for (int i = 0; i < 8; ++i)
    {
        silent.push_back (std::make_unique<Child> (std::vector<std::string> { KALVOR_UPDATER_HELPER, "sessiz" }));
        ASSERT_TRUE (waitFor ([this, i] { return running() == (unsigned) i + 1; }));
    }

    const auto [code, out] = clientWithErrors ("durum");
    EXPECT_EQ (out, "HATA: hizmet yanıt vermedi\n") << "dropped without a reply, and the command says so";
    EXPECT_EQ (code, 1);

    for (auto& c : silent)
        c->terminate(); // their request threads then finish and free the slots
    EXPECT_TRUE (waitFor ([this] { return running() == 0; }));
    EXPECT_EQ (client ({ "durum" }).second, freshReply);
}

TEST_F (PipeFixture, IdleConnectionsOfAnotherAccountLeaveTheOthersServed)
{
    KALVOR_SKIP_UNLESS_ROOT();
    startServer();
    auto idle = asOtherAccount (readFile (KALVOR_IDLE_LINKS), { "unix", socketPath(), "40" });
    ASSERT_TRUE (printed (*idle, "bagli"));
    // The slots counted here are held by the other account. Unlike in the test above, where one
    // account fills them all, a client of the test's own account must still be answered.
    ASSERT_TRUE (
        waitFor ([this] { return running() >= (unsigned) guncelleme::UpdatePipeProtocol::maxRequestThreads; }));

    const auto [code, out] = clientWithErrors ("durum");
    EXPECT_EQ (out, freshReply);
    EXPECT_EQ (code, 0);
    EXPECT_TRUE (idle->process->isRunning()) << "the other account held its connections all along";
}

TEST_F (PipeFixture, ASocketPlantedByAnotherAccountIsRefused)
{
    KALVOR_SKIP_UNLESS_ROOT();
    // A folder the other account may write to, and a socket of its own in the pipe's place.
    ASSERT_EQ (::chown (systemDir.path.c_str(), testsupport::otherUid, testsupport::otherGid), 0);
    auto planted = asOtherAccount (plantedServer, { socketPath() });
    ASSERT_TRUE (printed (*planted, "hazir"));

    // The planted server would announce version 9.9.9 as ready. The client must go by the uid of
    // the socket's peer, which differs from the one set in KALVOR_SERVICE_UID, and not pass that
    // reply on.
    const auto [code, out] = clientWithErrors ("durum");
    EXPECT_EQ (out, "HATA: boruyu hizmet değil başka bir kullanıcı açmış (uid 65534)\n");
    EXPECT_EQ (code, 1);
}

// Clients that send a byte now and then, never a whole line, each byte within
// the read limit: their requests still end at the limit, and an honest client
// gets in once they have.
TEST_F (PipeFixture, TricklingClientsAreCutOffAtTheWholeRequestLimit)
{
    using namespace std::chrono;
    // Bytes follow each other at about 300 ms, well under this limit. A limit that began anew with
    // each read would never run out, so only one for the whole request ends these connections.
    constexpr int limitMs = 1000;
    startServer (guncelleme::start_detached_thread, limitMs);

    // Lives on the heap, so the pointer given to the thread stays valid when the owning unique_ptr
    // moves into the vector. reply is a plain string and may be read only after the join.
    struct Trickle
    {
        std::atomic<bool> cutOff { false };
        std::string reply;
        std::thread thread;
    };
    std::vector<std::unique_ptr<Trickle>> trickles;
    for (int i = 0; i < guncelleme::UpdatePipeProtocol::maxRequestThreads; ++i)
    {
        auto t = std::make_unique<Trickle>();
        int error = 0;
        auto connection = platform::connectLocalPipe (guncelleme::UpdatePipeProtocol::pipeName, 40, 25, error);
        ASSERT_NE (connection, nullptr) << error;
        // Waits for each connection to take its slot before opening the next, so all of them are
        // known to be admitted.
        ASSERT_TRUE (waitFor ([this, i] { return running() == (unsigned) i + 1; }));
        t->thread =
            std::thread ([t = t.get(), c = std::shared_ptr<platform::LocalPipeConnection> (std::move (connection))] {
                // One byte every 300 ms, for ten times the limit at most.
                c->setReadTimeout (300);
                const auto giveUp = steady_clock::now() + milliseconds (10 * limitMs);
                while (steady_clock::now() < giveUp)
                {
                    if (! c->write ("x", 1).empty())
                        break;
                    char b[256];
                    // This read also sets the pace: without a reply it waits 300 ms and then the
                    // next byte goes out.
                    const long n = c->read (b, sizeof (b));
                    if (n > 0)
                        t->reply.append (b, (size_t) n);
                    // Only a timeout continues the loop. A reply (n > 0), a closed connection (n
                    // == 0) or another error ends it.
                    if (n >= 0 || c->lastError() != ETIMEDOUT)
                        break;
                }
                // Stays false if the loop merely ran out of its ten seconds, which would mean the
                // server never ended the request.
                t->cutOff = steady_clock::now() < giveUp;
            });
        trickles.push_back (std::move (t));
    }

    // Every slot is held now; the honest client gets in as the slots come free.
    EXPECT_TRUE (waitFor ([this] { return client ({ "durum" }).second == freshReply; }, 8 * limitMs));

    for (auto& t : trickles)
    {
        t->thread.join();
        EXPECT_TRUE (t->cutOff) << "the request stayed open while its client kept sending";
        EXPECT_EQ (t->reply, guncelleme::UpdatePipeProtocol::unknownCommandReply);
    }
}

TEST_F (PipeFixture, NameHeldByAnotherServerIsRetriedUntilFree)
{
    auto holder = std::make_unique<platform::LocalPipeServer>();
    ASSERT_EQ (holder->open (guncelleme::UpdatePipeProtocol::pipeName, 0600), "");
    // The wait inside startServer is satisfied by the holder's socket file, so it returns although
    // this server couldn't open the name.
    startServer();
    // 98 is EADDRINUSE on Linux.
    ASSERT_TRUE (
        waitFor ([] { return logHas ("güncelleme borusu: boru açılamadı (98; aynı adla başka bir boru var)"); }));

    holder.reset(); // the other server goes away
    EXPECT_TRUE (waitFor ([this] { return client ({ "durum" }).second == freshReply; }));
}

TEST_F (PipeFixture, RequestThreadThatCannotStartReleasesItsSlot)
{
    auto failures = std::make_shared<std::atomic<int>> (2);
    startServer ([failures] (std::function<void()> body) {
        // fetch_sub returns the value before the subtraction: 2 and 1 fail, 0 and everything below
        // it start a real thread. The count sits behind a shared_ptr so that copies of the starter
        // share it.
        if (failures->fetch_sub (1) > 0)
            return false;
        return guncelleme::start_detached_thread (std::move (body));
    });
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (client ({ "durum" }).second, "") << "the connection is closed, not left open";
    // The slot is given back right after the connection closes.
    EXPECT_TRUE (waitFor ([this] { return running() == 0; }));
    EXPECT_TRUE (logHas ("güncelleme borusu: istek iş parçacığı başlatılamadı"));
    EXPECT_EQ (client ({ "durum" }).second, freshReply);
}

TEST_F (PipeFixture, StaleSocketFileIsReplaced)
{
    {
        // The socket file is moved aside while this server is alive and put back after its
        // destructor has run, so cleanup at the original path can't remove it. What remains is a
        // file with nobody listening.
        platform::LocalPipeServer old;
        ASSERT_EQ (old.open (guncelleme::UpdatePipeProtocol::pipeName, 0666), "");
        // A crashed server leaves its file behind.
        ::rename (socketPath().c_str(), (socketPath() + ".kalan").c_str());
    }
    ::rename ((socketPath() + ".kalan").c_str(), socketPath().c_str());
    ASSERT_TRUE (exists (socketPath()));
    startServer();
    EXPECT_EQ (client ({ "durum" }).second, freshReply);
}

TEST (LocalPipe, PeerCredentialsAndMessagesReadInPieces)
{
    TempDir systemDir;
    ::setenv ("KALVOR_SYSTEM_DIR", systemDir.path.c_str(), 1);
    platform::LocalPipeServer server;
    ASSERT_EQ (server.open ("\\\\.\\pipe\\Deneme", 0666), "");
    EXPECT_EQ (platform::localPipePath ("\\\\.\\pipe\\Deneme"), systemDir.path + "/pipe-Deneme");

    int error = 0;
    // The connection completes in the listen queue, so one thread can connect first and accept
    // afterwards.
    auto client = platform::connectLocalPipe ("\\\\.\\pipe\\Deneme", 0, 25, error);
    ASSERT_NE (client, nullptr) << error;
    auto connection = server.accept();
    ASSERT_NE (connection, nullptr);
    // Both ends belong to this process, so the peer's credentials must be its own.
    EXPECT_EQ (connection->peerUid(), ::getuid());
    EXPECT_EQ (connection->peerPid(), ::getpid());

    const std::string message (300, 'm');
    ASSERT_EQ (client->write (message.data(), message.size()), "");
    std::string got;
    char chunk[128];
    // 300 bytes through a 128-byte buffer take three reads: 128, 128 and 44. A packet socket
    // discards what doesn't fit into a receive, so the connection has to keep the rest for the
    // next call.
    for (int i = 0; i < 3; ++i)
    {
        const long n = connection->read (chunk, sizeof (chunk));
        ASSERT_GT (n, 0);
        got.append (chunk, (size_t) n);
    }
    EXPECT_EQ (got, message) << "nothing of a long message is lost";

    connection->setReadTimeout (200);
    EXPECT_EQ (connection->read (chunk, sizeof (chunk)), -1);
    EXPECT_EQ (connection->lastError(), ETIMEDOUT);

    client.reset();
    // A closed peer reads as 0, distinct from the -1 of a timeout; the loop of the slow clients
    // above relies on that difference.
    EXPECT_EQ (connection->read (chunk, sizeof (chunk)), 0);

    EXPECT_EQ (platform::connectLocalPipe ("\\\\.\\pipe\\Yok", 3, 10, error), nullptr);
    EXPECT_EQ (error, ENOENT);
}

TEST_F (PipeFixture, APipeThatCannotBeMadeIsLoggedOnceNotAtEveryRetry)
{
    // Another live server holds the name: every retry fails the same way.
    platform::LocalPipeServer other;
    ASSERT_EQ (other.open (guncelleme::UpdatePipeProtocol::pipeName, 0666), "");
    server = std::make_unique<guncelleme::UpdatePipeServer> (updater);
    server->start();

    // Counts log lines that begin with the pipe's prefix; rfind with position 0 can match only at
    // the start of the line.
    auto failures = [] {
        int n = 0;
        for (const auto& l : logLines())
            n += l.rfind ("güncelleme borusu: ", 0) == 0 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE (waitFor ([&] { return failures() == 1; }));
    // Long enough for two more retries.
    std::this_thread::sleep_for (std::chrono::milliseconds (2 * guncelleme::PIPE_RETRY_MS + 500));
    EXPECT_EQ (failures(), 1);

    other.close();
    ASSERT_TRUE (waitFor ([this] { return client ({ "durum" }).second == freshReply; }));
    // Still one line: neither the retries nor the final success may add another with this prefix.
    EXPECT_EQ (failures(), 1);
}
