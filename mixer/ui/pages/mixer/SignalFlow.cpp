/*
 * Simulates the routing cables as ropes and turns pointer input into routing requests, without
 * drawing or touching the engine. On a tick, Flow::update matches the cable map to the bus masks,
 * steps the ropes and ages the falling ones. A press puts a cable into dragCable, drag moves its
 * free end, and release stores it, drops it or treats the press as a click. The caller has to
 * carry out the returned Action on the masks, since the next sync makes the map follow them again.
 */
#include "ui/pages/mixer/SignalFlow.h"

#include <algorithm>
#include <cmath>

namespace bramo::ui::signalflow
{

juce::Rectangle<float> sourceRowBounds (int c)
{
    return { 14.0f, 84.0f + 47.0f * (float) c, 156.0f, 39.0f };
}

juce::Point<float> sourcePort (int c)
{
    return { 178.0f, 84.0f + 47.0f * (float) c + 19.5f };
}

juce::Point<float> busPort (int b)
{
    return { 330.0f, 96.0f * (float) b + 110.0f };
}

juce::Rectangle<int> deviceFieldBounds (int b)
{
    return { 344, 96 * b + 124, 144, 20 };
}

juce::Rectangle<int> busBoxBounds (int b)
{
    return { 336, 86 + 96 * b, 160, 84 };
}

Cable makeCable (juce::Point<float> start, juce::Point<float> end, float slack)
{
    Cable cable;
    cable.points.resize (numPoints);
    for (int i = 0; i < numPoints; ++i)
        cable.points[(size_t) i] = start + (end - start) * ((float) i / (float) (numPoints - 1));
    // Same as points, so the cable starts without speed.
    cable.previous = cable.points;
    // Rest length of one of the 17 segments. From source port 0 to bus port 0 it is about 152.1
    // units, times 1.1 is 167.4, so 9.84 each. The floor of 30 leaves 1.76 each when the ends
    // meet.
    cable.restLength = std::max (start.getDistanceFrom (end) * slack, 30.0f) / (float) (numPoints - 1);
    return cable;
}

void stepCable (Cable& cable, float dt, juce::Point<float> start, std::optional<juce::Point<float>> end)
{
    auto& p = cable.points;
    auto& q = cable.previous;
    const size_t n = p.size();
    if (n == 0)
        return;
    if (q.size() != n)
        q = p;

    for (size_t i = 0; i < n; ++i)
    {
        // The last move is the speed, damped to 98.5 %. A step of 0.008 s adds 1400 * 0.000064 =
        // 0.09 units of fall.
        const auto v = p[i] - q[i];
        q[i] = p[i];
        p[i].x += v.x * 0.985f;
        p[i].y += v.y * 0.985f + 1400.0f * dt * dt;
    }

    // The integration above has moved the end points too; this puts them back.
    const auto pin = [&] {
        p.front() = start;
        if (end)
            p.back() = *end;
    };
    const auto relax = [&] {
        for (size_t i = 0; i + 1 < n; ++i)
        {
            const auto d = p[i + 1] - p[i];
            const float len = std::hypot (d.x, d.y);
            // Two points in one place give no direction and would divide by zero.
            if (len < 0.0001f)
                continue;
            // Each end takes half of the error: length 12 at rest length 10 gives k = 0.083, so
            // both move 1 unit. Next to a pinned end the other point takes it all.
            const float k = (len - cable.restLength) / len * 0.5f;
            const bool firstPinned = i == 0;
            const bool lastPinned = end.has_value() && i + 1 == n - 1;
            if (firstPinned && lastPinned)
                continue;
            if (firstPinned)
                p[i + 1] -= d * (2.0f * k);
            else if (lastPinned)
                p[i] += d * (2.0f * k);
            else
            {
                p[i] += d * k;
                p[i + 1] -= d * k;
            }
        }
    };

    // Correcting one segment disturbs its neighbours, so 14 rounds spread the error along the
    // rope.
    for (int pass = 0; pass < 7; ++pass)
    {
        pin();
        relax();
        pin();
        relax();
    }
    pin();
}

void Flow::resetPress()
{
    pressActive = false;
    dragging = false;
    dragFromSource = true;
    dragSource = 0;
    dragBus = 0;
    // -1 means that no cable was pulled off a bus, which sync, drag and release test.
    pulledBus = -1;
    pressPoint = {};
    pointer = {};
    dragCable = Cable {};
}

void Flow::dropCable (Cable cable, juce::Point<float> anchor)
{
    if (! cable.points.empty() && cable.points.front().getDistanceFrom (anchor) > 1.0f)
    {
        std::reverse (cable.points.begin(), cable.points.end());
        // Turned round with points, as a point's speed is the difference of the two at the same
        // index.
        std::reverse (cable.previous.begin(), cable.previous.end());
    }
    cable.life = 0.9f;
    fallingCables.push_back (std::move (cable));
}

void Flow::sync (const Masks& masks)
{
    for (int c = 0; c < 8; ++c)
        for (int b = 0; b < 4; ++b)
        {
            // That cable is in the user's hand.
            if (pressActive && pulledBus == b && dragSource == c)
                continue;
            const bool routed = ((masks[(size_t) c] >> b) & 1u) != 0;
            // Channel 2 and bus 3 give 11; stepPhysics gets them back as 11 / 4 and 11 % 4.
            const int key = c * 4 + b;
            const auto it = cables.find (key);
            if (routed && it == cables.end())
                cables.emplace (key, makeCable (sourcePort (c), busPort (b), routeSlack));
            else if (! routed && it != cables.end())
            {
                dropCable (it->second, sourcePort (c));
                cables.erase (it);
            }
        }
}

void Flow::stepPhysics (float dt)
{
    // A stall of 0.2 s counts as 0.05, so each of the two sub-steps is at most 0.025 s and the
    // ropes do not leap.
    const float h = juce::jlimit (0.001f, 0.05f, dt) * 0.5f;
    for (int sub = 0; sub < 2; ++sub)
    {
        for (auto& [key, cable] : cables)
            stepCable (cable, h, sourcePort (key / 4), busPort (key % 4));
        // The first point is passed by value, so it is held where it was and the rest swings from
        // it.
        for (auto& cable : fallingCables)
            if (! cable.points.empty())
                stepCable (cable, h, cable.points.front(), std::nullopt);
        if (dragging)
        {
            const auto fixed = dragFromSource ? sourcePort (dragSource) : busPort (dragBus);
            dragCable.restLength =
                std::max (fixed.getDistanceFrom (pointer) * pointerSlack, 30.0f) / (float) (numPoints - 1);
            stepCable (dragCable, h, fixed, pointer);
        }
    }
}

void Flow::update (const Masks& masks, float dt)
{
    sync (masks);
    stepPhysics (dt);
    // Aged by the full dt, not the clamped one, so a long stall ends them at once.
    for (auto& cable : fallingCables)
        cable.life -= dt;
    fallingCables.erase (
        std::remove_if (fallingCables.begin(), fallingCables.end(), [] (const Cable& c) { return c.life <= 0.0f; }),
        fallingCables.end());
}

void Flow::press (juce::Point<float> position, int selected, const Masks& masks)
{
    resetPress();
    const float x = position.x, y = position.y;

    for (int c = 0; c < 8; ++c)
    {
        const float top = 84.0f + 47.0f * (float) c;
        const bool rowEnd = x >= 142.0f && x < 170.0f && y >= top && y < top + 39.0f;
        if (position.getDistanceFrom (sourcePort (c)) < 14.0f || rowEnd)
        {
            pressActive = true;
            dragFromSource = true;
            dragSource = c;
            dragCable = makeCable (sourcePort (c), position, pointerSlack);
            pressPoint = position;
            return;
        }
    }

    for (int b = 0; b < 4; ++b)
    {
        if (position.getDistanceFrom (busPort (b)) >= 14.0f)
            continue;
        // Only the selected channel's cable can be pulled off a bus; otherwise a new cable starts
        // at the bus port.
        const int s = juce::jlimit (0, 7, selected);
        const auto it = cables.find (s * 4 + b);
        if (((masks[(size_t) s] >> b) & 1u) != 0 && it != cables.end())
        {
            // Unplugged: the route stays until the drag really starts.
            pressActive = true;
            dragFromSource = true;
            dragSource = s;
            pulledBus = b;
            dragCable = it->second;
            cables.erase (it);
        }
        else
        {
            pressActive = true;
            dragFromSource = false;
            dragBus = b;
            dragCable = makeCable (busPort (b), position, pointerSlack);
        }
        pressPoint = position;
        return;
    }
}

Action Flow::drag (juce::Point<float> position)
{
    if (! pressActive)
        return {};
    Action action;
    // More than 5 units from the press makes it a drag. clearRoute goes out once, at that moment.
    if (! dragging && position.getDistanceFrom (pressPoint) > 5.0f)
    {
        dragging = true;
        if (pulledBus >= 0)
            action = { Action::clearRoute, dragSource, pulledBus };
    }
    pointer = position;
    return action;
}

Action Flow::release (juce::Point<float> position, bool rightButton, int selected)
{
    const float x = position.x, y = position.y;

    if (! dragging)
    {
        // The route bit is still set after a mere click, so the cable goes back; otherwise sync
        // would build a new, straight one.
        if (pulledBus >= 0)
            cables[dragSource * 4 + pulledBus] = dragCable;
        resetPress();

        for (int c = 0; c < 8; ++c)
            if (x >= 14.0f && x < 170.0f && y >= 80.0f + 47.0f * (float) c && y < 127.0f + 47.0f * (float) c)
                return { Action::selectChannel, c, 0 };

        for (int b = 0; b < 4; ++b)
        {
            const float by = 96.0f * (float) b;
            // Tested before the box, which encloses the device field.
            if (x >= 344.0f && x < 488.0f && y >= 124.0f + by && y < 144.0f + by)
                return { Action::openDeviceMenu, 0, b };
            if (x >= 326.0f && x < 506.0f && y >= 86.0f + by && y < 170.0f + by)
                return rightButton ? Action { Action::openBusMenu, 0, b }
                                   : Action { Action::flipRoute, juce::jlimit (0, 7, selected), b };
        }
        return {};
    }

    Action action;
    // Map cables run from source to bus, so one drawn from a bus is turned round. A cable already
    // stored under the key is replaced.
    const auto storeAt = [&] (int c, int b, bool reversed) {
        auto cable = dragCable;
        if (reversed)
        {
            std::reverse (cable.points.begin(), cable.points.end());
            std::reverse (cable.previous.begin(), cable.previous.end());
        }
        cable.restLength =
            std::max (sourcePort (c).getDistanceFrom (busPort (b)) * routeSlack, 30.0f) / (float) (numPoints - 1);
        cables[c * 4 + b] = std::move (cable);
        action = { Action::setRoute, c, b };
    };

    if (dragFromSource)
    {
        const int s = dragSource;
        int target = -1;
        // The drop areas touch: bus 0 takes y from 80 to 176, bus 1 from 176 to 272.
        for (int b = 0; b < 4 && target < 0; ++b)
        {
            const float by = 96.0f * (float) b;
            if ((x >= 312.0f && x < 520.0f && y >= 80.0f + by && y < 176.0f + by)
                || position.getDistanceFrom (busPort (b)) <= 24.0f)
                target = b;
        }
        if (target >= 0)
            storeAt (s, target, false);
        else
            dropCable (dragCable, sourcePort (s));
    }
    else
    {
        const int b = dragBus;
        int target = -1;
        for (int c = 0; c < 8 && target < 0; ++c)
        {
            const float cy = 47.0f * (float) c;
            if ((x >= 2.0f && x < 182.0f && y >= 80.0f + cy && y < 127.0f + cy)
                || position.getDistanceFrom (sourcePort (c)) <= 24.0f)
                target = c;
        }
        if (target >= 0)
            storeAt (target, b, true);
        else
            dropCable (dragCable, busPort (b));
    }
    // Comes last, as it empties dragCable.
    resetPress();
    return action;
}

int meterLitCount (float level, bool muted)
{
    const float v = muted ? 0.0f : level;
    const float db = v <= 0.00001f ? -100.0f : 20.0f * std::log10 (v);
    // A segment stands for 3 dB: level 1.0 is 0 dB and lights 60 / 66 * 22 = 20, level 0.5 lights
    // 18.
    return (int) std::lround (22.0f * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 66.0f));
}

} // namespace bramo::ui::signalflow
