/*
 * Converts between the room's azimuth and distance and page coordinates, and lays out the labels,
 * chips and hit areas that depend on them. The functions hold no state, so painting and mouse
 * handling that call them with the same values agree. Without snapping, markerDragPlace undoes
 * channelPosition for distances inside its limits.
 */
#include "ui/pages/room/RoomGeometry.h"

#include <cmath>

namespace bramo::ui::room
{

namespace
{
constexpr float degreesPerRadian = 57.295776f;
constexpr float radiansPerDegree = 0.017453292f;

// 0 up, positive clockwise, as the room's azimuth.
float azimuthFrom (float dx, float dy)
{
    // Page y grows downward, hence the minus; with dx first, a point to the right gives 90, one to
    // the left -90.
    return std::atan2 (dx, -dy) * degreesPerRadian;
}
} // namespace

juce::String formatDirection (float degrees)
{
    // Rounded before the comparisons: 2.6 becomes 3 and reads "sağ 3°", while 2.4 still reads as
    // front.
    const int a = juce::roundToInt (degrees);
    const int magnitude = std::abs (a);
    if (magnitude < 3)
        return juce::String::fromUTF8 ("ön");
    if (magnitude >= 178)
        return "arka";
    return juce::String::fromUTF8 (a < 1 ? "sol " : "sağ ") + juce::String (magnitude) + juce::String::fromUTF8 ("°");
}

juce::String formatDistance (float metres)
{
    return juce::String (metres, 1).replaceCharacter ('.', ',') + " m";
}

float snapTo15 (float degrees)
{
    // 22.5 gives 30 and -22.5 gives -30.
    return std::round (degrees / 15.0f) * 15.0f; // std::round takes halves away from zero
}

juce::Point<float> channelPosition (float azimuth, float distance)
{
    const float r = distance * unitsPerMetre;
    const float az = azimuth * radiansPerDegree;
    // Azimuth 90 at 2 m gives 150 units to the right: (624, 378).
    return { centreX + std::sin (az) * r, centreY - std::cos (az) * r };
}

MarkerLabels markerLabels (juce::Point<float> P, float s)
{
    // straight down when the marker sits on the listener
    auto u = P - juce::Point<float> (centreX, centreY);
    const float len = u.getDistanceFromOrigin();
    // Dividing by a length near zero would throw the labels far off.
    u = len <= 1.0f ? juce::Point<float> (0.0f, 1.0f) : u / len;
    const auto L = P + u * (s / 2.0f + 16.0f);
    // The information line goes on the far side of the name from the marker; both placings leave a
    // gap of 2 between the boxes.
    const float infoY = u.y >= -0.3f ? L.y + 9.0f : L.y - 23.0f;
    return { { L.x - 70.0f, L.y - 7.0f, 140.0f, 14.0f }, { L.x - 80.0f, infoY, 160.0f, 14.0f } };
}

Place markerDragPlace (juce::Point<float> point, bool shift)
{
    const float dx = point.x - centreX, dy = point.y - centreY;
    float azimuth = azimuthFrom (dx, dy);
    if (shift)
        azimuth = snapTo15 (azimuth);
    // A pointer beyond the rim keeps its direction and is held at 4 m.
    const float distance = juce::jlimit (minDistance, maxDistance, std::sqrt (dx * dx + dy * dy) / unitsPerMetre);
    return { azimuth, distance };
}

std::optional<float> dialAzimuth (juce::Point<float> point, bool shift)
{
    const float dx = point.x - dialCentreX, dy = point.y - dialCentreY;
    if (std::sqrt (dx * dx + dy * dy) < dialDeadZone)
        return std::nullopt;
    const float azimuth = azimuthFrom (dx, dy);
    return shift ? snapTo15 (azimuth) : azimuth;
}

bool inDialSquare (juce::Point<float> p)
{
    // This is the dial's 120 wide face with 6 more on each side; the right and bottom edges are
    // excluded.
    return p.x >= 988.0f && p.x < 1120.0f && p.y >= 456.0f && p.y < 588.0f;
}

int channelAt (juce::Point<float> point, int selected, const std::array<juce::Point<float>, 8>& centres,
               const std::array<bool, 8>& included)
{
    const auto hit = [&] (int c) {
        return included[(size_t) c] && centres[(size_t) c].getDistanceFrom (point) <= markerHitRadius;
    };
    // The selected marker is painted on top, so it takes the press where markers overlap.
    if (selected >= 0 && selected < 8 && hit (selected))
        return selected;
    // The reverse of the painting order, so the topmost marker wins.
    for (int c = 7; c >= 0; --c)
        if (hit (c))
            return c;
    return -1;
}

std::vector<Chip> layoutChips (const std::vector<ChipText>& outside)
{
    std::vector<Chip> chips;
    float x = chipStartX;
    for (const auto& t : outside)
    {
        const float w = juce::jmin (t.textWidth + 22.0f, 220.0f);
        // Stops at the first chip that does not fit, even if a later, shorter one would.
        if (x + w > chipRowEnd)
            break;
        chips.push_back ({ { x, chipRowY, w, 24.0f }, t.channel });
        x += w + 6.0f;
    }
    return chips;
}

} // namespace bramo::ui::room
