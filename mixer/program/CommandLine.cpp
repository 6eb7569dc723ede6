/*
 * Searches the raw command line by whole token or by substring, and leaves quote-aware splitting
 * to the update code.
 */
#include "CommandLine.h"

#include "update/UpdateLaunch.h"

namespace bramo
{

bool hasCommandLineOption (const juce::String& commandLine, const juce::String& option)
{
    juce::StringArray tokens;
    // Quotes do not group here: a quoted path with blanks falls into several tokens.
    tokens.addTokens (commandLine, " \t\r\n", {});
    tokens.removeEmptyStrings();
    return tokens.contains (option, false);
}

bool commandLineContains (const juce::String& commandLine, const juce::String& option)
{
    return commandLine.contains (option);
}

juce::StringArray splitQuotedTokens (const juce::String& commandLine)
{
    return guncelleme::splitCommandLine (commandLine);
}

} // namespace bramo
