/*
 * Sets up an engine over scripted devices, with a software clock that stands still, so that a test
 * decides when audio callbacks run. SetUp fills the lab, builds the engine on it and then replaces
 * the engine's clock factory. Tests start from one of the ready-made setups and then look at the
 * scripted devices, the engine's secondary records or the lab's event log.
 */
#pragma once

#include "DeviceLab.h"

#include "engine/KalvorSaat.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace bramo::test
{

// A clock whose counter never moves: the engine's master callback runs only
// when the test calls it.
inline std::unique_ptr<juce::AudioIODevice> frozenClock()
{
    return std::make_unique<KalvorSaat> (KalvorSaat::Counter { [] { return std::int64_t { 0 }; }, 48000 });
}

// A clock whose thread cannot be created.
struct ThreadlessClock : KalvorSaat
{
    ThreadlessClock() : KalvorSaat (KalvorSaat::Counter { [] { return std::int64_t { 0 }; }, 48000 }) {}
    // Throws the same error that std::thread gives when the system has no thread to spare, so a
    // test can follow the engine's handling of a failed start.
    void launchThread() override
    {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    }
};

inline DeviceSpec spec (const char* name, int ins, int outs, juce::Array<double> rates = { 44100.0, 48000.0 },
                        int defaultBuffer = 256)
{
    DeviceSpec s;
    s.name = name;
    s.inputs = ins;
    s.outputs = outs;
    s.rates = rates;
    s.defaultBuffer = defaultBuffer;
    return s;
}

struct EngineDevices : ::testing::Test
{
    DeviceLab lab;
    std::unique_ptr<Engine> engine;

    void SetUp() override
    {
        // Speakers and Mic appear under several types on purpose: a device is identified by type
        // and name together, which is why the lookups below compare both.
        lab.add ("ASIO", spec ("Card", 4, 8, { 48000.0, 96000.0 }, 128));
        lab.add ("Windows Audio", spec ("Speakers", 0, 2));
        lab.add ("Windows Audio", spec ("Mic", 4, 0));
        lab.add ("Windows Audio (Exclusive Mode)", spec ("Speakers", 0, 2));
        lab.add ("DirectSound", spec ("Speakers", 0, 2));
        lab.add ("DirectSound", spec ("Mic", 2, 0));
        lab.add ("DirectSound", spec ("Line", 2, 0));
        engine = std::make_unique<Engine> (labTypes (lab, windowsLikeTypeNames()));
        // Must be set before a test applies a setup that needs the clock; otherwise the engine
        // would use its own factory.
        engine->makeSoftwareClock = frozenClock;
    }

    // Destroys the engine while the lab and any members of a derived fixture still exist.
    void TearDown() override { engine.reset(); }

    static EngineSetup asioSetup()
    {
        EngineSetup s;
        s.masterType = "ASIO";
        s.masterOutput = "Card";
        // Rate and buffer size agree with Card's spec above: 48000 is in its rates and 128 is its
        // default buffer.
        s.sampleRate = 48000.0;
        s.bufferSize = 128;
        return s;
    }

    // The type passed in must have a Speakers device in the lab; ASIO has none.
    static EngineSetup clockSetup (const char* type = "Windows Audio")
    {
        EngineSetup s;
        s.masterType = type;
        s.masterOutput = "Speakers";
        s.sampleRate = 48000.0;
        s.bufferSize = 512;
        return s;
    }

    ScriptedDevice& device (const char* type, const char* name)
    {
        auto* d = lab.device (type, name);
        // Throwing lets the test fail with the missing device's name instead of dereferencing
        // null.
        if (d == nullptr)
            throw std::runtime_error (std::string ("no device ") + type + "/" + name);
        return *d;
    }

    Engine::SecondaryIn* inRecord (const juce::String& type, const juce::String& name)
    {
        for (auto* r : engine->secondaryIns)
            if (r->typeName == type && r->deviceName == name)
                return r;
        return nullptr;
    }

    Engine::SecondaryOut* outRecord (const juce::String& type, const juce::String& name)
    {
        for (auto* r : engine->secondaryOuts)
            if (r->typeName == type && r->deviceName == name)
                return r;
        return nullptr;
    }

    // Keeps log order. Passing an earlier lab.events.size() as from limits the result to what
    // happened since. An event that matches two of the prefixes is listed twice.
    std::vector<std::string> eventsStartingWith (std::initializer_list<const char*> prefixes, size_t from = 0) const
    {
        std::vector<std::string> result;
        for (size_t i = from; i < lab.events.size(); ++i)
            for (auto* p : prefixes)
                if (lab.events[i].rfind (p, 0) == 0)
                    result.push_back (lab.events[i]);
        return result;
    }

    static juce::String error (const Engine::SecondaryIn* r) { return r == nullptr ? "<none>" : r->lastError; }
    static juce::String error (const Engine::SecondaryOut* r) { return r == nullptr ? "<none>" : r->lastError; }
};
// The earlier name of the suite.
using DevicesFixture = EngineDevices;

inline const char* ownAsioText =
    "Kalvor Tessel ASIO, A1 olarak seçilemez (program kendi kendine bağlanır). A1 için gerçek ses kartını seç.";

} // namespace bramo::test
