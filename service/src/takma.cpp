/*
 * Runs a child program to its end or a time-out and reduces it to an optional exit code and one
 * UTF-8 text, then builds the attaching and detaching of cables on that. The cable functions start
 * no child directly: they call the runner held in Usbip, judge the result by exit code and text,
 * and log through the same struct. A port number is found by matching host, TCP port and bus id in
 * the port listing, both after an attach and when looking for an import still held.
 */
#include "takma.h"

#include "platform/ChildProcess.h"
#include "platform/UsbipClient.h"

#include <cstring>

namespace takma
{

namespace
{
bool is_blank (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A string of blanks alone gives an empty result: the first loop moves b up to e, and the second
// then has nothing to do.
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
    // Rounds up, so a time-out below one second does not read as 0: 1500 ms gives (1500 + 999) /
    // 1000 = 2, and 30000 ms gives 30.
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
        // Lead bytes 0x80 to 0xC1 and 0xF5 upwards match no branch and leave len at 0, which marks
        // them invalid. 0xC0 and 0xC1 could begin only overlong forms.
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, min = 0x10000;
        // A sequence cut off by the end of the input is invalid; this test also keeps the loop
        // below from reading past the buffer.
        bool ok = len > 0 && i + len <= n;
        std::uint32_t cp = len == 1 ? c : (len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07));
        for (std::size_t k = 1; ok && k < len; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes
        // to 0, below the 0x800 a three-byte form must reach, and F4 90 80 80 decodes to 0x110000.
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
            // Steps over one byte, not len, so good text after a bad lead byte survives: E2 41
            // becomes U+FFFD and "A".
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
    std::vector<std::string> args { program };
    args.insert (args.end(), arguments.begin(), arguments.end());
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.separateErrors = true;
    // Its own process group, so a time-out ends whatever it started as well.
    options.ownProcessGroup = true;
    if (const auto error = child.start (args, options); ! error.empty())
        return { std::nullopt,
                 "çalıştırılamadı: "
                     + (child.startErrorNumber() != 0 ? std::strerror (child.startErrorNumber()) : error) };

    const bool ended = child.wait (static_cast<int> (timeout.count()));
    if (! ended)
    {
        // The second wait has no limit, so the outputs are read below after the killed child has
        // ended.
        child.kill();
        child.wait (platform::ChildProcess::infinite);
    }
    RunResult result;
    result.text = trimmed (lenient_utf8 (child.output())) + " " + trimmed (lenient_utf8 (child.errors()));
    // The exit code is set in the last branch alone. After a time-out or a signal it stays empty,
    // and the text says why.
    if (! ended)
        result.text =
            "süre aşıldı: " + seconds_text (timeout) + " sn içinde bitmedi, sonlandırıldı; çıktı: " + result.text;
    else if (const int signal = child.endingSignal(); signal != 0)
        result.text = "sinyalle bitti (" + std::to_string (signal) + "); çıktı: " + result.text;
    else if (child.exitCode() >= 0)
        result.exitCode = child.exitCode();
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
    // An empty optional also differs from 0, so a child that did not start, timed out or died by a
    // signal takes this path too.
    if (r.exitCode != 0)
        return { std::nullopt, r.text, platform::UsbipClient::lacksHostController (r.text) };
    const auto listed = usbip.run (usbip.program, platform::UsbipClient::portArguments(), usbipTimeout);
    const auto port = listed.exitCode == 0
                          ? platform::UsbipClient::importedPort (listed.text, usbipHost, tcpPort, busId)
                          : std::nullopt;
    // An attach that succeeded but whose port cannot be read counts as a failure, because a later
    // detach needs the number.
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
    // Tested before the exit code, so a missing host controller is reported whatever code usbip
    // ended with.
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

// The outcome goes to the log and not to the caller, so a failed detach does not stop the code
// that asked for it.
void usbip_detach (const Usbip& usbip, std::uint32_t usbipPort)
{
    const auto r = usbip.run (usbip.program, platform::UsbipClient::detachArguments (usbipPort), usbipTimeout);
    usbip.log ("usbip detach -p " + std::to_string (usbipPort) + ": " + outcome (r));
}

} // namespace takma
