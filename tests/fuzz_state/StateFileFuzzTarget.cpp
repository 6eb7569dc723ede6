// The state file's reader as a fuzz target: whatever the bytes, reading them
// must not crash, must leave every value in its range, and what the program
// then saves must read back as a state object, or the next start would lose it.

#include "StateFileFuzzTarget.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/StripParam.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace statefuzz
{

namespace
{
bool taken = false;
std::string currentInput;

bramo::Engine& engine()
{
    static auto made = std::make_unique<bramo::Engine> (bramo::Engine::DeviceTypeList());
    return *made;
}

[[noreturn]] void broken (const char* rule)
{
    // The input is left behind for a rerun: the driver and libFuzzer both take it as a seed file.
    if (std::FILE* f = std::fopen ("state-fuzz-failure.json", "wb"))
    {
        std::fwrite (currentInput.data(), 1, currentInput.size(), f);
        std::fclose (f);
    }
    std::fprintf (stderr, "state file fuzz: %s (input kept in state-fuzz-failure.json)\n", rule);
    std::abort();
}

void check (bool holds, const char* rule)
{
    if (! holds)
        broken (rule);
}

bool inRange (float v, float low, float high)
{
    return std::isfinite (v) && v >= low && v <= high;
}

void checkRanges (const bramo::ui::AppState& s, const bramo::Engine& e)
{
    check (s.theme >= 0 && s.theme <= 2, "theme out of range");
    check (s.currentScene >= 0 && s.currentScene <= 3, "scene out of range");
    check (s.selectedStrip >= 0 && s.selectedStrip <= 7, "selected strip out of range");
    check (inRange (s.vuRefIn, -30.0f, 0.0f) && inRange (s.vuRefOut, -30.0f, 0.0f), "VU reference out of range");
    check (s.recordingNumber >= 1, "recording number below 1");
    check (s.retroHotKey >= 0 && s.retroHotKey <= 255, "hot key out of range");
    check (s.retroHotKeyModifiers >= 0 && s.retroHotKeyModifiers <= 7, "hot key modifiers out of range");
    check (s.retroBus >= -1 && s.retroBus <= 3, "retro bus out of range");
    check (s.retroSeconds >= 0 && s.retroSeconds <= 1200, "retro length out of range");
    const int listen = e.listenOutputs.load();
    check (listen >= 1 && listen <= 3, "listen outputs out of range");

    for (const auto& strip : e.strips)
    {
        check (strip.inputMode.load() <= 2, "input mode out of range");
        for (const auto v : bramo::readStripParams (strip))
            check (std::isfinite (v), "a strip value is not finite");
        check (std::isfinite (strip.levelDb.load()) && std::isfinite (strip.balance.load()), "level not finite");
    }
    for (const auto& out : e.outputs)
        check (std::isfinite (out.levelDb.load()), "output level not finite");
}
} // namespace

std::string fullStateText()
{
    bramo::ui::AppState state (&engine());
    state.applyDefaultMix();
    state.theme = 2;
    state.trackNames[0] = bramo::fromUtf8 ("Mikrofon ğüşıöç");
    state.retroEnabled = true;
    state.retroSeconds = 600;
    bramo::midi::readMacros (state.macros, juce::JSON::parse (R"([{"ad": "Mute 1", "kip": 3, "tur": 2, "kanal": 1,
        "numara": 36, "hedefler": [{"id": "s1.mute", "alt": 0, "ust": 1, "ters": false}]}])"));
    state.storedSetup.masterType = "Windows Audio";
    state.storedSetup.masterOutput = "Speakers";
    state.setupStored = true;
    return bramo::ui::AppState::formatStateText (state.toVar()).toStdString();
}

std::string compactStateText()
{
    // Every key but the big mix arrays, so a mutation lands on a setting more often.
    bramo::ui::AppState state (&engine());
    auto object = state.toVar();
    for (const auto* big : { "mix", "scenes" })
        object.getDynamicObject()->removeProperty (big);
    return bramo::ui::AppState::formatStateText (object).toStdString();
}

bool lastInputWasTaken()
{
    return taken;
}

} // namespace statefuzz

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace statefuzz;

    currentInput.assign (reinterpret_cast<const char*> (data), size);

    // Decoded as the program decodes the file it loads.
    const auto text = juce::String::createStringFromData (data, (int) std::min (size, (std::size_t) INT32_MAX));

    auto& e = engine();
    bramo::ui::AppState state (&e);
    bramo::EngineSetup setup;
    taken = state.readStateText (text, setup);
    checkRanges (state, e);

    // What the program saves after this start must be read at the next one.
    const auto saved = bramo::ui::AppState::formatStateText (state.toVar());
    bramo::ui::AppState next (&e);
    bramo::EngineSetup nextSetup;
    check (next.readStateText (saved, nextSetup), "the saved state does not read back");
    check (next.theme == state.theme && next.trackNames == state.trackNames && next.currentScene == state.currentScene,
           "the saved state reads back different");
    checkRanges (next, e);
    return 0;
}
