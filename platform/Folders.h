#pragma once

#include <string>

namespace platform
{

// Where the Windows object namespaces and stores live on this machine.
// Each folder can be moved with an environment variable, so tests never meet.
std::string systemDir(); // "Global\" names, pipes, the service's stores
std::string userDir();   // "Local\" names
std::string dataDir();   // the service's data folder (ProgramData)
// The XDG base folders: the variable when it holds an absolute path, else the
// default under the home folder.
std::string configDir(); // the user's configuration (XDG_CONFIG_HOME or ~/.config)
std::string homeDir();
// The user's local application data (XDG_DATA_HOME or ~/.local/share).
std::string localDataDir();
// The user's cache (XDG_CACHE_HOME or ~/.cache): the user's own temporary files,
// since /tmp is shared by every account.
std::string cacheDir();
// A user folder of "user-dirs.dirs" in the configuration folder (key such as
// "XDG_DOCUMENTS_DIR") when it names a folder that exists, else the home
// folder's child homeLeaf ("Documents").
std::string userFolder (const std::string& key, const std::string& homeLeaf);

// The file that stands for a named kernel object: "Global\N" lies in the system
// folder, "Local\N" and plain names in the user folder. Backslashes and slashes
// in N become '_', so a name can never leave its folder.
std::string objectPath (const std::string& windowsName);

// The folder a path lies in: "/" for a path right under the root, "." for a
// bare file name (it lies in the working folder).
std::string parentFolder (const std::string& path);

// Creates a folder and its parents; returns an error text, empty on success.
[[nodiscard]] std::string makeDirectories (const std::string& path, unsigned mode = 0755);

} // namespace platform
