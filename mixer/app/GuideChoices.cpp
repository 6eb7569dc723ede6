/*
 * Works out what the setup guide shows and what a picked row changes. Device names are read from
 * the engine into plain lists, the lists become the rows of a step, and a chosen row yields a
 * changed copy of the setup, which the caller has to apply. After that first read the functions
 * need only the values passed in. The rest turns scroll positions, microphone levels and channel
 * routing into numbers and text.
 */
#include "GuideChoices.h"

#include "VirtualAsioDriver.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include <cmath>

namespace bramo::ui
{

namespace
{
constexpr const char* asioTypeName = "ASIO";

void clearSource (EngineSetup::Source& source, bool keepDawMix)
{
    source.type = {};
    source.device = {};
    source.channel = 0;
    source.stereo = true;
    // The mix number survives when step 3 picks a microphone again, but not when step 1 drops a
    // source that lost its A1 input.
    if (! keepDawMix)
        source.dawMix = -1;
}
} // namespace

GuideDeviceLists readGuideDeviceLists (Engine& engine)
{
    GuideDeviceLists lists;
    lists.deviceType = engine.setup.secondaryType.isNotEmpty() ? engine.setup.secondaryType
                                                               : engine.getDefaultDeviceTypeName();
    lists.outputs = engine.getDeviceNames (lists.deviceType, false);
    lists.inputs = engine.getDeviceNames (lists.deviceType, true);
    lists.masterInputChannels = engine.getMasterInputChannelNames();
    lists.masterOutput = engine.setup.masterOutput;
    lists.hasAsio = engine.getDeviceTypeNames().contains (asioTypeName);
    if (lists.hasAsio)
        lists.asioDrivers = engine.getDeviceNames (asioTypeName, false);
    return lists;
}

bool isOfferedGuideDevice (const juce::String& name)
{
    return ! (name.startsWith ("Kalvor ") || name.contains ("(Kalvor Tessel") || name.containsIgnoreCase ("voicemeeter")
              || name.containsIgnoreCase ("VB-Audio") || name.startsWithIgnoreCase ("CABLE ")
              || name.containsIgnoreCase ("Virtual Audio"));
}

std::vector<GuideChoice> buildGuideChoices (int step, const GuideDeviceLists& lists)
{
    std::vector<GuideChoice> choices;
    if (step < 1 || step > 3)
        return choices;

    if (step == 2)
        choices.push_back ({ {}, {}, fromUtf8 ("Hoparlörüm yok"), -1, true });

    // Rows store the 0-based channel but show it from 1. A channel of 0 or more later marks the
    // row as an A1 input, while device rows carry -1.
    if (step == 3)
        for (int i = 0; i < lists.masterInputChannels.size(); ++i)
            choices.push_back ({ {},
                                 EngineSetup::masterDeviceName,
                                 fromUtf8 ("Ses kartı girişi ") + juce::String (i + 1) + fromUtf8 ("  ·  ")
                                     + lists.masterInputChannels[i] + "  (" + lists.masterOutput + ")",
                                 i,
                                 false });

    for (const auto& name : step == 3 ? lists.inputs : lists.outputs)
        if (isOfferedGuideDevice (name))
            choices.push_back ({ lists.deviceType, name, name, -1, false });

    if (step == 1 && lists.hasAsio)
        for (const auto& driver : lists.asioDrivers)
            if (! isVirtualAsioDriverName (driver))
                choices.push_back (
                    { asioTypeName, driver, driver + fromUtf8 ("   (ASIO: en düşük gecikme)"), -1, false });

    return choices;
}

bool isCurrentGuideChoice (int step, const GuideChoice& c, const EngineSetup& setup)
{
    switch (step)
    {
        case 1:
            // Types are compared by short tag, so two type names that share a tag count as the
            // same type.
            return c.name == setup.masterOutput
                   && deviceTypeShortName (c.type) == deviceTypeShortName (setup.masterType);
        case 2: return c.none ? setup.busDevices[1].isEmpty() : c.name == setup.busDevices[1];
        case 3:
        {
            const auto& mic = setup.sources[0];
            if (c.channel < 0)
                return mic.device != EngineSetup::masterDeviceName && mic.device == c.name;
            return mic.device == EngineSetup::masterDeviceName && mic.channel == c.channel;
        }
        default: return false;
    }
}

EngineSetup withGuideChoice (EngineSetup setup, int step, const GuideChoice& c, bool separateInputsAndOutputs)
{
    // Step 1 also settles the buffer size: for ASIO 480 drops to 256 while 128 stays, and for
    // other types 128 rises to 480 while 256 stays.
    if (step == 1)
    {
        setup.masterType = c.type;
        setup.masterOutput = c.name;
        // With separate lists an output's name does not identify an input, so none is picked;
        // otherwise the one name serves both sides.
        setup.masterInput = separateInputsAndOutputs ? juce::String() : c.name;
        // ASIO runs best at small buffers; the others need room to stay clean.
        if (c.type == asioTypeName)
            setup.bufferSize = std::min (setup.bufferSize, (std::int32_t) 256);
        else if (setup.bufferSize < 256)
            setup.bufferSize = 480;
        // Without A1 inputs, channels on them would read nothing.
        if (setup.masterInput.isEmpty())
            for (auto& source : setup.sources)
                if (source.device == EngineSetup::masterDeviceName)
                    clearSource (source, false);
    }
    else if (step == 2)
    {
        setup.busDevices[1] = c.none ? juce::String() : c.name;
        setup.busTypes[1] = c.none ? juce::String() : c.type;
    }
    else if (step == 3)
    {
        auto& mic = setup.sources[0];
        // Cleared first so that no channel number or mono setting of the previous pick survives: a
        // device row sets neither and relies on the channel 0 and stereo left by this call.
        clearSource (mic, true);
        if (c.channel < 0)
        {
            mic.type = c.type;
            mic.device = c.name;
        }
        else
        {
            mic.device = EngineSetup::masterDeviceName;
            mic.channel = c.channel;
            mic.stereo = false;
        }
    }
    return setup;
}

int guideScrollOffsetFor (int currentIndex, int count)
{
    // The current row is placed last of the seven visible ones: index 9 of 12 gives offset 9 - 6 =
    // 3, showing indexes 3 to 9. Indexes 0 to 6, and -1, give 0.
    if (currentIndex - (guideVisibleRows - 1) < 0)
        return 0;
    return std::min (currentIndex - (guideVisibleRows - 1), std::max (count - guideVisibleRows, 0));
}

int clampGuideScroll (int offset, int count)
{
    // For a list shorter than the window the upper limit would be negative; jlimit needs it no
    // lower than the 0 below it.
    return juce::jlimit (0, std::max (count - guideVisibleRows, 0), offset);
}

juce::String guideScrollHint (int offset, int count)
{
    if (count <= guideVisibleRows)
        return {};
    return fromUtf8 ("Daha fazlası için tekerlekle kaydır  (") + juce::String (offset + 1) + "-"
           + juce::String (std::min (offset + guideVisibleRows, count)) + " / " + juce::String (count) + ")";
}

float nextMicLevel (float level, float peak)
{
    // The level rises at once and falls slowly: from 1.0 in silence the ticks give 0.86, then
    // about 0.74, roughly 1.3 dB less each time.
    return peak >= level ? peak : level * micLevelDecay;
}

float micLevelDb (float level)
{
    // The threshold itself equals -100 dB, so the curve meets the fixed value without a jump, and
    // log10 never gets 0.
    return level > 0.00001f ? 20.0f * std::log10 (level) : -100.0f;
}

float micBarFraction (float db)
{
    // -60 dB gives an empty bar, -30 dB half and 0 dB a full one; levels outside that range are
    // clamped.
    return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
}

MicStatus micStatus (bool hasSource, float db)
{
    if (! hasSource)
        return MicStatus::chooseMicrophone;
    // Exactly -50 dB still asks the user to talk, and exactly -6 dB below still counts as a good
    // signal.
    if (db <= -50.0f)
        return MicStatus::tryTalking;
    if (db > -6.0f)
        return MicStatus::tooLoud;
    return MicStatus::signalOk;
}

juce::String guideStepCounter (int step)
{
    return fromUtf8 ("KURULUM  ·  ADIM ") + juce::String (step) + " / " + juce::String (7);
}

const std::array<juce::String, 8>& suggestedTrackNames()
{
    // Built on the first call and kept, so the returned reference stays valid. The index is the
    // 0-based channel.
    static const std::array<juce::String, 8> names { fromUtf8 ("MİKROFON"),
                                                     {},
                                                     {},
                                                     fromUtf8 ("MÜZİK"),
                                                     fromUtf8 ("OYUN"),
                                                     fromUtf8 ("DISCORD"),
                                                     fromUtf8 ("TARAYICI"),
                                                     fromUtf8 ("MASAÜSTÜ") };
    return names;
}

void applySuggestedTrackNames (std::array<juce::String, 8>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (suggestedTrackNames()[i].isNotEmpty())
            names[i] = suggestedTrackNames()[i];
}

juce::String windowsDeviceForChannel (const EngineSetup& setup, int channel)
{
    if (channel < 0 || channel >= (int) setup.sources.size())
        return {};
    const auto& source = setup.sources[(size_t) channel];
    // A virtual device named in the setup wins over the channel's own input. Channels 1 to 5 with
    // any other source yield an empty name.
    if (source.type == "Bramo" && source.device.isNotEmpty())
        return source.device;
    // Channels 6 to 8 always have their own virtual input.
    if (channel >= 5)
        return virtualInputName (channel);
    return {};
}

juce::String exampleSourceForChannel (const juce::String& program, const juce::String& trackName)
{
    return trackName + fromUtf8 (" kanalı: cihaz kutusundan ") + program;
}

juce::String describeRoutedChannels (int bus, const std::array<juce::String, 8>& names,
                                     const std::array<std::uint32_t, 8>& busMasks, const EngineSetup& setup)
{
    juce::StringArray routed;
    // The bit numbered bus in a channel's mask says whether it is routed there: a mask of 5 holds
    // buses 0 and 2. The first five channels must also have a device to be listed; the others
    // count without one.
    for (int i = 0; i < 8; ++i)
        if (((busMasks[(size_t) i] >> bus) & 1u) != 0 && (setup.sources[(size_t) i].device.isNotEmpty() || i >= 5))
            routed.add (names[(size_t) i]);
    if (routed.isEmpty())
        return fromUtf8 ("henüz hiçbir kanal gitmiyor");
    return "giden kanallar: " + routed.joinIntoString (", ");
}

} // namespace bramo::ui
