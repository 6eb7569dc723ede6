#pragma once

#include <atomic>

namespace bramo
{

// The retrospective recorder. This build keeps no history: it is never active.
class GeriKayit
{
public:
    void push (const float* left, const float* right, int numFrames) noexcept;

    std::atomic<bool> active { false };
};

} // namespace bramo
