#pragma once

#include "ui/content/ContentParts.h"
#include "ui/overlays/RehberTuru.h"

#include <functional>
#include <vector>

namespace bramo::ui
{

class Content;

// The controls the tour points at that live inside the mixer page's panels.
enum class TourTarget
{
    firstStrip,
    signalFlowPanel,
    masterPanel
};

// Finds a tour target in the content; null when the page has no such control.
// The default finds them by the panels' child order: the mixer panel's first
// child is the first strip, the right panel's first and second children are the
// signal-flow and the master panel. The mixer page may set its own.
std::function<juce::Component*(Content&, TourTarget)>& tourTargetLookup();

// The tour's steps over the content's controls as they are laid out now, in
// the content's coordinates. A step whose control is missing is left out.
std::vector<TourStep> makeTourSteps (Content& content);

// Fills the guide, the tour and the toast into the parts, with the notices
// going to the toast.
void addGuideParts (ContentParts& parts);

} // namespace bramo::ui
