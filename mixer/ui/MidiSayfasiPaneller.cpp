// The MIDI page's macro and LED-meter panels: the macro list and editor, the
// meter grid and editor, with their controls' actions and pointer handling.
// Until they are built the page shows their tabs with the areas left empty
// and their controls inert.
#include "MidiSayfasi.h"

namespace bramo::ui
{

void MidiSayfasi::wireEditorControls() {}

void MidiSayfasi::paintMacroList (juce::Graphics&) {}

void MidiSayfasi::paintMacroEditor (juce::Graphics&) {}

void MidiSayfasi::paintMeterCards (juce::Graphics&) {}

void MidiSayfasi::paintMeterEditor (juce::Graphics&) {}

bool MidiSayfasi::mouseDownOnPanels (const juce::MouseEvent&)
{
    return false;
}

bool MidiSayfasi::mouseDragOnPanels (const juce::MouseEvent&)
{
    return false;
}

bool MidiSayfasi::mouseUpOnMacroPanels (const juce::MouseEvent&)
{
    return false;
}

bool MidiSayfasi::mouseUpOnMeterPanels (const juce::MouseEvent&)
{
    return false;
}

} // namespace bramo::ui
