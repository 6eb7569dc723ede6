/*
 * Runs one update check: it fetches the signed manifest, compares its version with the installed
 * one and, when it is newer, brings the installer into the update folder. The installer is written
 * under a temporary name, hashed as it arrives, and renamed only when its size and SHA-256 match
 * the manifest, so its final name stands for a verified download. Progress goes into
 * updater.status under updater.lock, which is not held during network or disk work. Errors travel
 * up as texts, with an empty string for success.
 */
#include "guncelleme_denetim.h"

#include "platform/Process.h"

#include "guncelleme.h"
#include "guncelleme_kurulum.h"
#include "guncelleme_log.h"
#include "internet.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace guncelleme
{

namespace
{
// Two digits per byte, high half first: 0x3f gives 3 and 15, written as "3f".
std::string hexOf (const unsigned char* bytes, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool fileExists (const std::string& path)
{
    struct stat st
    {};
    return ::stat (path.c_str(), &st) == 0;
}

// A missing file and an empty one both give 0, so download() asks fileExists first.
uint64_t fileSize (const std::string& path)
{
    struct stat st
    {};
    return ::stat (path.c_str(), &st) == 0 ? (uint64_t) st.st_size : 0;
}

// Changes A to Z and nothing else, whatever the locale, so the bytes of UTF-8 names stay as they
// are.
std::string lowerAscii (std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return s;
}

bool endsWith (const std::string& s, const std::string& tail)
{
    // The length test comes first: with a shorter s the subtraction would wrap round to a huge
    // position.
    return s.size() >= tail.size() && s.compare (s.size() - tail.size(), tail.size(), tail) == 0;
}

// Declared ahead because update_check calls it before its definition.
[[nodiscard]] std::string download (Updater& updater, const Manifest& manifest);
} // namespace

// Reads the file in blocks of 256 KiB, so memory use does not grow with the installer. A failure
// returns an empty string, which cannot equal a real hash, so a caller that just compares treats
// it as a mismatch.
std::string hash_file (const std::string& path, std::string& error)
{
    error.clear();
    if (sodium_init() < 0)
    {
        error = "sha256 kullanılamıyor";
        return {};
    }
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = path + " okunamadı: " + std::strerror (errno);
        return {};
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    std::vector<unsigned char> buffer (262144);
    for (;;)
    {
        const ssize_t n = ::read (fd, buffer.data(), buffer.size());
        if (n < 0)
        {
            // A signal interrupted the read before it took any bytes; trying again loses nothing.
            if (errno == EINTR)
                continue;
            error = std::strerror (errno);
            ::close (fd);
            return {};
        }
        if (n == 0)
            break;
        crypto_hash_sha256_update (&state, buffer.data(), (unsigned long long) n);
    }
    ::close (fd);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);
    return hexOf (digest, sizeof (digest));
}

// The key is loaded first, so without one nothing is fetched. The status is changed here only when
// no newer version exists; otherwise download() takes care of it.
std::string update_check (Updater& updater)
{
    const auto key = load_update_public_key();
    if (! key)
        return "imza anahtarı yok";

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds> (std::chrono::system_clock::now().time_since_epoch()).count();
    // The time makes the address differ from one second to the next, so a cache on the way does
    // not answer with an old manifest. A clock set before 1970 would give a negative number and is
    // sent as 0.
    const std::string url = updater.settings.baseUrl + "paket.json?t=" + std::to_string (seconds < 0 ? 0 : seconds);

    internet::Options options { updater.settings.caFile, &updater.stopping };
    std::string body;
    const auto fetched = internet::https_get (
        url, MANIFEST_LIMIT,
        [&body] (const char* data, size_t n) {
        body.append (data, n);
        return std::string();
        },
        {}, options);
    if (! fetched.error.empty())
        return fetched.error;

    Manifest manifest;
    // No field of the manifest is used until this has accepted the body with the public key.
    if (auto error = read_signed_manifest (body, *key, manifest); ! error.empty())
        return error;

    // An equal version counts as up to date, and an older one does too, so a manifest cannot take
    // the installation back. Both values are dereferenced untested: the two version texts must
    // parse.
    if (*parse_version (manifest.surum) <= *parse_version (INSTALLED_VERSION))
    {
        std::lock_guard<std::mutex> l (updater.lock);
        updater.status.phase = UpdatePhase::guncel;
        // Drops a manifest left from an earlier check, so the status stops offering a version that
        // is no longer newer.
        updater.status.manifest.reset();
        updater.status.error.clear();
        return {};
    }
    return download (updater, manifest);
}

namespace
{
// The mixer's copy that serves as the update window.
void copy_update_window (const Updater& updater)
{
    const auto& folder = updater.updateFolder;
    const std::string mixer = updater.programFolder + "/" + platform::Process::programFileName (MIXER_PROGRAM_NAME);
    if (fileExists (mixer))
    {
        // Into a folder that others could write it is not copied at all.
        bool sourceFailed = false;
        auto error = make_private_folder (folder);
        if (error.empty())
            error = copy_file_replacing (mixer, folder + "/" + UPDATE_WINDOW_NAME, 0755, sourceFailed);
        // Only logged: the installer can still be downloaded without a fresh copy of the window.
        if (! error.empty())
            hizmet::log_line ("güncelleme: pencere kopyalanamadı: " + error);
    }
}

// Old installers and stale partial downloads go before a new download.
void remove_old_downloads (const std::string& folder)
{
    if (DIR* dir = ::opendir (folder.c_str()))
    {
        while (dirent* entry = ::readdir (dir))
        {
            const std::string name = entry->d_name;
            // These two are other programs' files in the same folder and would otherwise be caught
            // by the endings below.
            if (name == UPDATE_WINDOW_NAME || name == INSTALLER_COPY_NAME)
                continue;
            // Compared in lower case so that "Setup.EXE" goes too, while unlink gets the name as
            // it is on disk.
            const auto lower = lowerAscii (name);
            if (endsWith (lower, ".exe") || endsWith (lower, ".part"))
                ::unlink ((folder + "/" + name).c_str());
        }
        ::closedir (dir);
    }
}

// The installer fetched into part, its SHA-256 taken on the way. An error text
// (part then removed), else empty with the bytes received and the hash.
std::string fetch_installer (Updater& updater, const Manifest& manifest, const std::string& part, uint64_t& received,
                             std::string& hex)
{
    // O_TRUNC starts over from nothing, O_NOFOLLOW refuses a symbolic link under this name, and
    // mode 0600 keeps the file private and not executable until download() has checked it.
    const int fd = ::open (part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return part + " yazılamadı: " + std::strerror (errno);

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    auto sink = [&] (const char* data, size_t n) -> std::string {
        crypto_hash_sha256_update (&state, (const unsigned char*) data, n);
        // write() may take less than it was given: of 1000 bytes it may store 600, and the next
        // turn writes the other 400. The hash has already taken the whole piece, once.
        for (size_t done = 0; done < n;)
        {
            const ssize_t w = ::write (fd, data + done, n - done);
            if (w > 0)
                done += (size_t) w;
            else if (errno != EINTR)
                return std::string ("disk yazılamadı: ") + std::strerror (errno);
        }
        return {};
    };
    auto progress = [&updater] (uint64_t receivedSoFar, bool, uint64_t) {
        // Takes updater.lock for each report, so the caller must not hold it during the fetch.
        std::lock_guard<std::mutex> l (updater.lock);
        updater.status.downloaded = receivedSoFar;
    };
    internet::Options options { updater.settings.caFile, &updater.stopping };
    const auto fetched =
        internet::https_get (updater.settings.baseUrl + manifest.dosya, manifest.boyut, sink, progress, options);
    // The result counts, as some file systems report a failed write only at close.
    const bool closed = ::close (fd) == 0;

    if (! fetched.error.empty())
    {
        ::unlink (part.c_str());
        return "indirme: " + fetched.error;
    }
    if (! closed)
    {
        ::unlink (part.c_str());
        return std::string ("disk yazılamadı: ") + std::strerror (errno);
    }

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);
    hex = hexOf (digest, sizeof (digest));
    received = fetched.received;
    return {};
}

// The status is set before the transfer, so clients see the new version and its progress from the
// start. The file then goes through fetch, comparison, chmod and rename, in that order.
std::string download (Updater& updater, const Manifest& manifest)
{
    const auto& folder = updater.updateFolder;
    const std::string installer = folder + "/" + manifest.dosya;

    std::string hashError;
    // The cheap tests run first, and the file is hashed only when its size fits. An installer from
    // an earlier run is thus used again after a restart, but not on its name alone.
    const bool present = fileExists (installer) && fileSize (installer) == manifest.boyut
                         && hash_file (installer, hashError) == manifest.sha256;

    {
        const auto snapshot = status_snapshot (updater);
        // Compared with the status before it is overwritten below, so repeated checks that find
        // the same version log it once.
        if (! snapshot.manifest || snapshot.manifest->surum != manifest.surum)
            hizmet::log_line ("güncelleme: yeni sürüm " + manifest.surum + " (kurulu " + INSTALLED_VERSION + ")"
                              + (present ? ", zaten indirilmiş" : ""));
    }

    copy_update_window (updater);

    {
        std::lock_guard<std::mutex> l (updater.lock);
        updater.status.manifest = manifest;
        updater.status.error.clear();
        // A file already present counts as fully downloaded, so its byte count equals the
        // manifest's size and the phase goes straight to hazir.
        updater.status.downloaded = present ? manifest.boyut : 0;
        updater.status.phase = present ? UpdatePhase::hazir : UpdatePhase::indiriliyor;
    }
    if (present)
        return {};

    if (auto error = make_private_folder (folder); ! error.empty())
        return error;
    // Comes after the test for a usable installer, so what it removes is old or did not match.
    remove_old_downloads (folder);

    const std::string part = installer + ".part";
    uint64_t received = 0;
    std::string hex;
    if (auto error = fetch_installer (updater, manifest, part, received, hex); ! error.empty())
        return error;
    // The hash alone would catch a wrong file; the size is compared too, and both go into the
    // message so that a cut-off transfer can be told from altered content.
    if (received != manifest.boyut || hex != manifest.sha256)
    {
        ::unlink (part.c_str());
        return "indirilen dosya imzalı bildirimle uyuşmuyor (" + std::to_string (received) + " bayt, sha256 " + hex
               + ")";
    }
    ::chmod (part.c_str(), 0755);
    // Both names are in one folder, so the rename is a single step: the installer's name does not
    // show a half-written file.
    if (::rename (part.c_str(), installer.c_str()) != 0)
        return installer + " yazılamadı: " + std::strerror (errno);
    hizmet::log_line ("güncelleme: " + manifest.dosya + " indirildi ve doğrulandı");
    // Follows the rename, so the installer is in place before the status says it is ready.
    mark_ready (updater);
    return {};
}
} // namespace

} // namespace guncelleme
