/*
 * Fills the content's parts with the sidebar, top bar and mixer panel, and keeps them in step with
 * the engine and the content's status. Their callbacks lead back to the content to change pages,
 * and refreshPage brings strips and sidebar up to date.
 */
#include "ui/content/MixerPageParts.h"

#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/pages/mixer/MixerPanel.h"
#include "ui/pages/mixer/Sidebar.h"
#include "ui/pages/mixer/TopBar.h"

namespace bramo::ui
{

namespace
{
template <typename T>
T* part (const std::unique_ptr<juce::Component>& component)
{
    return dynamic_cast<T*> (component.get());
}
} // namespace

void installMixerPage (ContentParts& parts)
{
    parts.sidebar = [] (Content& content) {
        auto sidebar = std::make_unique<Sidebar>();
        auto* c = &content;
        sidebar->onSelect = [c] (int page) {
            // While the learn overlay is open, choosing the MIDI page takes the learn mode's own
            // way there instead of a plain page change.
            if (page == midiPageIndex && c->learnOverlay != nullptr && c->learnOverlay->isVisible())
                c->openMidiPageFromLearnMode();
            else
                c->setPage (page);
        };
        return sidebar;
    };

    parts.topBar = [] (Content& content) { return std::make_unique<TopBar> (&content.state); };

    parts.mixerPanel = [] (Content& content) {
        auto panel = std::make_unique<MixerPanel> (&content.state);
        auto* c = &content;
        for (auto* strip : panel->strips)
            strip->onOpenEffects = [c] (int channel) {
                // Set before the page changes, so the effects page opens on this channel.
                c->state.selectedStrip = channel;
                c->setPage (effectsPage);
            };
        return panel;
    };

    // Chained: a page installed before keeps its own share.
    auto previousRefresh = parts.refreshPage;
    // The earlier function is copied first, then run after the mixer's refresh; assigning without
    // it would lose that page's refresh.
    parts.refreshPage = [previousRefresh] (Content& content, int page) {
        refreshMixerPage (content);
        if (previousRefresh)
            previousRefresh (content, page);
    };
}

void refreshMixerPage (Content& content)
{
    // Without an engine the sidebar's texts stay as they are too.
    if (content.engine == nullptr)
        return;

    if (auto* panel = part<MixerPanel> (content.mixerPanel))
        for (auto* strip : panel->strips)
            strip->refreshFromEngine();

    if (auto* sidebar = part<Sidebar> (content.sidebar))
    {
        sidebar->selected = content.currentPage;
        sidebar->sceneText = content.statusTexts.scene;
        sidebar->rateText = content.statusTexts.sampleRate;
        sidebar->bufferText = content.statusTexts.buffer;
        sidebar->latencyText = content.statusTexts.latency;
    }
}

} // namespace bramo::ui
