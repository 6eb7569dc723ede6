/*
 * Builds the short tag of a MIDI control by switching on its kind; only the program number is
 * shifted, so stored program 0 reads "PC1".
 */
#include "ui/pages/midi/ControlLabels.h"

namespace bramo::ui
{

juce::String shortControlText (const midi::MidiControl& c)
{
    switch (c.tur)
    {
        case midi::MidiControl::controlChange: return "CC" + juce::String (c.numara);
        case midi::MidiControl::note: return "N" + juce::String (c.numara);
        case midi::MidiControl::pitchBend: return "PB";
        case midi::MidiControl::programChange: return "PC" + juce::String (c.numara + 1);
        default: return "?";
    }
}

} // namespace bramo::ui
