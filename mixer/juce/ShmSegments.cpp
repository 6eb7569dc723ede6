// JUCE keeps a window's backing image in System V shared memory (MIT-SHM) and
// removes the segment only in the image's destructor, which a killed process
// never reaches: every crash or kill left a window-sized segment for good.
//
// The JUCE library's own calls to shmget and shmat are routed here (the link
// options --wrap=shmget and --wrap=shmat in cmake/KalvorJuce.cmake). A segment
// is marked for removal as soon as we hold it, so the kernel frees it when the
// last holder lets go: us, or the X server once it sees us gone. Linux still
// lets the X server attach a segment marked so, and JUCE's own removal later is
// then a harmless repeat.

#include <sys/ipc.h>
#include <sys/shm.h>

extern "C" int __real_shmget (key_t key, size_t size, int flags);
extern "C" void* __real_shmat (int id, const void* address, int flags);

extern "C" int __wrap_shmget (key_t key, size_t size, int flags)
{
    // JUCE asks for 0777, which lets every account on the machine read and
    // draw into the window's pixels. Only this user needs it: the X server
    // attaches it as root or as this same user. Made so from the start, there
    // is no moment in which another account could attach it.
    return __real_shmget (key, size, (flags & ~0777) | 0600);
}

extern "C" void* __wrap_shmat (int id, const void* address, int flags)
{
    void* mapped = __real_shmat (id, address, flags);
    if (mapped != (void*) -1)
        ::shmctl (id, IPC_RMID, nullptr);
    return mapped;
}
