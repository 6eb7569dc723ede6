/*
 * Creates a uniquely named folder with six subfolders and sets one environment variable to each;
 * the destructor deletes the whole tree. The environment belongs to the process, so construct this
 * before the code under test reads the variables, and keep one alive at a time, as a later one
 * redirects them all.
 */
#pragma once

// The process's folders (home, configuration, the system, user and data
// folders) pointed at a fresh temporary folder for one test, removed after.
// Test-only helper.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace testsupport
{

class ProcessFolders
{
public:
    explicit ProcessFolders (const char* prefix = "kalvor-test")
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (juce::String (prefix) + "-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        // mkdtemp fills in the X characters in place, so pattern names the real folder only after
        // this call.
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("no temporary folder");
        root = juce::File (pattern);
        // The first entry spells out std::pair so the list's element type can be deduced for the
        // others.
        for (auto [name, sub] : { std::pair { "HOME", "home" },
                                  { "XDG_CONFIG_HOME", "config" },
                                  { "XDG_CACHE_HOME", "cache" },
                                  { "KALVOR_SYSTEM_DIR", "system" },
                                  { "KALVOR_USER_DIR", "user" },
                                  { "KALVOR_DATA_DIR", "data" } })
        {
            root.getChildFile (sub).createDirectory();
            ::setenv (name, root.getChildFile (sub).getFullPathName().toRawUTF8(), 1);
        }
    }
    ~ProcessFolders() { root.deleteRecursively(); }

    ProcessFolders (const ProcessFolders&) = delete;
    ProcessFolders& operator= (const ProcessFolders&) = delete;

    juce::File root;
};

} // namespace testsupport
