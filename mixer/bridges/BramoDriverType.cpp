/*
 * Lists the virtual endpoints as JUCE devices and tells how their backends are doing. A scan
 * publishes the names only if the cable service or the driver answers, and createDevice turns a
 * chosen name into a device for one direction. The position of a name in the virtual name lists is
 * the endpoint index given to the device, so the order of those lists matters.
 */
#include "BramoDriverType.h"

#include "bridges/BramoDriverDevice.h"
#include "bridges/CableMemory.h"
#include "engine/DeviceNames.h"

#include <cstring>

namespace bramo
{

// With duplicate names the first one wins.
int indexOfName (const std::vector<std::string>& list, const juce::String& name)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (fromUtf8 (list[i].c_str()) == name)
            return (int) i;
    return -1;
}

// The cable service is asked first. Its failure text is kept and returned only if no driver can be
// opened either.
std::string describeDriverAndService()
{
    std::string cableText;
    if (readCableServiceStatus (&cableText))
        return cableText;

    if (auto driver = openDriver())
    {
        unsigned char reply[driverQueryReplyBytes];
        if (! queryDriver (*driver, reply))
            return "Kalvor sürücüsü sürümü uyumsuz";
        int active = 0;
        for (int k = 0; k < driverInputCount + driverOutputCount; ++k)
        {
            std::uint32_t streamActive = 0;
            // The stream records start at byte 24 and take 16 bytes each, with the active flag 8
            // bytes in: byte 32 for k = 0, 48 for k = 1. memcpy avoids a misaligned read from the
            // byte buffer.
            std::memcpy (&streamActive, reply + 24 + 16 * k + 8, 4);
            active += streamActive != 0 ? 1 : 0;
        }
        return "Eski Kalvor sürücüsü hazır (" + std::to_string (active) + " aktif akış)";
    }
    return cableText.empty() ? std::string ("Kalvor hizmeti çalışmıyor") : cableText;
}

// The driver is opened only when the cable service does not answer. Opening it is not enough, the
// query has to succeed too.
bool virtualDevicesAnswer()
{
    if (readCableServiceStatus (nullptr))
        return true;
    auto driver = openDriver();
    unsigned char reply[driverQueryReplyBytes];
    return driver != nullptr && queryDriver (*driver, reply);
}

BramoDriverType::BramoDriverType() : juce::AudioIODeviceType ("Bramo") {}

BramoDriverType::~BramoDriverType() = default;

void BramoDriverType::scanForDevices()
{
    // Cleared before the check, so a scan without a backend leaves empty lists and not the names
    // of the last one.
    inputNames.clear();
    outputNames.clear();
    available = virtualDevicesAnswer();
    if (! available)
        return;
    for (const auto& n : virtualInputNames())
        inputNames.add (fromUtf8 (n.c_str()));
    for (const auto& n : virtualOutputNames())
        outputNames.add (fromUtf8 (n.c_str()));
}

juce::StringArray BramoDriverType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int BramoDriverType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int BramoDriverType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (device == nullptr)
        return -1;
    return (asInput ? inputNames : outputNames).indexOf (device->getName());
}

bool BramoDriverType::hasSeparateInputsAndOutputs() const
{
    return true;
}

// An input name takes precedence, and the output name is then ignored. Names are looked up in the
// full lists and not in the last scan's result; an unknown name gives null. The caller owns the
// device returned.
juce::AudioIODevice* BramoDriverType::createDevice (const juce::String& outputDeviceName,
                                                    const juce::String& inputDeviceName)
{
    if (inputDeviceName.isNotEmpty())
    {
        const int index = indexOfName (virtualInputNames(), inputDeviceName);
        return index >= 0 ? new BramoDriverDevice (inputDeviceName, true, index) : nullptr;
    }
    const int index = indexOfName (virtualOutputNames(), outputDeviceName);
    return index >= 0 ? new BramoDriverDevice (outputDeviceName, false, index) : nullptr;
}

std::unique_ptr<juce::AudioIODeviceType> createBramoDriverType()
{
    return std::make_unique<BramoDriverType>();
}

} // namespace bramo
