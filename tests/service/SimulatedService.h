/*
 * Gives the supervisor a main::Environment whose clocks, sleep, child programs, log, file checks
 * and thread starts all end in one SimulatedMachine. Each sleep moves the clock forward and then
 * runs the script, so a test changes devices or answers between two steps of the loop under test.
 * Program runs and log lines are stored with their simulated time and are searched by substring
 * afterwards. The closures hold a pointer to the machine, so it must outlive the environment and
 * stay at the same address.
 */
#pragma once

// A simulated machine for the supervisor: time moves only when the code under
// test sleeps, usbip and the driver tool are answered in-process, and a script
// runs after every sleep to play the host (imports, requests, dropped links).

#include "environment.h"
#include "support/Child.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace simtest
{

using namespace std::chrono;

struct ProgramRun
{
    double at = 0; // simulated seconds
    std::string program;
    std::vector<std::string> arguments;
    std::string joined() const
    {
        std::string s;
        // The first argument gets no blank in front: { "detach", "-p", "4" } gives "detach -p 4".
        // Nothing is quoted, so an argument that holds a blank looks like two.
        for (std::size_t i = 0; i < arguments.size(); ++i)
            s += (i ? " " : "") + arguments[i];
        return s;
    }
};

struct Line
{
    double at = 0;
    std::string text;
};

struct SimulatedMachine
{
    // Tests count from this point: seconds() subtracts it and so begins at 0.
    steady_clock::time_point start = steady_clock::time_point() + hours (1000);
    steady_clock::time_point now = start;
    // Added to the simulated clock to make wall time. Raising it alone makes the wall clock jump
    // while monotonic time stands still.
    system_clock::duration wallOffset = hours (24 * 365 * 30);

    std::mutex lock; // the log may be written from other threads
    std::vector<ProgramRun> runs;
    std::vector<Line> lines;
    // Bodies handed to startThread are kept here and not run; a test calls one itself when it
    // wants that work done.
    std::vector<std::function<void()>> startedThreads;

    bool usbipPresent = true;
    bool toolPresent = true;
    std::set<std::string> toolPaths; // when given, the only places the tool is found
    std::string usbipPath = "/sim/usbip";
    std::string programPath = "/sim/kalvor/kalvor_hizmet";

    // Fails by default, so a test that sets no answer of its own sees every attach fail.
    std::function<takma::RunResult (const ProgramRun&)> usbip = [] (const ProgramRun&) {
        return takma::RunResult { 1, "hata " };
    };
    std::function<takma::RunResult (const ProgramRun&)> tool = [] (const ProgramRun&) {
        return takma::RunResult { 0, "CIKIS_KODU=0 " };
    };
    std::function<void (double)> script = [] (double) {};
    // Empty until the supervisor reports its table through devicesBuilt, so a script must not
    // index it before then.
    main::DeviceTable devices;

    double seconds() const { return duration<double> (now - start).count(); }

    main::Environment environment (const std::string& dataDir)
    {
        main::Environment e;
        e.monotonicNow = [this] { return now; };
        e.wallNow = [this] {
            return system_clock::time_point (duration_cast<system_clock::duration> (now.time_since_epoch())
                                             + wallOffset);
        };
        e.sleep = [this] (milliseconds d) {
            // Time moves before the script runs, so the script sees the moment at which the sleep
            // ends.
            now += d;
            script (seconds());
        };
        e.run = [this] (const std::string& program, const std::vector<std::string>& arguments, milliseconds) {
            ProgramRun r { seconds(), program, arguments };
            {
                // The lock covers the recording and is released before the answer function runs.
                // That function may call runsWith or log, and locking a std::mutex twice on one
                // thread is undefined.
                std::lock_guard<std::mutex> g (lock);
                runs.push_back (r);
            }
            return program == usbipPath ? usbip (r) : tool (r);
        };
        e.log = [this] (const std::string& text) {
            std::lock_guard<std::mutex> g (lock);
            lines.push_back ({ seconds(), text });
        };
        e.exists = [this] (const std::string& path, int& error) {
            // Any path other than usbipPath counts as the tool; an empty toolPaths accepts them
            // all while toolPresent is true.
            const bool there = path == usbipPath ? usbipPresent
                                                 : toolPresent && (toolPaths.empty() || toolPaths.count (path) != 0);
            error = there ? 0 : ENOENT;
            return there;
        };
        e.startThread = [this] (std::function<void()> body) {
            startedThreads.push_back (std::move (body));
            return true;
        };
        e.programPath = programPath;
        e.usbipPath = usbipPath;
        e.dataDir = dataDir;
        e.devicesBuilt = [this] (const main::DeviceTable& d) { devices = d; };
        return e;
    }

    std::vector<Line> linesWith (const std::string& part)
    {
        std::lock_guard<std::mutex> g (lock);
        std::vector<Line> found;
        for (const auto& l : lines)
            if (l.text.find (part) != std::string::npos)
                found.push_back (l);
        return found;
    }

    std::vector<ProgramRun> runsWith (const std::string& part)
    {
        std::lock_guard<std::mutex> g (lock);
        std::vector<ProgramRun> found;
        for (const auto& r : runs)
            if (r.joined().find (part) != std::string::npos)
                found.push_back (r);
        return found;
    }

    std::string log()
    {
        std::lock_guard<std::mutex> g (lock);
        std::string s;
        for (const auto& l : lines)
            s += std::to_string (l.at) + " " + l.text + "\n";
        return s;
    }
};

// Fresh system, user and data folders for one test.
struct Folders
{
    testsupport::TempDir temp;
    std::string data;
    Folders()
    {
        // An existing value is overwritten, so each test gets its own paths even after an earlier
        // one in the same process. The folders themselves are not created here.
        for (const char* name : { "KALVOR_SYSTEM_DIR", "KALVOR_USER_DIR", "KALVOR_DATA_DIR" })
            ::setenv (name, (temp.path() + "/" + name).c_str(), 1);
        data = temp.path() + "/KALVOR_DATA_DIR";
    }
};

} // namespace simtest
