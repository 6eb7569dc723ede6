// Stands in for the usbip program in tests. Each run appends its arguments,
// joined by blanks, as one line to $KALVOR_USBIP_KAYIT (when set) and answers:
//   attach ... --once   with $KALVOR_USBIP_CEVAP=takildi: "succesfully attached to port N"
//                       (N from the bus id "1-N"), exit 0; otherwise an error on stderr, exit 1
//   attach ... --stop   exit 0
//   detach -p N         "port N detached", exit 0
// With $KALVOR_USBIP_CEVAP=asili every run hangs until it is killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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

    std::string busId, last;
    bool attach = false, detach = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        attach = attach || a == "attach";
        detach = detach || a == "detach";
        if (a == "-b" && i + 1 < argc)
            busId = argv[i + 1];
        last = a;
    }
    if (detach)
    {
        std::printf ("port %s detached\n", argc > 3 ? argv[3] : "?");
        return 0;
    }
    if (attach && last == "--stop")
        return 0;
    if (attach && mode == "takildi")
    {
        const auto dash = busId.find ('-');
        std::printf ("succesfully attached to port %s\n", dash == std::string::npos ? "1" : busId.c_str() + dash + 1);
        return 0;
    }
    std::fprintf (stderr, "usbip: error: %s bağlanamadı\n", busId.c_str());
    return 1;
}
