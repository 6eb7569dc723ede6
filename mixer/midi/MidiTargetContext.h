#pragma once

#include <functional>

namespace bramo
{
class Engine;
}

namespace bramo::midi
{

// What a target write, read or action needs besides its id. The main content
// fills it once; any member may stay empty, and whatever would use it then
// does nothing (reads give 0).
struct MidiTargetContext
{
    Engine* engine = nullptr;
    std::function<void (int)> selectScene;
    std::function<int()> currentScene;
    std::function<void()> toggleRecording;
    std::function<void()> play;
    std::function<void()> stop;
    std::function<bool()> isRecording;
    std::function<bool()> isPlaying;
    std::function<void()> saveRecentMoments;
    std::function<void (bool)> recentMomentsKey;
    std::function<bool()> isRetroBufferOn;
};

} // namespace bramo::midi
