#include "Random.h"

#include <cerrno>
#include <sys/random.h>

namespace platform
{

bool randomBytes (void* buffer, std::size_t size)
{
    auto* p = static_cast<unsigned char*> (buffer);
    while (size > 0)
    {
        // Large requests come back in pieces, and a signal can cut one short.
        const auto n = getrandom (p, size, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= (std::size_t) n;
    }
    return true;
}

} // namespace platform
