#pragma once

#include "KalvorBaglanti.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

namespace bramo
{
class Engine;

// The link's way into the channel records (message thread).
std::vector<KalvorBaglanti::Serit> linkStrips (Engine& engine, const std::array<juce::String, 8>& names);
void setLinkStripFlag (Engine& engine, int channel, const juce::String& key, bool on);
void setLinkStripValue (Engine& engine, int channel, const juce::String& key, const juce::var& value);
bool setLinkEffectParam (Engine& engine, int channel, const juce::String& key, const juce::var& value);
juce::String linkListenOutput (const Engine& engine);
void setLinkListenOutput (Engine& engine, const juce::String& text);
// The source whose device name is the longest case-insensitive prefix of name
// (never one on "@master" or without a device); -1 when none.
int returnSourceFor (const Engine& engine, const juce::String& name);
// Points the return at returnSourceFor's source; false when there is none.
bool setLinkReturnDevice (Engine& engine, const juce::String& name);

// Sets the link's callbacks onto the engine's records: names gives the
// channels' names, changed runs after every change a request made.
void wireLink (KalvorBaglanti& link, Engine& engine, std::function<std::array<juce::String, 8>()> names,
               std::function<void()> changed);

} // namespace bramo
