#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The signal-flow panel without its window: the rope physics, the sync with the
// bus masks and the press, drag and release rules, stepped by the panel with
// the tick's dt and the pointer's positions.
namespace bramo::ui::signalflow
{

// A hanging rope: points first is the fixed end.
struct Cable
{
    std::vector<juce::Point<float>> points;
    std::vector<juce::Point<float>> previous; // one step earlier (Verlet)
    float restLength = 10.0f;
    float life = 0.0f; // seconds left while falling
};

constexpr int numPoints = 18;
constexpr float routeSlack = 1.1f;
constexpr float pointerSlack = 1.08f;

juce::Rectangle<float> sourceRowBounds (int channel);
juce::Point<float> sourcePort (int channel);
juce::Point<float> busPort (int bus);
juce::Rectangle<int> deviceFieldBounds (int bus);
juce::Rectangle<int> busBoxBounds (int bus);

Cable makeCable (juce::Point<float> start, juce::Point<float> end, float slack);
// One Verlet step; without end the last point hangs free.
void stepCable (Cable& cable, float dt, juce::Point<float> start, std::optional<juce::Point<float>> end);

using Masks = std::array<std::uint32_t, 8>;

// What a press, drag or release asks of the engine and the state.
struct Action
{
    enum Kind
    {
        none,
        selectChannel,  // channel
        flipRoute,      // bit bus of channel's mask flipped
        setRoute,       // bit bus of channel's mask set, channel selected
        clearRoute,     // bit bus of channel's mask cleared
        openDeviceMenu, // bus
        openBusMenu     // bus (right click on the box)
    };
    Kind kind = none;
    int channel = 0;
    int bus = 0;

    bool operator== (const Action&) const = default;
};

// The cables and the press that the panel follows.
struct Flow
{
    std::map<int, Cable> cables; // key channel × 4 + bus
    std::vector<Cable> fallingCables;

    bool pressActive = false;
    bool dragging = false;
    bool dragFromSource = true;
    int dragSource = 0;
    int dragBus = 0;
    int pulledBus = -1;
    juce::Point<float> pressPoint;
    juce::Point<float> pointer;
    Cable dragCable;

    void resetPress();
    // Moves a cable to the falling list, its fixed end (nearest anchor) first.
    void dropCable (Cable cable, juce::Point<float> anchor);

    // The map follows the masks, then two physics sub-steps, then the falling
    // cables age by dt.
    void update (const Masks& masks, float dt);
    void sync (const Masks& masks);
    void stepPhysics (float dt);

    // selected is the state's selected channel.
    void press (juce::Point<float> position, int selected, const Masks& masks);
    Action drag (juce::Point<float> position);
    Action release (juce::Point<float> position, bool rightButton, int selected);
};

// Lit segments of a bus meter (22 over -60 … +6 dB); a muted bus shows none.
int meterLitCount (float level, bool muted);

} // namespace bramo::ui::signalflow
