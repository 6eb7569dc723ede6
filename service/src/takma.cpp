#include "takma.h"

#include "platform/UsbipClient.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace takma
{

namespace
{
bool is_blank (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed (const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank (s[b]))
        ++b;
    while (e > b && is_blank (s[e - 1]))
        --e;
    return s.substr (b, e - b);
}

std::string seconds_text (std::chrono::milliseconds d)
{
    return std::to_string ((d.count() + 999) / 1000);
}
} // namespace

std::string lenient_utf8 (const std::string& bytes)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned char c = p[i];
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, min = 0x10000;
        bool ok = len > 0 && i + len <= n;
        std::uint32_t cp = len == 1 ? c : (len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07));
        for (std::size_t k = 1; ok && k < len; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok)
        {
            out.append (bytes, i, len);
            i += len;
        }
        else
        {
            out += replacement;
            ++i;
        }
    }
    return out;
}

std::string exit_code_text (const std::optional<int>& code)
{
    return code ? "Some(" + std::to_string (*code) + ")" : std::string ("None");
}

RunResult run_hidden (const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout)
{
    int out[2] = { -1, -1 }, err[2] = { -1, -1 };
    if (::pipe2 (out, O_CLOEXEC) != 0 || ::pipe2 (err, O_CLOEXEC) != 0)
    {
        const std::string why = std::strerror (errno);
        for (int fd : { out[0], out[1], err[0], err[1] })
            if (fd >= 0)
                ::close (fd);
        return { std::nullopt, "çalıştırılamadı: " + why };
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, err[1], 2);
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    // Its own process group, so a time-out ends whatever it started as well.
    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attr, &none);
    posix_spawnattr_setsigdefault (&attr, &all);
    posix_spawnattr_setpgroup (&attr, 0);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args { program };
    args.insert (args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn (&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attr);
    ::close (out[1]);
    ::close (err[1]);
    if (rc != 0)
    {
        ::close (out[0]);
        ::close (err[0]);
        return { std::nullopt, "çalıştırılamadı: " + std::string (std::strerror (rc)) };
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string captured[2];
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    bool timedOut = false;
    int status = 0;
    bool reaped = false;
    for (;;)
    {
        const bool open = fds[0].fd >= 0 || fds[1].fd >= 0;
        if (! open)
        {
            const auto r = ::waitpid (pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR))
            {
                reaped = r == pid;
                break;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        if (! open)
        {
            ::usleep (static_cast<useconds_t> (std::min<long long> (left.count(), 20) * 1000));
            continue;
        }
        const int n = ::poll (fds, 2, static_cast<int> (std::min<long long> (left.count(), 1000)));
        if (n < 0 && errno != EINTR)
            break;
        for (int k = 0; k < 2; ++k)
        {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char chunk[8192];
            const auto got = ::read (fds[k].fd, chunk, sizeof chunk);
            if (got > 0)
                captured[k].append (chunk, static_cast<std::size_t> (got));
            else if (got == 0 || errno != EINTR)
            {
                ::close (fds[k].fd);
                fds[k].fd = -1;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close (f.fd);

    if (timedOut)
    {
        ::kill (-pid, SIGKILL);
        ::kill (pid, SIGKILL);
    }
    if (! reaped)
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }

    RunResult result;
    result.text = trimmed (lenient_utf8 (captured[0])) + " " + trimmed (lenient_utf8 (captured[1]));
    if (timedOut)
    {
        result.text =
            "süre aşıldı: " + seconds_text (timeout) + " sn içinde bitmedi, sonlandırıldı; çıktı: " + result.text;
        return result;
    }
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.text = "sinyalle bitti (" + std::to_string (WTERMSIG (status)) + "); çıktı: " + result.text;
    return result;
}

namespace
{
std::string outcome (const RunResult& r)
{
    return "kod " + exit_code_text (r.exitCode) + " " + r.text;
}
} // namespace

AttachResult usbip_attach (const Usbip& usbip, std::uint16_t tcpPort, const std::string& busId)
{
    const auto r =
        usbip.run (usbip.program, platform::UsbipClient::attachArguments (tcpPort, usbipHost, busId), usbipTimeout);
    usbip.log ("usbip attach " + busId + ": " + outcome (r));
    if (r.exitCode != 0)
        return { std::nullopt, r.text, platform::UsbipClient::lacksHostController (r.text) };
    const auto listed = usbip.run (usbip.program, platform::UsbipClient::portArguments(), usbipTimeout);
    const auto port = listed.exitCode == 0
                          ? platform::UsbipClient::importedPort (listed.text, usbipHost, tcpPort, busId)
                          : std::nullopt;
    if (! port)
    {
        usbip.log ("usbip port " + busId + ": " + outcome (listed));
        return { std::nullopt, "port numarası okunamadı: " + listed.text,
                 platform::UsbipClient::lacksHostController (listed.text) };
    }
    return { port, {}, false };
}

StopResult usbip_attach_stop (const Usbip& usbip, std::uint16_t tcpPort, const std::string& busId)
{
    const auto r = usbip.run (usbip.program, platform::UsbipClient::portArguments(), usbipTimeout);
    if (platform::UsbipClient::lacksHostController (r.text))
        return { true, r.text }; // the caller says this once for every cable
    if (r.exitCode != 0)
    {
        usbip.log ("usbip attach --stop " + busId + ": " + outcome (r));
        return {};
    }
    if (const auto held = platform::UsbipClient::importedPort (r.text, usbipHost, tcpPort, busId))
        usbip_detach (usbip, *held);
    return {};
}

void usbip_detach (const Usbip& usbip, std::uint32_t usbipPort)
{
    const auto r = usbip.run (usbip.program, platform::UsbipClient::detachArguments (usbipPort), usbipTimeout);
    usbip.log ("usbip detach -p " + std::to_string (usbipPort) + ": " + outcome (r));
}

} // namespace takma
