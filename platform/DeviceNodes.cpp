/*
 * Keeps a tree of device nodes in one JSON file and answers queries and changes on it with
 * Windows-style result codes. load() must succeed before a change is accepted; queries then read
 * the nodes in memory. The changes to nodes share one path: mayChange() checks the rights, the
 * nodes are altered in memory, save() writes the whole store, and a failed save puts the old state
 * back, so memory and file keep agreeing. Driver packages are separate files in an INF folder,
 * which nodes refer to by name and which updateDriver() and uninstallOemInf() add and delete.
 */
#include "DeviceNodes.h"

#include "SafeFiles.h"

#include "AtomicFile.h"
#include "Folders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace platform
{

namespace
{
using Json = nlohmann::json;

// Changes only a to z, whatever the locale, and leaves other bytes alone, so the length stays the
// same and UTF-8 sequences stay whole.
std::string upperAscii (std::string s)
{
    for (auto& c : s)
        if (c >= 'a' && c <= 'z')
            c = (char) (c - 'a' + 'A');
    return s;
}

bool equalsIgnoringCase (const std::string& a, const std::string& b)
{
    return a.size() == b.size() && upperAscii (a) == upperAscii (b);
}

bool readWholeFile (const std::string& path, std::string& bytes)
{
    // A folder opens like a file here and only fails when read: that read throws.
    try
    {
        std::ifstream in (path, std::ios::binary);
        if (! in)
            return false;
        bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        return ! in.bad();
    }
    catch (const std::exception&)
    {
        bytes.clear();
        return false;
    }
}

// Files of the system folder: never through a link, only plain files of a trusted owner.
bool readSystemFile (const std::string& path, std::string& bytes)
{
    // A missing file is no error to readTrustedFile, which reports it through this flag; here it
    // counts as a failure like the others.
    bool missing = false;
    return platform::readTrustedFile (path, bytes, missing).empty() && ! missing;
}

// The store is either the old or the new one.
std::uint32_t writeStoreFile (const std::string& path, const std::string& bytes)
{
    int e = 0;
    if (platform::writeFileAtomically (path, bytes, 0644, &e).empty())
        return winerr::success;
    // ENOENT on a write means that the folder is not there; other causes are reported as denied
    // access.
    return e == ENOENT ? winerr::fileNotFound : winerr::accessDenied;
}

// Driver package text: UTF-16LE after a byte-order mark, else one character per byte.
std::string packageTextUpper (const std::string& bytes)
{
    std::string text;
    if (bytes.size() >= 2 && (unsigned char) bytes[0] == 0xFF && (unsigned char) bytes[1] == 0xFE)
    {
        // Stopping at i + 1 drops an odd last byte instead of reading past the end.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        {
            // The low byte comes first: 61 00 gives 0x0061 and is kept as 'a', while 31 01 gives
            // 0x0131 and becomes '?'. Looking at the low byte alone would turn the second into a
            // false '1'.
            const unsigned unit = (unsigned char) bytes[i] | ((unsigned) (unsigned char) bytes[i + 1] << 8);
            text.push_back (unit < 0x80 ? (char) unit : '?');
        }
    }
    else
    {
        text = bytes;
    }
    return upperAscii (text);
}

// The option may stand anywhere in the text and in any case, so "noexecute=optin testsigning"
// counts. Without start options the answer is no.
bool testSigningIn (const std::optional<std::string>& options)
{
    return options.has_value() && upperAscii (*options).find ("TESTSIGNING") != std::string::npos;
}
} // namespace

// Covers the codes listed here; any other code gives an empty text, so a caller must be ready to
// show the number instead.
std::string systemMessageText (std::uint32_t code)
{
    switch (code)
    {
        case winerr::fileNotFound: return "The system cannot find the file specified.";
        case winerr::accessDenied: return "Access is denied.";
        case winerr::invalidData: return "The data is invalid.";
        case winerr::invalidParameter: return "The parameter is incorrect.";
        case winerr::fileCorrupt: return "The file or directory is corrupted and unreadable.";
        case winerr::noSuchDevinst: return "The device instance does not exist in the hardware tree.";
        case winerr::noCompatDrivers: return "There are no compatible drivers for this device.";
        default: return {};
    }
}

// The memory image of the JSON file. Known keys are unpacked into fields, while the raw objects
// are kept beside them so that toJson() can lay the fields over what was read.
struct DeviceNodes::Store
{
    struct Node
    {
        std::string instanceId;
        std::string classGuid;
        std::vector<std::string> hardwareIds;
        bool present = true;
        std::optional<std::string> friendlyName;
        std::optional<std::string> deviceDesc;
        std::string driverInf;
        bool started = false;
        std::uint32_t problem = 0;
        bool needsRestart = false;
        bool readOnly = false;
        Json record = Json::object(); // as read, so keys we do not know survive a write
    };

    // True only after a load that ended well. While it is false mayChange() refuses, so a store
    // that could not be read is never overwritten.
    bool loaded = false;
    Json document = Json::object(); // kept whole, so keys we do not know survive a write
    bool readOnly = false;
    bool restartAfterDriverUpdate = false;
    std::optional<std::string> systemStartOptions;
    std::vector<Node> nodes;

    // Compares ids without regard to ASCII case and returns the first match or null. The pointer
    // goes into the nodes vector, so adding or erasing a node, or replacing the vector, makes it
    // invalid.
    Node* find (const std::string& id)
    {
        for (auto& n : nodes)
            if (equalsIgnoringCase (n.instanceId, id))
                return &n;
        return nullptr;
    }

    // The cast is harmless because the other overload changes nothing; it only returns a non-const
    // pointer, which becomes const again here.
    const Node* find (const std::string& id) const { return const_cast<Store*> (this)->find (id); }

    // An absent key and a JSON null both mean no value. The contains() test has to come first,
    // since operator[] on a const object needs an existing key. A value that is not a string
    // throws, which load() turns into fileCorrupt.
    static std::optional<std::string> optionalString (const Json& j, const char* key)
    {
        if (! j.contains (key) || j[key].is_null())
            return std::nullopt;
        return j[key].get<std::string>();
    }

    // Throws on a store of the wrong shape.
    void parse (const Json& j)
    {
        if (! j.is_object())
            throw std::runtime_error ("not an object");
        readOnly = j.value ("readOnly", false);
        restartAfterDriverUpdate = j.value ("restartAfterDriverUpdate", false);
        systemStartOptions = optionalString (j, "systemStartOptions");
        nodes.clear();
        const auto list = j.value ("nodes", Json::array());
        if (! list.is_array())
            throw std::runtime_error ("nodes");
        // instanceId is the one required key, because at() throws without it. The others fall back
        // to their defaults when absent, but a value of the wrong type still throws.
        for (const auto& item : list)
        {
            if (! item.is_object())
                throw std::runtime_error ("node");
            Node n;
            n.record = item;
            n.instanceId = item.at ("instanceId").get<std::string>();
            n.classGuid = item.value ("classGuid", std::string());
            n.hardwareIds = item.value ("hardwareIds", std::vector<std::string>());
            n.present = item.value ("present", true);
            n.friendlyName = optionalString (item, "friendlyName");
            n.deviceDesc = optionalString (item, "deviceDesc");
            n.driverInf = item.value ("driverInf", std::string());
            n.started = item.value ("started", false);
            n.problem = item.value ("problem", 0u);
            n.needsRestart = item.value ("needsRestart", false);
            n.readOnly = item.value ("readOnly", false);
            nodes.push_back (std::move (n));
        }
    }

    Json toJson() const
    {
        // Starting from the document as read keeps unknown top-level keys; the node list is then
        // rebuilt in full, so removed nodes disappear from the file.
        Json j = document;
        j["readOnly"] = readOnly;
        j["restartAfterDriverUpdate"] = restartAfterDriverUpdate;
        if (systemStartOptions)
            j["systemStartOptions"] = *systemStartOptions;
        Json list = Json::array();
        for (const auto& n : nodes)
        {
            Json item = n.record;
            item["instanceId"] = n.instanceId;
            item["classGuid"] = n.classGuid;
            item["hardwareIds"] = n.hardwareIds;
            item["present"] = n.present;
            // An unset name is erased rather than skipped, because the record may still hold the
            // value or null it was read with.
            if (n.friendlyName)
                item["friendlyName"] = *n.friendlyName;
            else
                item.erase ("friendlyName");
            if (n.deviceDesc)
                item["deviceDesc"] = *n.deviceDesc;
            else
                item.erase ("deviceDesc");
            item["driverInf"] = n.driverInf;
            item["started"] = n.started;
            item["problem"] = n.problem;
            item["needsRestart"] = n.needsRestart;
            item["readOnly"] = n.readOnly;
            list.push_back (std::move (item));
        }
        j["nodes"] = std::move (list);
        return j;
    }

    std::uint32_t save() const { return writeStoreFile (storePath(), toJson().dump (2) + "\n"); }

    // What a change needs: a readable store and the right to change it.
    std::uint32_t mayChange (const Node* node) const
    {
        // Callers test the result as a truth value, so success has to be 0. A store that is not
        // loaded is reported before any missing right, since its readOnly flags mean nothing then.
        if (! loaded)
            return winerr::fileCorrupt;
        if (readOnly || (node != nullptr && node->readOnly))
            return winerr::accessDenied;
        return winerr::success;
    }

    bool hasHardwareId (const Node& n, const std::string& id) const
    {
        return std::any_of (n.hardwareIds.begin(), n.hardwareIds.end(),
                            [&] (const std::string& h) { return equalsIgnoringCase (h, id); });
    }

    // What Windows does with an installed driver when the node starts: a driver
    // that is only test-signed loads only in test-signing mode.
    void startDriver (Node& n) const
    {
        if (n.driverInf.empty())
        {
            n.started = false;
            n.problem = devnode::problemFailedInstall;
            return;
        }
        const bool allowed = testSigningIn (systemStartOptions);
        n.started = allowed;
        n.problem = allowed ? 0 : devnode::problemUnsignedDriver;
    }
};

// A new object has an empty, unloaded store, so changes answer fileCorrupt until load() has
// succeeded.
DeviceNodes::DeviceNodes() : store (std::make_unique<Store>()) {}
// Defined here because unique_ptr can delete a Store only where its full definition is known.
DeviceNodes::~DeviceNodes() = default;

std::string DeviceNodes::storePath()
{
    return systemDir() + "/devicenodes.json";
}

std::string DeviceNodes::windowsDirectory()
{
    return systemDir() + "/Windows";
}

// Replaces the memory image with the file's contents. No file at all is a valid empty tree, and
// the first successful change creates it.
std::uint32_t DeviceNodes::load()
{
    store->loaded = false;
    std::string bytes;
    if (::access (storePath().c_str(), F_OK) != 0)
    {
        *store = Store();
        store->loaded = true;
        return winerr::success;
    }
    if (! readSystemFile (storePath(), bytes))
        return winerr::accessDenied;
    try
    {
        // The document is taken over only after parse() has accepted it, and loaded is set last,
        // so a throw on the way leaves changes refused.
        auto j = Json::parse (bytes);
        store->parse (j);
        store->document = std::move (j);
        store->loaded = true;
        return winerr::success;
    }
    catch (const std::exception&)
    {
        // parse() may have thrown halfway through the list; the nodes read up to then must not
        // pass for a whole tree.
        store->nodes.clear();
        return winerr::fileCorrupt;
    }
}

std::vector<std::string> DeviceNodes::list (bool presentOnly) const
{
    std::vector<std::string> ids;
    for (const auto& n : store->nodes)
        if (n.present || ! presentOnly)
            ids.push_back (n.instanceId);
    return ids;
}

// False covers both an unknown node and one without ids; ids is then left as it was.
bool DeviceNodes::hardwareIds (const std::string& instanceId, std::vector<std::string>& ids) const
{
    const auto* n = store->find (instanceId);
    if (n == nullptr || n->hardwareIds.empty())
        return false;
    ids = n->hardwareIds;
    return true;
}

std::optional<std::string> DeviceNodes::classGuid (const std::string& instanceId) const
{
    const auto* n = store->find (instanceId);
    if (n == nullptr || n->classGuid.empty())
        return std::nullopt;
    return n->classGuid;
}

std::optional<std::string> DeviceNodes::friendlyName (const std::string& instanceId) const
{
    const auto* n = store->find (instanceId);
    return n != nullptr ? n->friendlyName : std::nullopt;
}

std::optional<std::string> DeviceNodes::deviceDesc (const std::string& instanceId) const
{
    const auto* n = store->find (instanceId);
    return n != nullptr ? n->deviceDesc : std::nullopt;
}

std::uint32_t DeviceNodes::setFriendlyName (const std::string& instanceId, const std::string& name)
{
    auto* n = store->find (instanceId);
    // A node missing from an unloaded store says nothing about the device, so the store's state is
    // reported instead. removeNode() and restartNode() make the same choice.
    if (n == nullptr)
        return store->loaded ? winerr::noSuchDevinst : winerr::fileCorrupt;
    if (auto e = store->mayChange (n))
        return e;
    const auto old = n->friendlyName;
    n->friendlyName = name;
    if (auto e = store->save())
    {
        n->friendlyName = old;
        return e;
    }
    return winerr::success;
}

// Adds a node without a driver, which is why it starts with problemFailedInstall; updateDriver()
// can clear that later by matching one of its hardware ids. instanceId is written only on success.
std::uint32_t DeviceNodes::registerNode (const std::string& classGuid, const std::vector<std::string>& hardwareIds,
                                         std::string& instanceId)
{
    if (auto e = store->mayChange (nullptr))
        return e;
    if (hardwareIds.empty())
        return winerr::invalidData;

    int number = 0;
    std::string id;
    // Takes the lowest free number, so gaps left by removed nodes are filled: with 0000 and 0002
    // in use the new node becomes ROOT\MEDIA\0001.
    do
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "ROOT\\MEDIA\\%04d", number++);
        id = buffer;
    } while (store->find (id) != nullptr);

    Store::Node n;
    n.instanceId = id;
    n.classGuid = classGuid;
    n.hardwareIds = hardwareIds;
    n.problem = devnode::problemFailedInstall;
    store->nodes.push_back (n);
    if (auto e = store->save())
    {
        store->nodes.pop_back();
        return e;
    }
    instanceId = id;
    return winerr::success;
}

// Installs one package on all present nodes that carry the hardware id. The package must mention
// the id and at least one node must match before anything is written.
std::uint32_t DeviceNodes::updateDriver (const std::string& hardwareId, const std::string& infPath, bool& restartNeeded)
{
    restartNeeded = false;
    if (auto e = store->mayChange (nullptr))
        return e;

    std::string inf;
    if (! readWholeFile (infPath, inf))
        return winerr::fileNotFound;
    // Both sides are in upper case, so the search ignores case. It is a plain text search over the
    // whole package, not a reading of its sections.
    if (packageTextUpper (inf).find (upperAscii (hardwareId)) == std::string::npos)
        return winerr::noCompatDrivers;

    // These pointers stay valid only because nothing below adds or removes a node before they are
    // used.
    std::vector<Store::Node*> targets;
    for (auto& n : store->nodes)
        if (n.present && store->hasHardwareId (n, hardwareId))
            targets.push_back (&n);
    if (targets.empty())
        return winerr::noSuchDevinst;

    // The driver store keeps one "oemN.inf" per package: the same package again reuses its name.
    const auto infDir = windowsDirectory() + "/INF";
    std::string oemName;
    // Starting at -1 makes the first package oem0.inf. With oem3.inf and oem7.inf present a new
    // one becomes oem8.inf, so gaps are not filled here.
    int highest = -1;
    if (DIR* dir = ::opendir (infDir.c_str()))
    {
        while (const dirent* entry = ::readdir (dir))
        {
            const std::string name = entry->d_name;
            int number = 0;
            char tail[8] = {};
            if (std::sscanf (name.c_str(), "oem%d.%3s", &number, tail) == 2 && std::string (tail) == "inf")
            {
                highest = std::max (highest, number);
                std::string existing;
                // Packages are the same when their bytes are equal. Once a name is found the
                // remaining files only count towards highest and are not read.
                if (oemName.empty() && readSystemFile (infDir + "/" + name, existing) && existing == inf)
                    oemName = name;
            }
        }
        ::closedir (dir);
    }
    if (oemName.empty())
    {
        oemName = "oem" + std::to_string (highest + 1) + ".inf";
        // The package is written before the store names it, so a saved node never points to a copy
        // that failed to be written. If the later save fails the copy stays, and the next try
        // finds it by its contents.
        if (auto e = writeStoreFile (infDir + "/" + oemName, inf))
            return e;
    }

    // A copy, not a move, so that targets keep pointing at live nodes.
    const auto before = store->nodes;
    for (auto* n : targets)
    {
        n->driverInf = oemName;
        store->startDriver (*n);
        // One node that needs a restart is enough for the whole update, and the store-wide flag
        // below can ask for it as well.
        restartNeeded = restartNeeded || n->needsRestart;
    }
    restartNeeded = restartNeeded || store->restartAfterDriverUpdate;
    if (auto e = store->save())
    {
        store->nodes = before;
        restartNeeded = false;
        return e;
    }
    return winerr::success;
}

std::uint32_t DeviceNodes::removeNode (const std::string& instanceId)
{
    auto* n = store->find (instanceId);
    if (n == nullptr)
        return store->loaded ? winerr::noSuchDevinst : winerr::fileCorrupt;
    if (auto e = store->mayChange (n))
        return e;
    // The whole list is copied because erase shifts the later nodes; from the erase on, n must not
    // be used.
    const auto before = store->nodes;
    // The pointer's distance from the start of the vector is its index: for the third node it is
    // 2.
    store->nodes.erase (store->nodes.begin() + (n - store->nodes.data()));
    if (auto e = store->save())
    {
        store->nodes = before;
        return e;
    }
    return winerr::success;
}

// Decides afresh whether the driver may start, so a node refused earlier can start once the loaded
// start options allow it. Nodes that are not present are treated as unknown.
std::uint32_t DeviceNodes::restartNode (const std::string& instanceId, bool& restartNeeded)
{
    restartNeeded = false;
    auto* n = store->find (instanceId);
    if (n == nullptr || ! n->present)
        return store->loaded ? winerr::noSuchDevinst : winerr::fileCorrupt;
    if (auto e = store->mayChange (n))
        return e;
    // One node's copy is enough for the way back, since the vector itself does not change.
    const auto before = *n;
    store->startDriver (*n);
    if (auto e = store->save())
    {
        *n = before;
        return e;
    }
    restartNeeded = n->needsRestart;
    return winerr::success;
}

// Answers with the devnode cr codes, not the winerr codes used by the changes. status and problem
// are left untouched when the node is unknown or not present.
std::uint32_t DeviceNodes::nodeStatus (const std::string& instanceId, std::uint32_t& status,
                                       std::uint32_t& problem) const
{
    const auto* n = store->find (instanceId);
    if (n == nullptr || ! n->present)
        return devnode::crNoSuchDevinst;
    status = devnode::dnNtEnumerator;
    problem = n->problem;
    // A problem outranks started, so a node never shows both. Without a problem, a node that has
    // an INF but is not started gets dnNtDriver alone on top of dnNtEnumerator.
    if (n->problem != 0)
        status |= devnode::dnHasProblem;
    else if (n->started)
        status |= devnode::dnStarted | devnode::dnDriverLoaded | devnode::dnNtDriver;
    else if (! n->driverInf.empty())
        status |= devnode::dnNtDriver;
    return devnode::crSuccess;
}

// Opens nothing: it tells whether a present, started node without a problem carries the hardware
// id, and so whether its control device would be there.
std::uint32_t DeviceNodes::openControlDevice (const std::string& hardwareId) const
{
    for (const auto& n : store->nodes)
        if (n.present && n.started && n.problem == 0 && store->hasHardwareId (n, hardwareId))
            return winerr::success;
    return winerr::fileNotFound;
}

std::uint32_t DeviceNodes::uninstallOemInf (const std::string& fileName)
{
    if (fileName.empty() || fileName.find ('/') != std::string::npos || fileName == "." || fileName == "..")
        return winerr::invalidParameter; // a name, never a path
    // The JSON file is not written here, but a read-only or unreadable store also protects its
    // packages from deletion.
    if (auto e = store->mayChange (nullptr))
        return e;
    const auto path = windowsDirectory() + "/INF/" + fileName;
    if (::unlink (path.c_str()) != 0)
        return errno == ENOENT ? winerr::fileNotFound : winerr::accessDenied;
    // The companion file shares the name up to the last dot: oem3.inf goes with oem3.pnf. Its
    // deletion may fail without changing the result, as it need not exist.
    const auto dot = path.find_last_of ('.');
    ::unlink ((path.substr (0, dot) + ".pnf").c_str());
    return winerr::success;
}

std::optional<std::string> DeviceNodes::systemStartOptions() const
{
    return store->systemStartOptions;
}

} // namespace platform
