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
    // error text; the device handling of the application state fills it in.
    // Empty: the engine's own open with the stored setup.
    std::function<juce::String (Content&)> openEngine;

    // Called by the content's page switch and refresh with the page shown, so a
    // page can reload itself; empty until the pages exist.
    std::function<void (Content&, int page)> refreshPage;

    // Called by the content's 33 ms tick after its own steps; empty until the
    // pages exist.
    std::function<void (Content&)> tick;

    // Shows one notice line to the user (the toast); problem marks a warning.
    // Empty: the content only keeps the text (Content::lastNotice).
    std::function<void (Content&, const juce::String& text, bool problem)> showNotice;
};

// The factories the content uses; filled before the main window is built.
ContentParts& contentParts();

} // namespace bramo::ui
