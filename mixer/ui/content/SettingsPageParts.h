#pragma once

#include "ui/content/ContentParts.h"

namespace bramo::ui
{

// Puts the settings page into the content's parts: its factory, and its
// refresh into the content's page refresh.
void installSettingsPage (ContentParts& parts);

} // namespace bramo::ui
