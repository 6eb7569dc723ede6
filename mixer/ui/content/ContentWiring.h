#pragma once

#include "bridges/KalvorBaglanti.h"
#include "bridges/LinkWiring.h"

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

// The link's records with the state's channel names.
std::vector<KalvorBaglanti::Serit> linkStrips (Engine& engine, const AppState& state);
using bramo::linkListenOutput;
using bramo::returnSourceFor;
using bramo::setLinkEffectParam;
using bramo::setLinkListenOutput;
using bramo::setLinkStripFlag;
using bramo::setLinkStripValue;

// A volume key's step on A1 and A2: 0 toggles both mutes, ±1 moves the levels.
void applyVolumeStep (Engine& engine, int step);

} // namespace bramo::ui
