#pragma once

#include <string>

namespace guncelleme
{

struct Updater;

// One complete check: the signed manifest, and for a newer version the
// installer download. An error text, empty on success.
[[nodiscard]] std::string update_check (Updater& updater);

// Lower-case hex SHA-256 of a file; empty with error set on failure.
std::string hash_file (const std::string& path, std::string& error);

} // namespace guncelleme
