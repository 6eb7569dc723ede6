#pragma once

#include <string>

namespace hizmet
{
// The service's one log function (defined with the service's log).
void log_line (const std::string& message);
} // namespace hizmet
