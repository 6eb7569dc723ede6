// Serves the companion link the way the mixer does, with the channel records of
// a real engine behind the link's callbacks. Prints "port=N" once listening.
// Lines on standard input change the desk as the mixer's own controls would:
//   seviye <channel 1-8> <dB>     listen <A1|A2|ikisi>     rate <Hz>
//   durdur / surdur (hold and resume the request step)
//   durum (prints the dropped-request count)     quit (or end of input)
//   saat dur / saat yuru (stop and restart the link's clock: no deadline passes meanwhile)

#include "bridges/KalvorBaglanti.h"
#include "engine/Engine.h"
#include "engine/StripParam.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace
{
using bramo::Engine;
using bramo::KalvorBaglanti;

juce::String listenName (int outputs)
{
    return outputs == 3 ? "ikisi" : outputs == 2 ? "A2" : "A1";
}

void wire (KalvorBaglanti& link, Engine& engine)
{
    link.returnMemory = &engine.linkReturn;
    link.getStrips = [&engine] {
        std::vector<KalvorBaglanti::Serit> entries;
        for (int i = 0; i < Engine::numStrips; ++i)
        {
            const auto& s = engine.strips[(size_t) i];
            KalvorBaglanti::Serit e;
            e.kimlik = "s" + juce::String (i + 1);
            e.ad = "Kanal " + juce::String (i + 1);
            e.kanal = 2;
            e.kalvor = s.sendToLink.load() != 0;
            e.sessiz = s.mute.load() != 0;
            e.a1 = (s.busMask.load() & 1u) != 0;
            e.a2 = (s.busMask.load() & 2u) != 0;
            e.dinle = s.listen.load() != 0;
            e.giris_kipi = s.inputMode.load();
            e.denge = s.balance.load();
            e.seviye_db = s.levelDb.load();
            e.fx = bramo::readStripParams (s);
            entries.push_back (std::move (e));
        }
        return entries;
    };
    link.setStripFlag = [&engine] (int i, const juce::String& key, bool on) {
        auto& s = engine.strips[(size_t) i];
        const std::uint8_t v = on ? 1 : 0;
        if (key == "kalvor")
            s.sendToLink.exchange (v);
        else if (key == "sessiz")
            s.mute.exchange (v);
        else if (key == "dinle")
            s.listen.exchange (v);
        else if (key == "a1" || key == "a2")
        {
            const std::uint32_t bit = key == "a1" ? 1u : 2u;
            const auto mask = s.busMask.load();
            s.busMask.exchange (on ? (mask | bit) : (mask & ~bit));
        }
    };
    link.setStripValue = [&engine] (int i, const juce::String& key, const juce::var& value) {
        auto& s = engine.strips[(size_t) i];
        if (key == "seviye_db")
            s.levelDb.exchange ((float) (double) value);
        else if (key == "denge")
            s.balance.exchange ((float) (double) value);
        else if (key == "giris_kipi")
            s.inputMode.exchange ((int) value);
    };
    link.setEffectParam = [&engine] (int i, const juce::String& key, const juce::var& value) {
        const int index = bramo::findStripParam (key.toRawUTF8());
        if (index < 0)
            return false;
        const auto& p = bramo::getStripParams()[(size_t) index];
        auto& s = engine.strips[(size_t) i];
        if (p.isFlag())
        {
            if (! value.isBool())
                return false;
            (s.*p.flagField).exchange ((bool) value ? 1 : 0);
            return true;
        }
        if (! (value.isInt() || value.isInt64() || value.isDouble()) || ! std::isfinite ((double) value))
            return false;
        (s.*p.valueField).exchange (juce::jlimit (p.minimum, p.maximum, (float) (double) value));
        return true;
    };
    link.getListenOutput = [&engine] { return listenName (engine.listenOutputs.load()); };
    link.setListenOutput = [&engine] (const juce::String& name) {
        engine.listenOutputs.exchange (name == "ikisi" ? 3 : name == "A2" ? 2 : 1);
    };
    link.setReturnDevice = [&engine] (const juce::String& name) {
        // One input device in this desk: "Mikrofon" on channel 1.
        if (! name.startsWithIgnoreCase ("Mikrofon"))
            return false;
        engine.linkReturn.targetChannel.exchange (0);
        return true;
    };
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
                    engine->listenOutputs.exchange (words[1] == "ikisi" ? 3 : words[1] == "A2" ? 2 : 1);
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
