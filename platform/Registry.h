#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform
{

// The Windows registry as the Parts use it: keys with named string values, in
// three hives. Each hive is one JSON file; every change is a whole-file rewrite
// through a temporary file, so a reader never sees half a hive.
//   HKCU: $KALVOR_REGISTRY_USER_DIR, else configDir()/kalvor-tessel, file HKCU.json
//   HKLM, HKCR: $KALVOR_REGISTRY_DIR, else systemDir()/config, files HKLM.json, HKCR.json
// Key paths use backslashes and compare without regard to ASCII case, as on Windows.
class Registry
{
public:
    enum class Hive
    {
        currentUser,
        localMachine,
        classesRoot
    };

    static std::string hiveFile (Hive hive);

    // Creates the key and its parents. Returns an error text, empty on success.
    [[nodiscard]] static std::string createKey (Hive hive, const std::string& key);
    // Sets a string value (REG_SZ), creating the key. "" names the default value.
    [[nodiscard]] static std::string setString (Hive hive, const std::string& key, const std::string& valueName,
                                                const std::string& data);
    // Deletes the key with every subkey; a missing key is no error.
    [[nodiscard]] static std::string deleteTree (Hive hive, const std::string& key);

    static bool keyExists (Hive hive, const std::string& key);
    static std::optional<std::string> getString (Hive hive, const std::string& key, const std::string& valueName);
    static std::vector<std::string> valueNames (Hive hive, const std::string& key);
};

} // namespace platform
