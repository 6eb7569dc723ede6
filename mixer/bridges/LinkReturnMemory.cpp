#include "LinkReturnMemory.h"

#include <cstring>

namespace bramo
{

void LinkReturnMemory::setSampleRate (double) noexcept {}

bool LinkReturnMemory::read (float* left, float* right, int numFrames) noexcept
{
    if (numFrames > 0)
    {
        if (left != nullptr)
            std::memset (left, 0, sizeof (float) * (size_t) numFrames);
        if (right != nullptr)
            std::memset (right, 0, sizeof (float) * (size_t) numFrames);
    }
    return false;
}

} // namespace bramo
