// The MIDI page with stand-in MIDI ports: no device, three devices with a
// listening controller and monitor lines, five devices scrolled, and the meter tab.
#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "midi/MidiGirisleri.h"
#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/pages/midi/MidiPanelLayout.h"
#include "ui/pages/midi/MidiSayfasi.h"
#include "ui/pages/midi/MidiTick.h"
#include "ui/widgets/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

using namespace bramo;

namespace
{
// Draws the MIDI page in a series of prepared states and saves each as a PNG. The input and output
// sides each get a StandInPorts, and both read this one list, so main can plug in devices later by
// adding to it and then telling the state to look again. Each block builds a new page over the
// same engine and AppState: devices, macros and meters pile up from block to block, while
// selection and scroll are set on that block's page. Moving a block therefore changes the pictures
// after it.
struct Ports
{
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
};

// Carries only its identifier. start and stop do nothing and no message ever comes from it, which
// is why main puts the monitor lines into the page by hand.
class SilentInput : public midi::MidiInputPort
{
public:
    explicit SilentInput (juce::String id) : identifier (std::move (id)) {}
    juce::String getIdentifier() const override { return identifier; }
    void start() override {}
    void stop() override {}

private:
    juce::String identifier;
};

// Drops every message, so whatever the program sends to an opened output ends here.
class SilentOutput : public midi::MidiOutputDevice
{
public:
    void sendMessageNow (const juce::MidiMessage&) override {}
};

// Reads the shared list at every call, so a device added later shows up at the next query. Opening
// works only for an identifier in the list; any other gives nullptr, like a device that is not
// plugged in.
class StandInPorts : public midi::MidiPortSystem
{
public:
    explicit StandInPorts (std::shared_ptr<Ports> p) : ports (std::move (p)) {}
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return ports->inputs; }
    std::unique_ptr<midi::MidiInputPort> openInput (const juce::String& id, midi::MidiGirisleri&) override
    {
        for (const auto& d : ports->inputs)
            if (d.identifier == id)
                return std::make_unique<SilentInput> (id);
        return nullptr;
    }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return ports->outputs; }
    std::unique_ptr<midi::MidiOutputDevice> openOutput (const juce::String& id) override
    {
        for (const auto& d : ports->outputs)
            if (d.identifier == id)
                return std::make_unique<SilentOutput>();
        return nullptr;
    }

private:
    // Shared with main and the other port system, so the list lives until the last of them is
    // gone.
    std::shared_ptr<Ports> ports;
};

// Draws the component without a window: the background goes in first, then the component with its
// children. Returns false if the file could not be opened or encoded, and prints the path either
// way.
bool save (juce::Component& c, const juce::File& file)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        // The inner block ends the Graphics object before the image is encoded, so its drawing is
        // complete by then.
        juce::Graphics g (image);
        g.fillAll (ui::pc (ui::pal::windowBackground));
        c.paintEntireComponent (g, false);
    }
    // The output stream would append to an existing file, so the old one is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::cout << file.getFullPathName() << (ok ? "" : " FAILED") << "\n";
    return ok;
}

// New lines go to the front, so the last one added is the first in the list. The identifier "id"
// is a filler; the line is told apart by its device name.
void addLine (ui::MidiSayfasi& page, const juce::String& device, const juce::MidiMessage& m)
{
    page.monitorLines.push_front (ui::makeMonitorLine ({ "id", device, m }));
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                      : juce::File::getCurrentWorkingDirectory());
    folder.createDirectory();

    ui::BramoLookAndFeel lookAndFeel;
    ui::BramoLookAndFeel::applyPalette (lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto ports = std::make_shared<Ports>();
    Engine engine;
    ui::AppState state (&engine);
    state.midiInputs.setPortSystem (std::make_unique<StandInPorts> (ports));
    state.midiOutputs.setPortSystem (std::make_unique<StandInPorts> (ports));

    bool ok = true;
    {
        // Drawn while the port lists are still empty. The page is destroyed at the end of the
        // block, before devices are added.
        ui::MidiSayfasi page (state);
        page.setBounds (0, 0, 1517, 740);
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-empty.png"));
    }

    ports->inputs.add ({ "LPX MIDI", "lpx-in" });
    ports->outputs.add ({ "LPX MIDI", "lpx-out" });
    ports->inputs.add ({ "nanoKONTROL2 MIDI 1", "nano-in" });
    ports->outputs.add ({ "nanoKONTROL2 MIDI 1", "nano-out" });
    // Added as an output only, unlike the two devices above, which have both directions.
    ports->outputs.add ({ "Volca Beats", "volca-out" });
    state.midiInputs.setInputEnabled ({ "LPX MIDI", "lpx-in" }, true);
    // Enabled but not in the port list, so openInput would return nullptr for it: a chosen device
    // that is not plugged in.
    state.midiInputs.setInputEnabled ({ fromUtf8 ("Arturia KeyStep"), "keystep-in" }, true);
    state.midiOutputs.setOutputEnabled ({ "LPX MIDI", "lpx-out" }, true);
    // Adding to the list notifies nobody, so the state has to be told to look again before the
    // page is built.
    state.midiOutputs.rescan();
    state.midiInputs.updateOpenInputs();
    {
        ui::MidiSayfasi page (state);
        page.setBounds (0, 0, 1517, 740);
        // Controllers 20 to 31 with values 64 to 75, twelve lines that differ from each other.
        for (int i = 0; i < 12; ++i)
            addLine (page, "LPX MIDI", juce::MidiMessage::controllerEvent (1, 20 + i, 64 + i));
        addLine (page, "LPX MIDI", juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
        addLine (page, "LPX MIDI", juce::MidiMessage::noteOff (2, 36));
        // 8192 is the centre of the 14-bit pitch wheel range, 0 to 16383.
        addLine (page, "nanoKONTROL2", juce::MidiMessage::pitchWheel (1, 8192));
        addLine (page, "nanoKONTROL2", juce::MidiMessage::programChange (1, 4));
        // addLine touches only the list of lines, so the time of the last message is set here, by
        // the page's own clock.
        page.lastMonitorTime = page.clock();
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-devices.png"));

        page.selectTab (1);
        ok &= save (page, folder.getChildFile ("midi-page-meters.png"));
    }

    // Macros: a selected one with continuous and on/off targets, a learning
    // one, one without a source, and enough for the list to scroll.
    {
        // Builds a control on channel 1. The device identifier is made from the name, "LPX MIDI"
        // giving "id-LPX MIDI", and stays empty for an empty name.
        auto control = [] (int kind, int number, const char* device) {
            midi::MidiControl c;
            c.tur = kind;
            c.numara = number;
            c.kanal = 1;
            c.cihazAdi = device;
            c.cihaz = juce::String (device).isEmpty() ? juce::String() : juce::String ("id-") + device;
            return c;
        };
        // Each target is given by its text alone; main changes range and direction afterwards
        // where a picture needs it.
        auto macro = [&] (const char* name, midi::MidiControl source, std::initializer_list<const char*> targets) {
            midi::Macro m;
            m.ad = fromUtf8 (name);
            m.source = source;
            for (auto* t : targets)
                m.hedefler.push_back ({ t });
            return m;
        };
        state.macros.push_back (macro ("Vokal fader", control (1, 7, "LPX MIDI"), { "s1.gain", "s1.pan", "s2.mute" }));
        // back() is the macro just added, so these changes must come before the next push_back.
        // Target 1 is "s1.pan", narrowed to 0.25 to 0.8, and target 2 is "s2.mute".
        state.macros.back().hedefler[1].alt = 0.25f;
        state.macros.back().hedefler[1].ust = 0.8f;
        state.macros.back().hedefler[2].ters = true;
        state.macros.back().lastValue = 0.6f;
        // Index 1 has seven targets, all of them mutes, for the picture of on/off targets below.
        state.macros.push_back (
            macro ("Sessize al", control (2, 36, "LPX MIDI"),
                   { "s1.mute", "s2.mute", "s3.mute", "s4.mute", "s5.mute", "s6.mute", "s7.mute" }));
        // Index 2 is empty throughout: no name, no source, no targets.
        state.macros.push_back (macro ("", {}, {}));
        state.macros.push_back (macro ("Yeni makro", {}, { "A1.gain" }));
        // Eight more with the same name and controllers 20 to 27 bring the list to twelve, indexes
        // 0 to 11.
        for (int i = 0; i < 8; ++i)
            state.macros.push_back (macro ("Pot", control (1, 20 + i, "nanoKONTROL2 MIDI 1"), { "s3.gain" }));
        state.macros.back().acik = false;

        ui::MidiSayfasi page (state);
        page.setBounds (0, 0, 1517, 740);
        page.selectedMacroIndex = 0;
        // Index 3 is "Yeni makro", which has a target but no source yet. The numbers used here
        // depend on the order of the push_back calls above.
        page.learnMacro = 3;
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-macros.png"));

        page.selectedMacroIndex = 1;
        page.macroScroll = 3;
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-macros-onoff.png"));
    }

    // LED meters: the Launchpad layout, a list-mode meter and the settings section.
    {
        // The code below counts on eight meters coming from this call, because the one pushed
        // after them is addressed as index 8.
        ui::midipage::placeColumnMeters (state.ledMeters, "LPX MIDI", 4);
        midi::LedMeter list;
        list.ad = fromUtf8 ("Ana çıkış");
        list.kaynak = "A1";
        list.cihazAdi = "nanoKONTROL2 MIDI 1";
        // Gives 27 points numbered 30 to 56. Every third, starting with the first, is a
        // controller, so 9 controllers are mixed with 18 notes.
        for (int i = 0; i < 27; ++i)
            list.noktalar.push_back (
                { i % 3 == 0 ? midi::LedMeterKey::controlChange : midi::LedMeterKey::note, 30 + i });
        list.level = 0.3f;
        state.ledMeters.push_back (list);

        ui::MidiSayfasi page (state);
        page.setBounds (0, 0, 1517, 740);
        page.selectTab (1);
        page.selectedMeterIndex = 2;
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-meter-grid.png"));

        // Index 8 is the list meter pushed above; the picture before showed index 2, one of the
        // placed columns.
        page.selectedMeterIndex = 8;
        page.meterScroll = 1;
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-meter-list.png"));

        page.meterEditorTab = 1;
        // Written straight into the state while the page exists, so the refresh below must follow
        // before the picture is taken.
        state.ledMeters[8].altDb = -40.0f;
        state.ledMeters[8].ustDb = 3.0f;
        page.appliedTime = page.clock();
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-meter-settings.png"));
    }

    // Two more inputs join the devices from before. They are only listed, not enabled.
    ports->inputs.add ({ "Keylab 61", "keylab-in" });
    ports->inputs.add ({ "APC mini mk2", "apc-in" });
    state.midiInputs.updateOpenInputs();
    {
        ui::MidiSayfasi page (state);
        page.setBounds (0, 0, 1517, 740);
        page.deviceScroll = 4;
        page.refresh();
        ok &= save (page, folder.getChildFile ("midi-page-scrolled.png"));
    }

    // JUCE keeps a plain pointer to the default look, so it is cleared before the local
    // lookAndFeel is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
