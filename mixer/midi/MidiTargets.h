#pragma once

#include "MidiTargetContext.h"

#include "engine/Strip.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace bramo
{

// Row of an effect parameter key in the strip parameter table, or -1.
int fxParameterIndex (const juce::String& key);

} // namespace bramo

namespace bramo::midi
{

enum class TargetKind : int
{
    continuous = 0,
    onOff = 1,
    action = 2
};

// The value law between the normalised 0..1 and the target's own unit.
enum class TargetScale : int
{
    linear = 0,
    logarithmic = 1,
    faderLaw = 2,
    centredLevel = 3,
    frequencyWithOff = 4
};

// The pieces of a target id; -1 and empty where the id has none.
struct ParsedTarget
{
    int strip = -1;
    int bus = -1;
    int scene = -1;
    juce::String word;
    juce::String param;
};

// What a target id drives. Valid exactly when id is not empty.
struct TargetInfo
{
    juce::String id;
    juce::String label;
    juce::String group;
    TargetKind kind = TargetKind::continuous;
    float min = 0.0f;
    float max = 1.0f;
    TargetScale scale = TargetScale::linear;

    bool isValid() const noexcept { return id.isNotEmpty(); }
};

ParsedTarget parseTargetId (const juce::String& id);
TargetInfo describeTarget (const juce::String& id);

// Name pointers are arrays of 8 channel, 4 output and 4 scene names; each may be null.
juce::String targetDisplayName (const juce::String& id, const juce::String* trackNames, const juce::String* outputNames,
                                const juce::String* sceneNames);

std::vector<TargetInfo> buildTargetCatalogue (const juce::String* trackNames, const juce::String* outputNames,
                                              const juce::String* sceneNames);

float valueFromNormalized (const TargetInfo& info, float normalized);
float normalizedFromValue (const TargetInfo& info, float value);
float faderPosToDb (float position);
float dbToFaderPos (float db);

// Writes a normalised value into the engine (or runs the recording toggle);
// true only when something actually changed.
bool setTargetValue (const TargetInfo& info, MidiTargetContext& context, float normalized, bool absolute);
float getTargetValue (const TargetInfo& info, MidiTargetContext& context);

juce::String fxLabelOf (const juce::String& key);
int busIndexOf (const juce::String& text);

std::atomic<std::uint8_t>* stripSwitchField (Strip& strip, const juce::String& key);
std::atomic<float>* stripValueField (Strip& strip, const juce::String& key);

// A value parameter that was moved switches its effect section on.
void enableEffectSection (Strip& strip, const juce::String& key, float newValue);

} // namespace bramo::midi
