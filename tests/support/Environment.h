#pragma once

// This process's environment as a map, to hand a child a changed copy of it.
// Test-only helper.

#include <map>
#include <string>

extern char** environ;

namespace testsupport
{

inline std::map<std::string, std::string> currentEnvironment()
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        if (const auto eq = entry.find ('='); eq != std::string::npos)
            env[entry.substr (0, eq)] = entry.substr (eq + 1);
    }
    return env;
}

} // namespace testsupport
