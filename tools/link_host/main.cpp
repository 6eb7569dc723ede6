// Serves the companion link the way the mixer does, with the channel records of
// a real engine behind the link's callbacks. Prints "port=N" once listening.
// Lines on standard input change the desk as the mixer's own controls would:
//   seviye <channel 1-8> <dB>     listen <A1|A2|ikisi>     rate <Hz>
//   durdur / surdur (hold and resume the request step)
//   durum (prints the dropped-request count)     quit (or end of input)
//   saat dur / saat yuru (stop and restart the link's clock: no deadline passes meanwhile)

#include "bridges/KalvorBaglanti.h"
#include "bridges/LinkWiring.h"
#include "engine/Engine.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace
{
using bramo::Engine;
using bramo::KalvorBaglanti;

// The mixer's own wiring, on a desk of eight stereo channels named "Kanal N"
// whose only input device is "Mikrofon" on channel 1.
void wire (KalvorBaglanti& link, Engine& engine)
{
    link.returnMemory = &engine.linkReturn;
    engine.setup.sources[0].device = "Mikrofon";
    for (auto& source : engine.setup.sources)
        source.stereo = true;
    std::array<juce::String, 8> names;
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = "Kanal " + juce::String ((int) i + 1);
    bramo::wireLink (
        link, engine, [names] { return names; }, [] {});
}

// The UI tick's share of the link: the request step on every third tick.
struct Tick : public juce::Timer
{
    explicit Tick (KalvorBaglanti& l) : link (l) {}
    void timerCallback() override
    {
        if (++ticks % 3 == 0 && ! held)
            link.processRequests();
    }
    KalvorBaglanti& link;
    int ticks = 0;
    bool held = false;
};
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto engine = std::make_unique<Engine> (Engine::DeviceTypeList());
    auto link = std::make_unique<KalvorBaglanti> (&engine->linkSend, "1.0.0");
    wire (*link, *engine);
    std::atomic<bool> clockStopped { false };
    std::atomic<double> stoppedAt { 0.0 };
    link->clockMs = [&clockStopped, &stoppedAt] {
        return clockStopped.load() ? stoppedAt.load() : juce::Time::getMillisecondCounterHiRes();
    };
    if (! link->startListening())
    {
        std::printf ("hata=baslatilamadi\n");
        return 1;
    }
    std::printf ("port=%d\n", link->getPort());
    std::fflush (stdout);

    Tick tick (*link);
    tick.startTimer (33);

    std::thread commands ([&] {
        std::string line;
        while (std::getline (std::cin, line))
        {
            juce::MessageManager::callAsync ([&, line] {
                const auto words = juce::StringArray::fromTokens (juce::String (line), " ", "");
                if (words[0] == "seviye")
                    engine->strips[(size_t) juce::jlimit (0, 7, words[1].getIntValue() - 1)].levelDb.exchange (
                        words[2].getFloatValue());
                else if (words[0] == "listen")
                    bramo::setLinkListenOutput (*engine, words[1]);
                else if (words[0] == "rate")
                    engine->linkSend.setSampleRate (words[1].getDoubleValue());
                else if (words[0] == "durdur" || words[0] == "surdur")
                    tick.held = words[0] == "durdur";
                else if (words[0] == "saat")
                {
                    stoppedAt.store (juce::Time::getMillisecondCounterHiRes());
                    clockStopped.store (words[1] == "dur");
                }
                else if (words[0] == "durum")
                    std::printf ("dropped=%llu\n", (unsigned long long) link->droppedRequests.load());
                std::printf ("ok %s\n", words[0].toRawUTF8());
                std::fflush (stdout);
            });
            if (line == "quit")
                break;
        }
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    tick.stopTimer();
    std::printf ("dropped=%llu\n", (unsigned long long) link->droppedRequests.load());
    std::fflush (stdout);
    link.reset();
    engine.reset();
    commands.join();
    return 0;
}
