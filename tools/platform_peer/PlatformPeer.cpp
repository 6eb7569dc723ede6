// Commands (one per run), answers one line each on stdout:
//   map-create NAME SIZE [TEXT]     "existed=0|1 text=<contents>", writes TEXT, then "done"
//   map-open NAME ro|rw [TEXT]      "text=<contents>" or "error <text>", writes TEXT, then "done"
//   event-create NAME auto|manual set|unset   "existed=0|1", then "done"
//   event-wait NAME TIMEOUT_MS      "waiting", then "signalled" | "timedOut" | "failed" | "error <text>"
//   event-set NAME                  "set" or "error <text>"
//   map-churn NAME ROUNDS [MARK]    creates and drops the mapping ROUNDS times; "churned <created>"
//                                   or "error <text>"; with MARK, each round must see MARK in it
//   print-args ARGS...              each argument as "[arg]" on its own line
//   print-env NAME                  "NAME=value", or "NAME unset"; "PATH set" when PATH is set
//   print-cwd                       the working folder
//   exit CODE                       exits with CODE
//   sleep MS                        sleeps, then exits 0
//   chatter BYTES                   writes BYTES to stdout and BYTES to stderr in small pieces
//   lock-hold NAME                  "held" (then "done") or "busy" for a named lock
// After "done" the peer holds what it has until stdin closes or it
// is killed; other commands exit at once (0 on success).
#include "platform/NamedEvent.h"
#include "platform/NamedLock.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace platform;

namespace
{
void say (const std::string& line)
{
    std::cout << line << std::endl;
}

void holdUntilStdinCloses()
{
    std::string line;
    while (std::getline (std::cin, line) && line != "quit")
    {
    }
}

std::string textAt (const void* data, std::size_t size)
{
    const char* p = static_cast<const char*> (data);
    return std::string (p, strnlen (p, size));
}

int usage()
{
    std::cerr << "usage: platform_peer COMMAND ARGS..." << std::endl;
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const std::string name = argc > 2 ? argv[2] : "";

    if (command == "print-args")
    {
        for (int i = 2; i < argc; ++i)
            std::cout << "[" << argv[i] << "]\n";
        return 0;
    }
    if (command == "print-env" && argc >= 3)
    {
        const char* v = std::getenv (argv[2]);
        say (v != nullptr ? name + "=" + v : name + " unset");
        if (std::getenv ("PATH") != nullptr)
            say ("PATH set");
        return 0;
    }
    if (command == "print-cwd")
    {
        char buffer[4096];
        say (getcwd (buffer, sizeof buffer) != nullptr ? buffer : "?");
        return 0;
    }
    if (command == "exit" && argc >= 3)
        return std::atoi (argv[2]);
    if (command == "sleep" && argc >= 3)
    {
        usleep ((useconds_t) std::atoi (argv[2]) * 1000);
        return 0;
    }
    if (command == "chatter" && argc >= 3)
    {
        const long total = std::atol (argv[2]);
        const std::string piece (1000, 'x');
        for (long done = 0; done < total; done += (long) piece.size())
        {
            const auto n = (size_t) std::min<long> ((long) piece.size(), total - done);
            if (write (1, piece.data(), n) < 0 || write (2, piece.data(), n) < 0)
                return 1;
        }
        return 0;
    }

    if (command == "lock-hold" && argc >= 3)
    {
        NamedLock lock (name);
        if (! lock.tryEnter())
        {
            say (lock.heldElsewhere() ? "busy" : "unavailable");
            return 1;
        }
        say ("held");
        say ("done");
        holdUntilStdinCloses();
        return 0;
    }
    if (command == "map-create" && argc >= 4)
    {
        auto r = SharedMemory::create (name, std::strtoul (argv[3], nullptr, 10), 0600);
        if (r.memory == nullptr)
        {
            say ("error " + r.error);
            return 1;
        }
        say (std::string ("existed=") + (r.alreadyExisted ? "1" : "0")
             + " text=" + textAt (r.memory->data(), r.memory->size()));
        if (argc >= 5)
            std::strncpy (static_cast<char*> (r.memory->data()), argv[4], r.memory->size());
        say ("done");
        holdUntilStdinCloses();
        return 0;
    }
    if (command == "map-churn" && argc >= 4)
    {
        const int rounds = std::atoi (argv[3]);
        int created = 0;
        for (int i = 0; i < rounds; ++i)
        {
            auto r = SharedMemory::create (name, 4096, 0600);
            if (r.memory == nullptr)
            {
                say ("error " + r.error);
                return 1;
            }
            created += r.alreadyExisted ? 0 : 1;
            if (argc >= 5 && textAt (r.memory->data(), r.memory->size()) != argv[4])
            {
                say ("error mark missing in round " + std::to_string (i));
                return 1;
            }
        }
        say ("churned " + std::to_string (created));
        return 0;
    }
    if (command == "map-open" && argc >= 4)
    {
        const bool readOnly = std::string (argv[3]) == "ro";
        auto [m, error] =
            SharedMemory::open (name, readOnly ? SharedMemory::Access::readOnly : SharedMemory::Access::readWrite);
        if (m == nullptr)
        {
            say ("error " + error);
            return 1;
        }
        say ("text=" + textAt (m->data(), m->size()));
        if (argc >= 5)
            std::strncpy (static_cast<char*> (m->data()), argv[4], m->size()); // faults when read-only
        say ("done");
        holdUntilStdinCloses();
        return 0;
    }
    if (command == "event-create" && argc >= 5)
    {
        auto r = NamedEvent::create (name, std::string (argv[3]) == "manual", std::string (argv[4]) == "set");
        if (r.event == nullptr)
        {
            say ("error " + r.error);
            return 1;
        }
        say (std::string ("existed=") + (r.alreadyExisted ? "1" : "0"));
        say ("done");
        holdUntilStdinCloses();
        return 0;
    }
    if (command == "event-wait" && argc >= 4)
    {
        auto [e, error] = NamedEvent::open (name);
        if (e == nullptr)
        {
            say ("error " + error);
            return 1;
        }
        say ("waiting");
        switch (e->wait (std::atoi (argv[3])))
        {
            case NamedEvent::WaitResult::signalled: say ("signalled"); return 0;
            case NamedEvent::WaitResult::timedOut: say ("timedOut"); return 0;
            case NamedEvent::WaitResult::failed: say ("failed"); return 1;
        }
        return 1;
    }
    if (command == "event-set")
    {
        auto [e, error] = NamedEvent::open (name);
        if (e == nullptr)
        {
            say ("error " + error);
            return 1;
        }
        say (e->set() ? "set" : "failed");
        return 0;
    }
    return usage();
}
