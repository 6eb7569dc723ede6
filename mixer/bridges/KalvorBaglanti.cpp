/*
 * Serves one client at a time over a loopback socket, exchanging JSON lines that report the
 * mixer's strips and change them. startListening binds a port, makes a key, announces both in the
 * discovery file and starts the thread. That thread reads greetings side by side, serves the first
 * client that passes greet, and turns the others away. While linked it only parses requests into
 * one queue and sends lines from another, both under queueLock. processRequests, on the message
 * thread, applies the requests through callbacks and queues answers and changes, so it has to be
 * called repeatedly.
 */
#include "KalvorBaglanti.h"

#include "engine/StripParam.h"
#include "engine/ThreadContract.h"

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Random.h"

#include "platform/PeerAccounts.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramo
{

namespace
{
constexpr int greetingTimeoutMs = 2000;
constexpr double heartbeatMs = 1000.0;
// Counted from the last line received, so a client with nothing to ask must still send some line
// within this time to keep the link.
constexpr double silenceMs = 3000.0;
constexpr int maxReturnDeviceChars = 200;
// Deeper JSON than this is not a message of ours; the parser recurses, and a
// line of a million brackets must not take the stack with it.
constexpr int maxJsonDepth = 64;
// A greeting is one flat object of a few short fields; nothing longer or
// deeper is read before the key has been checked.
constexpr std::size_t maxGreetingBytes = 4096;
// Clients still to greet, per account; the rest of an account's are closed at once.
constexpr std::size_t maxGreetingsPerAccount = 4;

const char* const fieldListReason =
    "yalnızca \"kalvor\", \"sessiz\", \"a1\", \"a2\", \"dinle\", \"seviye_db\", \"denge\", \"giris_kipi\" ve "
    "geçerli \"fx\" alanları değiştirilebilir";
const char* const listenReason = "dinleme_cikis: A1, A2 ya da ikisi; donus_cihaz: Tessel'in bir giriş aygıtı";
const char* const unknownStripReason = "bilinmeyen şerit";
const char* const notInThisVersionReason = "bu sürümde yok";

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8 (const unsigned char* s, std::size_t n)
{
    // Each lead byte gives the number of continuation bytes and the smallest code point that
    // length may carry. E2 82 AC goes 0x2, 0x82, 0x20AC, which is at least 0x800 and passes; C0 80
    // yields 0, below 0x80, and fails as overlong.
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned cp = 0, minimum = 0;
        if ((c & 0xe0) == 0xc0)
            extra = 1, cp = c & 0x1f, minimum = 0x80;
        else if ((c & 0xf0) == 0xe0)
            extra = 2, cp = c & 0x0f, minimum = 0x800;
        else if ((c & 0xf8) == 0xf0)
            extra = 3, cp = c & 0x07, minimum = 0x10000;
        else
            return false;
        // The last continuation byte sits at i + extra, so that index must lie inside the text; a
        // sequence cut off at the end fails here before any byte past it is read.
        if (i + (std::size_t) extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned d = s[i + (std::size_t) k];
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += (std::size_t) extra + 1;
    }
    return true;
}

// Strict JSON text of one object, containers nested at most maxDepth deep,
// checked without recursion. Only text that passes reaches JUCE's parser,
// which recurses and takes more than standard JSON (single-quoted strings
// among others): what it reads as a string must be what this reads as one.
class StrictJsonCheck
{
public:
    // Keeps a reference to the text, so the string must outlive the checker. An instance is good
    // for one check, as i and open are not reset.
    StrictJsonCheck (const std::string& text, int depth) : s (text), n (text.size()), maxDepth (depth) {}

    // Alternates value and afterValue until the outermost object closes. For {"a":[1]} value opens
    // the object and then the array, reads 1, and afterValue closes both and finds the end of the
    // text. Empty text, or text that starts with anything but a brace, fails at once.
    bool isObject()
    {
        skipSpace();
        if (i >= n || s[i] != '{')
            return false;
        for (;;)
        {
            bool valueDone = true;
            if (! value (valueDone))
                return false;
            if (! valueDone)
                continue;
            if (const auto end = afterValue(); end != Next::member)
                return end == Next::end;
        }
    }

private:
    enum class Next
    {
        member, // the next member or element follows
        end,    // the outermost object closed with nothing after it
        fault
    };

    // One value at i; valueDone is false when a container opened and its first
    // member or element follows.
    bool value (bool& valueDone)
    {
        skipSpace();
        if (i >= n)
            return false;
        valueDone = true;
        const char c = s[i];
        if (c == '{' || c == '[')
            return openContainer (c, valueDone);
        return c == '"'                    ? string()
               : (c == '-' || isDigit (i)) ? number()
                                           : word ("true") || word ("false") || word ("null");
    }

    // Refuses a container that would exceed maxDepth, even an empty one: with a depth of 1,
    // {"a":{}} fails at the inner brace. An empty container is closed here and counts as a
    // finished value; otherwise an object's first name is consumed too, leaving i before its
    // value.
    bool openContainer (char c, bool& valueDone)
    {
        if ((int) open.size() >= maxDepth)
            return false;
        open.push_back (c);
        ++i;
        skipSpace();
        if (i < n && s[i] == (c == '{' ? '}' : ']'))
        {
            ++i;
            open.pop_back();
            return true;
        }
        if (c == '{' && ! memberName())
            return false;
        valueDone = false;
        return true;
    }

    // After a value: the next member or element, or closing containers.
    Next afterValue()
    {
        for (;;)
        {
            // Trailing white space is skipped before the end test, so it is accepted after the
            // outermost object, while any other text there is a fault.
            skipSpace();
            if (open.empty())
                return i == n ? Next::end : Next::fault;
            if (i >= n)
                return Next::fault;
            if (s[i] == ',')
            {
                ++i;
                // In an object the comma must be followed by a name and colon. In an array the
                // next value call rejects a trailing comma, because a closing bracket starts no
                // value.
                return open.back() == '{' && ! memberName() ? Next::fault : Next::member;
            }
            if (s[i] != (open.back() == '{' ? '}' : ']'))
                return Next::fault;
            ++i;
            open.pop_back();
        }
    }

    bool isDigit (std::size_t k) const { return k < n && s[k] >= '0' && s[k] <= '9'; }

    void skipSpace()
    {
        while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
            ++i;
    }

    bool string()
    {
        if (i >= n || s[i] != '"')
            return false;
        // After an escape i rests on its last character, and the loop's own step moves past it; an
        // escaped quote therefore does not end the string. Raw control characters are refused, as
        // standard JSON demands.
        for (++i; i < n; ++i)
        {
            const auto c = (unsigned char) s[i];
            if (c == '"')
            {
                ++i;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\' && ! escape())
                return false;
        }
        return false;
    }

    // The escape after a backslash at i.
    bool escape()
    {
        if (++i >= n)
            return false;
        if (s[i] == 'u')
        {
            for (int k = 0; k < 4; ++k)
                if (++i >= n || ! std::isxdigit ((unsigned char) s[i]))
                    return false;
            return true;
        }
        // strchr also finds the terminating zero of its list, so a zero byte after the backslash
        // has to be excluded separately.
        return std::strchr ("\"\\/bfnrt", s[i]) != nullptr && s[i] != 0;
    }

    bool number()
    {
        if (i < n && s[i] == '-')
            ++i;
        if (! isDigit (i))
            return false;
        // A leading zero stands alone: in 012 only the 0 is consumed, and afterValue then rejects
        // the 1. A lone minus sign has already failed on the digit test above.
        if (s[i++] != '0')
            skipDigits();
        if (i < n && s[i] == '.')
        {
            // At least one digit must follow the point, so 1. is refused; the exponent below keeps
            // the same rule after its optional sign.
            if (! isDigit (++i))
                return false;
            skipDigits();
        }
        if (i < n && (s[i] == 'e' || s[i] == 'E'))
        {
            if (++i < n && (s[i] == '+' || s[i] == '-'))
                ++i;
            if (! isDigit (i))
                return false;
            skipDigits();
        }
        return true;
    }

    void skipDigits()
    {
        while (isDigit (i))
            ++i;
    }

    bool word (const char* w)
    {
        const auto length = std::strlen (w);
        if (s.compare (i, length, w) != 0)
            return false;
        i += length;
        return true;
    }

    // Consumes a quoted name, the colon and the space between them, leaving i where the member's
    // value may start.
    bool memberName()
    {
        skipSpace();
        if (! string())
            return false;
        skipSpace();
        return i < n && s[i++] == ':';
    }

    const std::string& s;
    const std::size_t n;
    const int maxDepth;
    std::size_t i = 0;
    // Used as a stack of opening brackets: its size is the current depth, and its last character
    // decides which closing bracket fits and whether a name must follow a comma.
    std::string open; // the containers around the current value
};

bool isJsonObjectWithin (const std::string& s, int maxDepth)
{
    return StrictJsonCheck (s, maxDepth).isObject();
}

// The parsed object of a line, or a void var when the line is not a JSON
// object nested at most maxDepth deep.
juce::var parseObjectLine (const std::string& bytes, int maxDepth)
{
    // The strict check must come first, because the parser called below recurses into nested
    // containers; the depth limit bounds how far.
    if (! isJsonObjectWithin (bytes, maxDepth))
        return {};
    juce::var parsed;
    if (juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), parsed).failed()
        || ! parsed.isObject())
        return {};
    return parsed;
}

// Asks for the stored type, since a juce::var would also convert a bool or a text to a number when
// cast.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

double roundTo3 (double v)
{
    return std::round (v * 1000.0) / 1000.0;
}

// Flags go out as JSON booleans. Other values are rounded, because a float widened to double shows
// its error: 0.1f would otherwise be written as 0.10000000149 instead of 0.1.
juce::var fxValue (const StripParam& param, float value)
{
    if (param.isFlag())
        return value > 0.5f;
    return roundTo3 ((double) value);
}

// The tolerance is half of the third decimal that fxValue keeps, so differences too small to
// matter in the sent text mostly cause no message.
bool fxDiffers (float a, float b)
{
    return std::abs (a - b) > 0.0005f;
}

bool fxListsEqual (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (fxDiffers (a[k], b[k]))
            return false;
    return true;
}

// Two digits per byte, high half first: 0x3f becomes 3f, and 32 bytes give 64 characters.
juce::String hexOf (const std::uint8_t* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve (count * 2);
    for (std::size_t i = 0; i < count; ++i)
    {
        text.push_back (digits[bytes[i] >> 4]);
        text.push_back (digits[bytes[i] & 15]);
    }
    return juce::String (text);
}

// The announcement folder holds the key: made 0700, never a link, ours alone.
bool preparePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    if (! platform::makeDirectories (folder.getParentDirectory().getFullPathName().toStdString(), 0755).empty())
        return false;
    // A folder that already exists is fine here; whether it really is a folder, and whose, is
    // settled by the checks on the descriptor below.
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // The owner check and the mode change go through this descriptor, so both apply to the same
    // folder even if the path is renamed meanwhile. O_NOFOLLOW makes the open fail when the last
    // part of the path is a link.
    const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {};
    bool ok = ::fstat (fd, &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::geteuid();
    // Needed for a folder that existed with another mode, and for one just made under a umask that
    // removed owner bits.
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod (fd, 0700) == 0;
    ::close (fd);
    return ok;
}
} // namespace

// The JSON is written on a single line, with line breaks inside texts escaped, so the newline
// added here is the only one and marks the message's end.
juce::String toJsonLine (const juce::var& message)
{
    return juce::JSON::toString (message, true) + "\n";
}

// The var takes shared ownership of the new object before any member is added, so the object is
// released even if adding one throws.
juce::var makeVarObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    return result;
}

// Maps the wire names to 0, 1 and 2, the reverse of inputModeName; -1 tells applyStripSetting to
// refuse the field.
int parseInputMode (const juce::String& text)
{
    if (text == "stereo")
        return 0;
    if (text == "sol")
        return 1;
    if (text == "sag")
        return 2;
    return -1;
}

juce::String inputModeName (int mode)
{
    if (mode == 1)
        return "sol";
    if (mode == 2)
        return "sag";
    return "stereo";
}

//==============================================================================
KalvorBaglanti::KalvorBaglanti (LinkSendMemory* send, juce::String versionText)
    : juce::Thread ("Kalvor baglantisi"), sendMemory (send), version (std::move (versionText)),
      stopFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

// The thread polls stopFd, so it is stopped before the descriptor is closed. stop asserts the
// message thread, which binds the destructor to that thread as well.
KalvorBaglanti::~KalvorBaglanti()
{
    stop();
    if (stopFd >= 0)
        ::close (stopFd);
}

juce::File KalvorBaglanti::getDiscoveryFile()
{
    return juce::File (juce::String (platform::localDataDir()))
        .getChildFile ("KalvorTessel")
        .getChildFile ("baglanti.json");
}

bool KalvorBaglanti::makeKeyBytes (std::uint8_t* bytes, std::size_t count)
{
    return platform::randomBytes (bytes, count);
}

// Compares without leaving early: differences gather in d, which starts from the two lengths. An
// empty text against a 64-character key starts at 64 and fails although the loop never runs.
bool KalvorBaglanti::keysMatch (const juce::String& received, const juce::String& own)
{
    const char* a = received.toRawUTF8();
    const char* b = own.toRawUTF8();
    const std::size_t lengthA = received.getNumBytesAsUTF8();
    const std::size_t lengthB = own.getNumBytesAsUTF8();
    std::size_t d = lengthA ^ lengthB;
    // Every byte of the received text is looked at, whatever matched before.
    for (std::size_t i = 0; i < lengthA; ++i)
    {
        const auto ownByte = i < lengthB ? (unsigned char) b[i] : (unsigned char) 0;
        d |= (std::size_t) ((unsigned char) a[i] ^ ownByte);
    }
    return d == 0;
}

// The steps depend on each other: the announcement needs the bound port and the key, and the
// thread starts last, so greet never runs before the key is set. Any false return leaves the
// thread unstarted.
bool KalvorBaglanti::startListening()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    // Port 0 lets the system pick a free port, which is then read back with getBoundPort; the
    // address limits the listener to this machine.
    if (! listener.createListener (0, "127.0.0.1"))
        return false;
    port = listener.getBoundPort();
    if (port < 1)
        return false;

    std::uint8_t bytes[32] {};
    if (! makeKeyBytes (bytes, sizeof (bytes)))
        return false;
    key = hexOf (bytes, sizeof (bytes));
    // The raw key is wiped from the stack once its hex form exists.
    juce::zeromem (bytes, sizeof (bytes));

    if (! writeAnnouncement())
        return false;
    // A stop before this start left its event set.
    std::uint64_t stops = 0;
    // One read resets the event counter to zero. The descriptor is non-blocking, so with no
    // earlier stop the read returns at once; without this step the new thread's poll would keep
    // waking on the old event.
    if (stopFd >= 0)
        (void) ! ::read (stopFd, &stops, sizeof (stops));
    startThread();
    return true;
}

bool KalvorBaglanti::writeAnnouncement()
{
    const auto file = getDiscoveryFile();
    const auto folder = file.getParentDirectory();
    if (! preparePrivateFolder (folder))
        return false;

    const auto text = juce::JSON::toString (makeVarObject ({ { "protokol", 1 },
                                                             { "port", port },
                                                             { "anahtar", key },
                                                             { "pid", (int) ::getpid() },
                                                             { "surum", version } }),
                                            true);
    // The text is first written in full under another name and then renamed over the discovery
    // file, so whoever opens that file finds either the former text or the complete new one.
    const auto fresh = folder.getChildFile ("baglanti.json.yeni").getFullPathName().toStdString();
    const auto hidden = folder.getChildFile (".baglanti.json.yeni.tmp").getFullPathName().toStdString();
    // Mode 0600 from the first byte on: the key is never readable by others.
    if (! platform::writeFileAtomically (fresh, text.toStdString(), 0600, nullptr, hidden).empty())
        return false;
    // Both names lie in the same folder, so the rename replaces the old file in one step. If it
    // fails, the fresh file is removed because it holds the key.
    if (std::rename (fresh.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (fresh.c_str());
        return false;
    }
    return true;
}

void KalvorBaglanti::stop()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    // The flag is set before the event is written, so the woken thread already sees
    // threadShouldExit. The listener is closed only after the wait, since the thread uses its
    // socket, and the announcement goes last.
    signalThreadShouldExit();
    // The listener's poll waits on this too: closing a socket wakes no poll.
    if (stopFd >= 0)
    {
        const std::uint64_t one = 1;
        (void) ! ::write (stopFd, &one, sizeof (one));
    }
    waitForThreadToExit (3000);
    listener.close();
    getDiscoveryFile().deleteFile();
}

//==============================================================================
// A client still to greet: it has until its deadline to send one line.
struct KalvorBaglanti::Greeter
{
    std::unique_ptr<juce::StreamingSocket> socket;
    uid_t account = (uid_t) -1;
    double deadline = 0.0;
    // Bytes gathered so far; a greeting may arrive in several pieces, and bytes after its newline
    // already belong to the link.
    std::string received;
};

// The clients still to greet and the slots their accounts hold.
struct KalvorBaglanti::Lobby
{
    platform::PeerSlots slots { maxGreetingsPerAccount };
    std::vector<Greeter> greeters;

    // Ends one greeter: its account's slot is given back, the socket closed and the entry erased.
    // Later entries move down by one, so loops that drop must go backwards or stay at the same
    // index.
    void drop (std::size_t index)
    {
        slots.give (greeters[index].account);
        greeters[index].socket->close();
        greeters.erase (greeters.begin() + (std::ptrdiff_t) index);
    }

    void dropAll()
    {
        while (! greeters.empty())
            drop (greeters.size() - 1);
    }

    // The listener first, then one entry per greeter, then the stop event;
    // returns how long to wait, -1 for as long as nothing comes.
    double watch (int listenFd, int stopFd, std::vector<pollfd>& watched, double now) const
    {
        watched = { { listenFd, POLLIN, 0 } };
        // Without a stop event the poll has to wake every 200 ms to notice the exit flag; with one
        // it may sleep until something happens.
        double waitMs = stopFd >= 0 ? -1.0 : 200.0;
        for (const auto& g : greeters)
        {
            watched.push_back ({ g.socket->getRawSocketHandle(), POLLIN, 0 });
            const double untilDeadline = std::max (0.0, g.deadline - now);
            // The nearest deadline wins: greeters with 1500 and 300 ms left turn -1 into 1500 and
            // then into 300.
            waitMs = waitMs < 0 ? untilDeadline : std::min (waitMs, untilDeadline);
        }
        if (stopFd >= 0)
            watched.push_back ({ stopFd, POLLIN, 0 });
        return waitMs;
    }

    // Bytes first, for the clients already waiting (the new ones sit after them).
    void readBytes (const std::vector<pollfd>& watched)
    {
        // Goes backwards so that drop leaves the indices still to come matching watched, where
        // greeter k has entry k + 1.
        for (std::size_t k = greeters.size(); k-- > 0;)
        {
            auto& g = greeters[k];
            if ((watched[k + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            char chunk[4096];
            const auto got = ::recv (g.socket->getRawSocketHandle(), chunk, sizeof (chunk), MSG_DONTWAIT);
            // Nothing to read just now is no failure; the greeter stays until its deadline. Zero
            // bytes mean that the other side closed, and any other error ends it too.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0)
            {
                drop (k);
                continue;
            }
            g.received.append (chunk, (std::size_t) got);
        }
    }
};

void KalvorBaglanti::run()
{
    // Every client that has not greeted yet is read side by side with the
    // others, so a silent one never holds up the next.
    Lobby lobby;
    std::vector<pollfd> watched;
    while (! threadShouldExit())
    {
        const int listenFd = listener.getRawSocketHandle();
        if (listenFd < 0)
        {
            // With no listening socket there is nothing to poll; waiting here keeps the loop from
            // spinning.
            wait (200);
            continue;
        }

        const double waitMs = lobby.watch (listenFd, stopFd, watched, clockMs());
        // The wait is rounded up, so 0.4 ms becomes 1 and not a zero wait that would spin until
        // the deadline. An interrupted poll goes on with every revents still 0, so nothing is read
        // but deadlines are still checked.
        if (::poll (watched.data(), (nfds_t) watched.size(), waitMs < 0 ? -1 : (int) std::ceil (waitMs)) < 0
            && errno != EINTR)
            continue;
        if (threadShouldExit())
            break;

        lobby.readBytes (watched);
        // Blocks for as long as a client is linked, so the rest of this round may run much later
        // than the poll.
        serveFirstGreeted (lobby);
        // The poll result may be stale by now, because serveClient accepts waiting connections
        // itself. Asking again keeps admit from blocking on a connection that is already gone.
        if ((watched[0].revents & POLLIN) != 0 && listener.waitUntilReady (true, 0) == 1 && ! admit (lobby))
            break;
    }
    lobby.dropAll();
}

// Takes the greeters in order of arrival and serves the first whose greeting passes. k advances
// only past a greeter that is kept, since drop moves the next one into the same place.
void KalvorBaglanti::serveFirstGreeted (Lobby& lobby)
{
    auto& greeters = lobby.greeters;
    for (std::size_t k = 0; k < greeters.size();)
    {
        auto& g = greeters[k];
        const auto newline = g.received.find ('\n');
        if (newline == std::string::npos)
        {
            // Without a newline the greeter is dropped for excess bytes or a passed deadline. A
            // complete line is looked at first, so one that is already here is still answered
            // after the deadline.
            if (g.received.size() > maxGreetingBytes || clockMs() >= g.deadline)
                lobby.drop (k);
            else
                ++k;
            continue;
        }
        if (newline > maxGreetingBytes || ! greet (*g.socket, checkedLine (g.received.substr (0, newline))))
        {
            lobby.drop (k);
            continue;
        }

        // Linked: whoever else is still to greet hears that the mixer is taken.
        auto client = std::move (g.socket);
        // Bytes that arrived together with the greeting are the client's first requests; readLine
        // finds them here.
        receiveBuffer = g.received.substr (newline + 1);
        // The slot is given back by hand, because drop would close the socket that has just been
        // moved out of this entry.
        lobby.slots.give (g.account);
        greeters.erase (greeters.begin() + (std::ptrdiff_t) k);
        while (! greeters.empty())
        {
            turnAway (*greeters.back().socket);
            lobby.drop (greeters.size() - 1);
        }
        serveClient (*client);
        return;
    }
}

// Accepts one connection and puts it among the greeters. False means only that the thread should
// exit; a failed accept or an account without a free slot returns true, and listening goes on.
bool KalvorBaglanti::admit (Lobby& lobby)
{
    std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
    if (client == nullptr || client->getRawSocketHandle() < 0)
        return true;
    if (threadShouldExit())
    {
        client->close();
        return false;
    }
    const auto account = platform::loopbackPeerUid (client->getRawSocketHandle());
    if (! lobby.slots.take (account))
    {
        client->close();
        return true;
    }
    // The deadline counts from the moment of acceptance, so bytes trickling in do not extend it.
    lobby.greeters.push_back ({ std::move (client), account, clockMs() + greetingTimeoutMs, {} });
    return true;
}

std::string KalvorBaglanti::checkedLine (std::string bytes)
{
    // A line that is not UTF-8 still counts as received; it reads as the
    // replacement character, which is no JSON.
    if (! isValidUtf8 ((const unsigned char*) bytes.data(), bytes.size()) || bytes.find ('\0') != std::string::npos)
        return "\xef\xbf\xbd";
    return bytes;
}

// Sends the busy notice at most once and ignores the result. Unlike sendLine it neither throws nor
// waits, so a stuck newcomer cannot disturb the client being served.
void KalvorBaglanti::turnAway (juce::StreamingSocket& other)
{
    const auto busy = toJsonLine (makeVarObject ({ { "tip", "hata" }, { "kod", "mesgul" } }));
    if (other.getRawSocketHandle() >= 0)
        (void) ::send (other.getRawSocketHandle(), busy.toRawUTF8(), busy.getNumBytesAsUTF8(),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    other.close();
}

bool KalvorBaglanti::greet (juce::StreamingSocket& client, const std::string& line)
{
    try
    {
        // Depth 1 allows only a flat object: a greeting with a nested object or array is refused
        // without an answer, like one whose tip is not merhaba.
        const auto first = parseObjectLine (line, 1);
        if (! first.isObject() || first["tip"].toString() != "merhaba")
            return false;
        // The protocol is checked before the key, so a client speaking another one learns which
        // are supported. A missing field converts to 0 and is refused here as well.
        if ((int) first["protokol"] != 1)
        {
            juce::Array<juce::var> supported;
            supported.add (1);
            sendLine (client, toJsonLine (makeVarObject (
                                  { { "tip", "hata" }, { "kod", "protokol" }, { "desteklenen", supported } })));
            return false;
        }
        if (! keysMatch (first["anahtar"].toString(), key))
        {
            sendLine (client, toJsonLine (makeVarObject ({ { "tip", "hata" }, { "kod", "anahtar" } })));
            return false;
        }

        juce::Array<juce::var> capabilities;
        for (const char* word : { "kanal", "dinleme", "efekt", "dinleme2", "kumanda" })
            capabilities.add (word);
        // The return path is offered only if its memory exists at this moment; the reply is not
        // sent again when that changes during the link.
        if (returnMemory != nullptr && returnMemory->exists())
            capabilities.add ("donus");
        sendLine (client, toJsonLine (makeVarObject ({ { "tip", "merhaba" },
                                                       { "protokol", 1 },
                                                       { "sunucu", "Kalvor Tessel " + version },
                                                       { "yetenekler", capabilities } })));
        return true;
    }
    catch (const LinkEnded&)
    {
        return false;
    }
}

// Returns the next line without its newline, or an empty text on timeout or exit. A buffered line
// is handed out before the time is checked, so several lines received together come out one per
// call. A lost connection or an overfull buffer throws LinkEnded.
std::string KalvorBaglanti::readLine (juce::StreamingSocket& client, int timeoutMs)
{
    const double start = clockMs();
    for (;;)
    {
        const auto newline = receiveBuffer.find ('\n');
        if (newline != std::string::npos)
        {
            std::string bytes = receiveBuffer.substr (0, newline);
            receiveBuffer.erase (0, newline + 1);
            return checkedLine (std::move (bytes));
        }

        const double remaining = timeoutMs - (clockMs() - start);
        // Less than a millisecond would turn into a zero wait in poll, so it counts as timed out.
        if (remaining < 1.0 || threadShouldExit())
            return {};

        const int fd = client.getRawSocketHandle();
        if (fd < 0)
            throw LinkEnded { "soket" };
        pollfd p { fd, POLLIN, 0 };
        // At most 50 ms per wait, so the exit flag is looked at regularly even under a long
        // timeout.
        const int ready = ::poll (&p, 1, (int) std::min (remaining, 50.0));
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            throw LinkEnded { "soket" };
        }
        if (ready == 0)
            continue;

        char chunk[4096];
        const auto got = ::recv (fd, chunk, sizeof (chunk), MSG_DONTWAIT);
        if (got <= 0)
        {
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            throw LinkEnded { "kapandi" };
        }
        receiveBuffer.append (chunk, (std::size_t) got);
        if (receiveBuffer.size() > maxBufferedBytes)
            throw LinkEnded { "uzun" };
    }
}

void KalvorBaglanti::sendLine (juce::StreamingSocket& client, const juce::String& line)
{
    const int fd = client.getRawSocketHandle();
    const auto* bytes = line.toRawUTF8();
    const auto length = line.getNumBytesAsUTF8();
    if (fd < 0)
        throw LinkEnded { "yazilamadi" };
    // Does not wait for room: a client that reads too slowly fills its socket buffer and loses the
    // link instead of holding up the thread. MSG_NOSIGNAL turns a closed connection into an error
    // return instead of a signal.
    const auto sent = ::send (fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A partly sent line also ends the link, because the next message would otherwise run into its
    // remainder.
    if (sent < 0 || (std::size_t) sent < length)
        throw LinkEnded { "yazilamadi" };
}

// Runs the link until exit, silence or a LinkEnded. Each round sends what is queued, then a
// heartbeat if due, turns newcomers away and waits up to 20 ms for a line, so a queued message
// leaves within roughly that time.
void KalvorBaglanti::serveClient (juce::StreamingSocket& client)
{
    try
    {
        {
            const juce::ScopedLock sl (queueLock);
            // Leftovers of the previous client are removed before linked is set: its requests must
            // not be carried out for this one, nor its answers sent to it.
            outgoing.clear();
            requests.clear();
        }
        linked.store (true);
        // Makes the next reportChanges send the complete state, since a new client has no earlier
        // state to apply changes to.
        fullStatusPending.store (true);
        double lastReceived = clockMs();
        double lastHeartbeat = lastReceived;

        while (! threadShouldExit())
        {
            sendQueued (client);
            if (clockMs() - lastHeartbeat >= heartbeatMs)
            {
                sendLine (client, toJsonLine (makeVarObject ({ { "tip", "nabiz" } })));
                lastHeartbeat = clockMs();
            }
            if (clockMs() - lastReceived >= silenceMs)
                break;

            // run does not poll while a client is served, so others who connect are answered here.
            if (listener.waitUntilReady (true, 0) == 1)
            {
                std::unique_ptr<juce::StreamingSocket> other (listener.waitForNextConnection());
                if (other != nullptr)
                    turnAway (*other);
            }

            const auto line = readLine (client, 20);
            if (line.empty())
                continue;
            // Renewed before the content is examined, so a line that queueRequest ignores also
            // keeps the link alive. An empty line does not: it looks the same as a timeout.
            lastReceived = clockMs();
            queueRequest (line);
        }
    }
    catch (const LinkEnded&)
    {
        // The link ends quietly; the listener goes on.
    }
    linked.store (false);
    client.close();
    receiveBuffer.clear();
}

void KalvorBaglanti::sendQueued (juce::StreamingSocket& client)
{
    std::deque<juce::String> toSend;
    {
        const juce::ScopedLock sl (queueLock);
        // The queue is emptied by a swap and sent outside the lock, so the message thread never
        // waits on the socket. If a send throws, the rest of the batch is lost with the link.
        toSend.swap (outgoing);
    }
    for (const auto& line : toSend)
        sendLine (client, line);
}

// Runs on the listener's thread and parses before taking the lock, so the message thread receives
// ready objects. Lines of other kinds are ignored without a reply; requests beyond maxRequests are
// only counted in droppedRequests.
void KalvorBaglanti::queueRequest (const std::string& line)
{
    const auto request = parseObjectLine (line, maxJsonDepth);
    if (! request.isObject())
        return;
    const auto tip = request["tip"].toString();
    if (tip != "ayarla" && tip != "ayarla_genel" && tip != "voicemeeter_aktar")
        return;
    const juce::ScopedLock sl (queueLock);
    if (requests.size() >= maxRequests)
        droppedRequests.fetch_add (1);
    else
        requests.push_back (request);
}

void KalvorBaglanti::queueMessage (const juce::var& message)
{
    const auto line = toJsonLine (message);
    const juce::ScopedLock sl (queueLock);
    // With the queue full the new message is discarded and the older ones stay. A discarded change
    // or status leaves a gap in the sira numbers, as its number is already used.
    if (outgoing.size() >= maxOutgoing)
        return;
    outgoing.push_back (line);
}

//==============================================================================
void KalvorBaglanti::refuse (const juce::var& istek, const juce::String& reason)
{
    queueMessage (makeVarObject ({ { "tip", "red" }, { "istek", istek }, { "sebep", reason } }));
}

// Takes all waiting requests at once, answers them in order and then reports what changed. Does
// nothing without a linked client or getStrips.
void KalvorBaglanti::processRequests()
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    if (! linked.load() || ! getStrips)
        return;

    std::deque<juce::var> waiting;
    {
        const juce::ScopedLock sl (queueLock);
        waiting.swap (requests);
    }

    auto entries = getStrips();
    for (const auto& request : waiting)
        answerRequest (request, entries);

    // The strips are read again because the requests may have changed them, so the effects are
    // reported in this same call, after the answers.
    if (! waiting.empty())
        entries = getStrips();
    reportChanges (entries);
}

void KalvorBaglanti::answerRequest (const juce::var& request, const std::vector<Serit>& entries)
{
    const auto istek = request["istek"];
    const auto tip = request["tip"].toString();
    if (tip == "voicemeeter_aktar")
        refuse (istek, utf8 (notInThisVersionReason));
    else if (tip == "ayarla_genel")
        answerGeneral (istek, request["alanlar"].getDynamicObject());
    else
        answerStrip (istek, request, entries);
}

// One invalid field makes the whole answer a refusal, though valid ones are already applied:
// {"a1": true, "a2": 5} sets a1 and is refused. With neither flag set, as for an empty fx object,
// the answer is a refusal too.
void KalvorBaglanti::answerFields (const juce::var& istek, bool anyValid, bool anyInvalid, const char* reason)
{
    if (anyValid && ! anyInvalid)
        queueMessage (makeVarObject ({ { "tip", "tamam" }, { "istek", istek } }));
    else
        refuse (istek, utf8 (reason));
}

void KalvorBaglanti::answerGeneral (const juce::var& istek, juce::DynamicObject* fields)
{
    if (fields == nullptr || fields->getProperties().isEmpty())
    {
        refuse (istek, utf8 (listenReason));
        return;
    }
    bool anyValid = false, anyInvalid = false;
    for (const auto& member : fields->getProperties())
    {
        if (applyGeneralField (member.name.toString(), member.value))
            anyValid = true;
        else
            anyInvalid = true;
    }
    answerFields (istek, anyValid, anyInvalid, listenReason);
}

bool KalvorBaglanti::applyGeneralField (const juce::String& name, const juce::var& value)
{
    if (name == "dinleme_cikis")
    {
        const auto output = value.toString();
        if (output != "A1" && output != "A2" && output != "ikisi")
            return false;
        // A valid output counts as accepted even when no callback is set; donus_cihaz below needs
        // its callback and takes that callback's result as its own.
        if (setListenOutput)
            setListenOutput (output);
        return true;
    }
    if (name == "donus_cihaz")
        return value.isString() && value.toString().length() <= maxReturnDeviceChars && setReturnDevice
               && setReturnDevice (value.toString());
    return false;
}

void KalvorBaglanti::answerStrip (const juce::var& istek, const juce::var& request, const std::vector<Serit>& entries)
{
    const auto serit = request["serit"].toString();
    int channel = -1;
    // Strips are addressed by kimlik, and the position found becomes the channel given to the
    // callbacks. If two entries share a kimlik, the last one is used.
    for (int i = 0; i < (int) entries.size(); ++i)
        if (entries[(std::size_t) i].kimlik == serit)
            channel = i;
    auto* fields = request["alanlar"].getDynamicObject();
    if (channel < 0 || fields == nullptr)
    {
        refuse (istek, utf8 (unknownStripReason));
        return;
    }
    if (fields->getProperties().isEmpty())
    {
        refuse (istek, utf8 (fieldListReason));
        return;
    }
    bool anyValid = false, anyInvalid = false;
    for (const auto& member : fields->getProperties())
        applyStripField (channel, member.name.toString(), member.value, anyValid, anyInvalid);
    answerFields (istek, anyValid, anyInvalid, fieldListReason);
}

void KalvorBaglanti::applyStripField (int channel, const juce::String& name, const juce::var& value, bool& anyValid,
                                      bool& anyInvalid)
{
    // Each effect parameter counts on its own; every other field counts once.
    if (name == "fx" && value.getDynamicObject() != nullptr)
    {
        for (const auto& parameter : value.getDynamicObject()->getProperties())
        {
            if (setEffectParam && setEffectParam (channel, parameter.name.toString(), parameter.value))
                anyValid = true;
            else
                anyInvalid = true;
        }
        return;
    }
    if (applyStripSetting (channel, name, value))
        anyValid = true;
    else
        anyInvalid = true;
}

bool KalvorBaglanti::applyStripSetting (int channel, const juce::String& name, const juce::var& value)
{
    if (name == "kalvor" || name == "sessiz" || name == "a1" || name == "a2" || name == "dinle")
    {
        // Only a real JSON boolean is accepted; 1 or "true" would convert but are refused.
        if (! value.isBool())
            return false;
        if (setStripFlag)
            setStripFlag (channel, name, (bool) value);
        return true;
    }
    if (name == "seviye_db" || name == "denge")
    {
        if (! isNumber (value) || ! std::isfinite ((double) value))
            return false;
        // Values out of range are limited, not refused: a seviye_db of 20 becomes 12 and a denge
        // of -3 becomes -1. The client learns the value in force from the next report.
        const double limited = name == "denge" ? juce::jlimit (-1.0, 1.0, (double) value)
                                               : juce::jlimit (-60.0, 12.0, (double) value);
        if (setStripValue)
            setStripValue (channel, name, limited);
        return true;
    }
    if (name == "giris_kipi")
    {
        const int mode = parseInputMode (value.toString());
        if (mode < 0)
            return false;
        if (setStripValue)
            setStripValue (channel, name, mode);
        return true;
    }
    return false;
}

// Sends either one complete status or separate messages for the strips that changed, then
// remembers what it compared with. Exchanging the pending flag clears it, so a new link gets its
// full status once.
void KalvorBaglanti::reportChanges (const std::vector<Serit>& entries)
{
    const auto listen = getListenOutput ? getListenOutput() : juce::String ("A1");
    const bool full = fullStatusPending.exchange (false);
    const std::int32_t rate = sendMemory != nullptr && sendMemory->exists() ? (std::int32_t) sendMemory->getSampleRate()
                                                                            : 0;

    // A different number of strips also forces a full status, which keeps the index into lastSent
    // below within its range. The rate is 0 while there is no send memory, so its appearance or
    // loss is reported this way too.
    if (full || rate != lastRate || entries.size() != lastSent.size())
    {
        lastRate = rate;
        lastListenOutput = listen;
        lastSent = entries;
        queueMessage (makeStatusMessage (entries));
        return;
    }

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const auto alanlar = changedFields (entries[i], lastSent[i]);
        if (alanlar.isVoid())
            continue;
        queueMessage (makeVarObject ({ { "tip", "degisti" },
                                       { "sira", (juce::int64) ++sira },
                                       { "serit", entries[i].kimlik },
                                       { "alanlar", alanlar } }));
    }
    lastSent = entries;

    if (listen != lastListenOutput)
    {
        lastListenOutput = listen;
        queueMessage (makeVarObject ({ { "tip", "genel" },
                                       { "sira", (juce::int64) ++sira },
                                       { "alanlar", makeVarObject ({ { "dinleme_cikis", listen } }) } }));
    }
}

// Builds an object with only the fields that differ, or a void var if nothing does, which
// reportChanges takes as no message for this strip.
juce::var KalvorBaglanti::changedFields (const Serit& now, const Serit& before)
{
    // Small movements are held back: from -10.00 to -10.04 is no change, to -10.10 is one. Balance
    // has its own step of 0.005.
    const bool levelMoved = std::abs (now.seviye_db - before.seviye_db) >= 0.05f;
    const bool balanceMoved = std::abs (now.denge - before.denge) >= 0.005f;
    const bool fxEqual = fxListsEqual (now.fx, before.fx);
    const bool changed = now.kimlik != before.kimlik || now.ad != before.ad || now.kanal != before.kanal
                         || now.kalvor != before.kalvor || now.sessiz != before.sessiz || now.a1 != before.a1
                         || now.a2 != before.a2 || now.dinle != before.dinle || now.giris_kipi != before.giris_kipi
                         || levelMoved || balanceMoved || ! fxEqual;
    if (! changed)
        return {};

    auto* fields = new juce::DynamicObject();
    juce::var alanlar (fields);
    if (now.ad != before.ad)
        fields->setProperty ("ad", now.ad);
    if (now.kanal != before.kanal)
        fields->setProperty ("kanal", now.kanal);
    if (now.kalvor != before.kalvor)
        fields->setProperty ("kalvor", now.kalvor);
    if (now.sessiz != before.sessiz)
        fields->setProperty ("sessiz", now.sessiz);
    if (now.a1 != before.a1)
        fields->setProperty ("a1", now.a1);
    if (now.a2 != before.a2)
        fields->setProperty ("a2", now.a2);
    if (levelMoved)
        fields->setProperty ("seviye_db", (double) now.seviye_db);
    if (now.dinle != before.dinle)
        fields->setProperty ("dinle", now.dinle);
    if (now.giris_kipi != before.giris_kipi)
        fields->setProperty ("giris_kipi", inputModeName (now.giris_kipi));
    if (balanceMoved)
        fields->setProperty ("denge", roundTo3 ((double) now.denge));
    if (! fxEqual)
        fields->setProperty ("fx", changedEffectParams (now.fx, before.fx));
    return alanlar;
}

juce::var KalvorBaglanti::changedEffectParams (const std::vector<float>& now, const std::vector<float>& before)
{
    const auto& table = getStripParams();
    auto* fx = new juce::DynamicObject();
    juce::var fxVar (fx);
    // The index links a value to its key in the table, so values beyond the table are skipped.
    // Those past the end of the former list have nothing to compare with and are sent.
    for (std::size_t k = 0; k < now.size() && k < table.size(); ++k)
        if (k >= before.size() || fxDiffers (now[k], before[k]))
            fx->setProperty (table[k].key, fxValue (table[k], now[k]));
    return fxVar;
}

juce::var KalvorBaglanti::makeStatusMessage (const std::vector<Serit>& entries)
{
    BRAMO_ASSERT_MESSAGE_THREAD;
    // Status and change messages draw on the same counter, so their numbers give one common order.
    const auto number = ++sira;
    juce::Array<juce::var> strips;
    for (const auto& e : entries)
        strips.add (makeVarObject ({ { "kimlik", e.kimlik },
                                     { "ad", e.ad },
                                     { "kanal", e.kanal },
                                     { "kalvor", e.kalvor },
                                     { "sessiz", e.sessiz },
                                     { "a1", e.a1 },
                                     { "a2", e.a2 },
                                     { "dinle", e.dinle },
                                     { "giris_kipi", inputModeName (e.giris_kipi) },
                                     { "denge", roundTo3 ((double) e.denge) },
                                     { "seviye_db", (double) e.seviye_db },
                                     { "fx", stripParamsToJson (e.fx) } }));

    // Stays void, written as null, while the send memory does not exist. The return memory is
    // described inside this object and therefore appears only together with the send memory.
    juce::var ses;
    if (sendMemory != nullptr && sendMemory->exists())
    {
        ses = makeVarObject ({ { "bellek", sendMemory->memoryName },
                               { "olay", sendMemory->eventName },
                               { "ornek_hizi", (juce::int64) sendMemory->getSampleRate() },
                               { "yuva_sayisi", (int) linkmem::sendChannels },
                               { "halka_kare", (int) linkmem::ringFrames } });
        if (returnMemory != nullptr && returnMemory->exists())
            ses.getDynamicObject()->setProperty ("donus",
                                                 makeVarObject ({ { "bellek", returnMemory->memoryName },
                                                                  { "olay", returnMemory->eventName },
                                                                  { "yuva_sayisi", (int) linkmem::returnChannels },
                                                                  { "halka_kare", (int) linkmem::ringFrames } }));
    }

    const auto listen = getListenOutput ? getListenOutput() : juce::String ("A1");
    // An empty listen output is reported as A1, the same value used when no getter is set.
    return makeVarObject ({ { "tip", "durum" },
                            { "sira", (juce::int64) number },
                            { "seritler", strips },
                            { "ses", ses },
                            { "dinleme_cikis", listen.isEmpty() ? juce::String ("A1") : listen } });
}

} // namespace bramo
