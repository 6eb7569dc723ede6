#pragma once

#include "ui/overlays/MidiOgrenmeKatmani.h"

#include <vector>

namespace bramo::ui
{

class Content;
struct ContentParts;

// The right panel (signal flow and master panel) into the content's parts,
// with the master panel's share of the refresh.
void installRightPanel (ContentParts& parts);

// The learn overlay and the learn mode's entry into the content's parts.
void installLearnOverlay (ContentParts& parts);

// What the overlay marks and lets through, in content coordinates.
std::vector<MidiOgrenmeKatmani::Alan> learnableAreas (Content& content);
std::vector<juce::Rectangle<int>> learnPassThroughAreas (Content& content);

// Learn mode on and off, as the MIDI page's button and the overlay's "BİTTİ" do it.
void enterLearnMode (Content& content);
void leaveLearnMode (Content& content);

} // namespace bramo::ui
