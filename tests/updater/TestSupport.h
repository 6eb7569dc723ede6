#pragma once

#include "platform/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace updatertest
{

// A fresh folder, readable by everyone, removed with everything in it.
struct TempDir
{
    TempDir();
    testsupport::TempDir folder;
    std::string path;
};

void writeFile (const std::string& path, const std::string& content, unsigned mode = 0644);
std::string readFile (const std::string& path);
bool exists (const std::string& path);
std::vector<std::string> listFolder (const std::string& path);

// Runs a program (no shell) and waits; its exit code, its standard output in out.
int run (const std::vector<std::string>& argv, std::string* out = nullptr);

// A child process that the test owns and ends; its standard error stays ours.
struct Child
{
    explicit Child (const std::vector<std::string>& argv);
    ~Child();
    int wait();           // exit code (128 + the signal number when a signal ended it)
    std::string output(); // its standard output up to its end
    void terminate();
    std::unique_ptr<platform::ChildProcess> process;
};

// Polls until the condition holds or the time is over.
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    return testsupport::eventually (condition, timeoutMs);
}

std::string sha256Hex (const std::string& data);
std::string base64 (const std::string& bytes);

// An Ed25519 key pair made by openssl, or the test key whose public half the
// service's test variant is built with; signs as an outside signer would.
struct Signer
{
    explicit Signer (const std::string& folder, const std::string& existingKeyFile = {});
    std::string sign (const std::string& text) const; // Base64 of the signature
    std::string keyFile;
    std::string publicKey; // Base64 of the raw 32 bytes
    std::string folder;
};

// A certificate authority made for the test, and a server certificate for 127.0.0.1.
struct TestCa
{
    explicit TestCa (const std::string& folder);
    std::string caFile, certFile, keyFile;
};

// The HTTPS test server on a free port, serving a folder.
struct HttpsServer
{
    explicit HttpsServer (const TestCa& ca, const std::string& folder);
    ~HttpsServer();
    std::string url (const std::string& path) const; // https://127.0.0.1:PORT/path
    std::vector<std::string> requests() const;       // the request lines so far
    std::string root, logFile;
    int port = 0;
    std::unique_ptr<platform::ChildProcess> process;
};

// The signed text of a manifest as an outside signer builds it.
std::string signedText (const std::map<std::string, std::string>& fields);

// Log lines of this test process (hizmet::log_line).
std::vector<std::string> logLines();
bool logHas (const std::string& line);

} // namespace updatertest
