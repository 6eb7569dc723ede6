#include "GeriKayit.h"

namespace bramo
{

void GeriKayit::configure (double rate, int lengthSeconds, const juce::File& folder)
{
    stop();
    sampleRate = juce::jmax (rate, 8000.0);
    seconds = juce::jmax (lengthSeconds, 0);
    partFolder = folder;
    active.store (true);
}

void GeriKayit::stop()
{
    active.store (false);
}

void GeriKayit::push (const float*, const float*, int) noexcept {}

} // namespace bramo
