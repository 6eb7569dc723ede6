#pragma once

namespace bramo::ui
{

class Content;
struct ContentParts;

// Puts the mixer page (sidebar, top bar, mixer panel) into the content's parts:
// their factories and their share of the refresh. The content's tick reaches
// the top bar and the panel through their tick views.
void installMixerPage (ContentParts& parts);

// The engine's values into the strips and the status texts into the sidebar.
void refreshMixerPage (Content& content);

} // namespace bramo::ui
