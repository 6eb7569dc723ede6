#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace bramo
{

// Appends every element below the given one to the list, depth first in
// document order (text elements included).
void collectXmlElements (const juce::XmlElement& parent, juce::Array<const juce::XmlElement*>& list);

} // namespace bramo

namespace bramo::ui
{

// The newest Voicemeeter settings file in the user's documents, or an empty file.
juce::File findVoicemeeterSettingsFile();

// "Potato", "Banana" or "Voicemeeter", from the file name.
juce::String voicemeeterEditionName (const juce::File& file);

// The tolerant reading of a settings text that is not well-formed: every element
// becomes a direct child of a "VBAudioVoicemeeterSettings" root. Nothing when the
// text does not name that root.
std::unique_ptr<juce::XmlElement> parseVoicemeeterSettings (const juce::String& text);

// The five XML entities, the ampersand last.
juce::String unescapeXmlText (const juce::String& text);

// Settings files above this size are not read: real ones are a few hundred kB.
constexpr juce::int64 voicemeeterFileLimit = 16 * 1024 * 1024;
// The tolerant reading stops after this many elements.
constexpr int voicemeeterElementLimit = 200000;
// Deeper documents are not handed to JUCE's recursive parser.
constexpr int voicemeeterDepthLimit = 200;

} // namespace bramo::ui
