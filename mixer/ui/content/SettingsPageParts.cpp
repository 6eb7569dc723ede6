// The settings page in the main content: its factory and the callbacks the
// content gives it.

#include "ui/content/SettingsPageParts.h"

#include "ui/widgets/BramoLookAndFeel.h"
#include "ui/content/Content.h"
#include "ui/widgets/Palette.h"
#include "ui/pages/settings/SettingsPage.h"

#include "engine/DeviceNames.h"
#include "engine/Engine.h"

namespace bramo::ui
{

namespace
{
SettingsPage* settingsPageOf (Content& c)
{
    return dynamic_cast<SettingsPage*> (c.settingsPage.get());
}

void applyTheme (Content& c, int theme)
{
    c.state.theme = theme;
    palette() = makePalette (theme);
    if (c.lookAndFeel != nullptr)
        BramoLookAndFeel::applyPalette (*c.lookAndFeel);
    c.sendLookAndFeelChange();
    c.refresh();
    c.repaint();
}
} // namespace

void installSettingsPage (ContentParts& parts)
{
    parts.settingsPage = [] (Content& c) -> std::unique_ptr<juce::Component> {
        auto page = std::make_unique<SettingsPage> (c.state);
        juce::Component::SafePointer<Content> safe (&c);
        page->onThemeChanged = [safe] (int theme) {
            if (auto* content = safe.getComponent())
                applyTheme (*content, theme);
        };
        page->onOpenSetupGuide = [safe] {
            if (auto* content = safe.getComponent())
                content->openSetupGuide();
        };
        page->onSaveRecentMoments = [safe] (double seconds) {
            if (auto* content = safe.getComponent())
                content->saveRecentMoments (seconds);
        };
        page->onVolumeKeysChanged = [safe] {
            if (auto* content = safe.getComponent())
                content->applyVolumeKeys();
        };
        page->onRetroSettingsChanged = [safe] {
            auto* content = safe.getComponent();
            if (content == nullptr)
                return;
            if (const auto& apply = contentParts().applyRetroSettings)
                apply (*content);
            content->applyCaptureHotkey();
            (void) content->state.save(); // a failed save is reported by the state
            content->getTopBar()->repaint();
        };

        return page;
    };

    // The automatic Voicemeeter offer comes from the content's start-up check,
    // once the setup is done.
    parts.offerVoicemeeterImport = [] (Content& c) {
        if (auto* p = settingsPageOf (c))
            showVoicemeeterImport (*p, false);
    };

    // The content's refresh reloads the page too, whichever page is shown.
    parts.refreshPage = [previous = parts.refreshPage] (Content& c, int page) {
        if (previous)
            previous (c, page);
        if (auto* settings = settingsPageOf (c))
            settings->refresh();
    };
}

} // namespace bramo::ui
