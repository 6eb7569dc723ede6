#pragma once

#include <juce_core/juce_core.h>

namespace bramo
{

// Whole-token test: the raw line split at blanks, tabs, CR and LF (empty tokens
// dropped), each token compared with the option exactly.
bool hasCommandLineOption (const juce::String& commandLine, const juce::String& option);

// Substring test: the option anywhere in the raw line, so "--trayX" counts as "--tray".
bool commandLineContains (const juce::String& commandLine, const juce::String& option);

// The raw line split into tokens, a quoted string forming one token (quotes kept).
juce::StringArray splitQuotedTokens (const juce::String& commandLine);

} // namespace bramo
