#pragma once

#include "LinkReturnMemory.h"
#include "LinkSendMemory.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace bramo
{

// One JSON object on one line, ended by a line feed.
juce::String toJsonLine (const juce::var& message);
// An object whose members keep the order of the list.
juce::var makeVarObject (std::initializer_list<std::pair<const char*, juce::var>> members);

// "stereo" 0, "sol" 1, "sag" 2, anything else -1 (compared exactly).
int parseInputMode (const juce::String& text);
juce::String inputModeName (int mode);

// The link to the companion program: a loopback TCP listener announced in
// "baglanti.json" with a fresh key, one linked client at a time. The link
// thread does all socket work; the message thread answers the queued requests
// and reports changes (processRequests) and never touches the socket.
class KalvorBaglanti : public juce::Thread
{
public:
    // One channel as the link reports it.
    struct Serit
    {
        juce::String kimlik;
        juce::String ad;
        std::int32_t kanal = 2;
        bool kalvor = false;
        bool sessiz = false;
        bool a1 = false;
        bool a2 = false;
        bool dinle = false;
        std::int32_t giris_kipi = 0;
        float denge = 0.0f;
        float seviye_db = 0.0f;
        std::vector<float> fx;
    };

    // [message thread]
    KalvorBaglanti (LinkSendMemory* sendMemory, juce::String version);
    // [message thread] Stops the link thread first.
    ~KalvorBaglanti() override;

    // [message thread] Opens the listener, makes the key, writes the
    // announcement and starts the link thread; false when any of that failed
    // (the mixer then runs unlinked).
    bool startListening();
    // [message thread] Ends the link, waits up to 3 s for the link thread, removes the announcement.
    void stop();

    // [message thread] The request step: answers the waiting requests through
    // the callbacks and queues the replies and the change reports.
    void processRequests();
    // [message thread] The full status of these strips, with the next number.
    juce::var makeStatusMessage (const std::vector<Serit>& entries);
    // [any thread] Queues a line for the link thread to send; dropped when 1000 wait.
    void queueMessage (const juce::var& message);

    // [any thread] Equal UTF-8 bytes, in a time that depends on the received length only.
    static bool keysMatch (const juce::String& received, const juce::String& own);
    // [any thread]
    static juce::File getDiscoveryFile();
    // [any thread]
    static bool makeKeyBytes (std::uint8_t* bytes, std::size_t count);

    // [any thread]
    bool isLinked() const noexcept { return linked.load(); }
    // [any thread] once startListening has returned.
    int getPort() const noexcept { return port; }

    // The callbacks, called on the message thread by processRequests.
    std::function<std::vector<Serit>()> getStrips;
    std::function<void (int, const juce::String&, bool)> setStripFlag;
    std::function<bool (int, const juce::String&, const juce::var&)> setEffectParam;
    std::function<void (int, const juce::String&, const juce::var&)> setStripValue;
    std::function<juce::String()> getListenOutput;
    std::function<void (const juce::String&)> setListenOutput;
    LinkReturnMemory* returnMemory = nullptr;
    std::function<bool (const juce::String&)> setReturnDevice;
    LinkSendMemory* const sendMemory;
    const juce::String version;

    // [link thread] The link's clock in milliseconds; set before startListening.
    std::function<double()> clockMs { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    // Requests dropped because 100 were already waiting (for measurements).
    std::atomic<std::uint64_t> droppedRequests { 0 };

    static constexpr std::size_t maxOutgoing = 1000;
    static constexpr std::size_t maxRequests = 100;
    static constexpr std::size_t maxBufferedBytes = 1048576;

private:
    struct LinkEnded
    {
        const char* why;
    };

    struct Greeter;
    struct Lobby;

    // [link thread] everything from here to sendLine.
    void run() override;
    void serveFirstGreeted (Lobby& lobby);
    // Takes a waiting connection into the lobby; false when the thread is to end.
    bool admit (Lobby& lobby);
    // Answers a client's first line; true when it is linked now.
    bool greet (juce::StreamingSocket& client, const std::string& line);
    void serveClient (juce::StreamingSocket& client);
    void sendQueued (juce::StreamingSocket& client);
    void queueRequest (const std::string& line);
    void turnAway (juce::StreamingSocket& other);
    std::string readLine (juce::StreamingSocket& client, int timeoutMs);
    static std::string checkedLine (std::string bytes);
    void sendLine (juce::StreamingSocket& client, const juce::String& line);

    // [message thread] the announcement and the request step's parts.
    bool writeAnnouncement();
    void refuse (const juce::var& istek, const juce::String& reason);
    void answerRequest (const juce::var& request, const std::vector<Serit>& entries);
    void answerFields (const juce::var& istek, bool anyValid, bool anyInvalid, const char* reason);
    void answerGeneral (const juce::var& istek, juce::DynamicObject* fields);
    bool applyGeneralField (const juce::String& name, const juce::var& value);
    void answerStrip (const juce::var& istek, const juce::var& request, const std::vector<Serit>& entries);
    void applyStripField (int channel, const juce::String& name, const juce::var& value, bool& anyValid,
                          bool& anyInvalid);
    bool applyStripSetting (int channel, const juce::String& name, const juce::var& value);
    // Queues the full status when due, else one change report per changed strip.
    void reportChanges (const std::vector<Serit>& entries);
    // The fields of a strip that changed, or void when none did.
    static juce::var changedFields (const Serit& now, const Serit& before);
    static juce::var changedEffectParams (const std::vector<float>& now, const std::vector<float>& before);

    juce::String key;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> linked { false };
    std::atomic<bool> fullStatusPending { false };
    juce::CriticalSection queueLock;
    std::deque<juce::String> outgoing;
    std::deque<juce::var> requests;
    std::vector<Serit> lastSent;
    std::int32_t lastRate = 0;
    juce::String lastListenOutput;
    std::int64_t sira = 0;
    std::string receiveBuffer;
    // Set by stop(): the idle listener waits on it instead of waking to look.
    const int stopFd;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalvorBaglanti)
};

} // namespace bramo
