#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{

// A named inter-process lock, like a named mutex: held by at most one process at
// a time and given up when the holder ends, however it ends. "Global\N" names
// live in the system folder, others in the user folder (objectPath).
class NamedLock
{
public:
    explicit NamedLock (std::string windowsName);
    ~NamedLock();

    NamedLock (const NamedLock&) = delete;
    NamedLock& operator= (const NamedLock&) = delete;

    // Tries to take the lock without waiting; true when this object holds it.
    bool tryEnter();
    void exit();

    bool isHeld() const noexcept { return fd >= 0; }

    // True when the last tryEnter found the lock held by someone else (not
    // merely unusable: a missing folder or a file it may not open).
    bool heldElsewhere() const noexcept { return busy; }

    // Who holds the lock that the last tryEnter found held: their process ids
    // as the kernel's lock table names them (empty when it names none).
    std::vector<int> holders() const;

    // Makes the lock's file, when missing, so that every user may take the lock
    // (mode 0666). Only its folder's owner can; an error text, empty on success.
    static std::string prepareForEveryone (const std::string& windowsName);

private:
    std::string name;
    int fd = -1;
    bool busy = false;
    dev_t busyDevice = 0; // the file found held
    ino_t busyInode = 0;
};

} // namespace platform
