#include "update/UpdateLaunch.h"

#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/SafeFiles.h"
#include "update/UpdatePipeClient.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

namespace
{
// The mixer's bytes into a new file of that name: never through a link, and
// never into a file someone else made.
bool copyProgram (const juce::File& from, const juce::File& to)
{
    const auto target = to.getFullPathName().toStdString();
    if (::unlink (target.c_str()) != 0 && errno != ENOENT)
        return false;
    const int in = ::open (from.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open (target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool ok = out >= 0;
    while (ok)
    {
        const ssize_t n = ::sendfile (out, in, nullptr, 1 << 20);
        if (n == 0)
            break;
        ok = n > 0 || errno == EINTR;
    }
    ::close (in);
    // The umask must not take the right to run it from the user.
    if (out >= 0 && (::fchmod (out, 0700) != 0 || ::close (out) != 0))
        ok = false;
    if (! ok && out >= 0)
        ::unlink (target.c_str());
    return ok;
}
} // namespace

juce::File updateWindowCopyFolder()
{
    return juce::File (juce::String (platform::userDir())).getChildFile (updateWindowFolderName);
}

juce::File updateWindowProgram (const juce::File& mixer, const juce::File& ownFolder)
{
    const auto prepared =
        mixer.getParentDirectory().getChildFile (updateWindowFolderName).getChildFile (updateWindowProgramName);
    if (prepared.existsAsFile())
        return prepared;
    const auto copy = ownFolder.getChildFile (updateWindowProgramName);
    if (mixer.getFullPathName().equalsIgnoreCase (copy.getFullPathName()))
        return copy.existsAsFile() ? copy : juce::File();
    // Between the copy and its start nobody else may change what is started:
    // only a folder that no other account can write will do.
    const auto folder = ownFolder.getFullPathName().toStdString();
    if (! mixer.existsAsFile() || ! platform::prepareFolder (folder, 0700).empty()
        || ! platform::checkTrustedFolder (folder).empty() || ! copyProgram (mixer, copy))
        return {};
    return copy;
}

bool startUpdateWindow (const juce::File& self, const juce::File& ownFolder, bool fromTray)
{
    const auto program = updateWindowProgram (self, ownFolder);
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
    return startUpdateWindow (juce::File (juce::String (platform::Process::executablePath())), updateWindowCopyFolder(),
                              fromTray);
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
