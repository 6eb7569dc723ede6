/*
 * Fills the mixer page's replaceable functions with defaults and provides the text and paint
 * helpers the page shares. Some defaults work on the real engine, such as the transport view, the
 * device setup and the source texts, and need state.engine to be set. Others refuse or do nothing
 * until they are replaced, such as recording, playback and the device menu. The page reaches them
 * all through the one instance held by mixerPageSeams().
 */
#include "ui/MixerPageSeams.h"

#include "app/AppState.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"
#include "ui/Fonts.h"
#include "ui/PaintRoutines.h"
#include "ui/Palette.h"

namespace bramo::ui
{

namespace
{
juce::String tr (const char* utf8)
{
    return bramo::fromUtf8 (utf8);
}

// The engine's recorder and player members as they stand; the recorder's own
// start and play calls replace the two that refuse here.
TransportView readEngineTransport (Engine& engine)
{
    // The values are read one after another, so they may stem from slightly different moments.
    TransportView v;
    v.recording = engine.activeWriter.load() != nullptr;
    v.playing = engine.playerActive.load();
    v.lastRecordingPath = engine.recordFile;
    v.recordedFrames = engine.recordedFrames.load();
    // Uses the flag already read instead of loading it again, so a view that says "not playing"
    // always carries position 0.
    v.playPositionSeconds = v.playing ? engine.transport.getCurrentPosition() : 0.0;
    // The other retro fields keep the defaults of TransportView.
    v.retroRunning = engine.geriKayit.active.load();
    return v;
}

void applySetupAndOpen (AppState& state, const EngineSetup& setup)
{
    // Stored before the devices are opened, so the user's choice is kept even when opening fails.
    state.storedSetup = setup;
    state.setupStored = true;
    state.onDefaultDevice = false;
    state.retryIntervalMs = 3000.0;
    const auto error = state.engine->openDevices (setup);
    // The box is asynchronous, so the track names are published without waiting for the user,
    // after a failure as well.
    if (error.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kalvor Tessel", error);
    state.publishTrackNames();
}
} // namespace

MixerPageSeams defaultMixerPageSeams()
{
    // Every member gets a function, because calling an empty std::function throws. A member added
    // to the struct needs its default here too.
    MixerPageSeams s;
    s.startRecording = [] (Engine&, const juce::File&, int) { return false; };
    s.stopRecording = [] (Engine&) {};
    s.playFile = [] (Engine&, const juce::String&) { return false; };
    s.stopPlayback = [] (Engine&) {};
    s.transportView = readEngineTransport;
    s.applyEngineSetup = applySetupAndOpen;
    s.buildDeviceMenu = [] (juce::PopupMenu&, Engine&, bool, bool, const juce::String&, const juce::String&,
                            std::vector<DeviceId>&, int) {};
    // Reads the engine's setup at each call, so the text follows a changed setup.
    s.describeSource = [] (AppState& state, int channel) { return describeSourceOf (state.engine->setup, channel); };
    s.sourceKind = [] (AppState& state, int channel) { return sourceKindOf (state.engine->setup, channel); };
    s.companionLinked = [] { return false; };
    s.showWarning = [] (const juce::String& text)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kalvor Tessel", text); };
    return s;
}

MixerPageSeams& mixerPageSeams()
{
    // Built on the first call and shared from then on. A member replaced through the returned
    // reference counts for every later call, and nothing guards such a change against use on
    // another thread.
    static MixerPageSeams seams = defaultMixerPageSeams();
    return seams;
}

// Gives an empty text for a channel outside the setup. The stored channel counts from 0 and the
// text from 1: a stereo master source on channel 0 ends in "(1 + 2)", a mono one in "(1 + 1)".
juce::String describeSourceOf (const EngineSetup& setup, int channel)
{
    if (channel < 0 || channel >= (int) setup.sources.size())
        return {};
    const auto& s = setup.sources[(size_t) channel];
    // Two dawMix values share one number: 0 and 1 give "DAW 1", 2 and 3 give "DAW 2". A negative
    // value means no DAW mix.
    const auto daw = [&] { return "DAW " + juce::String (s.dawMix / 2 + 1); };

    if (s.device.isEmpty())
        return s.dawMix < 0 ? tr ("Giriş yok") : daw();

    if (s.device == EngineSetup::masterDeviceName)
        return "A1 " + deviceTypeShortName (setup.masterType) + tr (" giriş (") + juce::String (s.channel + 1) + " + " +
               juce::String (s.channel + 1 + (s.stereo ? 1 : 0)) + ")";

    // A source without a type of its own takes the setup's secondary type.
    auto text = deviceTypeShortName (s.type.isNotEmpty() ? s.type : setup.secondaryType) + ": " + s.device;
    if (s.dawMix >= 0)
        text << "  + " << daw();
    return text;
}

// The order matters: the type counts only when a device is named and it isn't the master, so
// "Application" with an empty device still gives 1. Types not listed give 0, like the master.
int sourceKindOf (const EngineSetup& setup, int channel)
{
    if (channel < 0 || channel >= (int) setup.sources.size())
        return 1;
    const auto& s = setup.sources[(size_t) channel];
    if (s.device.isEmpty())
        return 1;
    if (s.device == EngineSetup::masterDeviceName)
        return 0;
    if (s.type == "Application")
        return 3;
    if (s.type == "BramoASIO")
        return 6;
    if (s.type == "Bramo")
        return 9;
    return 0;
}

juce::String toUpperTurkishText (const juce::String& text)
{
    // A fixed mapping: the C library's towupper follows the locale, and in the
    // "C" locale leaves every letter beyond ASCII (ç, ğ, ş ...) in lower case.
    juce::String out;
    // The spare bytes are there because İ takes two bytes in UTF-8 where i takes one. The string
    // still grows if they run out.
    out.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // The two Turkish i letters are tested before the a to z range, which would turn i into I.
        // So "giriş" becomes "GİRİŞ". In Latin-1 the capitals lie 32 lower, except that 0xF7 is
        // the division sign and has none. The capitals of ğ and ş are one code lower.
        juce::juce_wchar u = c;
        if (c == 'i')
            u = 0x130; // İ
        else if (c == 0x131)
            u = 'I'; // ı
        else if (c >= 'a' && c <= 'z')
            u = c - 32;
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            u = c - 32; // ç, ö, ü and the rest of Latin-1
        else if (c == 0x11F || c == 0x15F)
            u = c - 1; // ğ, ş
        else if (c > 0x7F)
            u = juce::CharacterFunctions::toUpperCase (c);
        out += juce::String::charToString (u);
    }
    return out;
}

// Key numbers follow the Windows virtual-key codes. Key 116 with modifiers 5 (1 + 4) gives "Ctrl +
// Shift + F5". Key 0 gives "yok" whatever the modifiers are.
juce::String hotkeyText (int key, int modifiers)
{
    if (key == 0)
        return "yok";

    juce::String text;
    if ((modifiers & 1) != 0)
        text << "Ctrl + ";
    if ((modifiers & 2) != 0)
        text << "Alt + ";
    if ((modifiers & 4) != 0)
        text << "Shift + ";

    if (key >= 112 && key <= 135)
        return text + "F" + juce::String (key - 111);
    // For digits and letters the key code equals the ASCII code, so 65 is "A" directly.
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        return text + juce::String::charToString ((juce::juce_wchar) key);
    if (key >= 96 && key <= 105)
        return text + "Num " + juce::String (key - 96);

    switch (key)
    {
        case 19:
            return text + "Pause";
        case 32:
            return text + tr ("Boşluk");
        case 33:
            return text + "Page Up";
        case 34:
            return text + "Page Down";
        case 35:
            return text + "End";
        case 36:
            return text + "Home";
        case 44:
            return text + "Print Screen";
        case 45:
            return text + "Insert";
        case 46:
            return text + "Delete";
        case 145:
            return text + "Scroll Lock";
        default:
            return text + tr ("Tuş ") + juce::String (key);
    }
}

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    g.setColour (pc (pal::well));
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (pc (pal::border));
    // The half pixel puts the 1 px stroke on whole pixels, and jmax keeps a tiny area from getting
    // a negative size.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                            juce::jmax (0.0f, area.getHeight() - 1.0f), cornerRadius, 1.0f);
}

void drawHeadingWithRules (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text)
{
    const auto font = makeFont (12.5f, 1, false, 0.12f);
    const float w = textWidth (font, text);
    const float y = area.getCentreY();
    // Leaves 12 px free on each side of the text. In an area 300 wide from x 0, a text of 100
    // gives 62, so the rules run from 4 to 88 and from 212 to 296. The text should be over 32 px
    // narrower than the area.
    const float half = (w + 24.0f) / 2.0f;

    g.setColour (pc (pal::border));
    g.drawLine (area.getX() + 4.0f, y, area.getCentreX() - half, y, 1.0f);
    g.drawLine (area.getCentreX() + half, y, area.getRight() - 4.0f, y, 1.0f);

    g.setColour (pc (pal::secondaryText));
    g.setFont (font);
    g.drawText (text, area, juce::Justification::centred, true);
}

} // namespace bramo::ui
