#pragma once

#include "EngineSetup.h"
#include "OutputControl.h"
#include "Strip.h"

#include <juce_core/juce_core.h>

#include <array>

namespace bramo
{

// The mixing engine. Its channel and output records live at its head; block
// processing, devices and the rest grow around them.
class Engine
{
public:
    Engine() = default;

    static constexpr int numStrips = 8;
    static constexpr int numOutputs = 4;

    std::array<Strip, numStrips> strips;
    std::array<OutputControl, numOutputs> outputs; // A1, A2, B1, B2

    static EngineSetup readSetupJson (const juce::var& value);
    static juce::var writeSetupJson (const EngineSetup& setup);

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

} // namespace bramo
