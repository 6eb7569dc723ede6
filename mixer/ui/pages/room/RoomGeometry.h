#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace bramo::ui::room
{

// The top-down room in page coordinates: the listener in the middle, 75 units
// to the metre, front up, positive azimuth to the right (clockwise from above).
inline constexpr float centreX = 474.0f, centreY = 378.0f;
inline constexpr float unitsPerMetre = 75.0f;
inline constexpr float floorRadius = 300.0f;
inline constexpr float minDistance = 0.5f, maxDistance = 4.0f;
inline constexpr float markerHitRadius = 22.0f;
inline constexpr float dialCentreX = 1054.0f, dialCentreY = 522.0f;
inline constexpr float dialDeadZone = 6.0f;
inline constexpr float chipRowY = 682.0f, chipStartX = 102.0f, chipRowEnd = 486.0f;

// "ön" within 3° of the front, "arka" from 178° on, else "sol 45°" / "sağ 45°".
juce::String formatDirection (float degrees);
// One decimal with a comma: "1,5 m".
juce::String formatDistance (float metres);

// Azimuth / 15 rounded half away from zero, times 15.
float snapTo15 (float degrees);

// The marker centre of a channel at that azimuth and distance.
juce::Point<float> channelPosition (float azimuth, float distance);

// The boxes of a marker's name and (the selected one's) information line:
// outside the marker of that size, away from the listener.
struct MarkerLabels
{
    juce::Rectangle<float> name;
    juce::Rectangle<float> info;
};
MarkerLabels markerLabels (juce::Point<float> centre, float size);

// Where dragging a marker to a point puts it: the pointer's direction from the
// listener (snapped with shift) at its distance held inside 0.5 to 4 m.
struct Place
{
    float azimuth;
    float distance;
};
Place markerDragPlace (juce::Point<float> point, bool shift);

// The direction the dial points to at a point; none inside its dead zone.
std::optional<float> dialAzimuth (juce::Point<float> point, bool shift);

bool inDialSquare (juce::Point<float> point);

// The channel whose marker (centre within 22 units) is under the point: the
// selected one first when it is included, then 7 down to 0; -1 for none.
int channelAt (juce::Point<float> point, int selected, const std::array<juce::Point<float>, 8>& centres,
               const std::array<bool, 8>& included);

// The chips of the channels outside 3-D on the row under the room: from x 102,
// each the text's width + 22 at most 220 wide, 6 apart; the first that would end
// beyond x 486 ends the row.
struct Chip
{
    juce::Rectangle<float> bounds;
    int channel;
};
struct ChipText
{
    int channel;
    float textWidth;
};
std::vector<Chip> layoutChips (const std::vector<ChipText>& outside);

} // namespace bramo::ui::room
