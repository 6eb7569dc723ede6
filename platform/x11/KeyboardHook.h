#pragma once

#include <atomic>
#include <bitset>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform
{

// Keys seen while another program has the focus: the X RECORD extension gives
// every key press and release of the display, named by Windows key codes
// (256 down, 257 up, 260/261 with Alt held) with the modifier bits held then
// (1 Ctrl, 2 Alt, 4 Shift). Keys that must be swallowed are grabbed on the
// root window, so the focused program does not get them.
class KeyboardHook
{
public:
    // Called on the hook's own thread.
    using Sink = std::function<void (int message, int key, int modifiers)>;

    KeyboardHook();
    ~KeyboardHook();

    // False without a display or without RECORD.
    bool start (Sink sink);
    void stop();
    bool isRunning() const noexcept { return running.load(); }

    int modifiers() const noexcept;
    bool isKeyDown (int key) const noexcept;

    // The keys to grab: key code and exact modifier bits.
    void setGrabs (std::vector<std::pair<int, int>> keys);

    // Key code of an X key symbol and back; 0 when it has none.
    static int keyCodeOfKeysym (unsigned long keysym);
    static unsigned long keysymOfKeyCode (int key);

private:
    struct X;
    std::unique_ptr<X> x;
    Sink sink;
    std::atomic<bool> running { false };
    std::thread recordThread, grabThread;
    std::mutex grabLock;
    std::vector<std::pair<int, int>> wantedGrabs;
    std::atomic<bool> grabsChanged { false };
    std::atomic<bool> stopping { false };
    std::atomic<bool> recordStarted { false }, recordEnded { false };
    mutable std::mutex keysLock;
    std::bitset<256> held;

    void onKey (bool press, unsigned keycode);
    void runGrabs();
};

} // namespace platform
