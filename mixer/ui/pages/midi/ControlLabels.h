#pragma once

#include "midi/MidiControl.h"

namespace bramo::ui
{

// "CC7", "N60", "PB", "PC1" (program number + 1), "?" for no control.
juce::String shortControlText (const midi::MidiControl& control);

} // namespace bramo::ui
