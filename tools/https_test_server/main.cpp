// Serves the files of a folder over HTTPS on 127.0.0.1, one request per
// connection, and prints "PORT <n>" once it listens. Beside a file NAME:
//   NAME.kes         holds a byte count: the full length is announced, fewer bytes are sent
//   NAME.uzunluksuz  the body goes without a Content-Length
//   NAME.yonlendir   holds a URL: the answer is a 302 to it
// Every request line is appended to the file given by --log.

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Answers HTTPS requests from a folder, one connection at a time on a single thread. main reads
// the options, loads the certificate and key, listens on a loopback port chosen by the system, and
// then loops over accept without an end of its own. For each completed handshake serve reads the
// request head, logs its first line, and builds the answer from the file and its side files.
// readFile loads these anew for every request, so they can be changed while the server runs.
bool readFile (const std::string& path, std::string& out)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Repeats SSL_write until the counts add up to the whole text. A result of 0 or less, as when the
// client has gone, ends it quietly and the caller is not told. Empty data causes no write at all.
void sendAll (SSL* ssl, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        const int n = SSL_write (ssl, data.data() + done, (int) (data.size() - done));
        if (n <= 0)
            return;
        done += (size_t) n;
    }
}

void serve (SSL* ssl, const std::string& root, const std::string& logPath)
{
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the head. The size is checked before each read, so the
    // text can reach 65535 + 4096 bytes at most. A client that leaves earlier gets no answer and
    // no log line.
    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
    {
        const int n = SSL_read (ssl, buffer, sizeof (buffer));
        if (n <= 0)
            return;
        request.append (buffer, (size_t) n);
    }
    const auto lineEnd = request.find ("\r\n");
    const auto line = request.substr (0, lineEnd);
    // The temporary stream is closed at the end of this statement, so the line is in the log
    // before any answer goes out.
    if (! logPath.empty())
        std::ofstream (logPath, std::ios::app) << line << "\n";

    std::istringstream words (line);
    std::string method, target;
    words >> method >> target;
    // "/a.zip?x=1" becomes "/a.zip"; without a '?' find returns npos and the whole target is kept.
    auto path = target.substr (0, target.find ('?'));
    if (path.find ("..") != std::string::npos)
        path = "/";
    const std::string file = root + path;

    std::string body, extra;
    // Looked up before the file itself, so a redirect works even if NAME does not exist.
    if (readFile (file + ".yonlendir", extra))
    {
        // A line end left at the end of the stored URL would otherwise break up the header block.
        while (! extra.empty() && (extra.back() == '\n' || extra.back() == '\r'))
            extra.pop_back();
        sendAll (ssl,
                 "HTTP/1.1 302 Found\r\nLocation: " + extra + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // "/" names the folder rather than a file, so it gets the 404 without an attempt to read it.
    if (path == "/" || ! readFile (file, body))
    {
        const std::string text = "yok";
        sendAll (ssl, "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string (text.size())
                          + "\r\nConnection: close\r\n\r\n" + text);
        return;
    }
    // With no length announced, the end of the connection marks the end of the body. This test
    // comes before the cut, so it wins if both side files exist.
    if (readFile (file + ".uzunluksuz", extra))
    {
        sendAll (ssl, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        return;
    }
    size_t send = body.size();
    // For a body of 1000 bytes and a stored 400, the header says 1000 and 400 are sent. A stored
    // 5000 is held to 1000.
    if (readFile (file + ".kes", extra))
        send = std::min (send, (size_t) std::stoul (extra));
    sendAll (ssl, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n"
                      + body.substr (0, send));
}
} // namespace

int main (int argc, char** argv)
{
    std::string cert, key, root, logPath;
    // Options are taken in pairs; an unknown pair is skipped and a last word without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--cert")
            cert = argv[i + 1];
        else if (option == "--key")
            key = argv[i + 1];
        else if (option == "--root")
            root = argv[i + 1];
        else if (option == "--log")
            logPath = argv[i + 1];
    }
    if (cert.empty() || key.empty() || root.empty())
    {
        std::fprintf (stderr, "usage: %s --cert FILE --key FILE --root DIR [--log FILE]\n", argv[0]);
        return 2;
    }
    // Writing to a connection the client has closed would otherwise end the process by signal; now
    // the write fails and sendAll returns.
    std::signal (SIGPIPE, SIG_IGN);

    SSL_CTX* ctx = SSL_CTX_new (TLS_server_method());
    if (ctx == nullptr || SSL_CTX_use_certificate_chain_file (ctx, cert.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file (ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
    {
        ERR_print_errors_fp (stderr);
        return 1;
    }

    const int listener = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then writes the chosen port back into address.
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    if (bind (listener, (sockaddr*) &address, sizeof (address)) != 0 || listen (listener, 16) != 0
        || getsockname (listener, (sockaddr*) &address, &length) != 0)
    {
        std::perror ("listen");
        return 1;
    }
    std::printf ("PORT %d\n", ntohs (address.sin_port));
    // Output to a pipe is buffered, so a program waiting for the port would not see it without the
    // flush.
    std::fflush (stdout);

    for (;;)
    {
        const int client = accept (listener, nullptr, nullptr);
        if (client < 0)
            continue;
        SSL* ssl = SSL_new (ctx);
        SSL_set_fd (ssl, client);
        // A failed handshake, such as a client that rejects the certificate, skips serve but still
        // reaches the cleanup.
        if (SSL_accept (ssl) == 1)
        {
            serve (ssl, root, logPath);
            SSL_shutdown (ssl);
        }
        SSL_free (ssl);
        // SSL_set_fd does not hand over ownership of the socket, so SSL_free leaves it open and it
        // is closed here.
        close (client);
    }
}
