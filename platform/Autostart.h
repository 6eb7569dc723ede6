#pragma once

#include <string>

namespace platform
{

// The per-user autostart entry that stands for a Run value of the current user:
// an XDG autostart file "$XDG_CONFIG_HOME/autostart/<name>.desktop" (default
// ~/.config), the value name lower-cased with blanks as '-'. Its Exec= line
// holds the value's data, the command line that starts the program.
namespace Autostart
{
// The file that stands for a value name ("Kalvor Tessel" → kalvor-tessel.desktop).
std::string entryPath (const std::string& valueName);

// The same entry below another user's configuration folder (~/.config there).
std::string entryPathIn (const std::string& configFolder, const std::string& valueName);

bool exists (const std::string& valueName);

// The Exec= command of the entry; empty when there is none.
std::string read (const std::string& valueName);

// Writes the entry through a temporary file; an error text, empty on success.
[[nodiscard]] std::string write (const std::string& valueName, const std::string& commandLine);

// Deletes the entry; a missing entry is no error.
[[nodiscard]] std::string remove (const std::string& valueName);
} // namespace Autostart

} // namespace platform
