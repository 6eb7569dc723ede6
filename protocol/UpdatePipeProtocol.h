#pragma once

// The update pipe and the installer's status file as the service writes them
// and the mixer's update client reads them. Shared by both; no JUCE here.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace guncelleme
{

struct UpdatePipeProtocol
{
    static constexpr const char* pipeName = "\\\\.\\pipe\\KalvorTesselGuncelleme";

    // Any local user may talk to the service; only the service serves the name.
    static constexpr unsigned socketMode = 0666;

    static constexpr size_t requestChunk = 128;
    static constexpr size_t requestLimit = 256;
    static constexpr size_t replyChunk = 1024;
    // Request threads one account may hold at a time; a request line must
    // arrive within requestDeadlineMs.
    static constexpr int maxRequestThreads = 8;
    static constexpr int requestDeadlineMs = 2000;
    // Request threads of all accounts together.
    static constexpr int maxRequestThreadsInAll = 64;

    // Clients: the whole reply must arrive within this long.
    static constexpr int replyTimeoutMs = 5000;

    // Client: retries while the server's queue is full.
    static constexpr int busyRetries = 40;
    static constexpr int busyRetryMs = 25;

    static constexpr const char* commandStatus = "durum";
    static constexpr const char* commandCheck = "denetle";
    static constexpr const char* commandInstall = "guncelle";

    static constexpr const char* unknownCommandReply = "hata=bilinmeyen komut\n";

    // Keys of the status reply, in the order of its eight lines.
    static constexpr const char* keyVersion = "surum";
    static constexpr const char* keyPhase = "asama";
    static constexpr const char* keyNewVersion = "yeni";
    static constexpr const char* keyMandatory = "zorunlu";
    static constexpr const char* keySize = "boyut";
    static constexpr const char* keyDownloaded = "indirilen";
    static constexpr const char* keyNotes = "notlar";
    static constexpr const char* keyError = "hata";

    struct Reply
    {
        std::string version, phase, newVersion;
        bool mandatory = false;
        uint64_t size = 0, downloaded = 0;
        std::string notes, error; // unescaped
    };
};

// Who may serve the pipe: root (the service in production) or the uid in the
// setting "KALVOR_SERVICE_UID" (a service run by a test as its own user).
inline bool is_service_uid (uid_t uid)
{
    if (uid == 0)
        return true;
    if (const char* setting = std::getenv ("KALVOR_SERVICE_UID"); setting != nullptr && *setting != 0)
    {
        char* end = nullptr;
        const unsigned long expected = std::strtoul (setting, &end, 10);
        return end != nullptr && *end == 0 && (uid_t) expected == uid;
    }
    return false;
}

// Carriage returns go, backslashes double, line feeds become backslash-n.
inline std::string escape_field_value (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (char c : text)
    {
        if (c == '\r')
            continue;
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

inline std::string format_status_reply (const UpdatePipeProtocol::Reply& r)
{
    using P = UpdatePipeProtocol;
    std::string out;
    auto line = [&out] (const char* key, const std::string& value) { out += std::string (key) + "=" + value + "\n"; };
    line (P::keyVersion, r.version);
    line (P::keyPhase, r.phase);
    line (P::keyNewVersion, r.newVersion);
    line (P::keyMandatory, r.mandatory ? "1" : "0");
    line (P::keySize, std::to_string (r.size));
    line (P::keyDownloaded, std::to_string (r.downloaded));
    line (P::keyNotes, escape_field_value (r.notes));
    line (P::keyError, escape_field_value (r.error));
    return out;
}

// "sonuc.txt" in the update folder: replaced whole by a move of "sonuc.txt.yeni".
struct StatusFile
{
    static constexpr const char* fileName = "sonuc.txt";
    static constexpr const char* tempName = "sonuc.txt.yeni";
    static constexpr const char* installerLogName = "kurulum.log";

    static constexpr const char* phaseInstalling = "kuruluyor";
    static constexpr const char* phaseDone = "bitti";

    static std::string installing (const std::string& version)
    {
        return std::string ("asama=") + phaseInstalling + "\nsurum=" + version + "\n";
    }

    static std::string finished (const std::string& version, int code)
    {
        return std::string ("asama=") + phaseDone + "\nsurum=" + version + "\nkod=" + std::to_string (code) + "\n";
    }
};

} // namespace guncelleme
