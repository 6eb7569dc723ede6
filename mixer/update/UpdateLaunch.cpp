#include "update/UpdateLaunch.h"

#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "update/UpdatePipeClient.h"

#include <thread>

namespace bramo::guncelleme
{

std::vector<std::string> updateWindowArguments (const juce::File& mixer, bool fromTray)
{
    std::vector<std::string> args { "--guncelle" };
    if (fromTray)
        args.push_back ("--tray");
    args.push_back ("--hedef");
    args.push_back (mixer.getFullPathName().toStdString());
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

bool startUpdateWindow (const juce::File& self, const juce::File& tempFolder, bool fromTray)
{
    const auto program = updateWindowProgram (self, tempFolder);
    if (! program.existsAsFile())
        return false;
    // An argument vector, never a shell line: the folder names may hold anything.
    auto arguments = updateWindowArguments (self, fromTray);
    arguments.insert (arguments.begin(), program.getFullPathName().toStdString());
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.captureOutput = false;
    return child.start (arguments, options).empty();
}

bool openUpdateWindow (bool fromTray)
{
    return startUpdateWindow (juce::File (juce::String (platform::Process::executablePath())),
                              juce::File::getSpecialLocation (juce::File::tempDirectory), fromTray);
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
