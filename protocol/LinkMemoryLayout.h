#pragma once

#include <cstddef>
#include <cstdint>

namespace bramo
{

// The two link memories as the companion program sees them: little-endian,
// fixed offsets. The companion program binds to these layouts, so they never
// change without a new version.
namespace linkmem
{
constexpr std::uint32_t version = 1;
constexpr std::uint32_t ringFrames = 4096;
constexpr std::uint32_t sendChannels = 16;
constexpr std::uint32_t returnChannels = 2;
constexpr std::uint32_t initialSampleRate = 48000;
constexpr std::uint32_t initialReaderBlockFrames = 128;
constexpr int slotCount = 8;
constexpr const char* namePrefix = "Local\\KalvorTessel_";
} // namespace linkmem

struct LinkSendHeader
{
    char magic[4];              // "KLVS", written last
    std::uint32_t version;      // 1
    std::uint32_t sampleRate;   // the engine's rate
    std::uint32_t channelCount; // 16: eight stereo slots
    std::uint32_t ringFrames;   // 4096
    std::uint32_t reserved0;
    std::uint64_t writeIndex; // frames published so far
    std::int64_t publishTime; // performance counter at the last publish
    std::uint8_t reserved1[24];
};

struct LinkReturnHeader
{
    char magic[4];                   // "KLVD", written last
    std::uint32_t version;           // 1
    std::uint32_t sampleRate;        // the rate the companion program writes at
    std::uint32_t channelCount;      // 2
    std::uint32_t ringFrames;        // 4096
    std::uint32_t readerBlockFrames; // frames of the latest read
    std::uint64_t writeIndex;        // written by the companion program
    std::uint64_t reserved0;
    std::uint64_t readIndex;     // frames consumed by the mixer
    std::int64_t readTime;       // performance counter at the latest read
    std::uint64_t underrunCount; // short reads while flowing
};

static_assert (sizeof (LinkSendHeader) == 64);
static_assert (offsetof (LinkSendHeader, writeIndex) == 24);
static_assert (offsetof (LinkSendHeader, publishTime) == 32);
static_assert (sizeof (LinkReturnHeader) == 64);
static_assert (offsetof (LinkReturnHeader, readerBlockFrames) == 20);
static_assert (offsetof (LinkReturnHeader, writeIndex) == 24);
static_assert (offsetof (LinkReturnHeader, readIndex) == 40);
static_assert (offsetof (LinkReturnHeader, readTime) == 48);
static_assert (offsetof (LinkReturnHeader, underrunCount) == 56);

constexpr std::size_t linkSendMemoryBytes = 64 + sizeof (float) * linkmem::ringFrames * linkmem::sendChannels;
constexpr std::size_t linkReturnMemoryBytes = 64 + sizeof (float) * linkmem::ringFrames * linkmem::returnChannels;
static_assert (linkSendMemoryBytes == 262208);
static_assert (linkReturnMemoryBytes == 32832);

} // namespace bramo
