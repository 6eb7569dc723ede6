/*
 * Gives the updater tests their files, child processes, keys, certificates, HTTPS server and
 * captured log. Child, run and HttpsServer start programs through startCaptured; Signer and TestCa
 * run openssl and use the files it leaves in the folder given to them. An HttpsServer needs the
 * files of a TestCa, and signedText builds text for a Signer to sign. Failed setup steps throw
 * std::runtime_error, while reading an absent file or folder gives an empty result.
 */
#include "TestSupport.h"

#include "guncelleme_log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
std::mutex logLock;
// Grows for the life of the process and is not emptied between tests, so logHas also finds lines
// logged by earlier tests in it.
std::vector<std::string> lines;
} // namespace

namespace hizmet
{
void log_line (const std::string& message)
{
    std::lock_guard<std::mutex> l (logLock);
    lines.push_back (message);
}
} // namespace hizmet

namespace updatertest
{

std::vector<std::string> logLines()
{
    // The copy is made under the lock, so a caller can walk through it while other threads go on
    // logging.
    std::lock_guard<std::mutex> l (logLock);
    return lines;
}

bool logHas (const std::string& line)
{
    for (const auto& l : logLines())
        if (l == line)
            return true;
    return false;
}

// The struct declares folder before path, so folder is ready when path is read from it. mkdtemp
// creates folders with mode 0700; the chmod opens this one to other users for reading.
TempDir::TempDir() : path (folder.path())
{
    if (path.empty())
        throw std::runtime_error ("mkdtemp");
    ::chmod (path.c_str(), 0755);
}

void writeFile (const std::string& path, const std::string& content, unsigned mode)
{
    {
        // The inner block closes the file, and so writes out its buffer, before the mode is set.
        // chmod gives exactly the mode asked for, whatever the umask, and also applies to a file
        // that already existed.
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    ::chmod (path.c_str(), mode);
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists (const std::string& path)
{
    struct stat st
    {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat (path.c_str(), &st) == 0;
}

std::vector<std::string> listFolder (const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir (path.c_str()))
    {
        while (dirent* e = ::readdir (d))
            if (std::string (e->d_name) != "." && std::string (e->d_name) != "..")
                names.push_back (e->d_name);
        ::closedir (d);
    }
    std::sort (names.begin(), names.end());
    return names;
}

namespace
{
// Starts a program with its standard output captured, its standard error left as ours.
std::unique_ptr<platform::ChildProcess> startCaptured (const std::vector<std::string>& argv)
{
    auto process = std::make_unique<platform::ChildProcess>();
    platform::ChildProcess::Options options;
    options.captureErrors = false;
    if (auto error = process->start (argv, options); ! error.empty())
        throw std::runtime_error (error);
    return process;
}
} // namespace

Child::Child (const std::vector<std::string>& argv) : process (startCaptured (argv)) {}

Child::~Child()
{
    terminate();
}

std::string Child::output()
{
    process->wait (platform::ChildProcess::infinite);
    return process->output();
}

int Child::wait()
{
    process->wait (platform::ChildProcess::infinite);
    return process->exitCode();
}

void Child::terminate()
{
    if (process->isRunning())
    {
        ::kill (process->processId(), SIGTERM);
        // Waits with no time limit, so the child has to end on SIGTERM for this to return.
        wait();
    }
}

int run (const std::vector<std::string>& argv, std::string* out)
{
    Child child (argv);
    auto text = child.output();
    if (out != nullptr)
        *out = text;
    return child.wait();
}

std::string sha256Hex (const std::string& data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256 (digest, (const unsigned char*) data.data(), data.size());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (auto b : digest)
    {
        // High half first: the byte 0xa7 gives a, then 7, and the 32 bytes give 64 characters.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string base64 (const std::string& bytes)
{
    std::string out (sodium_base64_encoded_len (bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64 (out.data(), out.size(), (const unsigned char*) bytes.data(), bytes.size(),
                       sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing NUL: 32 bytes need 44 characters plus 1, so 45 becomes
    // 44 here.
    out.resize (out.size() - 1);
    return out;
}

// The initializer for keyFile uses f because folder is declared after keyFile and is not yet set
// at that point. Two signers that make their own keys need different folders, or the second
// overwrites imza.key.
Signer::Signer (const std::string& f, const std::string& existingKeyFile)
    : keyFile (existingKeyFile.empty() ? f + "/imza.key" : existingKeyFile), folder (f)
{
    if (existingKeyFile.empty() && run ({ "openssl", "genpkey", "-algorithm", "ed25519", "-out", keyFile }) != 0)
        throw std::runtime_error ("openssl genpkey");
    const auto der = f + "/imza.pub.der";
    if (run ({ "openssl", "pkey", "-in", keyFile, "-pubout", "-outform", "DER", "-out", der }) != 0)
        throw std::runtime_error ("openssl pkey");
    // For Ed25519 this form has 44 bytes, 12 of header and 32 of key, so the substr below starts
    // at 12.
    const auto bytes = readFile (der);
    publicKey = base64 (bytes.substr (bytes.size() - 32)); // the raw key ends the DER form
}

std::string Signer::sign (const std::string& text) const
{
    // The names are fixed, so a call overwrites the files of the one before, and calls sharing a
    // folder must not overlap. Ed25519 signs the message itself, hence -rawin, which passes the
    // text unhashed.
    const auto in = folder + "/imzalanacak.txt";
    const auto out = folder + "/imza.bin";
    writeFile (in, text);
    if (run ({ "openssl", "pkeyutl", "-sign", "-rawin", "-inkey", keyFile, "-in", in, "-out", out }) != 0)
        throw std::runtime_error ("openssl pkeyutl");
    return base64 (readFile (out));
}

TestCa::TestCa (const std::string& f)
    : caFile (f + "/ca.pem"), certFile (f + "/sunucu.pem"), keyFile (f + "/sunucu.key")
{
    const auto caKey = f + "/ca.key", csr = f + "/sunucu.csr", ext = f + "/ext.cnf";
    // The tests reach the server by its IP address, and TLS clients match that against an IP entry
    // in subjectAltName.
    writeFile (ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    const bool ok = run ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", caKey, "-out", caFile, "-subj", "/CN=Kalvor Test CA", "-days", "2" })
                        == 0
                    && run ({ "openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", keyFile, "-out", csr, "-subj", "/CN=127.0.0.1" })
                           == 0
                    && run ({ "openssl", "x509", "-req", "-in", csr, "-CA", caFile, "-CAkey", caKey, "-CAcreateserial",
                              "-out", certFile, "-days", "2", "-extfile", ext })
                           == 0;
    if (! ok)
        throw std::runtime_error ("openssl CA");
}

HttpsServer::HttpsServer (const TestCa& ca, const std::string& folder)
    : root (folder + "/www"), logFile (folder + "/istekler.txt")
{
    ::mkdir (root.c_str(), 0755);
    ::setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    process = startCaptured (
        { KALVOR_HTTPS_TEST_SERVER, "--cert", ca.certFile, "--key", ca.keyFile, "--root", root, "--log", logFile });
    std::string line;
    // Stops at the first complete line or when the server exits; a line without its newline is not
    // taken, as its port could be cut short. "PORT 40123" gives 40123. After an early exit or a
    // timeout line stays empty, and the prefix test below throws.
    waitFor ([&] {
        const auto text = process->output();
        const auto nl = text.find ('\n');
        if (nl != std::string::npos)
            line = text.substr (0, nl);
        return nl != std::string::npos || ! process->isRunning();
    });
    if (line.rfind ("PORT ", 0) != 0)
        throw std::runtime_error ("https server did not start");
    port = std::stoi (line.substr (5));
}

HttpsServer::~HttpsServer()
{
    if (process->isRunning())
        ::kill (process->processId(), SIGTERM);
    process->wait (platform::ChildProcess::infinite);
}

std::string HttpsServer::url (const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string (port) + "/" + path;
}

std::vector<std::string> HttpsServer::requests() const
{
    std::vector<std::string> out;
    std::istringstream in (readFile (logFile));
    std::string line;
    while (std::getline (in, line))
        out.push_back (line);
    return out;
}

std::string signedText (const std::map<std::string, std::string>& f)
{
    auto get = [&f] (const char* key) {
        auto it = f.find (key);
        return it == f.end() ? std::string() : it->second;
    };
    // An absent or empty zorunlu is written as 0, while other absent fields leave an empty value
    // after the equals sign. A signature covers exact bytes, so the order of the lines and the
    // missing newline after notlar are part of the format.
    const auto zorunlu = get ("zorunlu").empty() ? std::string ("0") : get ("zorunlu");
    return "kalvor-tessel-paket\nbicim=1\nsurum=" + get ("surum") + "\ndosya=" + get ("dosya")
           + "\nboyut=" + get ("boyut") + "\nsha256=" + get ("sha256") + "\nzorunlu=" + zorunlu
           + "\ntarih=" + get ("tarih") + "\nnotlar=" + get ("notlar");
}

} // namespace updatertest
