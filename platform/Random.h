#pragma once

#include <cstddef>

namespace platform
{

// Fills the buffer from the kernel's cryptographic generator; false only when
// it cannot be read at all.
bool randomBytes (void* buffer, std::size_t size);

} // namespace platform
