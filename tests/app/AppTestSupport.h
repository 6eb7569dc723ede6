#pragma once

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace bramo::test
{

// A device type that only lists names: enough for the first-run setup.
class ListingType : public juce::AudioIODeviceType
{
public:
    ListingType (const juce::String& name, juce::StringArray outputsToList, juce::StringArray inputsToList,
                 bool separate)
        : juce::AudioIODeviceType (name), outputs (std::move (outputsToList)), inputs (std::move (inputsToList)),
          separateInputsAndOutputs (separate)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? inputs : outputs; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }

    juce::StringArray outputs, inputs;
    bool separateInputsAndOutputs;
};

struct TypeSpec
{
    const char* name;
    juce::StringArray outputs;
    juce::StringArray inputs;
    bool separate = true;
};

inline Engine::DeviceTypeList makeTypes (const std::vector<TypeSpec>& specs)
{
    Engine::DeviceTypeList list;
    for (const auto& s : specs)
        list.add (new ListingType (fromUtf8 (s.name), s.outputs, s.inputs, s.separate));
    return list;
}

// The eight names the virtual device type lists when the cable service runs.
inline juce::StringArray virtualInputList (int count = 8)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (fromUtf8 (virtualInputNames()[(size_t) (i % (int) virtualInputNames().size())].c_str()));
    return names;
}

// A fresh home and config folder for each test, so the state file of one test
// never meets another's.
class TempHome
{
public:
    TempHome()
    {
        if (temp.path().empty())
            throw std::runtime_error ("no temporary folder");
        root = juce::File (temp.path());
        home = root.getChildFile ("home");
        home.createDirectory();
        save ("HOME", home.getFullPathName());
        // Apart from HOME's .config, so that a folder that follows HOME fails.
        save ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName());
    }

    ~TempHome()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->hadValue)
                ::setenv (it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv (it->name.c_str());
        }
    }

    juce::File configFolder() const { return root.getChildFile ("config"); }
    juce::File stateFile() const { return configFolder().getChildFile ("Kalvor Tessel").getChildFile ("state.json"); }
    juce::File earlierStateFile() const { return configFolder().getChildFile ("Bramo").getChildFile ("state.json"); }

    juce::File root, home;

private:
    struct Saved
    {
        std::string name, value;
        bool hadValue;
    };

    void save (const char* name, const juce::String& value)
    {
        const char* old = std::getenv (name);
        saved.push_back ({ name, old != nullptr ? old : "", old != nullptr });
        ::setenv (name, value.toRawUTF8(), 1);
    }

    testsupport::TempDir temp; // parallel test processes never share a folder
    std::vector<Saved> saved;
};

// An engine with the given device types and a state built on it, in its own home.
struct StateRig
{
    explicit StateRig (const std::vector<TypeSpec>& types = {})
        : engine (std::make_unique<Engine> (makeTypes (types))), state (std::make_unique<ui::AppState> (engine.get()))
    {
    }

    TempHome home;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ui::AppState> state;
};

inline void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

} // namespace bramo::test
