/*
 * Starts and stops file playback and bus recording, ending the previous run before each start and
 * refusing to start while there is no master.
 */
#include "Engine.h"

namespace bramo
{

bool Engine::playFile (const juce::File& file)
{
    stopPlayback();
    if (master == nullptr)
        return false;
    return player.play (file, sampleRate);
}

void Engine::stopPlayback()
{
    player.stop();
}

bool Engine::startRecording (const juce::File& file, int bus)
{
    stopRecording();
    if (master == nullptr)
        return false;
    return recorder.start (file, bus, sampleRate);
}

void Engine::stopRecording()
{
    recorder.stop();
}

} // namespace bramo
