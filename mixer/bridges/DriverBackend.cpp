// The virtual devices' legacy kernel-driver backend.

#include "BramoDriverDevice.h"

#include <algorithm>
#include <cstring>

namespace bramo
{

namespace
{
constexpr std::int64_t driverLag = 384;
constexpr std::int64_t driverMaxBacklog = 1344;
constexpr std::uint32_t writeLatencyWord = 192;
const float silence[BramoDriverDevice::blockFrames] = {};

// memcpy places the value at any alignment, in the machine's own byte order.
void put32 (unsigned char* p, std::uint32_t v)
{
    std::memcpy (p, &v, 4);
}
void put64 (unsigned char* p, std::uint64_t v)
{
    std::memcpy (p, &v, 8);
}
} // namespace

bool BramoDriverDevice::Worker::openDriverTransport()
{
    driverHandle = driverPresence.mayBeThere() ? openDriver() : nullptr;
    if (driverHandle == nullptr)
    {
        setStatus (Status::serviceNotFound);
        return false;
    }
    unsigned char reply[driverQueryReplyBytes];
    // transport is set only after the driver has answered the query; a handle that opens but fails
    // it is given up again.
    if (queryDriver (*driverHandle, reply))
    {
        transport = Transport::driver;
        synced = false;
        return true;
    }
    closeTransport();
    setStatus (Status::driverVersionMismatch);
    return false;
}

// Asks the driver for one block at readPos and hands the callback either that block or silence, so
// the callback runs once per call whatever the driver does. A failed request closes the transport.
void BramoDriverDevice::Worker::readFromDriver (bool driverOpen)
{
    bool delivered = false;
    if (driverOpen && driverHandle != nullptr)
    {
        unsigned char request[driverReadRequestBytes] = {};
        put32 (request, (std::uint32_t) endpointIndex);
        put32 (request + 4, (std::uint32_t) blockFrames);
        put64 (request + 8, readPos);
        std::size_t returned = 0;
        if (! driverHandle->control (platform::BramoAudioDevice::readStreamCode, request, sizeof (request),
                                     transferBuffer, sizeof (transferBuffer), returned))
        {
            closeTransport();
        }
        else
        {
            std::uint64_t w = 0;
            std::uint32_t active = 0;
            std::memcpy (&w, transferBuffer, 8);
            std::memcpy (&active, transferBuffer + 8, 4);
            if (active == 0)
            {
                // While the stream is inactive readPos follows the writer, and clearing synced
                // makes the next active reply set up the lag afresh.
                readPos = w;
                synced = false;
                setStatus (Status::inputSilent);
            }
            else if (! synced)
            {
                // The frames in this reply were requested at the old readPos, so they are left
                // unused: this call gives silence and the next one reads from the new place.
                readPos = w >= (std::uint64_t) driverLag ? w - (std::uint64_t) driverLag : 0;
                synced = true;
            }
            else
            {
                // Signed, so a writer that has gone back shows as negative: w = 1000 and readPos =
                // 1240 give -240, and the next active reply synchronises again. From 0 to one
                // frame short of a block, readPos just waits.
                const auto ahead = (std::int64_t) (w - readPos);
                if (ahead >= blockFrames)
                {
                    const unsigned char* frames = transferBuffer + 16;
                    for (int k = 0; k < blockFrames; ++k)
                    {
                        std::int32_t l, r;
                        std::memcpy (&l, frames + 8 * k, 4);
                        std::memcpy (&r, frames + 8 * k + 4, 4);
                        left[k] = driverSampleToFloat (l);
                        right[k] = driverSampleToFloat (r);
                    }
                    readPos += blockFrames;
                    // With w = 3000 and readPos = 1440 the backlog is 1560, above 1344, so readPos
                    // jumps to 2616 and the frames between are skipped.
                    if ((std::int64_t) (w - readPos) > driverMaxBacklog)
                        readPos = w - (std::uint64_t) driverLag;
                    delivered = true;
                }
                else if (ahead < 0)
                {
                    synced = false;
                }
                setStatus (Status::inputStreaming);
            }
        }
    }
    if (delivered)
        blockCallback (left, right, nullptr, nullptr, blockFrames);
    else
        blockCallback (silence, silence, nullptr, nullptr, blockFrames);
}

void BramoDriverDevice::Worker::writeToDriver (bool driverOpen)
{
    std::fill (left, left + blockFrames, 0.0f);
    std::fill (right, right + blockFrames, 0.0f);
    // Called even with no driver open, so the mixer is still asked for a block each time.
    blockCallback (nullptr, nullptr, left, right, blockFrames);
    if (! driverOpen || driverHandle == nullptr)
        return;

    // The record is a 16-byte head followed by two 4-byte samples per frame, so frame k starts at
    // 16 + 8 * k, frame 2 at byte 32.
    put32 (transferBuffer, (std::uint32_t) endpointIndex);
    put32 (transferBuffer + 4, (std::uint32_t) blockFrames);
    put32 (transferBuffer + 8, writeLatencyWord);
    put32 (transferBuffer + 12, 0);
    for (int k = 0; k < blockFrames; ++k)
    {
        const auto l = floatToDriverSample (left[k]);
        const auto r = floatToDriverSample (right[k]);
        std::memcpy (transferBuffer + 16 + 8 * k, &l, 4);
        std::memcpy (transferBuffer + 16 + 8 * k + 4, &r, 4);
    }
    unsigned char reply[driverWriteReplyBytes] = {};
    std::size_t returned = 0;
    if (! driverHandle->control (platform::BramoAudioDevice::writeStreamCode, transferBuffer, driverWriteRecordBytes,
                                 reply, sizeof (reply), returned))
    {
        closeTransport();
        return;
    }
    std::uint32_t listener = 0;
    std::memcpy (&listener, reply + 16, 4);
    setStatus (listener != 0 ? Status::outputListening : Status::outputNoListener);
}

} // namespace bramo
