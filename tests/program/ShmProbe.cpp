// Attaches a System V shared-memory segment read-write, as any program of the
// machine could: exit 0 when it could, else the errno of the refusal.
#include <cerrno>
#include <cstdlib>
#include <sys/shm.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 100;
    const int id = std::atoi (argv[1]);
    void* mapped = ::shmat (id, nullptr, 0);
    if (mapped == (void*) -1)
        return errno;
    ::shmdt (mapped);
    return 0;
}
