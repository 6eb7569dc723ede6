#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace bramo::ui
{

class Content;

// The pieces of the main content that come with their own parts of the program:
// each factory builds one child. A factory left empty gives a plain empty
// component in that place, so the content lays out and runs without it.
struct ContentParts
{
    using Factory = std::function<std::unique_ptr<juce::Component> (Content&)>;

    Factory sidebar;
    Factory topBar;
    Factory mixerPanel;
    Factory rightPanel;
    Factory fxPage;
    Factory settingsPage;
    Factory midiPage;
    Factory spatialPage;
    Factory learnOverlay;
    Factory setupGuide;
    Factory tour;
    Factory updateNotice;
    Factory notice;

    // Opens the engine's devices from the state's stored setup and gives the
    // error text. Empty: the state's open with fallback to the default setup.
    std::function<juce::String (Content&)> openEngine;

    // Called by the content's page switch and refresh with the page shown, so a
    // page can reload itself; empty until the pages exist.
    std::function<void (Content&, int page)> refreshPage;

    // Enters MIDI learn on the whole interface (the MIDI page's "MIDI ÖĞREN");
    // the learn overlay fills it in. Empty: the button does nothing.
    std::function<void (Content&)> enterLearnMode;

    // Shows one notice line to the user (the toast); problem marks a warning.
    // Empty: the content only keeps the text (Content::lastNotice).
    std::function<void (Content&, const juce::String& text, bool problem)> showNotice;
    // The start-up offer of the Voicemeeter import once the setup is done.
    // Empty: no offer.
    std::function<void (Content&)> offerVoicemeeterImport;
    // The tick's device and link work, filled in by their owners; an empty one
    // is skipped (no link counts as not linked).
    std::function<void (Content&)> retryMissingDevices;
    std::function<void (Content&)> superviseEngine;
    std::function<void (Content&)> applyRetroSettings;
    std::function<void (Content&, int seconds)> startBuffer;
    std::function<void (Content&)> stopBuffer;
    std::function<void (Content&)> processLinkRequests;
    std::function<bool (Content&)> isLinked;
};

// The factories the content uses; filled before the main window is built. The
// program's own parts are installed on first use.
ContentParts& contentParts();

} // namespace bramo::ui
