#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace internet
{

struct Options
{
    std::string caFile;                        // empty: the system's authorities
    const std::atomic<bool>* cancel = nullptr; // ends a transfer when set
};

struct Result
{
    uint64_t received = 0;
    std::string error; // empty on success
};

using Sink = std::function<std::string (const char* data, size_t size)>;
using Progress = std::function<void (uint64_t received, bool lengthKnown, uint64_t length)>;

// A blocking GET of an https URL with a byte limit; the body goes chunk by
// chunk to sink. Fails with a Turkish error text.
[[nodiscard]] Result https_get (const std::string& url, uint64_t limit, const Sink& sink, const Progress& progress,
                                const Options& options = {});

} // namespace internet
