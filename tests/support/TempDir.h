/*
 * Creates the folder on construction and deletes it with its contents on destruction; if creation
 * fails, path() is empty and nothing is removed.
 */
#pragma once

// A fresh folder for one test, removed afterwards. Test-only helper.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport
{

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kalvor-test-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            dir = pattern;
    }
    ~TempDir()
    {
        // With an error code, remove_all reports file system errors there instead of throwing out
        // of the destructor.
        std::error_code ec;
        if (! dir.empty())
            std::filesystem::remove_all (dir, ec);
    }
    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    const std::string& path() const { return dir; }

private:
    std::string dir;
};

} // namespace testsupport
