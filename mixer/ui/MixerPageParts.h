#pragma once

namespace bramo::ui
{

class Content;
struct ContentParts;

// Puts the mixer page (sidebar, top bar, mixer panel) into the content's parts:
// their factories, their share of the refresh and of the tick.
void installMixerPage (ContentParts& parts);

// The engine's values into the strips and the status texts into the sidebar.
void refreshMixerPage (Content& content);

// The page's share of one 33 ms tick: the top bar, the strips' meters on the
// mixer page, and every third tick the companion send buttons.
void tickMixerPage (Content& content);

} // namespace bramo::ui
