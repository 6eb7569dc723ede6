/*
 * Exchanges audio with an ASIO client through rings in shared memory, with positions that count
 * frames and run on without wrapping to the ring length. Each block, writeInputs fills the input
 * rings, publishes the new position and signals the tick event, while readOutputs takes the
 * client's samples behind a small safety margin. The constructor sets view only once the memory is
 * usable, and the instance methods that touch the memory test view first, so a failed setup leaves
 * them without effect. Track names and format travel through the same memory.
 */
#include "AsioBridge.h"

#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace bramo
{

using namespace asiobridge;

AsioBridge::AsioBridge()
{
    // On failure view stays null, which is the state the other methods check for. A mapping
    // smaller than memorySize is refused too, as the layout would reach past its end.
    auto made = platform::SharedMemory::create (memoryName, memorySize);
    if (made.memory == nullptr || made.memory->data() == nullptr || made.memory->size() < memorySize)
        return;

    // An existing memory is kept only if both magic and version match, so a mixer that restarts
    // can take up the positions a running client already uses.
    auto* mem = static_cast<AsioBridgeMemory*> (made.memory->data());
    const bool keep = made.alreadyExisted && std::memcmp (mem->magic, asiobridge::magic, sizeof (mem->magic)) == 0
                      && word (mem->version).load() == asiobridge::version;

    if (! keep)
    {
        // A memory of another layout (or a fresh one) starts from zero, so no
        // stale claim or position survives.
        std::memset (reinterpret_cast<char*> (mem) + 8, 0, memorySize - 8);
        std::memcpy (mem->magic, asiobridge::magic, sizeof (mem->magic));
        word (mem->version).store (asiobridge::version);
    }

    mapping = std::move (made.memory);
    view = mem;
    // The event may fail to open while the memory works. The bridge then still counts as open, so
    // each use of tickEvent has its own null test.
    tickEvent = std::move (platform::NamedEvent::create (tickEventName, false, false).event);

    // Only what the driver writes from now on is read.
    outputReadPos = word (mem->outputWritePos).load (std::memory_order_acquire);
    // The pid goes in last, once the layout, the event and the read position are set; close() puts
    // it back to 0.
    word (mem->mixerPid).store ((uint32_t) getpid());
}

AsioBridge::~AsioBridge()
{
    close();
}

std::unique_ptr<AsioBridge> AsioBridge::create()
{
    return std::make_unique<AsioBridge>();
}

// Can run twice, since the destructor calls it as well. view is a plain pointer into the mapping,
// so no block call may overlap with this one.
void AsioBridge::close()
{
    if (view != nullptr)
    {
        // The pid is cleared before the event is set, so a driver woken by it can already find the
        // 0. Both come before the mapping is released.
        word (view->mixerPid).store (0);
        if (tickEvent != nullptr)
            tickEvent->set(); // the driver notices the closed mixer without waiting out its time-out
        view = nullptr;
    }
    tickEvent.reset();
    mapping.reset();
}

bool AsioBridge::isOpen() const
{
    return view != nullptr;
}

// Gives the client's value as it stands, or 0 without memory; readOutputs clamps it for its own
// use.
uint32_t AsioBridge::getClientBlockSize() const
{
    return view != nullptr ? word (view->clientBlockSize).load (std::memory_order_relaxed) : 0;
}

bool AsioBridge::isClientRunning() const
{
    return view != nullptr && word (view->clientRunning).load (std::memory_order_relaxed) != 0;
}

// Counts blocks that ran dry, not missing frames.
uint32_t AsioBridge::getOutputUnderruns() const
{
    return (uint32_t) outputUnderruns.load (std::memory_order_relaxed);
}

// The samples go in at the old position and the position moves on afterwards with a release store.
// A reader that loads it with acquire therefore finds the samples complete; storing it first would
// expose frames not yet written.
void AsioBridge::writeInputs (const float* const* channels, int numFrames) noexcept
{
    if (view == nullptr || numFrames < 1)
        return;

    const auto n = std::min (numFrames, ringLength);
    auto writePos = word (view->inputWritePos);
    const auto w = writePos.load (std::memory_order_relaxed);

    if (word (view->clientRunning).load (std::memory_order_relaxed) != 0)
        for (int c = 0; c < numInputRings; ++c)
            writeRing (view->rings[c], w, channels != nullptr ? channels[c] : nullptr, n);

    // Positions run on (and the tick is given) with or without a client, so a
    // client that starts takes the current position as its starting point.
    writePos.store (w + (uint64_t) numFrames, std::memory_order_release);
    if (tickEvent != nullptr)
        tickEvent->set();
}

void AsioBridge::silence (float* const* channels, int numFrames) noexcept
{
    if (channels == nullptr || numFrames < 1)
        return;
    for (int k = 0; k < numOutputRings; ++k)
        if (channels[k] != nullptr)
            std::memset (channels[k], 0, (std::size_t) numFrames * sizeof (float));
}

// Returns false only when there is no memory or no running client. True can still mean a silent
// block, while the margin builds up or after an underrun.
bool AsioBridge::readOutputs (float* const* channels, int numFrames) noexcept
{
    if (view == nullptr || word (view->clientRunning).load (std::memory_order_relaxed) == 0)
    {
        // Dropping the primed state makes the next client build its margin afresh.
        outputPrimed = false;
        silence (channels, numFrames);
        return false;
    }

    if (numFrames < 1)
        return true;

    // Positions are unsigned, but the difference is taken as signed so that a write position
    // behind the read position shows up as negative. The block size comes from the other process,
    // so it is clamped before any sum uses it.
    const auto n = (int64_t) std::min (numFrames, ringLength);
    const auto w = word (view->outputWritePos).load (std::memory_order_acquire);
    const auto blk = (int64_t) std::clamp (word (view->clientBlockSize).load (std::memory_order_relaxed),
                                           minClientBlock, maxClientBlock);
    // The margin is one mixer block plus one client block: with n = 480 and blk = 256 reading
    // starts once 736 frames wait.
    const auto target = n + blk;
    auto avail = (int64_t) (w - outputReadPos);

    // A position that went backwards or jumped too far ahead cannot be followed, so reading
    // restarts at w with nothing available, and this block is silent.
    if (avail < 0 || avail > resyncWindow)
    {
        outputReadPos = w;
        avail = 0;
        outputPrimed = false;
    }

    if (! outputPrimed)
    {
        if (avail < target)
        {
            silence (channels, numFrames);
            return true;
        }

        outputPrimed = true;
        // Anything beyond the target is skipped, so playback starts with the same delay however
        // much had piled up.
        if (avail > target)
        {
            outputReadPos = w - (uint64_t) target;
            avail = target;
        }
    }

    // The frames left over stay in the ring and count towards the target when priming starts
    // again.
    if (avail < n)
    {
        outputUnderruns.fetch_add (1, std::memory_order_relaxed);
        outputPrimed = false;
        silence (channels, numFrames);
        return true;
    }

    if (channels != nullptr)
        for (int k = 0; k < numOutputRings; ++k)
            if (channels[k] != nullptr)
                readRing (view->rings[firstOutputRing + k], outputReadPos, channels[k], (int) n);
    // The limit below leaves room for uneven delivery: with n = 480 and blk = 256 it trips above
    // 1728 waiting frames and goes back to 736.
    outputReadPos += (uint64_t) n;

    // A client that runs ahead is pulled back to one client block of read-ahead.
    if ((int64_t) (w - outputReadPos) > 2 * n + 3 * blk)
        outputReadPos = w - (uint64_t) target;

    return true;
}

// Each multi-byte sequence becomes one character, so the length limit counts letters and not UTF-8
// bytes. Characters without an entry in the table turn into '?'.
std::string AsioBridge::foldTrackName (const std::string& utf8)
{
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*> (utf8.data());
    const auto len = utf8.size();
    std::size_t i = 0;

    while (i < len && out.size() < (std::size_t) trackNameSize - 1)
    {
        const unsigned char b = s[i];
        if (b < 0x80)
        {
            out.push_back ((char) b);
            ++i;
            continue;
        }

        // The lead byte gives the length and the top bits, and each following byte adds six: C5 9F
        // gives 0x05, then (0x05 << 6) | 0x1F = 0x15F, which folds to 's'. A sequence cut off by
        // the end of the string stops at len.
        int count = 4;
        uint32_t cp = b & 0x07;
        if ((b & 0xE0) == 0xC0)
        {
            count = 2;
            cp = b & 0x1F;
        }
        else if ((b & 0xF0) == 0xE0)
        {
            count = 3;
            cp = b & 0x0F;
        }
        for (int k = 1; k < count && i + (std::size_t) k < len; ++k)
            cp = (cp << 6) | (s[i + (std::size_t) k] & 0x3F);
        i = std::min (len, i + (std::size_t) count);

        char c = '?';
        switch (cp)
        {
            case 0x00C7: c = 'C'; break; // Ç
            case 0x00D6: c = 'O'; break; // Ö
            case 0x00DC: c = 'U'; break; // Ü
            case 0x00E7: c = 'c'; break; // ç
            case 0x00F6: c = 'o'; break; // ö
            case 0x00FC: c = 'u'; break; // ü
            case 0x011E: c = 'G'; break; // Ğ
            case 0x011F: c = 'g'; break; // ğ
            case 0x0130: c = 'I'; break; // İ
            case 0x0131: c = 'i'; break; // ı
            case 0x015E: c = 'S'; break; // Ş
            case 0x015F: c = 's'; break; // ş
            default: break;
        }
        out.push_back (c);
    }
    return out;
}

// Slots beyond the end of names are emptied, and names beyond the last slot are ignored.
void AsioBridge::setTrackNames (const std::vector<std::string>& names)
{
    if (view == nullptr)
        return;

    bool changed = false;
    for (int k = 0; k < numTrackNames; ++k)
    {
        // The zeroed buffer ends the text, as the folded name is at least one byte shorter, and
        // makes the comparison of whole slots meaningful.
        char buffer[trackNameSize] = {};
        const auto folded = foldTrackName ((std::size_t) k < names.size() ? names[(std::size_t) k] : std::string());
        std::memcpy (buffer, folded.data(), folded.size());

        if (std::memcmp (buffer, view->trackNames[k], trackNameSize) != 0)
        {
            std::memcpy (view->trackNames[k], buffer, trackNameSize);
            changed = true;
        }
    }

    // One step per call, taken after all the copies, and none when the names are unchanged.
    if (changed)
        word (view->trackNamesGeneration).fetch_add (1);
}

void AsioBridge::setFormat (uint32_t sampleRate, uint32_t extraOutputLatency)
{
    if (view == nullptr)
        return;
    word (view->sampleRate).store (sampleRate);
    word (view->extraOutputLatency).store (extraOutputLatency);
}

} // namespace bramo
