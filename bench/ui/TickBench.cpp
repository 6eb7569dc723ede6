// The content's 33 ms tick with a full MIDI set-up: eight channels with sound,
// 32 macros with lights, 12 LED meters on an open grid controller, a few
// incoming messages per tick. Goal: well under 1 ms a tick (3 % of 33 ms).
#include "engine/Engine.h"
#include "midi/MidiCikislari.h"
#include "ui/content/Content.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

using namespace bramo;

namespace
{
// Stands in for a real port: messages are only measured by length, so the tick's cost includes
// building them but no device traffic.
class NullOutput : public midi::MidiOutputDevice
{
public:
    void sendMessageNow (const juce::MidiMessage& m) override { bytes += m.getRawDataSize(); }
    long long bytes = 0;
};

// Offers one output and no inputs. Incoming messages therefore don't come through a port; BM_Tick
// queues them itself. The output's name and identifier must match those BM_Tick enables.
class OneGridController : public midi::MidiPortSystem
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return {}; }
    std::unique_ptr<midi::MidiInputPort> openInput (const juce::String&, midi::MidiGirisleri&) override
    {
        return nullptr;
    }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override
    {
        return { juce::MidiDeviceInfo ("LPX MIDI", "x") };
    }
    std::unique_ptr<midi::MidiOutputDevice> openOutput (const juce::String&) override
    {
        return std::make_unique<NullOutput>();
    }
};

// The strips' held meters, without a window behind them.
struct StripsOnly : juce::Component, ui::MixerPanelTick
{
    // One row for each of the eight strips; getHeldMeters hands out a pointer into it, so i must
    // stay within 0 to 7.
    float held[8][2] {};
    int getNumMeterStrips() override { return 8; }
    int getStripChannel (int i) override { return i; }
    float* getHeldMeters (int i) override { return held[i]; }
    void showHeldMeters (int) override {}
    void setSendButtonShown (int, bool) override {}
};

void BM_Tick (benchmark::State& state)
{
    const auto root = juce::File::createTempFile ("kalvor-tick-bench");
    for (auto name : { "home", "config", "system", "user", "data" })
        root.getChildFile (name).createDirectory();
    // The variables are set before the GUI, engine and content are built, so any folder they look
    // up from these lies under the temporary root.
    setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("KALVOR_USER_DIR", root.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
    setenv ("KALVOR_DATA_DIR", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("KALVOR_SYSTEM_DIR", root.getChildFile ("system").getFullPathName().toRawUTF8(), 1);

    // The inner block ends the engine and content while JUCE is still up and before the folders
    // are deleted.
    juce::ScopedJuceInitialiser_GUI gui;
    {
        // These hooks are shared by the whole process and must be in place before Content is
        // constructed. No sound device is opened and the panel is the windowless one above.
        auto& parts = ui::contentParts();
        parts.openEngine = [] (ui::Content&) { return juce::String(); };
        parts.mixerPanel = [] (ui::Content&) { return std::make_unique<StripsOnly>(); };

        Engine engine;
        ui::Content content (&engine, nullptr);
        double now = 100000.0; // past every start-up logo
        content.clock = [&] { return now; };
        auto& outs = content.state.midiOutputs;
        // Both clocks read the same now, so simulated time moves only where the loop advances it.
        outs.clock = content.clock;
        outs.logoEnabled = false;
        outs.setPortSystem (std::make_unique<OneGridController>());
        outs.enabled.add (juce::MidiDeviceInfo ("LPX MIDI", "x"));
        // Comes last, once the port system and the enabled device it has to find are both set.
        outs.rescan();

        const char* words[] = { "gain", "pan", "mute", "solo" };
        content.state.macros.clear();
        for (int i = 0; i < 32; ++i)
        {
            midi::Macro m;
            m.source = { "x", "LPX MIDI", i % 2 == 0 ? midi::MidiControl::controlChange : midi::MidiControl::note, 1,
                         20 + i };
            // Each word covers eight channels in turn: i = 13 is a note, number 33, aimed at
            // s6.pan. With four words, i must stay below 32.
            m.hedefler = { { "s" + juce::String (i % 8 + 1) + "." + words[i / 8] } };
            m.isik.kip = 1;
            content.state.macros.push_back (m);
        }
        content.state.ledMeters.clear();
        const char* sources[] = { "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "A1", "A2", "B1", "B2" };
        for (int k = 0; k < 12; ++k)
        {
            midi::LedMeter m;
            m.kaynak = sources[k];
            m.tepe = true;
            // Eight notes a meter, tens for the row and units for the column: k = 0 takes 11, 21
            // up to 81. The last four meters wrap round to columns 1 to 4, which s1 to s4 also
            // use.
            for (int r = 1; r <= 8; ++r)
                m.noktalar.push_back ({ midi::LedMeterKey::note, 10 * r + k % 8 + 1 });
            content.state.ledMeters.push_back (m);
        }

        int n = 0;
        for (auto _ : state)
        {
            // Sound on every channel and bus, as the engine would leave it.
            for (size_t i = 0; i < 8; ++i)
            {
                const float v = 0.5f + 0.45f * std::sin (0.1f * (float) (n + (int) i));
                engine.strips[i].ledPeak = v;
                engine.strips[i].stripMeterLeft = v;
                engine.strips[i].stripMeterRight = v * 0.9f;
            }
            for (size_t k = 0; k < 4; ++k)
                engine.outputs[k].ledPeak = 0.5f + 0.4f * std::cos (0.07f * (float) n);
            // Controllers 20, 22, 24 and 26 are the numbers of the controller macros for gain on
            // s1, s3, s5 and s7; odd numbers belong to note macros. The value changes every tick
            // and stays within 0 to 127.
            for (int e = 0; e < 4; ++e)
                content.state.midiInputs.queueEvent ("x", "LPX MIDI",
                                                     juce::MidiMessage::controllerEvent (1, 20 + 2 * e, (n + e) % 128));
            content.runTick();
            now += 100.0 / 3.0;
            ++n;
        }
        // Empties the shared hooks, so nothing built later in the process gets this benchmark's
        // parts.
        parts = {};
    }
    root.deleteRecursively();
}
} // namespace

BENCHMARK (BM_Tick)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
