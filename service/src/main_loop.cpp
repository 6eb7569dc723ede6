#include "main.h"

#include "guncelleme.h"
#include "guncelleme_boru.h"
#include "guncelleme_kurulum.h"
#include "hizmet.h"
#include "ortak_akis.h"
#include "ortak_bellek.h"
#include "sunucu.h"

#include "platform/Folders.h"
#include "platform/NamedLock.h"
#include "platform/SafeFiles.h"
#include "platform/PerformanceCounter.h"

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

#ifndef KALVOR_VERSION
#define KALVOR_VERSION "1.0.0"
#endif

namespace main
{

namespace
{
std::atomic<StopFlag*> signalTarget { nullptr };

extern "C" void on_stop_signal (int)
{
    if (auto* flag = signalTarget.load())
        flag->set();
}

void write_stdout (const std::string& text)
{
    std::fwrite (text.data(), 1, text.size(), stdout);
    std::fflush (stdout);
}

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
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t> (value);
}

std::string program_folder()
{
    char buffer[4096];
    const auto n = ::readlink ("/proc/self/exe", buffer, sizeof (buffer) - 1);
    if (n <= 0)
        return {};
    std::string path (buffer, (std::size_t) n);
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}
} // namespace

DeviceTable build_device_table()
{
    static constexpr const char* minorNames[] = { "Minör", "Majör", "Diminished" };
    static constexpr std::uint16_t inputProductIds[] = { 8, 9, 10, 11, 12 };
    DeviceTable table;
    for (std::uint32_t i = 0; i < ortak::ringCount; ++i)
    {
        auto d = std::make_shared<CableDevice>();
        d->busId = "1-" + std::to_string (i + 1);
        d->deviceNumber = static_cast<std::uint8_t> (i + 1);
        d->ringIndex = i;
        if (i < 5)
        {
            d->productName = "Kalvor Tessel Giriş " + std::to_string (i + 1);
            d->serial = "KLV-G" + std::to_string (i + 1);
            d->productId = inputProductIds[i];
        }
        else if (i < 8)
        {
            d->productName = std::string ("Kalvor Tessel ") + minorNames[i - 5];
            d->serial = "KLV-V" + std::to_string (i - 4);
            d->productId = static_cast<std::uint16_t> (i);
        }
        else
        {
            d->productName = "Kalvor Tessel B" + std::to_string (i - 7);
            d->serial = "KLV-B" + std::to_string (i - 7);
            d->productId = static_cast<std::uint16_t> (i + 5);
            d->capture = true;
        }
        d->descriptors = uac1::build_cable_descriptors (d->productId, d->productName, d->serial, d->capture);
        d->usbState.reset (d->descriptors);
        table.push_back (std::move (d));
    }
    return table;
}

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
            config.port = port.value_or (3242);
        }
        else if (a == "--bramosurucu")
        {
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

std::string run_loop (const Config& config, StopFlag& stop)
{
    hizmet::log_line (std::string ("kalvor-hizmet 0.1.0 başladı (Kalvor Tessel ") + KALVOR_VERSION + ", port "
                      + std::to_string (config.port) + ", PID denetimi " + (config.pidCheck ? "true" : "false") + ")");

    // One service per system folder: a second one would only fight the first
    // over the cable memory and the pipe.
    if (auto error = platform::prepareFolder (platform::systemDir()); ! error.empty())
        return "sistem klasörü kullanılamıyor: " + error +
               (::geteuid() == 0 ? "" : " (root olmadan KALVOR_SYSTEM_DIR ile kendi klasörünüzü verin)");
    platform::NamedLock oneService (serviceLockName);
    if (! oneService.tryEnter())
        return "bu sistem klasöründe başka bir hizmet zaten çalışıyor: " + platform::systemDir();

    // Without a key the updater stays off, but the pipe still answers the mixer.
    const auto updater = guncelleme::start_updater (guncelleme::running_program_path(), platform::dataDir());
    struct StopUpdater
    {
        ~StopUpdater() { guncelleme::stop_updater(); }
    } stopUpdater;

    auto created = ortak::create_cable_memory();
    if (created.view == nullptr)
        return created.error;
    auto view = created.view;
    ortak::store (view->header().serviceState, static_cast<std::uint32_t> (ortak::ServiceState::Starting));
    ortak::store (view->header().heartbeatQpc, platform::performanceCounter());
    std::thread heartbeat (ortak::heartbeat_thread, view, std::ref (stop));

    const auto devices = build_device_table();

    auto shared = std::make_shared<sunucu::ServerShared>();
    shared->devices = devices;
    shared->memory = view;
    shared->pidCheck = config.pidCheck;
    std::string listenError;
    const int listenSocket = sunucu::open_listener (config.port, listenError);
    if (listenSocket < 0)
    {
        stop.set();
        heartbeat.join();
        return listenError;
    }
    std::thread listener (sunucu::listener_thread, shared, listenSocket, std::ref (stop));
    hizmet::log_line ("USB/IP dinleyici 127.0.0.1:" + std::to_string (sunucu::local_port (listenSocket)) + " üzerinde");

    ortak::stream_report (devices, *view, 1.0); // clears the counters
    auto lastReport = std::chrono::steady_clock::now();
    while (! stop.isSet())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= std::chrono::seconds (60))
        {
            const double elapsed = std::chrono::duration<double> (now - lastReport).count();
            lastReport = now;
            if (auto line = ortak::stream_report (devices, *view, elapsed))
                hizmet::log_line (*line);
        }
    }

    hizmet::log_line ("duruyor: aygıtlar sökülüyor");
    ortak::store (view->header().serviceState, static_cast<std::uint32_t> (ortak::ServiceState::Stopped));
    listener.join();
    // Imported connections end with the service: their readers see the end of
    // the stream. The superseded flag stays clear, as no newer import came.
    for (const auto& d : devices)
    {
        std::lock_guard<std::mutex> g (d->importLock);
        if (d->importSlot.socket >= 0)
        {
            ::shutdown (d->importSlot.socket, SHUT_RDWR);
            ::close (d->importSlot.socket);
            d->importSlot.socket = -1;
        }
    }
    heartbeat.join();
    hizmet::log_line ("durdu");
    return {};
}

int run_console (const std::vector<std::string>& args)
{
    const auto config = parse_console_options (args);
    hizmet::set_console_mirroring (true);
    write_stdout ("Kalvor Tessel hizmeti (konsol). Durdurmak için Enter'a basın; aygıtlar sökülür.\n\n");

    // Threads that are never joined may outlive run_loop; the flag outlives them.
    static StopFlag stop;
    signalTarget.store (&stop);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);

    std::thread (hizmet::console_stdin_waiter, std::ref (stop)).detach();
    if (const auto folder = program_folder(); ! folder.empty())
    {
        const auto stopFile = folder + "/DURDUR";
        ::unlink (stopFile.c_str()); // a leftover from an earlier run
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

int service_entry (const std::vector<std::string>& args)
{
    const std::vector<std::string> rest (args.empty() ? args.end() : args.begin() + 1, args.end());
    if (! args.empty() && args[0] == "konsol")
        return run_console (rest);
    if (! args.empty() && args[0] == "guncelleme")
        return guncelleme::command_guncelleme (rest);
    if (! args.empty() && args[0] == "uygula" && rest.size() == 2)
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
        if (n <= 0 || c == '\n')
            break;
    }
    stop.set();
}

void stop_file_watcher (std::string path, main::StopFlag& stop)
{
    while (! stop.isSet())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        if (::access (path.c_str(), F_OK) == 0)
        {
            ::unlink (path.c_str());
            stop.set();
        }
    }
}

} // namespace hizmet

int kalvor_service_entry (int argc, char** argv)
{
    return main::service_entry (std::vector<std::string> (argv + 1, argv + argc));
}
