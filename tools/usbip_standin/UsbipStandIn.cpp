// Stands in for Debian's usbip (usbip-utils 2.0) in tests: it takes the same
// command lines and prints what that program prints, without the vhci-hcd
// kernel module these machines lack. Each run appends its arguments, joined by
// blanks, as one line to $KALVOR_USBIP_KAYIT (when set).
//
//   [--tcp-port P] attach -r HOST -b BUSID
//        $KALVOR_USBIP_CEVAP=takildi: the import is kept in $KALVOR_USBIP_PORTLAR
//        on the lowest free port, nothing printed, exit 0; otherwise
//        "usbip: error: tcp connect", exit 1. Any other option: the attach usage.
//   port          the kept imports as "usbip port" lists them, exit 0
//   detach -p N   "usbip: info: Port N is now detached!", exit 0
//
// With $KALVOR_USBIP_CEVAP=vhciyok every command but the usage fails as usbip
// does on a kernel without vhci-hcd; with asili every run hangs until killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace
{

struct Import
{
    std::string host, service, busId;
};

std::map<unsigned, Import> load (const char* file)
{
    std::map<unsigned, Import> imports;
    if (file == nullptr)
        return imports;
    std::ifstream in (file);
    unsigned port;
    Import i;
    while (in >> port >> i.host >> i.service >> i.busId)
        imports[port] = i;
    return imports;
}

void save (const char* file, const std::map<unsigned, Import>& imports)
{
    if (file == nullptr)
        return;
    std::ofstream out (file, std::ios::trunc);
    for (const auto& [port, i] : imports)
        out << port << ' ' << i.host << ' ' << i.service << ' ' << i.busId << '\n';
}

int attachUsage()
{
    std::fprintf (stderr, "usage: usbip attach <args>\n"
                          "    -r, --remote=<host>      The machine with exported USB devices\n"
                          "    -b, --busid=<busid>    Busid of the device on <host>\n"
                          "    -d, --device=<devid>    Id of the virtual UDC on <host>\n");
    return 1;
}

int detachUsage()
{
    std::fprintf (stderr, "usage: usbip detach <args>\n"
                          "    -p, --port=<port>    vhci_hcd port the device is on\n");
    return 1;
}

int noHostController()
{
    std::fprintf (stderr, "libusbip: error: udev_device_new_from_subsystem_sysname failed\n"
                          "usbip: error: open vhci_driver\n");
    return 1;
}

// "-x VALUE", "--long VALUE" or "--long=VALUE" at argv[i]; false for any other word.
bool option (int argc, char** argv, int& i, const char* shortName, const char* longName, std::string& value)
{
    const std::string a = argv[i];
    const std::string longOption = std::string ("--") + longName;
    if (a.rfind (longOption + "=", 0) == 0)
    {
        value = a.substr (longOption.size() + 1);
        return true;
    }
    if ((a == shortName || a == longOption) && i + 1 < argc)
    {
        value = argv[++i];
        return true;
    }
    return false;
}

} // namespace

int main (int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + std::string (argv[i]);
    if (const char* record = std::getenv ("KALVOR_USBIP_KAYIT"))
        if (FILE* f = std::fopen (record, "a"))
        {
            std::fprintf (f, "%s\n", line.c_str());
            std::fclose (f);
        }
    const char* answer = std::getenv ("KALVOR_USBIP_CEVAP");
    const std::string mode = answer != nullptr ? answer : "";
    if (mode == "asili")
        for (;;)
            pause();
    const char* kept = std::getenv ("KALVOR_USBIP_PORTLAR");

    int i = 1;
    std::string tcpPort = "3240";
    for (std::string value; i < argc && argv[i][0] == '-'; ++i)
        if (option (argc, argv, i, "-t", "tcp-port", value))
        {
            tcpPort = value;
            std::fprintf (stderr, "usbip: info: using port %s (\"%s\")\n", value.c_str(), value.c_str());
        }
    const std::string command = i < argc ? argv[i++] : "";

    if (command == "attach")
    {
        std::string host, busId;
        for (; i < argc; ++i)
            if (! option (argc, argv, i, "-r", "remote", host) && ! option (argc, argv, i, "-b", "busid", busId))
                return attachUsage();
        if (host.empty() || busId.empty())
            return attachUsage();
        if (mode == "vhciyok")
            return noHostController();
        if (mode != "takildi")
        {
            std::fprintf (stderr, "usbip: error: tcp connect\n");
            return 1;
        }
        auto imports = load (kept);
        unsigned port = 0;
        while (imports.count (port) != 0)
            ++port;
        imports[port] = { host, tcpPort, busId };
        save (kept, imports);
        return 0;
    }
    if (command == "detach")
    {
        std::string port;
        for (; i < argc; ++i)
            if (! option (argc, argv, i, "-p", "port", port))
                return detachUsage();
        if (port.empty())
            return detachUsage();
        if (mode == "vhciyok")
            return noHostController();
        auto imports = load (kept);
        imports.erase ((unsigned) std::strtoul (port.c_str(), nullptr, 10));
        save (kept, imports);
        std::fprintf (stderr, "usbip: info: Port %s is now detached!\n", port.c_str());
        return 0;
    }
    if (command == "port")
    {
        if (mode == "vhciyok")
        {
            noHostController();
            std::fprintf (stderr, "usbip: error: list imported devices\n");
            return 1;
        }
        std::printf ("Imported USB devices\n====================\n");
        for (const auto& [port, imp] : load (kept))
            std::printf ("Port %02u: <Port in Use> at Full Speed(12Mbps)\n"
                         "       unknown vendor : unknown product (1209:0008)\n"
                         "       %u-%u -> usbip://%s:%s/%s\n"
                         "           -> remote bus/dev 001/%03u\n",
                         port, 3u, port + 1, imp.host.c_str(), imp.service.c_str(), imp.busId.c_str(), port + 2);
        return 0;
    }
    std::fprintf (stderr, "usage: usbip [--debug] [--log] [--tcp-port PORT] [version]\n"
                          "             [help] <command> <args>\n");
    return 1;
}
