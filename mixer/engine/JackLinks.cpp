/*
 * Lists the JACK connections of one client's ports as source and destination names, and makes them
 * again later from those names. read and restore each open a short-lived JACK client that closes
 * when they return, and both reach libjack through a table of functions resolved at run time.
 * Without the library or a server, read gives an empty list and restore gives 0.
 */
#include "JackLinks.h"

#include <jack/types.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <set>

namespace bramo::jacklinks
{

namespace
{
// libjack is loaded on demand, as the device type loads it: the program runs
// without it.
struct Api
{
    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose) (jack_client_t*) = nullptr;
    const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    jack_port_t* (*portByName) (jack_client_t*, const char*) = nullptr;
    const char** (*allConnections) (const jack_client_t*, const jack_port_t*) = nullptr;
    int (*portFlags) (const jack_port_t*) = nullptr;
    int (*connect) (jack_client_t*, const char*, const char*) = nullptr;
    void (*free) (void*) = nullptr;

    // One missing symbol counts as no library, so code past this check calls the pointers
    // untested.
    bool loaded() const
    {
        return clientOpen && clientClose && getPorts && portByName && allConnections && portFlags && connect && free;
    }
};

const Api& api()
{
    // The lookup runs once and its outcome is kept, failure included. The library is not closed
    // afterwards, so the pointers stay valid.
    static const Api loaded = [] {
        Api a;
        void* lib = ::dlopen ("libjack.so.0", RTLD_LAZY);
        if (lib == nullptr)
            lib = ::dlopen ("libjack.so", RTLD_LAZY);
        if (lib == nullptr)
            return a;
        const auto get = [lib] (auto& fn, const char* name) {
            fn = reinterpret_cast<std::decay_t<decltype (fn)>> (::dlsym (lib, name));
        };
        get (a.clientOpen, "jack_client_open");
        get (a.clientClose, "jack_client_close");
        get (a.getPorts, "jack_get_ports");
        get (a.portByName, "jack_port_by_name");
        get (a.allConnections, "jack_port_get_all_connections");
        get (a.portFlags, "jack_port_flags");
        get (a.connect, "jack_connect");
        get (a.free, "jack_free");
        return a;
    }();
    return loaded;
}

class Client
{
public:
    Client()
    {
        if (api().loaded())
        {
            jack_status_t status {};
            // JackNoStartServer makes the open fail when no server runs, instead of launching one;
            // handle then stays null, which callers test first.
            handle = api().clientOpen ("Kalvor baglanti", JackNoStartServer, &status);
        }
    }
    ~Client()
    {
        if (handle != nullptr)
            api().clientClose (handle);
    }
    Client (const Client&) = delete;
    Client& operator= (const Client&) = delete;

    jack_client_t* handle = nullptr;
};

// Takes over the null-terminated array JACK returned and frees it after the last visit; a null
// array visits nothing.
template <typename Visit>
void forEachName (const char** names, Visit visit)
{
    if (names == nullptr)
        return;
    for (auto** n = names; *n != nullptr; ++n)
        visit (std::string (*n));
    api().free (names);
}
} // namespace

bool belongsTo (const std::string& portName, const std::string& clientName)
{
    const auto colon = portName.find (':');
    if (colon == std::string::npos || portName.compare (0, clientName.size(), clientName) != 0)
        return false;
    // For client "mix", "mix:out" has its colon at 3 and matches here. "mix-01:out" has it at 6, a
    // dash at 3 and digits at 4 and 5, so it matches below; "mixer:out" fails on the dash and
    // "mix-:out" on the length, 4 being under 5.
    if (colon == clientName.size())
        return true;
    // "client-01:": a dash and digits only.
    if (colon < clientName.size() + 2 || portName[clientName.size()] != '-')
        return false;
    for (auto i = clientName.size() + 1; i < colon; ++i)
        if (portName[i] < '0' || portName[i] > '9')
            return false;
    return true;
}

std::vector<Link> read (const std::string& clientName)
{
    std::vector<Link> links;
    Client client;
    if (client.handle == nullptr)
        return links;
    // A link between two of the client's own ports turns up once from each end, with the same
    // source and destination; the set keeps the second out.
    std::set<std::pair<std::string, std::string>> seen;
    forEachName (api().getPorts (client.handle, nullptr, nullptr, 0), [&] (const std::string& name) {
        if (! belongsTo (name, clientName))
            return;
        auto* port = api().portByName (client.handle, name.c_str());
        if (port == nullptr)
            return;
        const bool output = (api().portFlags (port) & JackPortIsOutput) != 0;
        forEachName (api().allConnections (client.handle, port), [&] (const std::string& other) {
            Link link { output ? name : other, output ? other : name };
            if (seen.emplace (link.source, link.destination).second)
                links.push_back (std::move (link));
        });
    });
    return links;
}

int restore (const std::vector<Link>& links)
{
    if (links.empty())
        return 0;
    Client client;
    if (client.handle == nullptr)
        return 0;
    int standing = 0;
    for (const auto& link : links)
    {
        const int result = api().connect (client.handle, link.source.c_str(), link.destination.c_str());
        // EEXIST means the link was already there, so it counts as standing; other failures are
        // skipped and the loop goes on.
        standing += result == 0 || result == EEXIST ? 1 : 0;
    }
    return standing;
}

} // namespace bramo::jacklinks
