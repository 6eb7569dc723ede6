#pragma once

#include "Strip.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace bramo
{

// One effect parameter of a channel: its key, the Strip field it lives in and
// its range. Exactly one of flagField and valueField is set.
struct StripParam
{
    const char* key = nullptr;
    std::atomic<std::uint8_t> Strip::*flagField = nullptr;
    std::atomic<float> Strip::*valueField = nullptr;
    float minimum = 0.0f;
    float maximum = 0.0f;

    bool isFlag() const noexcept { return flagField != nullptr; }

    // The value of this parameter in a strip: a flag reads as 0.0 or 1.0.
    float read (const Strip& s) const noexcept;
};

// The thirty parameters in their fixed order (the order of the link's "fx" list).
const std::vector<StripParam>& getStripParams();

// Index of a key in the table, or -1.
int findStripParam (const char* key);

// The thirty values of a strip in table order.
std::vector<float> readStripParams (const Strip& s);

// The "fx" object: flags as bools, values rounded to three decimals.
juce::var stripParamsToJson (const std::vector<float>& values);

} // namespace bramo
