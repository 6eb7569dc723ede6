#pragma once

#include <juce_core/juce_core.h>

namespace bramo::midi
{

// One opened MIDI input. Its messages go to the MidiGirisleri that opened it,
// on the driver's thread, from start() until stop().
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    virtual juce::String getIdentifier() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace bramo::midi
