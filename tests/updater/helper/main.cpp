// Stands in for the service program in the updater's tests:
//   uygula PATH VERSION   the installer child (the service counts as running)
//   guncelleme [WORD]     the update pipe client command
//   sessiz                opens the pipe, sends nothing, prints what comes back

#include "guncelleme_boru.h"
#include "guncelleme_kurulum.h"
#include "guncelleme_log.h"
#include "protocol/UpdatePipeProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace hizmet
{
void log_line (const std::string& message)
{
    if (const char* path = std::getenv ("KALVOR_TEST_LOG"))
        std::ofstream (path, std::ios::app) << message << "\n";
    else
        std::cerr << message << "\n";
}
} // namespace hizmet

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "uygula")
    {
        guncelleme::ServiceControl running;
        running.query = [] { return guncelleme::ServiceControl::State::running; };
        running.start = [] {};
        return guncelleme::run_installer (args[1], args[2], running);
    }
    if (! args.empty() && args[0] == "guncelleme")
        return guncelleme::command_guncelleme ({ args.begin() + 1, args.end() });
    if (args.size() == 1 && args[0] == "sessiz")
    {
        int error = 0;
        auto pipe = platform::connectLocalPipe (guncelleme::UpdatePipeProtocol::pipeName, 40, 25, error);
        if (pipe == nullptr)
            return 1;
        std::string reply;
        char chunk[256];
        long n;
        while ((n = pipe->read (chunk, sizeof (chunk))) > 0)
            reply.append (chunk, (size_t) n);
        std::cout << reply << std::flush;
        return 0;
    }
    std::cerr << "usage: uygula PATH VERSION | guncelleme [WORD] | sessiz\n";
    return 2;
}
