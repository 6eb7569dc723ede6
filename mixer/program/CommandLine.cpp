#include "CommandLine.h"

namespace bramo
{

bool hasCommandLineOption (const juce::String& commandLine, const juce::String& option)
{
    juce::StringArray tokens;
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
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");
    tokens.removeEmptyStrings();
    return tokens;
}

juce::File findUpdateTarget (const juce::String& commandLine, const juce::File& runningProgram)
{
    const auto tokens = splitQuotedTokens (commandLine);

    for (int i = 0; i + 1 < tokens.size(); ++i)
    {
        if (tokens[i] != "--hedef")
            continue;

        const auto path = tokens[i + 1].unquoted();
        // Relative paths would depend on the working folder; only a full path names a program.
        if (juce::File::isAbsolutePath (path))
        {
            const juce::File candidate (path);
            if (candidate.existsAsFile())
                return candidate;
        }
        break;
    }

    return runningProgram.getParentDirectory().getParentDirectory().getChildFile ("Kalvor Tessel");
}

} // namespace bramo
