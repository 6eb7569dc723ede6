#pragma once

#include <juce_core/juce_core.h>

namespace bramo::ui
{

class Content;

// Turning the retrospective buffer on with a length (0 = unlimited) or off:
// state, recorder, state file, settings page and top bar, then the notice.
void startRetroBuffer (Content& content, int seconds);
void stopRetroBuffer (Content& content);

// "Tampon başladı · 5:00 geriye  ·  A1 KULAKLIK"
juce::String bufferStartNotice (int seconds, int bus, const juce::String& outputName);

} // namespace bramo::ui
