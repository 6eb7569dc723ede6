#pragma once

#include <atomic>

// Where a broken thread contract is reported. Nothing is installed in the
// program, so a check there is one relaxed load; the test build installs a
// handler that fails the running test.
namespace bramo::threadcheck
{

using Handler = void (*) (const char* file, int line);

inline std::atomic<Handler> handler { nullptr };

} // namespace bramo::threadcheck
