/*
 * Keeps the default audio endpoints across a change of devices: saving writes one text line for
 * each flow and role that has a default, restoring reads the lines back and sets those that
 * differ. Saving removes the old file first and writes a new one only while some cables have not
 * been seen yet. Restoring touches only endpoints that are active now. Both return 0 whatever
 * happens, so success or failure shows only in the printed lines.
 */
#include "DefaultEndpoints.h"

#include "EndpointNaming.h"
#include "ToolOutput.h"
#include "ToolText.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace bramo::surucu
{

namespace
{
using platform::AudioEndpoints;
using platform::EndpointFlow;

// The low byte goes first whatever the byte order of the machine, which is what decode() expects.
void appendUnit (std::string& out, unsigned unit)
{
    out.push_back ((char) (unit & 0xFF));
    out.push_back ((char) ((unit >> 8) & 0xFF));
}

std::string toUtf16le (const std::wstring& text)
{
    std::string out;
    for (wchar_t w : text)
    {
        auto cp = (unsigned) w;
        if (cp >= 0x10000 && cp <= 0x10FFFF)
        {
            // A code point above 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose top bits give 0xD83D and whose low ten bits give 0xDE00.
            cp -= 0x10000;
            appendUnit (out, 0xD800 + (cp >> 10));
            appendUnit (out, 0xDC00 + (cp & 0x3FF));
        }
        else
        {
            appendUnit (out, cp > 0x10FFFF ? 0xFFFD : cp);
        }
    }
    return out;
}

std::wstring fromUtf16 (const std::vector<unsigned>& units)
{
    std::wstring out;
    for (size_t i = 0; i < units.size(); ++i)
    {
        const unsigned u = units[i];
        // A high surrogate counts only with a low one right after it; the pair then uses up two
        // units. A surrogate left alone becomes 0xFFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        {
            out.push_back ((wchar_t) (0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        }
        else
        {
            out.push_back ((wchar_t) ((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u));
        }
    }
    return out;
}

bool isBlank (unsigned u)
{
    return u == 32 || (u >= 9 && u <= 13);
}

// The scanf rules for "%d": blanks, an optional sign, at least one digit.
bool readInt (const std::vector<unsigned>& units, size_t& pos, int& value)
{
    // Blanks stay consumed even when no number follows; otherwise a failed read leaves pos at the
    // sign or character that stopped it, and value as it was.
    while (pos < units.size() && isBlank (units[pos]))
        ++pos;
    size_t p = pos;
    bool negative = false;
    if (p < units.size() && (units[p] == '+' || units[p] == '-'))
        negative = units[p++] == '-';
    if (p >= units.size() || units[p] < '0' || units[p] > '9')
        return false;
    long long v = 0;
    // The sum stops growing at INT_MAX + 1, so a long run of digits cannot overflow. The one extra
    // step lets "-2147483648" reach INT_MIN, while the same digits without a sign are clamped to
    // INT_MAX below.
    for (; p < units.size() && units[p] >= '0' && units[p] <= '9'; ++p)
        v = std::min (v * 10 + (long long) (units[p] - '0'), (long long) INT_MAX + 1);
    v = negative ? -v : v;
    value = (int) std::max ((long long) INT_MIN, std::min (v, (long long) INT_MAX));
    pos = p;
    return true;
}

// A matching cable index is not enough: the endpoint must also have the flow the table gives for
// that cable. A failed flow query counts as no match.
bool createdCable (const AudioEndpoints& endpoints, const std::string& id)
{
    const auto index = cableIndexOfEndpoint (endpoints, id);
    if (! index)
        return false;
    EndpointFlow flow {};
    return endpoints.dataFlow (id, flow) == platform::hresult::ok && flow == cable (*index).flow;
}

// The file appears whole or not at all.
bool writeWhole (const std::string& path, const std::string& bytes)
{
    // The temporary file lies in the same directory as the target, because rename() replaces a
    // file in one step only within a file system.
    const auto temp = path + ".tmp" + std::to_string (getpid());
    const int fd = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();)
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += ok ? (size_t) n : 0;
    }
    // The bytes must be on disk before the name points to them, or a crash could leave an empty
    // file under the final name.
    ok = ok && ::fsync (fd) == 0;
    // close() stands first so that the descriptor is released even after an earlier failure.
    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (temp.c_str(), path.c_str()) == 0;
    if (! ok)
        ::unlink (temp.c_str());
    return ok;
}
} // namespace

std::string DefaultEndpointsFile::encodeLine (const SavedDefault& record)
{
    // decode() ends an id at the first blank, so an id must not contain one to survive the round
    // trip.
    return toUtf16le (formatText (L"%d %d %ls\n", record.flow, record.role, record.endpointId.c_str()));
}

std::vector<SavedDefault> DefaultEndpointsFile::decode (const std::string& bytes)
{
    std::vector<unsigned> units;
    // Two bytes make one unit, low byte first, and an odd byte at the end is dropped. The casts to
    // unsigned char keep bytes from 0x80 up from being sign-extended.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back ((unsigned char) bytes[i] | ((unsigned) (unsigned char) bytes[i + 1] << 8));

    std::vector<SavedDefault> records;
    size_t pos = 0;
    for (;;)
    {
        SavedDefault record;
        if (! readInt (units, pos, record.flow) || ! readInt (units, pos, record.role))
            break;
        while (pos < units.size() && isBlank (units[pos]))
            ++pos;
        std::vector<unsigned> id;
        // The limit counts UTF-16 units, so a surrogate pair takes two of the 511.
        while (pos < units.size() && ! isBlank (units[pos]) && id.size() < 511)
            id.push_back (units[pos++]);
        if (id.empty())
            break;
        record.endpointId = fromUtf16 (id);
        records.push_back (std::move (record));
    }
    return records;
}

// Any failure gives an empty string. Saving skips such a role; restoring sees it as different from
// the record, since decode() returns no empty ids.
std::wstring getDefaultEndpointId (const AudioEndpoints& endpoints, EndpointFlow flow, int role)
{
    std::string id;
    if (endpoints.defaultEndpoint (flow, role, id) != platform::hresult::ok)
        return {};
    return fromUtf8 (id);
}

int saveDefaultEndpoints (const std::wstring& path)
{
    // The old file goes first, so when this run saves nothing, a later restore finds no file
    // instead of stale defaults.
    const auto file = toUtf8 (path);
    ::unlink (file.c_str());

    // Endpoints in any state count, also unplugged ones. If the interface does not open, the count
    // stays 0 and saving goes on.
    int cables = 0;
    {
        AudioEndpoints endpoints;
        if (endpoints.open() == platform::hresult::ok)
            for (const auto& id : endpoints.enumerate (EndpointFlow::all, platform::endpointState::any))
                if (createdCable (endpoints, id))
                    ++cables;
    }
    // With every cable already known, the current defaults are not recorded.
    if (cables >= cableCount)
    {
        printLine (L"Kablolarin hepsi daha once gorulmus (%d uc nokta); varsayilanlar kaydedilmedi", cables);
        return 0;
    }

    int written = 0;
    AudioEndpoints endpoints;
    if (endpoints.open() == platform::hresult::ok)
    {
        std::string bytes;
        // Two flows by three roles give at most six lines. A role without a default is left out,
        // and the file is written even if none has one.
        for (int flow = 0; flow <= 1; ++flow)
            for (int role = 0; role <= 2; ++role)
            {
                const auto id =
                    getDefaultEndpointId (endpoints, flow == 0 ? EndpointFlow::render : EndpointFlow::capture, role);
                if (id.empty())
                    continue;
                bytes += DefaultEndpointsFile::encodeLine ({ flow, role, id });
                ++written;
            }
        // Nothing reached the file, so the closing line must report 0.
        if (! writeWhole (file, bytes))
            written = 0;
    }
    printLine (L"Varsayilan uc noktalar kaydedildi: %d", written);
    return 0;
}

namespace
{
// Six lines of at most 511 characters each, with room to spare.
constexpr std::size_t maxDefaultsFileBytes = 65536;

// Only a regular file of a bounded size is read: a device such as /dev/zero
// never ends and a FIFO without a writer would hold the tool before its
// closing line. The open does not wait for a writer, and what is checked is
// the file that was opened. A file that is not there stays silent.
bool readDefaultsFile (const std::wstring& path, std::string& bytes)
{
    const int fd = ::open (toUtf8 (path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;

    struct stat st
    {};
    const bool regular = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode);
    // The size is compared as unsigned 64-bit, and only for a regular file, where it has a
    // meaning.
    bool fits = regular && (std::uint64_t) st.st_size <= maxDefaultsFileBytes;
    bool readFailed = false;
    if (fits)
    {
        // One byte more than the limit tells a file that grew since.
        bytes.resize (maxDefaultsFileBytes + 1);
        std::size_t done = 0;
        while (done < bytes.size())
        {
            // A read broken off by a signal is tried again; 0 is the end of the file, and any
            // other error discards the whole result.
            const auto n = ::read (fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                readFailed = n < 0;
                break;
            }
            done += (std::size_t) n;
        }
        // Cut back to what was read. A full buffer of 65537 bytes means the file is over the
        // limit, whatever fstat() said.
        bytes.resize (done);
        fits = done <= maxDefaultsFileBytes;
    }
    ::close (fd);

    if (! regular)
        printLine (L"HATA: varsayilan dosyasi duz bir dosya degil, okunmadi: %ls", path.c_str());
    else if (! fits)
        printLine (L"HATA: varsayilan dosyasi cok buyuk (en fazla %d bayt), okunmadi: %ls", (int) maxDefaultsFileBytes,
                   path.c_str());
    return regular && fits && ! readFailed;
}
} // namespace

int restoreDefaultEndpoints (const std::wstring& path)
{
    std::string bytes;
    if (! readDefaultsFile (path, bytes))
        return 0;
    const auto records = DefaultEndpointsFile::decode (bytes);

    AudioEndpoints endpoints;
    // The policy interface is opened only after the endpoints themselves have opened.
    if (endpoints.open() != platform::hresult::ok || endpoints.openPolicyConfig() != platform::hresult::ok)
    {
        printLine (L"HATA: varsayilan ayar arayuzu acilamadi");
        return 0;
    }

    int changes = 0;
    for (const auto& record : records)
    {
        const auto flow = record.flow != 0 ? EndpointFlow::capture : EndpointFlow::render;
        // A default that already matches is left alone and not counted as a change.
        if (getDefaultEndpointId (endpoints, flow, record.role) == record.endpointId)
            continue;
        const auto id = toUtf8 (record.endpointId);
        unsigned state = 0;
        // An endpoint that is gone, disabled or unplugged is passed over without a message.
        if (endpoints.state (id, state) != platform::hresult::ok || state != platform::endpointState::active)
            continue;
        // A nonzero result is printed, and the remaining records are still tried.
        if (const auto r = endpoints.setDefaultEndpoint (id, record.role))
            printLine (L"HATA: varsayilan geri yuklenemedi (0x%08lX)", (unsigned long) r);
        else
            ++changes;
    }
    printLine (L"Varsayilan uc noktalar geri yuklendi: %d degisiklik", changes);
    return 0;
}

} // namespace bramo::surucu
