// The setup guide, the tour and the toast over a content with stand-in pages,
// on listed devices of an engine that opens none.
#include "ui/overlays/Bildirim.h"
#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/overlays/KurulumRehberi.h"
#include "ui/widgets/Palette.h"
#include "ui/overlays/RehberTuru.h"
#include "engine/DeviceNames.h"
#include "engine/Engine.h"

#include <cstdlib>
#include <iostream>

using namespace bramo;
using namespace bramo::ui;

namespace
{
// Drives one Content object through the guide, the tour and the toast in turn and writes a PNG of
// each state. main first moves the home folder, then fills the contentParts factories with StandIn
// boxes and gives the Engine two ListingType objects, all before the Content is built. The guide,
// tour and toast are then fetched from the Content's own members and set directly, without clicks
// or timers. The tour is looked up only after the guide has finished, so the order of the stages
// matters. If one of the three is absent, main ends with 1.
juce::String tr (const char* utf8)
{
    return fromUtf8 (utf8);
}

// Offers fixed device names and nothing behind them: the lists are complete from the constructor
// on, so a scan has no work, and createDevice returns nullptr for every name, so no audio device
// can come from it.
class ListingType : public juce::AudioIODeviceType
{
public:
    ListingType (const juce::String& name, juce::StringArray outs, juce::StringArray ins)
        : juce::AudioIODeviceType (name), outputs (std::move (outs)), inputs (std::move (ins))
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override { return wantInputs ? inputs : outputs; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // -1 is JUCE's answer for a device that is not in the list, which fits because this type
    // creates none.
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    // The type named "ASIO" reports one device for both directions; other names report separate
    // input and output lists.
    bool hasSeparateInputsAndOutputs() const override { return getTypeName() != "ASIO"; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
    juce::StringArray outputs, inputs;
};

// A grey box with a caption, for the pages that are not part of this sheet.
class StandIn : public juce::Component
{
public:
    // With children above 0 it builds numbered boxes, "strip" giving "strip 1" to "strip 8". Those
    // are made with the default of 0 children, so the nesting stops after one level. The
    // OwnedArray deletes them.
    explicit StandIn (juce::String caption, int children = 0) : text (std::move (caption))
    {
        for (int i = 0; i < children; ++i)
            addAndMakeVisible (parts.add (new StandIn (text + " " + juce::String (i + 1))));
    }
    void paint (juce::Graphics& g) override
    {
        g.setColour (pc (pal::raised));
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 6.0f);
        g.setColour (pc (pal::border));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 6.0f, 1.0f);
        g.setColour (pc (pal::dimText));
        g.drawText (text, getLocalBounds().reduced (6), juce::Justification::centredTop);
    }
    void resized() override
    {
        // The number of children selects the layout. Eight become columns 123.5 apart with the
        // fraction cut off: x is 8, 131, 255 and so on up to 872, which leaves 9 or 10 pixels
        // between boxes 114 wide.
        if (parts.size() == 8)
            for (int i = 0; i < 8; ++i)
                parts[i]->setBounds ((int) (8 + 123.5 * i), 34, 114, 670);
        else if (parts.size() == 2)
        {
            // Two children are stacked with a 6 pixel gap: at a height of 700 the upper one ends
            // at 442 and the lower one starts at 448.
            parts[0]->setBounds (0, 0, getWidth(), getHeight() - 258);
            parts[1]->setBounds (0, getHeight() - 252, getWidth(), 252);
        }
    }
    juce::String text;
    juce::OwnedArray<StandIn> parts;
};

bool write (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    // The PNG is encoded only if the stream opened, as the second test is skipped otherwise.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << "\n";
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    // The content loads and saves its state: never the user's own.
    const auto home = juce::File::createTempFile ("guide-sheet");
    // createTempFile only picks an unused name, so the folder itself still has to be made.
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    // Comes after the environment is changed, so whatever looks up HOME from here on gets the
    // temporary folder.
    juce::ScopedJuceInitialiser_GUI gui;
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "guide_sheet");
    out.createDirectory();

    // A reference, so the factories land in the shared table. They are in place before the Content
    // below is constructed.
    auto& parts = contentParts();
    parts.sidebar = [] (Content&) { return std::make_unique<StandIn> ("sidebar"); };
    parts.topBar = [] (Content&) { return std::make_unique<StandIn> ("top bar"); };
    parts.mixerPanel = [] (Content&) { return std::make_unique<StandIn> ("strip", 8); };
    parts.rightPanel = [] (Content&) { return std::make_unique<StandIn> ("panel", 2); };

    Engine::DeviceTypeList types;
    // Names with Turkish letters go through tr because juce::String's plain char constructor is
    // meant for ASCII text.
    types.add (new ListingType ("ALSA",
                                { tr ("Yerleşik Ses Analog Stereo"), tr ("USB Kulaklık"), "Kalvor Out B1",
                                  "CABLE Input (VB-Audio Virtual Cable)", tr ("HDMI Çıkışı") },
                                { tr ("USB Mikrofon"), tr ("Yerleşik Mikrofon"), "Voicemeeter Out B1" }));
    types.add (new ListingType ("ASIO", { "Focusrite USB ASIO", "Kalvor Tessel ASIO" }, {}));
    Engine engine (std::move (types));

    Content content (&engine, nullptr);
    content.setSize (1654, 897);
    engine.setup.masterType = "ALSA";
    engine.setup.masterOutput = tr ("USB Kulaklık");
    engine.setup.secondaryType = "ALSA";
    engine.setup.sources[0].type = "ALSA";
    engine.setup.sources[0].device = tr ("USB Mikrofon");
    // The mask is a set of bits: 1 | 4 is 5, bits 0 and 2, and strip 5 adds bit 3 for 13.
    engine.strips[0].busMask = 1 | 4;
    engine.strips[5].busMask = 1 | 4 | 8;

    bool ok = true;
    content.openSetupGuide();
    // The cast gives null both when no guide was opened and when the member holds another type.
    auto* guide = dynamic_cast<KurulumRehberi*> (content.setupGuide.get());
    if (guide == nullptr)
        return 1;
    for (int step = 0; step <= 7; ++step)
    {
        guide->goToStep (step);
        if (step == 3)
            guide->micLevel = 0.25f;
        if (step == 4)
            guide->useSuggestedNames = true;
        // write stands before "&& ok", so every picture is still attempted after a failure, and
        // one failure keeps ok false to the end.
        ok = write (content.createComponentSnapshot (content.getLocalBounds()),
                    out.getChildFile ("guide_step" + juce::String (step) + ".png"))
             && ok;
    }

    guide->finish (true);
    auto* tour = dynamic_cast<RehberTuru*> (content.tour.get());
    if (tour == nullptr)
        return 1;
    for (int i = 0; i < (int) tour->steps.size(); ++i)
    {
        // The index is set directly, so layoutStep has to run before the snapshot to arrange the
        // tour for it. File names count from 1: index 0 becomes tour_step1.png.
        tour->index = i;
        tour->layoutStep();
        ok = write (content.createComponentSnapshot (content.getLocalBounds()),
                    out.getChildFile ("tour_step" + juce::String (i + 1) + ".png"))
             && ok;
    }
    tour->close();

    auto* toast = dynamic_cast<Bildirim*> (content.notice.get());
    if (toast == nullptr)
        return 1;
    // The toast's clock reads this variable, so adding to it ages the toast without waiting. The
    // first toast is shown at 1000 and drawn at 2000, the second shown at 2000 and drawn at 3000.
    double now = 1000.0;
    toast->clock = [&now] { return now; };
    toast->show (tr ("Son anlar kaydediliyor…"), false);
    now += 1000.0;
    ok = write (content.createComponentSnapshot ({ 400, 140, 860, 100 }), out.getChildFile ("toast.png")) && ok;
    toast->show (tr ("Tampon kapalı. Başlatmak için tuşu basılı tut ya da YAKALA'ya sağ tıkla."), true);
    now += 1000.0;
    ok = write (content.createComponentSnapshot ({ 400, 140, 860, 100 }), out.getChildFile ("toast_problem.png")) && ok;

    home.deleteRecursively();
    return ok ? 0 : 1;
}
