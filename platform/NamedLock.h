#pragma once

#include <string>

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

private:
    std::string name;
    int fd = -1;
};

} // namespace platform
