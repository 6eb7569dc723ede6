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

// The program that the update window restarts: the token after "--hedef",
// unquoted (relative to the working folder), when it names an existing file; otherwise "Kalvor Tessel" (the program file here) in the
// parent of the folder that holds the running program.
juce::File findUpdateTarget (const juce::String& commandLine, const juce::File& runningProgram);

} // namespace bramo
