#pragma once

// The service's system, data and user folders pointed under a test's own
// folder, left for the service (or the code under test) to make as it would
// on a real system. Test-only helper.

#include <cstdlib>
#include <string>

namespace testsupport
{

inline void pointServiceFolders (const std::string& root)
{
    ::setenv ("KALVOR_SYSTEM_DIR", (root + "/sys").c_str(), 1);
    ::setenv ("KALVOR_DATA_DIR", (root + "/data").c_str(), 1);
    ::setenv ("KALVOR_USER_DIR", (root + "/user").c_str(), 1);
}

} // namespace testsupport
