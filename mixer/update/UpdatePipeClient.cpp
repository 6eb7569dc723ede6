/*
 * Asks the update service one question over a local pipe and turns its text reply into a Durum.
 * queryService connects, checks who is answering, sends the command and collects bytes until the
 * end, the size limit or the deadline. statusFromReply then splits the text into key and value
 * pairs and converts them. A failure before the reply gives the default record, with yanitAlindi
 * false.
 */
#include "update/UpdatePipeClient.h"

#include "platform/LocalPipe.h"
#include "protocol/UpdatePipeProtocol.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace bramo::guncelleme
{
namespace
{
constexpr int openAttempts = 3;
constexpr int busyWaitMs = 500;
constexpr size_t replyLimit = 65536;
constexpr size_t chunkSize = 1024;

// Reads as far as the digits go: " 42 MB" gives 42, "-5" gives -5, and text without leading digits
// gives 0.
juce::int64 leadingInteger (const juce::String& text)
{
    const auto s = text.trimStart();
    int i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-')
        negative = s[i++] == '-';
    juce::uint64 value = 0;
    for (; s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10 + (juce::uint64) (s[i] - '0');
    return negative ? -(juce::int64) value : (juce::int64) value;
}
} // namespace

Durum queryService (const juce::String& commandWord)
{
    std::unique_ptr<platform::LocalPipeConnection> pipe;
    for (int attempt = 1; attempt <= openAttempts && pipe == nullptr; ++attempt)
    {
        int error = 0;
        pipe = platform::connectLocalPipe (::guncelleme::UpdatePipeProtocol::pipeName, 0, 0, error);
        if (pipe == nullptr)
        {
            // Only EAGAIN is worth another try; other errors end at once. Three attempts mean at
            // most two waits, one second in all.
            if (error != EAGAIN || attempt == openAttempts)
                return {};
            std::this_thread::sleep_for (std::chrono::milliseconds (busyWaitMs));
        }
    }

    // Anyone may bind a stale name first; only the service's answers count.
    if (! isServiceUid (pipe->peerUid()))
        return {};

    const std::string request = (commandWord + "\n").toStdString();
    (void) pipe->write (request.data(), request.size());

    // Every read is bounded, so a server that never closes cannot hold us.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (replyTimeoutMs);
    // Gathered as raw bytes and decoded once at the end, so a UTF-8 character split between two
    // reads stays whole.
    std::string bytes;
    char chunk[chunkSize];
    while (bytes.size() < replyLimit)
    {
        // Rounded up, so a remainder under a millisecond becomes a timeout of 1 and not 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pipe->setReadTimeout ((int) left.count());
        const long n = pipe->read (chunk, sizeof (chunk));
        // The end of the reply, a timeout and an error all stop here, and what has come so far is
        // still parsed.
        if (n <= 0)
            break;
        bytes.append (chunk, (size_t) n);
    }
    pipe->close();
    return statusFromReply (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
}

// Missing keys leave empty strings and zeros. Only notlar and hata are unescaped; the other values
// are taken as sent.
Durum statusFromReply (const juce::String& text)
{
    Durum d;
    if (text.isEmpty())
        return d;
    d.yanitAlindi = true;
    const auto keys = parseStatusReply (text);
    d.surum = keys["surum"];
    d.asama = keys["asama"];
    d.yeni = keys["yeni"];
    d.zorunlu = keys["zorunlu"] == "1";
    d.boyut = leadingInteger (keys["boyut"]);
    d.indirilen = leadingInteger (keys["indirilen"]);
    d.notlar = unescapeValue (keys["notlar"]);
    d.hata = unescapeValue (keys["hata"]);
    return d;
}

juce::StringPairArray parseStatusReply (const juce::String& reply)
{
    juce::StringPairArray pairs (true);
    pairs.setIgnoresCase (true);
    const auto text = reply.replace ("\r\n", "\n").replaceCharacter ('\r', '\n');
    juce::StringArray lines;
    lines.addTokens (text, "\n", "");
    for (const auto& line : lines)
    {
        // Split at the first '=', so "a=b=c" gives the value "b=c". A repeated key keeps its last
        // value.
        const int eq = line.indexOfChar ('=');
        if (eq < 0)
            continue;
        pairs.set (line.substring (0, eq), line.substring (eq + 1));
    }
    return pairs;
}

// One pass from left to right: an escaped backslash followed by n stays a backslash and an n, not
// a line break. Before other characters the backslash is dropped, and a lone one at the end is
// kept.
juce::String unescapeValue (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\\' && ! p.isEmpty())
        {
            const auto next = p.getAndAdvance();
            out += next == 'n' ? juce::juce_wchar ('\n') : next;
        }
        else
            out += c;
    }
    return out;
}

// 1572864 bytes give "1,5", with a decimal comma.
juce::String formatMegabytes (juce::int64 bytes)
{
    return juce::String ((double) bytes / 1048576.0, 1).replaceCharacter ('.', ',');
}

} // namespace bramo::guncelleme
