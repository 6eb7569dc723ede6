#pragma once

#include <string>

namespace hizmet
{

// The service's data folder: its log, the driver tool's log and the saved
// default endpoints live here. Not created by this call.
std::string data_dir_path();

// Appends one time-stamped line to "hizmet.log" (and prints it in console
// mode). Any thread may call it; it never fails.
void log_line (const std::string& message);

// Console mode mirrors every line to standard output.
void set_console_mirroring (bool on);

// The one-time opening of the log file, run by the first log_line.
void log_file_setup();

// "{:.3} [{}] {}" for a wall-clock time in nanoseconds since 1970.
std::string format_log_line (long long unixNanoseconds, long processId, const std::string& message);

inline constexpr long long logRotateBytes = 2097152;

} // namespace hizmet
