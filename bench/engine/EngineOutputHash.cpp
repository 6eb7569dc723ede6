// A fingerprint of everything the engine hands out over many blocks: the A1
// outputs, the secondary outputs, the link's send ring, the ASIO bridge's
// channels and every meter, while signals start and stop on channels with every
// effect on and off. A change that is meant to save work only must leave the
// printed hashes as they were.
//
//   engine_output_hash        (prints one hash per scenario and per stretch of blocks)

#include "tests/engine/DeviceLab.h"
#include "tests/support/Effects.h"

#include "engine/KalvorSaat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace bramo;
using namespace bramo::test;

namespace
{
struct Fnv
{
    std::uint64_t h = 1469598103934665603ull;
    void bytes (const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*> (p);
        for (size_t i = 0; i < n; ++i)
        {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void value (float v) { bytes (&v, sizeof v); }
    void floats (const float* p, int n)
    {
        if (p != nullptr)
            bytes (p, sizeof (float) * (size_t) n);
    }
};

constexpr int period = 128;
constexpr int blocks = 6000;

// Whether channel i sounds in block b, and its level there: stretches of sound
// and long silences, so tails die out and rest begins and ends.
float amplitudeOf (int i, int b, bool quiet)
{
    const int s = (b + 37 * i) % 1600;
    if (s < 200)
        return 0.0f;
    // loud enough to limit in the first half, below every ceiling in the second
    // (or throughout, quiet: the limiters never leave their rest)
    const float scale = b < blocks / 2 && ! quiet ? 1.0f : 0.05f;
    if (s < 650)
        return scale * (0.05f + 0.4f * (float) ((s + 13 * i) % 97) / 97.0f);
    return 0.0f;
}

DeviceSpec deviceSpec (const char* name, int ins, int outs, int buffer)
{
    DeviceSpec s;
    s.name = name;
    s.inputs = ins;
    s.outputs = outs;
    s.rates = { 48000.0 };
    s.bufferSizes = { buffer };
    s.defaultBuffer = buffer;
    return s;
}

void hashMeters (Engine& e, Fnv& f)
{
    for (auto& s : e.strips)
        for (auto* m :
             { &s.stripMeterLeft, &s.stripMeterRight, &s.topMeterPeak, &s.preFxPeak, &s.postFxPeak, &s.ledPeak })
            f.value (m->exchange (0.0f));
    for (auto& s : e.strips)
        for (auto* m : { &s.compReductionDb, &s.dynamicsLevelDb, &s.gateGain, &s.limiterReductionDb })
            f.value (m->load());
    for (auto& o : e.outputs)
    {
        for (auto* m : { &o.peakLeft, &o.peakRight, &o.topMeterPeak, &o.ledPeak })
            f.value (m->exchange (0.0f));
        for (auto* m : { &o.rmsLeft, &o.rmsRight, &o.limiterReductionDb })
            f.value (m->load());
    }
}

// One scenario: clock mode or not, quiet or not; prints the hash of each
// stretch of 500 blocks.
std::uint64_t run (bool clockMode, bool quiet)
{
    DeviceLab lab;
    const juce::String masterType = clockMode ? "Windows Audio" : "ALSA";
    if (clockMode)
        lab.add (masterType, deviceSpec ("Speakers", 0, 2, 480));
    else
        lab.add (masterType, deviceSpec ("Card", 6, 2, period));
    for (const char* name : { "In6", "In7", "In8" })
        lab.add (masterType, deviceSpec (name, 2, 0, 240));
    for (const char* name : { "OutB1", "OutB2", "OutA2" })
        lab.add (masterType, deviceSpec (name, 0, 2, 240));

    Engine engine (labTypes (lab, { masterType }));
    double now = 1.0;
    engine.clock = [&now] { return now; };
    engine.makeSoftwareClock = [] {
        return std::make_unique<KalvorSaat> (KalvorSaat::Counter { [] { return std::int64_t { 0 }; }, 48000 });
    };

    EngineSetup setup;
    setup.masterType = masterType;
    setup.masterOutput = clockMode ? "Speakers" : "Card";
    setup.masterInput = clockMode ? "" : "Card";
    setup.secondaryType = masterType;
    setup.sampleRate = 48000.0;
    setup.bufferSize = period;
    for (int i = 0; i < 5; ++i)
        setup.sources[(size_t) i] = { {},
                                      clockMode ? juce::String ("In6") : EngineSetup::masterDeviceName,
                                      clockMode ? 0 : i,
                                      i != 2 && i != 3,
                                      -1 };
    const char* ins[3] = { "In6", "In7", "In8" };
    for (int i = 5; i < 8; ++i)
        setup.sources[(size_t) i] = { masterType, ins[i - 5], 0, true, -1 };
    setup.busTypes[1] = setup.busTypes[2] = setup.busTypes[3] = masterType;
    setup.busDevices[1] = "OutA2";
    setup.busDevices[2] = "OutB1";
    setup.busDevices[3] = "OutB2";
    if (auto error = engine.openDevices (setup); error.isNotEmpty())
    {
        std::printf ("open failed: %s\n", error.toRawUTF8());
        return 0;
    }

    for (int i = 0; i < 8; ++i)
    {
        auto& s = engine.strips[(size_t) i];
        s.busMask = (std::uint32_t) (i % 2 == 0 ? 0xF : 0x5 + (i & 2));
        if (i < 4)
            testsupport::switchEveryEffectOn (s);
        if (i == 5)
            s.sendToLink = 1;
        if (i == 6)
            s.mono = 1;
    }

    std::vector<std::vector<float>> in (6, std::vector<float> (period)), out (2, std::vector<float> (period));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
    for (auto& v : in)
        inPointers.push_back (v.data());
    for (auto& v : out)
        outPointers.push_back (v.data());

    Fnv total, stretch;
    std::int64_t frame = 0, secondaryFrames = 0;
    const auto* sendRing = engine.linkSend.samples;
    for (int b = 0; b < blocks; ++b)
    {
        // Settings that move on the way: a fade, a solo, a mute, an effect off.
        if (b == 900)
            engine.strips[0].levelDb = -12.0f;
        if (b == 1300)
            engine.strips[2].solo = 1;
        if (b == 1700)
            engine.strips[2].solo = 0;
        if (b == 2100)
            engine.outputs[2].mute = 1;
        if (b == 2500)
            engine.strips[1].rev_acik = 0;
        if (b == 2900)
            engine.outputs[2].mute = 0;
        // every effect off and back on: the buses go quiet while the limiters rest
        if (b == 3400)
            for (int i = 0; i < 4; ++i)
            {
                auto& s = engine.strips[(size_t) i];
                for (auto* flag :
                     { &s.eq_acik, &s.gate_acik, &s.komp_acik, &s.lim_acik, &s.dly_acik, &s.rev_acik, &s.sendToLink })
                    *flag = 0;
                s.lowcut_hz = 0.0f;
            }
        if (b == 5000)
            for (int i : { 0, 2 })
                testsupport::switchEveryEffectOn (engine.strips[(size_t) i]);

        for (int ch = 0; ch < 6; ++ch)
        {
            const float a = amplitudeOf (ch, b, quiet);
            // silence as +0, but 0 times the sine (-0 at times) on input 3
            for (int k = 0; k < period; ++k)
                in[(size_t) ch][(size_t) k] =
                    a == 0.0f && ch != 3 ? 0.0f
                                         : a * std::sin (0.013f * (float) (ch + 1) * (float) ((frame + k) % 48000));
        }

        // The 240-frame devices run when their blocks are due.
        while (secondaryFrames + 240 <= frame + period)
        {
            for (int d = 0; d < 3; ++d)
                if (auto* dev = lab.device (masterType, ins[d]))
                {
                    const float a = amplitudeOf (5 + d, b, quiet);
                    // silence as +0, but -0 on the last device
                    const float step = (float) ((secondaryFrames / 240) % 7 - 3) / 3.0f;
                    dev->inputValues = { a == 0.0f && d < 2 ? 0.0f : a * step, a * 0.5f };
                    dev->run (240);
                }
            now += 240.0 / 48000.0;
            for (const char* name : { "OutB1", "OutB2", "OutA2" })
                if (auto* dev = lab.device (masterType, name))
                {
                    dev->run (240);
                    for (auto& ch : dev->output)
                        stretch.floats (ch.data(), (int) ch.size());
                }
            secondaryFrames += 240;
        }

        const auto writeIndex = engine.linkSend.view != nullptr ? engine.linkSend.view->writeIndex : 0;
        engine.deviceCallback().audioDeviceIOCallbackWithContext (clockMode ? nullptr : inPointers.data(),
                                                                  clockMode ? 0 : 6, outPointers.data(), 2, period, {});
        frame += period;

        for (auto& ch : out)
            stretch.floats (ch.data(), period);
        if (sendRing != nullptr)
            for (int k = 0; k < period; ++k)
                stretch.floats (sendRing + ((writeIndex + (std::uint64_t) k) % 4096) * 16, 16);
        // the buses as the ASIO bridge takes them, and the channels' tracks
        for (int ch = 0; ch < 8; ++ch)
            stretch.floats (engine.busBuffer.getReadPointer (ch), period);
        for (int ch = 8; ch < engine.bridgeInBuffer.getNumChannels(); ++ch)
            stretch.floats (engine.bridgeInBuffer.getReadPointer (ch), period);
        hashMeters (engine, stretch);

        if ((b + 1) % 500 == 0)
        {
            std::printf ("  %s%s blocks %4d-%4d: %016llx\n", clockMode ? "clock" : "master", quiet ? " quiet" : "",
                         b - 499, b, (unsigned long long) stretch.h);
            total.bytes (&stretch.h, sizeof stretch.h);
            stretch = {};
        }
    }
    engine.closeDevices();
    return total.h;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto master = run (false, false);
    const auto clock = run (true, false);
    const auto quiet = run (false, true);
    std::printf ("master %016llx\nclock  %016llx\nquiet  %016llx\n", (unsigned long long) master,
                 (unsigned long long) clock, (unsigned long long) quiet);
    return 0;
}
