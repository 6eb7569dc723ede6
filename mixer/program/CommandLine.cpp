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
        // A relative path names a file of the working folder, as any other path on a command line.
        if (path.isNotEmpty())
        {
            const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            if (candidate.existsAsFile())
                return candidate;
        }
        break;
    }

    return runningProgram.getParentDirectory().getParentDirectory().getChildFile ("Kalvor Tessel");
}

} // namespace bramo
