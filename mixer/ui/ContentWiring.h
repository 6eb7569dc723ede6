#pragma once

#include "bridges/KalvorBaglanti.h"

#include <juce_core/juce_core.h>

namespace bramo
{
class Engine;
}

namespace bramo::ui
{

class AppState;
class Content;

// The callbacks between the content's children, the MIDI target actions, the
// companion link's callbacks, the capture hot key and the volume keys; set by
// the constructor, the global ones cleared again by the destructor.
void wireContent (Content& content);
void unwireContent (Content& content);

// The link's way into the channel records (message thread).
std::vector<KalvorBaglanti::Serit> linkStrips (Engine& engine, const AppState& state);
void setLinkStripFlag (Engine& engine, int channel, const juce::String& key, bool on);
void setLinkStripValue (Engine& engine, int channel, const juce::String& key, const juce::var& value);
bool setLinkEffectParam (Engine& engine, int channel, const juce::String& key, const juce::var& value);
juce::String linkListenOutput (const Engine& engine);
void setLinkListenOutput (Engine& engine, const juce::String& text);
// The source whose device name is the longest case-insensitive prefix of name
// (never one on "@master" or without a device); -1 when none.
int returnSourceFor (const Engine& engine, const juce::String& name);

// A volume key's step on A1 and A2: 0 toggles both mutes, ±1 moves the levels.
void applyVolumeStep (Engine& engine, int step);

} // namespace bramo::ui
