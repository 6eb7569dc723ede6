/*
 * Keeps each autostart value as one small desktop file whose name is derived from the value name.
 * exists, read, write and remove all find it through entryPath, so they agree on the file without
 * shared state.
 */
#include "Autostart.h"

#include "Folders.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace platform::Autostart
{

namespace
{
// Turns "My_App 2.0" into "my-app-2-0.desktop". Names that differ only in case or in the kind of
// separator share one file, and a name with nothing usable becomes "entry.desktop".
std::string fileName (const std::string& valueName)
{
    std::string name;
    for (const char ch : valueName)
    {
        // isalnum and tolower are undefined for negative values, which a plain char may hold for
        // non-ASCII bytes.
        const auto c = (unsigned char) ch;
        if (std::isalnum (c) != 0)
            name += (char) std::tolower (c);
        else if (c == ' ' || c == '-' || c == '_' || c == '.')
            name += '-';
        // anything else (slashes among them) is left out, so the name stays in its folder
    }
    return (name.empty() ? std::string ("entry") : name) + ".desktop";
}

std::string folder()
{
    return configDir() + "/autostart";
}

// Exec= values escape backslashes and quotes only inside quoted arguments; the
// command here is written as it is, so keep newlines out of it.
std::string oneLine (const std::string& text)
{
    std::string s;
    for (char c : text)
        if (c != '\n' && c != '\r')
            s += c;
    return s;
}
} // namespace

std::string entryPath (const std::string& valueName)
{
    return folder() + "/" + fileName (valueName);
}

std::string entryPathIn (const std::string& configFolder, const std::string& valueName)
{
    return configFolder + "/autostart/" + fileName (valueName);
}

bool exists (const std::string& valueName)
{
    return access (entryPath (valueName).c_str(), F_OK) == 0;
}

std::string read (const std::string& valueName)
{
    // A missing file leaves the stream failed, so the loop does not run and the result is empty.
    // An empty Exec= line gives the same; exists() tells the two apart.
    std::ifstream in (entryPath (valueName));
    std::string line;
    while (std::getline (in, line))
        if (line.rfind ("Exec=", 0) == 0)
            return line.substr (5);
    return {};
}

std::string write (const std::string& valueName, const std::string& commandLine)
{
    if (auto error = makeDirectories (folder()); ! error.empty())
        return error;

    const auto path = entryPath (valueName);
    // In the same folder as the target, so the rename stays within one file system.
    const auto temp = path + ".yeni";
    {
        std::ofstream out (temp, std::ios::trunc);
        if (! out)
            return "Dosya yazılamadı: " + temp;
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << oneLine (valueName) << "\n"
            << "Exec=" << oneLine (commandLine) << "\n"
            << "X-GNOME-Autostart-enabled=true\n";
        // Pushes the buffered text out now, so that a write error shows in the test below and not
        // unnoticed in the destructor. The enclosing block closes the file before the rename.
        out.flush();
        if (! out)
        {
            std::remove (temp.c_str());
            return "Dosya yazılamadı: " + temp;
        }
    }
    if (std::rename (temp.c_str(), path.c_str()) != 0)
    {
        // Taken before the removal, which may change errno.
        const std::string error = std::strerror (errno);
        std::remove (temp.c_str());
        return "Dosya yazılamadı: " + path + ": " + error;
    }
    return {};
}

std::string remove (const std::string& valueName)
{
    const auto path = entryPath (valueName);
    // ENOENT means the entry is already gone, which is the wanted end state.
    if (std::remove (path.c_str()) != 0 && errno != ENOENT)
        return "Dosya silinemedi: " + path + ": " + std::strerror (errno);
    return {};
}

} // namespace platform::Autostart
