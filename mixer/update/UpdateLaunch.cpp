#include "update/UpdateLaunch.h"

#include "platform/Process.h"
#include "update/UpdatePipeClient.h"

#include <thread>

namespace bramo::guncelleme
{

juce::String updateWindowArguments (const juce::File& mixer, bool fromTray)
{
    juce::String args ("--guncelle");
    if (fromTray)
        args << " --tray";
    args << " --hedef \"" << mixer.getFullPathName() << "\"";
    return args;
}

juce::File updateWindowProgram (const juce::File& mixer, const juce::File& tempFolder)
{
    const auto prepared =
        mixer.getParentDirectory().getChildFile (updateWindowFolderName).getChildFile (updateWindowProgramName);
    if (prepared.existsAsFile())
        return prepared;
    const auto copy = tempFolder.getChildFile (updateWindowProgramName);
    if (mixer.getFullPathName().equalsIgnoreCase (copy.getFullPathName()))
        return copy.existsAsFile() ? copy : juce::File();
    if (! mixer.existsAsFile() || ! copy.deleteFile() || ! mixer.copyFileTo (copy))
        return {};
    // The copy must run like the original.
    copy.setExecutePermission (true);
    return copy;
}

bool openUpdateWindow (bool fromTray)
{
    const juce::File self (juce::String (platform::Process::executablePath()));
    const auto program = updateWindowProgram (self, juce::File::getSpecialLocation (juce::File::tempDirectory));
    return program.existsAsFile() && program.startAsProcess (updateWindowArguments (self, fromTray));
}

juce::StringArray splitCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");
    tokens.removeEmptyStrings();
    return tokens;
}

juce::File updateTarget (const juce::String& commandLine, const juce::File& self)
{
    const auto tokens = splitCommandLine (commandLine);
    if (const int i = tokens.indexOf ("--hedef"); i >= 0 && i + 1 < tokens.size())
    {
        // A relative path names a file of the working folder, as any other path on a command line.
        const auto path = tokens[i + 1].unquoted();
        if (path.isNotEmpty())
            if (const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (path);
                candidate.existsAsFile())
                return candidate;
    }
    return self.getParentDirectory().getParentDirectory().getChildFile (
        juce::String (platform::Process::programFileName ("Kalvor Tessel.exe")));
}

bool startedFromTray (const juce::String& commandLine)
{
    return splitCommandLine (commandLine).contains ("--tray");
}

Durum checkNow (const std::function<Durum (const juce::String&)>& query)
{
    const auto t0 = juce::Time::getMillisecondCounter();
    auto d = query ("denetle");
    while (d.yanitAlindi)
    {
        if (d.asama != Stage::denetleniyor && d.asama != Stage::bos)
            break;
        if (juce::Time::getMillisecondCounter() - t0 >= 2500)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (120));
        d = query ("durum");
    }
    return d;
}

Durum checkNow()
{
    return checkNow (queryService);
}

} // namespace bramo::guncelleme
