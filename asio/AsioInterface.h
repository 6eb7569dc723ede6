/*
 * Fixes the binary contract between an ASIO host and the driver: error codes, plain structs passed
 * by pointer, the table of host callbacks and the abstract driver class. The host calls the driver
 * through IASIO and hands over ASIOCallbacks in createBuffers; from then on the driver calls back
 * through that table for each block. Field order, field widths and the order of the virtual
 * methods are all part of the contract, so a change compiles here but breaks hosts built against
 * the old layout. The size assertions catch only part of such mistakes, since swapping two fields
 * of equal size passes them.
 */
#pragma once

// The ASIO driver interface as a host calls it, declared from its calling
// conventions. Where the Windows interface has a 32-bit long, a fixed 32-bit
// integer stands, so the layout is the one a Windows host sees. 64-bit values
// travel as high and low 32-bit halves.

#include "asio/ComTypes.h"

#include <cstdint>

namespace bramo::asio
{

using ASIOError = int32_t;
using ASIOBool = int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = int32_t;

inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

inline constexpr ASIOError ASE_OK = 0;
// Differs from ASE_OK on purpose: a host that asks future() about a feature compares with this
// value, so returning 0 there would not count as a yes.
inline constexpr ASIOError ASE_SUCCESS = 0x3f4847a0; // success code of future()
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

inline constexpr ASIOSampleType ASIOSTFloat32LSB = 19;

// future() selectors and asioMessage() selectors used here.
inline constexpr int32_t kAsioCanTimeInfo = 10;
inline constexpr int32_t kAsioCanTimeCode = 11;
inline constexpr int32_t kAsioSupportsTimeInfo = 7;

// Single bits that are combined in AsioTimeInfo::flags; all three together give 7. A field whose
// bit is clear is not to be read by the host.
inline constexpr uint32_t kSystemTimeValid = 1;
inline constexpr uint32_t kSamplePositionValid = 2;
inline constexpr uint32_t kSampleRateValid = 4;

// The value is hi * 2^32 + lo: position 4294967301 travels as hi 1 and lo 5.
struct ASIOSamples
{
    uint32_t hi;
    uint32_t lo;
};

struct ASIOTimeStamp
{
    uint32_t hi;
    uint32_t lo;
};

struct ASIOClockSource
{
    int32_t index;
    int32_t associatedChannel;
    int32_t associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

// In getChannelInfo the host fills in channel and isInput to choose the channel, and the driver
// fills in the rest.
struct ASIOChannelInfo
{
    int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo
{
    ASIOBool isInput;
    int32_t channelNum;
    // The two halves of the double buffer, written by the driver in createBuffers. The index given
    // to bufferSwitch selects one of them.
    void* buffers[2];
};

struct ASIOTimeCode
{
    double speed;
    ASIOSamples timeCodeSamples;
    uint32_t flags;
    char future[64];
};

struct AsioTimeInfo
{
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    uint32_t flags;
    char reserved[12];
};

struct ASIOTime
{
    int32_t reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

// The driver keeps the pointer to this table, so the host must leave the table in place until the
// buffers are disposed.
struct ASIOCallbacks
{
    void (*bufferSwitch) (int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange) (ASIOSampleRate sRate);
    int32_t (*asioMessage) (int32_t selector, int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo) (ASIOTime* params, int32_t doubleBufferIndex, ASIOBool directProcess);
};

static_assert (sizeof (ASIOClockSource) == 48);
static_assert (sizeof (ASIOChannelInfo) == 52);
// Two 32-bit fields and two 8-byte pointers give 24, so this holds only in a 64-bit build.
static_assert (sizeof (ASIOBufferInfo) == 24);
static_assert (sizeof (AsioTimeInfo) == 48);
// The fields add up to 84 bytes; the alignment of the double pads the struct to 88.
static_assert (sizeof (ASIOTimeCode) == 88);
static_assert (sizeof (ASIOTime) == 152);

// The driver interface; slot order is the contract with the host.
class IASIO : public com::IUnknown
{
public:
    virtual ASIOBool init (void* sysHandle) = 0;
    virtual void getDriverName (char* name) = 0;
    virtual int32_t getDriverVersion() = 0;
    virtual void getErrorMessage (char* string) = 0;
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels (int32_t* numInputChannels, int32_t* numOutputChannels) = 0;
    virtual ASIOError getLatencies (int32_t* inputLatency, int32_t* outputLatency) = 0;
    virtual ASIOError getBufferSize (int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                     int32_t* granularity) = 0;
    virtual ASIOError canSampleRate (ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate (ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate (ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getClockSources (ASIOClockSource* clocks, int32_t* numSources) = 0;
    virtual ASIOError setClockSource (int32_t reference) = 0;
    virtual ASIOError getSamplePosition (ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError getChannelInfo (ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers (ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                     ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future (int32_t selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;
    // Declared last so that its table entries come after every method the host calls; placed
    // higher, it would shift the slots below it.
    virtual ~IASIO() = default;
};

} // namespace bramo::asio
