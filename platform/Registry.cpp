/*
 * Keeps string values under key paths in one JSON file per hive, with the keys side by side in a
 * flat "keys" object instead of nested. A change takes the lock file, reads the whole hive, lets a
 * callback edit the keys in memory, and renames a finished temporary file over the old one.
 * Readers take no lock, since the rename leaves either the old or the new file under the name.
 * Failed changes come back as text, while the read methods answer an unreadable hive as if the key
 * were missing.
 */
#include "Registry.h"

#include "Folders.h"
#include "SafeFiles.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{

namespace
{
using json = nlohmann::json;

std::string envOr (const char* name, const std::string& fallback)
{
    const char* v = std::getenv (name);
    // A variable that is set but empty counts as unset.
    return v != nullptr && *v != 0 ? std::string (v) : fallback;
}

std::string hiveFolder (Registry::Hive hive)
{
    if (hive == Registry::Hive::currentUser)
        return envOr ("KALVOR_REGISTRY_USER_DIR", configDir() + "/kalvor-tessel");
    return envOr ("KALVOR_REGISTRY_DIR", systemDir() + "/config");
}

// Folds ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// unchanged.
std::string lower (const std::string& s)
{
    std::string out = s;
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return out;
}

// Trims separators so "A\\B\\" and "A\\B" name one key.
std::string normalise (const std::string& key)
{
    std::string out;
    for (char c : key)
    {
        if (c == '/')
            c = '\\';
        // Drops leading and doubled separators, so "/Software//A/" ends as "Software\A". A path of
        // separators alone becomes empty, which the changing methods refuse.
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out.push_back (c);
    }
    while (! out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Holds the hive's lock file for the duration of one read-modify-write, so two
// processes changing one hive never lose each other's change.
class HiveLock
{
public:
    // The lock needs a file of its own because writeHive replaces the hive file by a rename: a
    // lock on the hive itself would stay with the old file. Closing the descriptor releases it.
    explicit HiveLock (const std::string& file)
    {
        std::string error;
        fd = openTrustedFile (file + ".lock", O_RDWR | O_CREAT, 0644, error);
        if (fd >= 0)
            ::flock (fd, LOCK_EX);
    }
    ~HiveLock()
    {
        if (fd >= 0)
            ::close (fd);
    }
    bool ok() const { return fd >= 0; }

private:
    int fd = -1;
};

// Reads a hive; a missing file is an empty hive. A file that does not parse is
// an error, so it is never overwritten with less than it held.
std::string readHive (const std::string& file, json& hive)
{
    hive = json::object();
    std::string text;
    bool missing = false;
    if (auto error = readTrustedFile (file, text, missing); ! error.empty())
        return "kayit dosyasi okunamadi: " + error;
    if (missing || text.empty())
        return {};
    try
    {
        hive = json::parse (text);
    }
    catch (const std::exception& e)
    {
        return "kayit dosyasi okunamadi: " + file + ": " + e.what();
    }
    if (! hive.is_object())
        return "kayit dosyasi bozuk: " + file;
    return {};
}

std::string writeHive (const std::string& file, const json& hive)
{
    // The temporary file lies beside the hive because a rename replaces a file in one step only
    // within one file system. Its fixed name is free of clashes because modifyHive holds the lock
    // while this runs.
    const auto temp = file + ".tmp";
    const auto text = hive.dump (2) + "\n";
    std::string error;
    const int fd = openTrustedFile (temp, O_WRONLY | O_CREAT | O_TRUNC, 0644, error);
    if (fd < 0)
        return "kayit dosyasi yazilamadi: " + error;

    std::size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::write (fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            const std::string err = std::strerror (errno);
            ::close (fd);
            ::unlink (temp.c_str());
            return "kayit dosyasi yazilamadi: " + temp + ": " + err;
        }
        done += (std::size_t) n;
    }
    if (::fsync (fd) != 0 || ::close (fd) != 0)
    {
        ::unlink (temp.c_str());
        return "kayit dosyasi yazilamadi: " + temp + ": " + std::strerror (errno);
    }
    // The bytes were flushed first, so after a crash the name leads to the old hive or to a
    // complete new one.
    if (::rename (temp.c_str(), file.c_str()) != 0)
    {
        const std::string err = std::strerror (errno);
        ::unlink (temp.c_str());
        return "kayit dosyasi yazilamadi: " + file + ": " + err;
    }
    return {};
}

// The stored spelling of a key that matches ignoring case, or end().
json::iterator findKey (json& keys, const std::string& key)
{
    const auto wanted = lower (key);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (lower (it.key()) == wanted)
            return it;
    return keys.end();
}

// Returns a reference into hive, so hive must outlive it. Readers call this on their own parsed
// copy, where adding an empty "keys" object does not reach the disk.
json& keysOf (json& hive)
{
    if (! hive.contains ("keys") || ! hive["keys"].is_object())
        hive["keys"] = json::object();
    return hive["keys"];
}

// For "A\B\C" this adds "A", "A\B" and "A\B\C" as three separate entries where they are missing.
// An entry found under another case is kept with its stored spelling.
json& ensureKey (json& keys, const std::string& key)
{
    // Parents first, as creating a key on Windows creates the path to it.
    for (std::size_t pos = key.find ('\\'); pos != std::string::npos; pos = key.find ('\\', pos + 1))
    {
        const auto parent = key.substr (0, pos);
        if (findKey (keys, parent) == keys.end())
            keys[parent] = json::object();
    }
    auto it = findKey (keys, key);
    if (it == keys.end())
        return keys[key] = json::object();
    return it.value();
}

// Runs one read-modify-write. The callback gets the keys and returns whether it changed them;
// false ends the call as a success without rewriting the file. The folder is prepared first
// because the lock file is created in it.
template <typename Change>
std::string modifyHive (Registry::Hive hive, Change&& change)
{
    const auto file = Registry::hiveFile (hive);
    if (auto err = prepareFolder (parentFolder (file)); ! err.empty())
        return err;

    HiveLock lock (file);
    if (! lock.ok())
        return "kayit kilitlenemedi: " + file + ": " + std::strerror (errno);

    // Reading has to come after locking: with data read earlier, a change another process made in
    // between would be written over. The lock is held until this function returns, past the
    // rename.
    json data;
    if (auto err = readHive (file, data); ! err.empty())
        return err;
    if (! change (keysOf (data)))
        return {};
    return writeHive (file, data);
}

// Returns a copy, since the parsed hive it comes from ends with this call.
std::optional<json> readKey (Registry::Hive hive, const std::string& key)
{
    json data;
    if (! readHive (Registry::hiveFile (hive), data).empty())
        return std::nullopt;
    auto& keys = keysOf (data);
    auto it = findKey (keys, normalise (key));
    if (it == keys.end())
        return std::nullopt;
    return it.value();
}
} // namespace

std::string Registry::hiveFile (Hive hive)
{
    const char* name = hive == Hive::currentUser ? "HKCU.json" : hive == Hive::localMachine ? "HKLM.json" : "HKCR.json";
    return hiveFolder (hive) + "/" + name;
}

std::string Registry::createKey (Hive hive, const std::string& key)
{
    const auto k = normalise (key);
    if (k.empty())
        return "bos kayit anahtari";
    return modifyHive (hive, [&] (json& keys) {
        if (findKey (keys, k) != keys.end())
            return false;
        ensureKey (keys, k);
        return true;
    });
}

std::string Registry::setString (Hive hive, const std::string& key, const std::string& valueName,
                                 const std::string& data)
{
    const auto k = normalise (key);
    if (k.empty())
        return "bos kayit anahtari";
    return modifyHive (hive, [&] (json& keys) {
        auto& values = ensureKey (keys, k);
        // Removes the same name in another case, so setting "path" replaces "Path" instead of
        // standing next to it. The loop must stop after the erase, which makes the iterator
        // invalid.
        for (auto it = values.begin(); it != values.end(); ++it)
            if (lower (it.key()) == lower (valueName) && it.key() != valueName)
            {
                values.erase (it);
                break;
            }
        values[valueName] = data;
        return true;
    });
}

std::string Registry::deleteTree (Hive hive, const std::string& key)
{
    const auto k = lower (normalise (key));
    if (k.empty())
        return "bos kayit anahtari";
    return modifyHive (hive, [&] (json& keys) {
        bool changed = false;
        for (auto it = keys.begin(); it != keys.end();)
        {
            const auto name = lower (it.key());
            // The added backslash spares siblings: deleting "a\b" takes "a\b\c" but leaves "a\bc".
            // Subkeys are matched by name alone, so they go even when the key itself has no entry.
            if (name == k || name.rfind (k + "\\", 0) == 0)
            {
                it = keys.erase (it);
                changed = true;
            }
            else
            {
                ++it;
            }
        }
        return changed;
    });
}

bool Registry::keyExists (Hive hive, const std::string& key)
{
    return readKey (hive, key).has_value();
}

std::optional<std::string> Registry::getString (Hive hive, const std::string& key, const std::string& valueName)
{
    auto values = readKey (hive, key);
    if (! values || ! values->is_object())
        return std::nullopt;
    // A value that is not a string is passed over here, though valueNames still lists its name.
    for (auto it = values->begin(); it != values->end(); ++it)
        if (lower (it.key()) == lower (valueName) && it.value().is_string())
            return it.value().get<std::string>();
    return std::nullopt;
}

// Names come in the sorted order of the JSON object, in their stored spelling, not in the order
// they were set.
std::vector<std::string> Registry::valueNames (Hive hive, const std::string& key)
{
    std::vector<std::string> names;
    if (auto values = readKey (hive, key); values && values->is_object())
        for (auto it = values->begin(); it != values->end(); ++it)
            names.push_back (it.key());
    return names;
}

} // namespace platform
