/*
 * Finds the places the MIDI learn overlay may mark or let clicks through, and puts that overlay
 * and the right panel into the content's parts. The overlay's callbacks work the areas out anew at
 * each call, so they follow the page then showing. Entering learn mode clears the tick's target,
 * then shows and focuses the overlay; its onDone leads back to the MIDI page. Areas are given in
 * content coordinates.
 */
#include "ui/content/RightPanelParts.h"

#include "engine/DeviceNames.h"
#include "ui/content/Content.h"
#include "ui/content/ContentParts.h"
#include "ui/widgets/Dugme.h"
#include "ui/widgets/FlatButton.h"
#include "ui/pages/mixer/RightPanel.h"

namespace bramo::ui
{

namespace
{
// Walks the component tree depth first. A hidden child is skipped with its whole subtree, so
// controls on a hidden page give no area, and a tagged parent is listed before its tagged
// children.
void collectAreas (Content& content, juce::Component& parent, std::vector<MidiOgrenmeKatmani::Alan>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (child == content.learnOverlay.get() || child == content.sidebar.get() || child == &content.windowButtons
            || child == content.midiPage.get())
            continue;
        const auto id = child->getProperties()["midiHedef"].toString();
        if (id.isNotEmpty())
            out.push_back ({ content.getLocalArea (child, child->getLocalBounds()), id });
        collectAreas (content, *child, out);
    }
}

juce::String buttonText (juce::Component& c)
{
    if (auto* d = dynamic_cast<Dugme*> (&c))
        return d->text;
    if (auto* f = dynamic_cast<FlatButton*> (&c))
        return f->text;
    return c.getName();
}

void findSectionButtons (Content& content, juce::Component& parent, std::vector<juce::Rectangle<int>>& out)
{
    // Compared as whole strings: the two spaces on either side of the dot belong to the match, so
    // a relabelled button has to be changed here too.
    static const juce::String names[2] = { bramo::fromUtf8 ("GATE  ·  KOMP  ·  LİMİTER"),
                                           bramo::fromUtf8 ("REVERB  ·  DELAY") };
    for (auto* child : parent.getChildren())
    {
        const auto text = buttonText (*child);
        if (text == names[0] || text == names[1])
            out.push_back (content.getLocalArea (child, child->getLocalBounds()));
        findSectionButtons (content, *child, out);
    }
}
} // namespace

std::vector<MidiOgrenmeKatmani::Alan> learnableAreas (Content& content)
{
    std::vector<MidiOgrenmeKatmani::Alan> areas;
    collectAreas (content, content, areas);

    if (auto* bar = content.topBar.get())
    {
        const auto at = bar->getPosition();
        areas.push_back ({ juce::Rectangle<int> (1250, 68, 32, 32) + at, "sahne.onceki" });
        areas.push_back ({ juce::Rectangle<int> (1454, 68, 32, 32) + at, "sahne.sonraki" });
        // The four scene slots are 37 apart within the top bar: i = 2 gives x 1374 and the id
        // "sahne.3".
        for (int i = 0; i < 4; ++i)
            areas.push_back (
                { juce::Rectangle<int> (1300 + 37 * i, 108, 24, 24) + at, "sahne." + juce::String (i + 1) });
    }
    return areas;
}

std::vector<juce::Rectangle<int>> learnPassThroughAreas (Content& content)
{
    std::vector<juce::Rectangle<int>> rects;
    auto* fx = content.fxPage.get();
    if (fx == nullptr || ! fx->isVisible())
        return rects;
    rects.push_back (juce::Rectangle<int> (16, 16, 240, 708) + fx->getPosition());
    findSectionButtons (content, *fx, rects);
    return rects;
}

void enterLearnMode (Content& content)
{
    // The MIDI page is left out of the learnable areas, so the mixer is brought up first.
    if (content.currentPage == midiPageIndex)
        content.setPage (mixerPage);
    auto& overlay = *content.learnOverlay;
    if (auto* tick = content.learnOverlayTick())
        tick->target = {};
    overlay.setVisible (true);
    overlay.toFront (true);
    overlay.grabKeyboardFocus();
}

void leaveLearnMode (Content& content)
{
    content.openMidiPageFromLearnMode();
}

void installRightPanel (ContentParts& parts)
{
    parts.rightPanel = [] (Content& content) { return std::make_unique<RightPanel> (&content.state); };

    // The refresh installed before is captured by value and runs first, so this one adds to the
    // chain instead of replacing it.
    parts.refreshPage = [previous = parts.refreshPage] (Content& content, int page) {
        if (previous)
            previous (content, page);
        if (auto* right = dynamic_cast<RightPanel*> (content.rightPanel.get()))
            right->masterPanel.refresh();
    };
}

void installLearnOverlay (ContentParts& parts)
{
    parts.learnOverlay = [] (Content& content) {
        auto overlay = std::make_unique<MidiOgrenmeKatmani> (&content.state);
        // The callbacks hold a bare pointer: the content owns the overlay and has to outlive them.
        auto* c = &content;
        overlay->getAreas = [c] { return learnableAreas (*c); };
        overlay->getPassThroughAreas = [c] { return learnPassThroughAreas (*c); };
        overlay->onDone = [c] { leaveLearnMode (*c); };
        overlay->clock = [c] { return c->clock(); };
        return overlay;
    };
    parts.enterLearnMode = [] (Content& content) { enterLearnMode (content); };
}

} // namespace bramo::ui
