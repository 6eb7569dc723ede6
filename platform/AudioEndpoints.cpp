/*
 * Answers device queries from a JSON document held in memory and writes the document back when a
 * change is made. open() must succeed first: until then lookups find nothing and the
 * default-endpoint calls refuse. Reads go through Store::find and use the shape that
 * Store::validate checked once at load. The two changing paths, PropertyStore::commit and
 * setDefaultEndpoint, edit the document, save it whole and put the earlier value back when saving
 * fails, so memory and file stay in step.
 */
#include "AudioEndpoints.h"

#include "SafeFiles.h"

#include "AtomicFile.h"
#include "Folders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform
{

namespace
{
using Json = nlohmann::json;

// Indexed by the role number 0 to 2; the texts are the keys below "defaults" in the store.
constexpr const char* roleNames[] = { "console", "multimedia", "communications" };

// The store is either the old or the new one.
std::uint32_t writeStoreFile (const std::string& path, const std::string& bytes)
{
    int e = 0;
    if (platform::writeFileAtomically (path, bytes, 0644, &e).empty())
        return hresult::ok;
    return hresult::accessDenied;
}

// Throws on an unknown text, which makes validate refuse the whole store at load; the calls made
// after a successful load therefore get a known bit.
unsigned stateFromText (const std::string& s)
{
    if (s == "active")
        return endpointState::active;
    if (s == "disabled")
        return endpointState::disabled;
    if (s == "notpresent")
        return endpointState::notPresent;
    if (s == "unplugged")
        return endpointState::unplugged;
    throw std::runtime_error ("unknown endpoint state");
}

const char* flowKey (EndpointFlow flow)
{
    return flow == EndpointFlow::capture ? "capture" : "render";
}
} // namespace

struct AudioEndpoints::Store
{
    // Set only once a document is complete; find, enumerate and the default-endpoint calls test
    // it, directly or through each other.
    bool loaded = false;
    Json document = Json::object();

    // Searches in store order, so the first of two equal ids wins. The pointer leads into document
    // and is void once document is replaced or restored.
    Json* find (const std::string& id)
    {
        if (! loaded)
            return nullptr;
        for (auto& e : document["endpoints"])
            if (e["id"].get<std::string>() == id)
                return &e;
        return nullptr;
    }

    // Checks the shape once, so later reads cannot meet a wrong type.
    static void validate (const Json& j)
    {
        // An empty object passes, since each top-level key is optional. The reads below are made
        // only for the exception they throw on a wrong type.
        if (! j.is_object())
            throw std::runtime_error ("not an object");
        if (j.contains ("endpoints"))
        {
            if (! j["endpoints"].is_array())
                throw std::runtime_error ("endpoints");
            for (const auto& e : j.at ("endpoints"))
            {
                if (! e.is_object())
                    throw std::runtime_error ("endpoint");
                (void) e.at ("id").get<std::string>();
                if (e.contains ("flow"))
                    (void) e["flow"].get<std::string>();
                (void) stateFromText (e.value ("state", std::string ("active")));
                (void) e.value ("topology", std::string());
                (void) e.value ("readOnly", false);
                // Single property values are not checked here; getString treats one that is not a
                // string as absent.
                if (e.contains ("properties") && ! e["properties"].is_object())
                    throw std::runtime_error ("properties");
            }
        }
        if (j.contains ("defaults"))
        {
            if (! j["defaults"].is_object())
                throw std::runtime_error ("defaults");
            for (const auto& [flow, roles] : j["defaults"].items())
            {
                if (! roles.is_object())
                    throw std::runtime_error ("defaults");
                // A null id is allowed and means that the role has no default.
                for (const auto& [role, id] : roles.items())
                    if (! id.is_null())
                        (void) id.get<std::string>();
            }
        }
        (void) j.value ("policyConfig", true);
    }

    // A missing or unknown flow text gives no value: such an endpoint shows up only when all flows
    // are listed, and dataFlow answers noInterface for it.
    std::optional<EndpointFlow> flowOf (const Json& e) const
    {
        const auto f = e.value ("flow", std::string());
        if (f == "render")
            return EndpointFlow::render;
        if (f == "capture")
            return EndpointFlow::capture;
        return std::nullopt;
    }

    // The parsed document is kept and written whole, so keys this code does not know survive a
    // save.
    std::uint32_t save() const { return writeStoreFile (storePath(), document.dump (2) + "\n"); }
};

AudioEndpoints::AudioEndpoints() : store (std::make_unique<Store>()) {}
AudioEndpoints::~AudioEndpoints() = default;

std::string AudioEndpoints::storePath()
{
    return systemDir() + "/audioendpoints.json";
}

std::uint32_t AudioEndpoints::open()
{
    // Cleared first, so a reopen that fails does not leave the earlier endpoints readable.
    store->loaded = false;
    store->document = Json::object();
    // Without a file the enumerator works with an empty list; the file is not created here.
    if (::access (storePath().c_str(), F_OK) != 0)
    {
        store->document["endpoints"] = Json::array();
        store->loaded = true;
        return hresult::ok;
    }
    std::string bytes;
    bool missing = false;
    // The file existed a moment ago, so one that has vanished since counts as unreadable, not as a
    // machine without endpoints.
    if (! readTrustedFile (storePath(), bytes, missing).empty() || missing)
        return hresult::accessDenied;
    try
    {
        // Parsed and checked in a local value; the member takes it over only when nothing has
        // thrown.
        auto j = Json::parse (bytes);
        Store::validate (j);
        if (! j.contains ("endpoints"))
            j["endpoints"] = Json::array();
        store->document = std::move (j);
        store->loaded = true;
        return hresult::ok;
    }
    catch (const std::exception&)
    {
        // loaded stays false, so find returns null and openPolicyConfig refuses, and neither
        // changing path gets as far as save() over the damaged file.
        store->document = Json::object();
        return hresult::fileCorrupt;
    }
}

std::vector<std::string> AudioEndpoints::enumerate (EndpointFlow flow, unsigned stateMask) const
{
    std::vector<std::string> ids;
    if (! store->loaded)
        return ids;
    for (const auto& e : store->document["endpoints"])
    {
        // States are single bits tested against the mask: a mask of 0x9 takes active (0x1) and
        // unplugged (0x8) and skips disabled (0x2).
        if ((stateFromText (e.value ("state", std::string ("active"))) & stateMask) == 0)
            continue;
        // An empty optional differs from both render and capture, so an endpoint without a known
        // flow is dropped here.
        if (flow != EndpointFlow::all && store->flowOf (e) != flow)
            continue;
        ids.push_back (e["id"].get<std::string>());
    }
    return ids;
}

// The output is written only on success; the other getters returning a result code do the same.
std::uint32_t AudioEndpoints::state (const std::string& id, unsigned& state) const
{
    const auto* e = store->find (id);
    if (e == nullptr)
        return hresult::notFound;
    state = stateFromText (e->value ("state", std::string ("active")));
    return hresult::ok;
}

std::uint32_t AudioEndpoints::dataFlow (const std::string& id, EndpointFlow& flow) const
{
    const auto* e = store->find (id);
    if (e == nullptr)
        return hresult::notFound;
    const auto f = store->flowOf (*e);
    if (! f)
        return hresult::noInterface;
    flow = *f;
    return hresult::ok;
}

std::uint32_t AudioEndpoints::topologyPeer (const std::string& id, std::string& deviceId) const
{
    const auto* e = store->find (id);
    if (e == nullptr)
        return hresult::notFound;
    const auto peer = e->value ("topology", std::string());
    // An empty text counts the same as a missing "topology" key.
    if (peer.empty())
        return hresult::notFound;
    deviceId = peer;
    return hresult::ok;
}

std::uint32_t AudioEndpoints::defaultEndpoint (EndpointFlow flow, int role, std::string& id) const
{
    // A default belongs to one flow, so "all" is refused; the role bound also guards the index
    // into roleNames.
    if (! store->loaded || flow == EndpointFlow::all || role < 0 || role > 2)
        return hresult::invalidArg;
    // Read through a const reference, so a lookup cannot insert a key; const operator[] needs the
    // key to exist, hence the contains test before each step.
    const auto& doc = store->document;
    if (! doc.contains ("defaults") || ! doc["defaults"].contains (flowKey (flow)))
        return hresult::notFound;
    const auto& roles = doc["defaults"][flowKey (flow)];
    if (! roles.contains (roleNames[role]) || roles[roleNames[role]].is_null())
        return hresult::notFound;
    const auto value = roles[roleNames[role]].get<std::string>();
    // A default points at an existing, active endpoint, or there is none.
    unsigned s = 0;
    if (value.empty() || state (value, s) != hresult::ok || s != endpointState::active)
        return hresult::notFound;
    id = value;
    return hresult::ok;
}

std::optional<std::string> AudioEndpoints::PropertyStore::getString (const std::string& key) const
{
    if (owner == nullptr)
        return std::nullopt;
    // Uncommitted values come first, so a store sees its own changes while others see them only
    // after commit.
    if (auto it = pending.find (key); it != pending.end())
        return it->second;
    const auto* e = owner->store->find (id);
    if (e == nullptr || ! e->contains ("properties"))
        return std::nullopt;
    const auto& props = (*e)["properties"];
    if (! props.contains (key) || ! props[key].is_string())
        return std::nullopt;
    return props[key].get<std::string>();
}

std::uint32_t AudioEndpoints::PropertyStore::setString (const std::string& key, const std::string& value)
{
    if (owner == nullptr)
        return hresult::fail;
    if (! writable)
        return hresult::accessDenied;
    // Only buffered; a second value for the same key replaces the first, and nothing reaches the
    // document before commit.
    pending[key] = value;
    return hresult::ok;
}

std::uint32_t AudioEndpoints::PropertyStore::commit()
{
    if (owner == nullptr)
        return hresult::fail;
    if (! writable)
        return hresult::accessDenied;
    if (pending.empty())
        return hresult::ok;
    // Looked up again by id, because the document may have been reloaded since the store was
    // opened.
    auto* e = owner->store->find (id);
    if (e == nullptr)
        return hresult::notFound;
    // A copy of the whole endpoint, since the loop may also create "properties". After a failed
    // save it is put back, while pending stays filled so that commit can be tried again.
    const auto before = *e;
    for (const auto& [key, value] : pending)
        (*e)["properties"][key] = value;
    if (auto r = owner->store->save())
    {
        *e = before;
        return r;
    }
    pending.clear();
    return hresult::ok;
}

std::uint32_t AudioEndpoints::openPropertyStore (const std::string& id, bool write, PropertyStore& result)
{
    const auto* e = store->find (id);
    if (e == nullptr)
        return hresult::notFound;
    if (write && e->value ("readOnly", false))
        return hresult::accessDenied;
    // Starts from a fresh object, dropping changes still pending in the one passed in. It keeps a
    // plain pointer to this AudioEndpoints, which must outlive it.
    result = PropertyStore();
    result.owner = this;
    result.id = id;
    result.writable = write;
    return hresult::ok;
}

std::uint32_t AudioEndpoints::openPolicyConfig() const
{
    // A missing "policyConfig" key counts as true.
    if (! store->loaded || ! store->document.value ("policyConfig", true))
        return hresult::classNotRegistered;
    return hresult::ok;
}

std::uint32_t AudioEndpoints::setDefaultEndpoint (const std::string& id, int role)
{
    if (auto r = openPolicyConfig())
        return r;
    if (role < 0 || role > 2)
        return hresult::invalidArg;
    auto* e = store->find (id);
    if (e == nullptr)
        return hresult::notFound;
    // The flow comes from the endpoint, not the caller: role 2 on an active capture endpoint sets
    // defaults.capture.communications.
    const auto flow = store->flowOf (*e);
    unsigned s = 0;
    // The same condition that defaultEndpoint applies on reading, so a default set here can be
    // read back while the endpoint stays active.
    if (! flow || state (id, s) != hresult::ok || s != endpointState::active)
        return hresult::invalidArg;

    // The whole document is copied because the assignment may create "defaults" and the flow
    // object on the way.
    const auto before = store->document;
    store->document["defaults"][flowKey (*flow)][roleNames[role]] = id;
    if (auto r = store->save())
    {
        store->document = before;
        return r;
    }
    return hresult::ok;
}

} // namespace platform
