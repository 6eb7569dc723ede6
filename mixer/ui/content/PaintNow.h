#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace bramo::ui
{

// Paints the peer's waiting repaints now and sends them to the X server, for a
// tick that no vblank follows soon. JUCE's window paints only once its last
// paint has arrived, which the X server tells it when it has the paint: one
// made outside a vblank would wait in Xlib's buffer for the next vblank, and
// hold back every paint after it.
void paintNow (juce::ComponentPeer& peer);

} // namespace bramo::ui
