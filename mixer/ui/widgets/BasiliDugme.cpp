#include "ui/widgets/BasiliDugme.h"

namespace bramo::ui
{

BasiliDugme::BasiliDugme (int k) : Dugme (k) {}
BasiliDugme::~BasiliDugme() = default;

void BasiliDugme::mouseDown (const juce::MouseEvent&)
{
    if (onHold)
        onHold (true);
    repaint();
}

void BasiliDugme::mouseUp (const juce::MouseEvent&)
{
    // The release ends the hold wherever the pointer is.
    if (onHold)
        onHold (false);
    repaint();
}

} // namespace bramo::ui
