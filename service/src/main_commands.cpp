// The service program's command line: no command runs the service; the
// commands install, remove and query it, ask its updater, run the supervisor
// in this console, or act as the updater's installer child.

#include "main.h"
#include "environment.h"

#include "guncelleme.h"
#include "guncelleme_boru.h"
#include "guncelleme_kurulum.h"
#include "hizmet.h"
#include "service_frame.h"

#include "platform/Folders.h"
#include "platform/SafeFiles.h"
#include "platform/ServiceHost.h"
#include "platform/ServiceManager.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace main
{

namespace
{
// Null until run_console stores its flag; a signal handler takes no argument of ours, so the flag
// has to be reachable from here.
std::atomic<StopFlag*> signalTarget { nullptr };

// Touches only atomics: a signal can interrupt code that holds a lock, so logging or stdio could
// deadlock here.
extern "C" void on_stop_signal (int)
{
    if (auto* flag = signalTarget.load())
        flag->set();
}

// Flushed at once, because standard output is buffered when it goes to a pipe or a file.
void write_stdout (const std::string& text)
{
    std::fwrite (text.data(), 1, text.size(), stdout);
    std::fflush (stdout);
}

// Returns the exit code 1, so a command can report and leave in one statement.
int fail (const std::string& text)
{
    const auto line = "HATA: " + text + "\n";
    std::fwrite (line.data(), 1, line.size(), stderr);
    std::fflush (stderr);
    return 1;
}

// Decimal digits with an optional leading plus: "+3242" gives 3242, while an empty text, a lone
// "+", a minus or a space gives nothing. 0 is accepted.
std::optional<std::uint16_t> parse_port (const std::string& text)
{
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    if (i == text.size())
        return std::nullopt;
    unsigned long value = 0;
    for (; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (unsigned long) (text[i] - '0');
        // Tested after each digit, so value cannot overflow however long the text is: "70000"
        // stops at its fifth digit.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t> (value);
}

namespace sm = platform::ServiceManager;

// The settings of this machine's service that kur carries into the unit, so
// the installed service runs with what the console ran with.
constexpr const char* carriedSettings[] = { "KALVOR_SYSTEM_DIR", "KALVOR_DATA_DIR", "KALVOR_REGISTRY_DIR",
                                            "KALVOR_USBIP", "KALVOR_UTMP" };
// Of those, the folders the service writes.
constexpr const char* writtenFolders[] = { "KALVOR_SYSTEM_DIR", "KALVOR_DATA_DIR", "KALVOR_REGISTRY_DIR" };

// A variable set to an empty text counts as unset, so it is neither carried into the unit nor
// treated as a folder.
const char* setting (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

// Without a port the unit gets no arguments, and command_service then keeps the default of Config.
sm::Definition service_definition (const std::string& program, std::optional<std::uint16_t> port)
{
    sm::Definition d;
    d.name = hizmet::serviceName;
    d.displayName = "Kalvor Tessel";
    d.description =
        "Kalvor Tessel ses aygıtlarını (Kalvor Giriş 1-5, Kalvor Out B1/B2) usbip üzerinden Linux'a takar ve "
        "sesi Kalvor Tessel'e iletir.";
    d.program = program;
    if (port)
        d.arguments = { "--port", std::to_string (*port) };
    for (const char* name : carriedSettings)
        if (const char* value = setting (name))
            d.environment.emplace_back (name, value);
    // The system folder's default place is the unit's runtime folder; the update
    // folder and the installer's files lie beside the program.
    d.runtimeDirectory = "kalvor-tessel";
    // A data folder named by the environment replaces the state directory; it becomes writable
    // through the loop below instead.
    if (setting ("KALVOR_DATA_DIR") == nullptr)
        d.stateDirectory = "kalvor-tessel";
    d.writablePaths.push_back (folder_of (program));
    // In systemd's path lists a leading "-" makes a path that does not exist be skipped rather
    // than fail the start.
    for (const char* name : writtenFolders)
        if (const char* value = setting (name))
            d.writablePaths.push_back (std::string ("-") + value);
    return d;
}

const char* noSystemd = "systemd çalışmıyor";

// Asks for the stop and waits up to 20 s for it.
void stop_and_wait (const std::string& name)
{
    // ENOTCONN stands for a systemd that is not running, as in command_kur, so there is no state
    // to poll.
    if (sm::stop (name) == ENOTCONN)
        return;
    // 200 steps of 100 ms. Running out of them is not reported; the caller goes on either way.
    for (int i = 0; i < 200; ++i)
    {
        const auto state = sm::query (name);
        if (! state || *state == sm::stopped)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

// The order matters: what can be refused without a change (port, rights, program, values) is
// tested first, then the folders are made, then the unit is written, and the start comes last.
int command_kur (const std::vector<std::string>& args)
{
    // Only "--port" counts; any other word is ignored.
    std::optional<std::uint16_t> port;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--port")
        {
            // The increment consumes the value, so it is not read as an option itself. A "--port"
            // at the end leaves an empty text, which parse_port refuses.
            const auto text = i + 1 < args.size() ? args[++i] : std::string();
            port = parse_port (text);
            if (! port)
                return fail ("geçersiz port: '" + text + "'");
        }
    auto program = guncelleme::running_program_path();
    if (program.empty())
        return fail ("programın yolu bulunamadı");
    if (const int e = sm::open(); e != 0)
        return fail ("Hizmet Denetim Yöneticisi açılamadı (" + std::to_string (e) + "); yönetici olarak çalıştırın");
    // An existing unit keeps its program; whichever it runs, root runs it.
    if (const auto existing = sm::installed (hizmet::serviceName))
        program = existing->program;
    // Comes after the existing unit has been looked up, so the program tested is the one the unit
    // will really start.
    if (const auto refused = platform::checkTrustedProgram (program); ! refused.empty())
        return fail ("hizmet kurulmadı, root bu programı çalıştırmaz: " + refused
                     + "; programı yalnızca root'un yazabildiği bir klasöre koyun");
    const auto definition = service_definition (program, port);
    if (const auto problem = sm::valueProblem (definition); ! problem.empty())
        return fail ("hizmet kurulmadı, bu ayar birim dosyasına yazılamaz: " + problem);
    // The folders the sandbox lets it write must be there before it starts.
    for (const char* name : writtenFolders)
        if (const char* value = setting (name))
            if (auto error = std::string (name) == "KALVOR_SYSTEM_DIR" ? platform::prepareFolder (value)
                                                                       : platform::makeDirectories (value);
                ! error.empty())
                return fail ("hizmet kurulmadı: " + error);
    const int created = sm::create (definition);
    // An existing unit is the normal case of a second kur. The running service is stopped first,
    // because systemd's start does nothing for a unit that is already active and the old settings
    // would stay in use.
    if (created == EEXIST)
        stop_and_wait (hizmet::serviceName);
    else if (created != 0)
        return fail ("hizmet oluşturulamadı (" + std::to_string (created) + ")");
    // Reached for a new unit as well as an existing one, so both end up with the same definition.
    if (const int e = sm::configure (definition); e != 0)
        return fail ("hizmet oluşturulamadı (" + std::to_string (e) + ")");
    const int started = sm::start (hizmet::serviceName);
    // The unit has been written by now, so the text names its path instead of suggesting that
    // nothing was done.
    if (started == ENOTCONN)
        return fail (std::string ("hizmet başlatılamadı (") + noSystemd
                     + "; birim dosyası yazıldı: " + sm::unitPath (hizmet::serviceName) + ")");
    if (started != 0)
        return fail ("hizmet başlatılamadı (" + std::to_string (started) + ")");
    write_stdout ("Hizmet kuruldu ve başlatıldı.\n");
    return 0;
}

int command_kaldir()
{
    if (const int e = sm::open(); e != 0)
        return fail ("Hizmet Denetim Yöneticisi açılamadı (" + std::to_string (e) + "); yönetici olarak çalıştırın");
    // A missing unit file is a success, so kaldir can be repeated. Only ENOENT counts as missing;
    // another failure of access goes on to the removal.
    if (::access (sm::unitPath (hizmet::serviceName).c_str(), F_OK) != 0 && errno == ENOENT)
    {
        write_stdout ("Hizmet kaldırıldı.\n");
        return 0;
    }
    if (! sm::systemdRuns())
        write_stdout (std::string (noSystemd) + ": hizmet durdurulamadı, yalnızca birim dosyası siliniyor\n");
    stop_and_wait (hizmet::serviceName);
    const int removed = sm::remove (hizmet::serviceName);
    // ENOENT means the unit disappeared between the test above and the removal, which is the
    // result wanted.
    if (removed != 0 && removed != ENOENT)
        return fail ("hizmet silinemedi (" + std::to_string (removed) + ")");
    write_stdout ("Hizmet kaldırıldı.\n");
    return 0;
}

// The tests build on each other: rights, then the unit file, then a running systemd, and only then
// the state. The exit code is 0 in each case, so a script has to read the text.
int command_durum()
{
    std::string line;
    if (sm::open() != 0)
        line = "bilinmiyor (yönetici değil)";
    else if (::access (sm::unitPath (hizmet::serviceName).c_str(), F_OK) != 0)
        line = "kurulu değil";
    else if (! sm::systemdRuns())
        line = std::string ("bilinmiyor (") + noSystemd + ")";
    else if (const auto state = sm::query (hizmet::serviceName); ! state)
        line = "kurulu değil";
    else if (*state == sm::stopped)
        line = "durdu";
    else if (*state == sm::startPending)
        line = "başlıyor";
    else if (*state == sm::stopPending)
        line = "duruyor";
    else if (*state == sm::running)
        line = "çalışıyor";
    else
        line = "durum " + std::to_string (*state);
    // The settings the unit runs the service with, one a line below the state.
    if (const auto unit = sm::installed (hizmet::serviceName))
    {
        // Shown when the unit has no "--port"; it has to match the default port in Config. The
        // loop keeps the last port given, and its bound leaves room for the value.
        std::string port = "3242";
        for (std::size_t i = 0; i + 1 < unit->arguments.size(); ++i)
            if (unit->arguments[i] == "--port")
                port = unit->arguments[i + 1];
        line += "\n  port: " + port;
        for (const auto& [name, value] : unit->environment)
            line += "\n  " + name + "=" + value;
    }
    write_stdout (line + "\n");
    return 0;
}

int command_service (const std::vector<std::string>& options)
{
    // The unit's options: a port, nothing else.
    main::Config config;
    if (! options.empty())
    {
        // Exactly two words are accepted. Anything else is a usage error with code 2, unlike kur,
        // which skips words it does not know.
        const auto port = options.size() == 2 && options[0] == "--port" ? parse_port (options[1]) : std::nullopt;
        if (! port)
        {
            print_help();
            return 2;
        }
        config.port = *port;
    }
    // Started by hand rather than by the service manager: say what the program does.
    if (! platform::SystemdServiceHost::startedByServiceManager())
    {
        print_help();
        return 0;
    }
    // The frame is built on the host, so the host comes first; being static, both live until the
    // process exits.
    static platform::SystemdServiceHost host;
    static auto frame = hizmet::Frame::system (host);
    frame.config = config;
    return static_cast<int> (hizmet::service_main (frame));
}
} // namespace

// A later option overrides an earlier one of the same kind, and an unknown word is reported
// without ending the run.
Config parse_console_options (const std::vector<std::string>& args)
{
    Config config;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--pid-denetimsiz")
        {
            config.pidCheck = false;
        }
        else if (a == "--port")
        {
            std::optional<std::uint16_t> port;
            if (i + 1 < args.size())
                port = parse_port (args[++i]);
            // A missing or invalid port falls back to 3242 here, where kur refuses it.
            config.port = port.value_or (3242);
        }
        else if (a == "--bramosurucu")
        {
            // Without a value the path stays unset, and driver_tool_path searches the usual
            // places.
            if (i + 1 < args.size())
                config.bramoSurucuPath = args[++i];
        }
        else
        {
            const auto line = "bilinmeyen seçenek: " + a + "\n";
            std::fwrite (line.data(), 1, line.size(), stderr);
        }
    }
    return config;
}

int run_console (const std::vector<std::string>& args)
{
    const auto config = parse_console_options (args);
    // Switched on before run_loop starts, so its log lines reach the console from the first one.
    hizmet::set_console_mirroring (true);
    write_stdout ("Kalvor Tessel hizmeti (konsol). Durdurmak için Enter'a basın; aygıtlar sökülür.\n\n");

    // Threads that are never joined may outlive run_loop; the flag outlives them.
    static StopFlag stop;
    // Stored before the handlers are installed, so a signal that reaches on_stop_signal finds the
    // flag.
    signalTarget.store (&stop);
    struct sigaction action
    {};
    // The zeroed sa_flags leave out SA_RESTART, so a read that a signal interrupts fails with
    // EINTR; console_stdin_waiter then reads again.
    action.sa_handler = on_stop_signal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);

    // Detached because its read may never return; a join would keep the process from exiting after
    // a signal.
    std::thread (hizmet::console_stdin_waiter, std::ref (stop)).detach();
    if (const auto folder = folder_of (guncelleme::running_program_path()); ! folder.empty())
    {
        const auto stopFile = folder + "/DURDUR";
        ::unlink (stopFile.c_str()); // a leftover from an earlier run
        // Started only after the leftover is deleted, since the watcher would take that file for a
        // new stop request.
        std::thread (hizmet::stop_file_watcher, stopFile, std::ref (stop)).detach();
    }

    const auto error = run_loop (config, stop);
    if (! error.empty())
    {
        hizmet::log_line ("HATA: " + error);
        return 1;
    }
    return 0;
}

void print_help()
{
    std::fputs ("kalvor-hizmet: Kalvor Tessel hizmeti\n"
                "  kur      hizmeti kur ve başlat (yönetici)\n"
                "  kaldir   hizmeti durdur ve kaldır (yönetici)\n"
                "  durum    hizmetin durumu\n"
                "  konsol [--pid-denetimsiz] [--port P] [--bramosurucu YOL]   bu pencerede çalıştır (yönetici)\n"
                "  guncelleme [durum|denetle|guncelle]   çalışan hizmetin güncelleyicisine sor\n",
                stdout);
    std::fflush (stdout);
}

// An unknown command, and "uygula" without exactly two arguments, ends in the help text with code
// 2.
int service_entry (const std::vector<std::string>& args)
{
    // The service form has no command word, so the arguments are passed on whole with "--port"
    // still in front.
    if (args.empty() || args[0] == "--port")
        return command_service (args);
    const auto& command = args[0];
    // args is known not to be empty here, so begin() + 1 is valid; for a lone command rest is
    // empty.
    const std::vector<std::string> rest (args.begin() + 1, args.end());
    if (command == "kur")
        return command_kur (rest);
    if (command == "kaldir")
        return command_kaldir();
    if (command == "durum")
        return command_durum();
    if (command == "konsol")
        return run_console (rest);
    if (command == "guncelleme")
        return guncelleme::command_guncelleme (rest);
    if (command == "uygula" && rest.size() == 2)
        return guncelleme::run_installer (rest[0], rest[1]);
    print_help();
    return 2;
}

} // namespace main
namespace hizmet
{

void console_stdin_waiter (main::StopFlag& stop)
{
    // One line, end of input or an error: any of them asks for the stop.
    char c = 0;
    while (true)
    {
        const auto n = ::read (STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // Characters before the newline are read and dropped. With standard input at its end, as
        // with /dev/null, the first read returns 0 and the stop is requested at once.
        if (n <= 0 || c == '\n')
            break;
    }
    stop.set();
}

void stop_file_watcher (std::string path, main::StopFlag& stop)
{
    // Also ends when a signal or Enter set the flag, at the latest after the current sleep.
    while (! stop.isSet())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        if (::access (path.c_str(), F_OK) == 0)
        {
            ::unlink (path.c_str());
            // The file is deleted before the flag is set, because the process may exit soon
            // afterwards. Setting the flag also ends this loop.
            stop.set();
        }
    }
}

} // namespace hizmet

// Skips the program name, so argc has to be at least 1.
int kalvor_service_entry (int argc, char** argv)
{
    return main::service_entry (std::vector<std::string> (argv + 1, argv + argc));
}
