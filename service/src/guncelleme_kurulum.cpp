/*
 * Holds the parts that put a downloaded update in place: folder checks, file copying, program
 * starts, the status file and the query of the systemd unit. run_installer ties them together: it
 * announces the installation, checks the folder, runs the installer to its end, sees that the
 * service is running again and then writes the result. The status file is how the update window
 * follows all this, so its final text comes last. Functions that can fail give back an error text,
 * empty on success.
 */
#include "guncelleme_kurulum.h"

#include "guncelleme_log.h"
#include "protocol/UpdatePipeProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace guncelleme
{

namespace
{
// Runs a program and waits; its exit code, -1 when it could not run or a
// signal ended it. Its standard output when asked, else it writes to ours.
int runAndWait (const std::vector<std::string>& argv, std::string* output)
{
    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    // Captured only when the caller passed a place for it; the output is fetched after the wait,
    // when the program has written all of it.
    options.captureOutput = output != nullptr;
    options.captureErrors = false;
    if (! child.start (argv, options).empty())
        return -1;
    child.wait (platform::ChildProcess::infinite);
    if (output != nullptr)
        *output = child.output();
    return child.endingSignal() == 0 ? child.exitCode() : -1;
}
} // namespace

// Makes the folder if needed, repairs its mode if it can, and leaves the verdict to
// check_private_folder.
std::string make_private_folder (const std::string& path)
{
    if (const auto parent = platform::parentFolder (path); ! parent.empty())
        (void) platform::makeDirectories (parent, 0755); // a failure shows in the mkdir below
    // A folder that already exists is fine here; something else under that name is caught by the
    // check at the end.
    if (::mkdir (path.c_str(), 0755) != 0 && errno != EEXIST)
        return path + " açılamadı: " + std::strerror (errno);
    struct stat st
    {};
    if (::lstat (path.c_str(), &st) != 0)
        return path + " açılamadı: " + std::strerror (errno);
    // Only a real folder of our own is changed. The mask clears the write bits of group and others
    // and keeps the rest: 0775 becomes 0755. The result of chmod is not looked at, because the
    // check below reads the mode again.
    if (S_ISDIR (st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) != 0)
        ::chmod (path.c_str(), st.st_mode & 07755);
    return check_private_folder (path);
}

// Accepts a folder in which nobody but this process's user can replace files, since programs are
// copied into it and run from it. It changes nothing.
std::string check_private_folder (const std::string& path)
{
    struct stat st
    {};
    // lstat does not follow links, so a symbolic link to a folder fails the next test instead of
    // passing for its target.
    if (::lstat (path.c_str(), &st) != 0)
        return path + " açılamadı: " + std::strerror (errno);
    if (! S_ISDIR (st.st_mode))
        return "güncelleme klasörü bir klasör değil: " + path;
    if (st.st_uid != ::geteuid())
        return "güncelleme klasörü bu hizmetin kullanıcısına ait değil: " + path;
    // 022 covers write permission for group and others: 0755 and 0750 pass, 0775 does not.
    if ((st.st_mode & 022) != 0)
        return "güncelleme klasörüne başkaları yazabiliyor: " + path;
    return {};
}

// Writes a complete copy beside the target and renames it over, so the target is either the old
// file or the whole new one. sourceFailed tells the caller whether opening or reading the source
// was the trouble, and stays false when the writing side failed.
std::string copy_file_replacing (const std::string& from, const std::string& to, mode_t mode, bool& sourceFailed)
{
    sourceFailed = false;
    const int in = ::open (from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        sourceFailed = true;
        return std::strerror (errno);
    }
    const std::string temp = to + ".yeni";
    ::unlink (temp.c_str());
    // The old temporary file is gone by now, so this makes a new one with the mode asked for;
    // O_NOFOLLOW refuses a link that might have appeared in between.
    const int out = ::open (temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0)
    {
        // Kept aside, because close() may change errno.
        const int e = errno;
        ::close (in);
        return std::strerror (e);
    }
    std::vector<char> buffer (65536);
    std::string error;
    for (;;)
    {
        const ssize_t n = ::read (in, buffer.data(), buffer.size());
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            sourceFailed = true;
            error = std::strerror (errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = ::write (out, buffer.data() + done, (size_t) (n - done));
            if (w < 0)
            {
                if (errno == EINTR)
                    continue;
                error = std::strerror (errno);
                break;
            }
            done += w;
        }
        // The break in the inner loop leaves only that loop; this one stops the reading after a
        // failed write.
        if (! error.empty())
            break;
    }
    ::close (in);
    // The umask may have cut the mode given to open, so it is set again in full. Here and at the
    // close the call stands before the error test: it runs in any case, and the first error is the
    // one kept.
    if (::fchmod (out, mode) != 0 && error.empty())
        error = std::strerror (errno);
    if (::close (out) != 0 && error.empty())
        error = std::strerror (errno);
    // Skipped after any error, so an incomplete copy cannot take the target's place; the temporary
    // file is then removed instead.
    if (error.empty() && ::rename (temp.c_str(), to.c_str()) != 0)
        error = std::strerror (errno);
    if (! error.empty())
        ::unlink (temp.c_str());
    return error;
}

// Returns as soon as the program has started; waiting is up to the caller. On failure it returns
// null and sets error, which is left untouched on success.
std::shared_ptr<platform::ChildProcess> spawn_program (const std::string& program,
                                                       const std::vector<std::string>& arguments, std::string& error)
{
    std::vector<std::string> argv { program };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    auto child = std::make_shared<platform::ChildProcess>();
    // It may outlive the service it updates: no pipe of ours that would close under it.
    platform::ChildProcess::Options options;
    options.captureOutput = false;
    if (auto failure = child->start (argv, options); ! failure.empty())
    {
        // The system's error text is used when there is an error number, else the text from
        // start().
        error = child->startErrorNumber() != 0 ? std::strerror (child->startErrorNumber()) : failure;
        return nullptr;
    }
    return child;
}

void write_status_file (const std::string& folder, const std::string& text)
{
    const std::string base = folder.empty() ? std::string (".") : folder;
    // The status file is read back by the update window; a write that fails
    // leaves the old one whole, and the window then reports its own time-out.
    (void) platform::writeFileAtomically (base + "/" + StatusFile::fileName, text, 0644, nullptr,
                                          base + "/" + StatusFile::tempName);
}

// Reads the Name=value lines of "systemctl show" in any order. "LoadState=loaded" with
// "ActiveState=activating" gives other, a state that run_installer waits out.
ServiceControl::State service_state_from_systemctl (const std::string& showOutput)
{
    std::string loadState, activeState;
    std::string line;
    auto take = [&] {
        while (! line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        // rfind with position 0 tests for a prefix. The names with their "=" are 10 and 12
        // characters long, so substr starts at the value.
        if (line.rfind ("LoadState=", 0) == 0)
            loadState = line.substr (10);
        else if (line.rfind ("ActiveState=", 0) == 0)
            activeState = line.substr (12);
        line.clear();
    };
    for (char c : showOutput)
    {
        if (c == '\n')
            take();
        else
            line += c;
    }
    // Handles a last line that has no line feed; after one that had it, line is empty and nothing
    // happens.
    take();

    // A unit systemd does not know is a service that cannot be opened.
    if (loadState.empty() || loadState == "not-found")
        return ServiceControl::State::unavailable;
    if (activeState == "active")
        return ServiceControl::State::running;
    // A unit that failed is as much in need of a start as one that was stopped.
    if (activeState == "inactive" || activeState == "failed")
        return ServiceControl::State::stopped;
    return ServiceControl::State::other;
}

ServiceControl ServiceControl::system()
{
    ServiceControl c;
    c.query = [] {
        struct stat st
        {};
        // This folder exists only where systemd runs as the init system; without it there is no
        // service to ask about.
        if (::stat ("/run/systemd/system", &st) != 0)
            return State::unavailable;
        std::string out;
        const int code = runAndWait (
            { "systemctl", "show", "--property=LoadState", "--property=ActiveState", "kalvortessel.service" }, &out);
        if (code != 0)
            return State::unavailable;
        return service_state_from_systemctl (out);
    };
    // --no-block returns once the job is queued. Whether the service really came up is learned
    // from later queries.
    c.start = [] { runAndWait ({ "systemctl", "start", "--no-block", "kalvortessel.service" }, nullptr); };
    return c;
}

// Returns the installer's exit code, a negative signal number if a signal ended it, or -1 if it
// was not started. The steps after the installer run in every case, so a failed installation also
// gets its service check and a final status.
int run_installer (const std::string& installerPath, const std::string& version, const ServiceControl& service)
{
    const std::string folder = platform::parentFolder (installerPath);
    // Written first, so the window has something to show while the installer works.
    write_status_file (folder, StatusFile::installing (version));
    hizmet::log_line ("güncelleyici: " + version + " kuruluyor (" + installerPath + ")");

    int code = -1;
    std::string failure = check_private_folder (folder.empty() ? std::string (".") : folder);
    if (failure.empty())
    {
        const std::string log = (folder.empty() ? std::string (".") : folder) + "/" + StatusFile::installerLogName;
        const auto child = spawn_program (
            installerPath, { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", "/LOG=" + log }, failure);
        if (child != nullptr)
        {
            child->wait (platform::ChildProcess::infinite);
            const int signal = child->endingSignal();
            // A program ended by signal 9 gives -9, one that exits with 3 gives 3; 0 is left to
            // mean success.
            code = signal != 0 ? -signal : child->exitCode();
        }
    }
    if (! failure.empty())
        hizmet::log_line ("güncelleyici: kurulum çalıştırılamadı: " + failure);
    hizmet::log_line ("güncelleyici: kurulum bitti, kod " + std::to_string (code));

    // The service must run again, whatever the installer did to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    // One start request per run: a service that stops again at once is not started over and over,
    // just watched until the time is up.
    bool startTried = false;
    // An empty query function skips the wait altogether. The steady clock keeps the 30 seconds
    // right even if the system time is changed meanwhile.
    while (service.query && std::chrono::steady_clock::now() < deadline)
    {
        const auto state = service.query();
        // Either there is nothing to start or the service already runs, so waiting longer would
        // not help.
        if (state == ServiceControl::State::unavailable || state == ServiceControl::State::running)
            break;
        if (state == ServiceControl::State::stopped && ! startTried)
        {
            startTried = true;
            hizmet::log_line ("güncelleyici: hizmet durmuş, başlatılıyor");
            if (service.start)
                service.start();
        }
        // Also reached after the start request, which gives the service half a second before it is
        // asked again.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }

    // Removed only after success; after a failure the installer stays in the folder.
    if (code == 0)
        ::unlink (installerPath.c_str());
    // Comes after the wait for the service, so the window learns the result once the service has
    // had its chance to return.
    write_status_file (folder, StatusFile::finished (version, code));
    return code;
}

} // namespace guncelleme
