#pragma once

#include <string>

namespace platform
{

// Replaces a file as a whole: the bytes go to a temporary file beside it, every
// write and the close are checked, the data reaches the disk, and only then is
// the temporary renamed over the target. On any failure the old file stays
// untouched, the temporary is removed and an error text comes back (empty on
// success); errorNumber, when given, receives the errno of the failure.
[[nodiscard]] std::string writeFileAtomically (const std::string& path, const std::string& bytes, unsigned mode = 0644,
                                               int* errorNumber = nullptr, const std::string& temporaryPath = {});

} // namespace platform
