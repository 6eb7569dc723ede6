/*
 * Finds the driver tool, runs it, and repeats its "kablolar" command until it exits with 0, a stop
 * is requested or a 60-second window has passed. cable_naming_thread is the outermost layer: it
 * calls run_cable_naming, which calls run_driver_tool, which asks driver_tool_path for the
 * program. Clocks, sleeping, process starts and logging go through Environment, whose system()
 * fills in the real functions, so others can take their place. The stop flag is read between runs
 * of the tool, not during one.
 */
#include "environment.h"

#include "guncelleme.h"
#include "hizmet.h"

#include "platform/Process.h"

#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace main
{

std::string usbip_program_path()
{
    const char* v = std::getenv ("KALVOR_USBIP");
    return v != nullptr && *v != '\0' ? std::string (v) : std::string ("/usr/sbin/usbip");
}

// "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a name without a slash gives an empty text,
// which callers treat as no folder.
std::string folder_of (const std::string& path)
{
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string ("/") : path.substr (0, slash);
}

Environment Environment::system()
{
    Environment e;
    // Deadlines use the steady clock, because the wall clock can be set forwards or backwards
    // while a wait is running.
    e.monotonicNow = [] { return std::chrono::steady_clock::now(); };
    e.wallNow = [] { return std::chrono::system_clock::now(); };
    e.sleep = [] (std::chrono::milliseconds d) { std::this_thread::sleep_for (d); };
    e.run = takma::run_hidden;
    e.log = hizmet::log_line;
    e.exists = [] (const std::string& path, int& error) {
        if (::access (path.c_str(), F_OK) == 0)
            return true;
        // Kept at once, before another call can change errno. On success error is left as it was.
        error = errno;
        return false;
    };
    e.startThread = [] (std::function<void()> body) {
        // std::thread throws when the system cannot create a thread; the caller gets false instead
        // and body does not run.
        try
        {
            std::thread (std::move (body)).detach();
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
    };
    e.programPath = guncelleme::running_program_path();
    e.usbipPath = usbip_program_path();
    e.dataDir = hizmet::data_dir_path();
    return e;
}

namespace
{
std::string joined (const std::vector<std::string>& parts, const std::string& separator)
{
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i)
        s += (i > 0 ? separator : std::string()) + parts[i];
    return s;
}

// Puts the end of the tool's output on one log line. A final newline leaves an empty last line
// that counts as one of the three: "a\nb\nc\n" gives "b | c | ".
std::string last_three_lines (const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true)
    {
        const auto nl = text.find ('\n', start);
        auto line = text.substr (start, nl == std::string::npos ? std::string::npos : nl - start);
        if (nl != std::string::npos && ! line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    if (lines.size() > 3)
        lines.erase (lines.begin(), lines.end() - 3);
    return joined (lines, " | ");
}

// Waits in steps of 100 ms; a stop request cuts it short.
void wait_for (std::chrono::milliseconds duration, const StopFlag& stop, const Environment& env)
{
    const auto until = env.monotonicNow() + duration;
    while (! stop.isSet())
    {
        const auto now = env.monotonicNow();
        if (now >= until)
            return;
        // Rounded up, so a remainder of 0.4 ms sleeps 1 ms; rounded down it would be 0 and the
        // loop would spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (until - now);
        env.sleep (std::min (std::chrono::milliseconds (100), left));
    }
}
} // namespace

std::string driver_tool_path (const Config& config, const Environment& env)
{
    // A configured path is returned untested; run_driver_tool checks that it exists.
    if (config.bramoSurucuPath)
        return *config.bramoSurucuPath;
    const auto folder = folder_of (env.programPath);
    if (folder.empty())
        return {};
    // Installed, the tool lies beside the service; in the build tree it is
    // built into drivertool/ next to the service's own folder.
    const auto file = platform::Process::programFileName ("BramoSurucu.exe");
    // For a service in "/opt/k" these are "/opt/k/" and "/opt/drivertool/", each followed by the
    // tool's file name; the first that exists wins.
    for (const auto& candidate : { folder + "/" + file, folder_of (folder) + "/drivertool/" + file })
    {
        int error = 0;
        if (env.exists (candidate, error))
            return candidate;
    }
    return {};
}

std::optional<int> run_driver_tool (const Config& config, const std::vector<std::string>& arguments,
                                    const Environment& env)
{
    const auto given = joined (arguments, " ");
    const auto program = driver_tool_path (config, env);
    int error = 0;
    if (program.empty() || ! env.exists (program, error))
    {
        env.log (platform::Process::programFileName ("BramoSurucu.exe") + " bulunamadı; '" + given + "' atlandı");
        // An empty result means the tool did not run, which is distinct from any exit code.
        return std::nullopt;
    }
    // A copy takes the log option, so the log line below shows only the arguments the caller gave.
    auto all = arguments;
    all.push_back ("/log");
    all.push_back (env.dataDir + "/bramosurucu.log");
    const auto r = env.run (program, all, takma::driverToolTimeout);
    env.log ("BramoSurucu " + given + ": kod " + takma::exit_code_text (r.exitCode) + " " + last_three_lines (r.text));
    return r.exitCode;
}

void run_cable_naming (const Config& config, StopFlag& stop, const std::optional<std::string>& defaultsFile,
                       const Environment& env)
{
    // Set once before the first wait, so the waits and the tool's own running time all count
    // against the 60 seconds.
    const auto deadline = env.monotonicNow() + std::chrono::seconds (60);
    std::vector<std::string> arguments { "kablolar" };
    if (defaultsFile)
        arguments.push_back (*defaultsFile);
    bool first = true;
    while (true)
    {
        wait_for (first ? std::chrono::seconds (3) : std::chrono::seconds (4), stop, env);
        first = false;
        const auto code = run_driver_tool (config, arguments, env);
        if (stop.isSet())
            return;
        if (env.monotonicNow() > deadline)
            return;
        // An empty result also differs from 0, so a tool that was not found is tried again too.
        if (code != 0)
            continue;
        if (defaultsFile)
        {
            // With a defaults file the command runs a second time 5 s after its success; the
            // result of that run does not change the outcome.
            wait_for (std::chrono::seconds (5), stop, env);
            run_driver_tool (config, arguments, env);
        }
        return;
    }
}

// The thread owns copies of its arguments except stop, which has to outlive it.
void cable_naming_thread (Config config, StopFlag& stop, std::shared_ptr<std::atomic<bool>> busy, Environment env,
                          std::optional<std::string> defaultsFile)
{
    run_cable_naming (config, stop, defaultsFile, env);
    // Deleted only now, because each run of the tool, including the second one after a success, is
    // given this file.
    if (defaultsFile)
        ::unlink (defaultsFile->c_str());
    // Cleared last, so whoever sees busy as false knows the runs and the file's removal are behind
    // it.
    busy->store (false);
}

} // namespace main
