#include "ReplaceFile.h"

#include "engine/DeviceNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramo
{

namespace
{
ssize_t systemWrite (int fd, const void* data, size_t n)
{
    return ::write (fd, data, n);
}
int systemFsync (int fd)
{
    return ::fsync (fd);
}
int systemClose (int fd)
{
    return ::close (fd);
}

juce::String describe (const char* what, const juce::File& file, int error)
{
    return fromUtf8 (what) + " (" + file.getFullPathName() + "): " + juce::String (std::strerror (error));
}

// The directory entry of the rename reaches the disk too; a folder that cannot
// be opened or flushed (some file systems refuse) does not undo the save.
void flushFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

FileWriteCalls& FileWriteCalls::active()
{
    static FileWriteCalls calls { systemWrite, systemFsync, systemClose };
    return calls;
}

juce::String replaceFileWithData (const juce::File& target, const void* data, size_t numBytes)
{
    if (target.getFullPathName().isEmpty())
        return fromUtf8 ("Dosya yolu boş.");
    if (target.isDirectory())
        return fromUtf8 ("Hedef bir klasör: ") + target.getFullPathName();

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        if (auto made = folder.createDirectory(); made.failed())
            return fromUtf8 ("Klasör oluşturulamadı (") + folder.getFullPathName() + "): " + made.getErrorMessage();
    }

    // A fresh hidden name beside the target, so the rename stays on one file system.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const auto tempFile = temp.getFile();

    // The mode the user gave the file stays while its owner can still read
    // it; one the owner cannot read (mode 000) would shut every later start
    // out, so it gets the program's own mode instead.
    mode_t mode = 0644;
    struct stat st
    {};
    if (::stat (target.getFullPathName().toRawUTF8(), &st) == 0 && (st.st_mode & S_IRUSR) != 0)
        mode = st.st_mode & 07777;

    const int fd = ::open (tempFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return describe ("Geçici dosya açılamadı", tempFile, errno);

    auto& calls = FileWriteCalls::active();
    auto fail = [&] (const char* what, int error) {
        calls.close (fd);
        tempFile.deleteFile();
        return describe (what, tempFile, error);
    };

    const auto* bytes = static_cast<const char*> (data);
    size_t done = 0;
    while (done < numBytes)
    {
        const auto n = calls.write (fd, bytes + done, numBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail ("Dosya yazılamadı", errno);
        if (n == 0)
            return fail ("Dosya yazılamadı", ENOSPC);
        done += (size_t) n;
    }

    if (calls.fsync (fd) != 0)
        return fail ("Dosya diske yazılamadı", errno);

    if (calls.close (fd) != 0)
    {
        const int error = errno;
        tempFile.deleteFile();
        return describe ("Dosya kapatılamadı", tempFile, error);
    }

    if (::rename (tempFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = errno;
        tempFile.deleteFile();
        return describe ("Dosya yerine konamadı", target, error);
    }

    flushFolder (folder);
    return {};
}

juce::String replaceFileWithText (const juce::File& target, const juce::String& text, bool crlf)
{
    const char* utf8 = text.toRawUTF8();
    const auto length = std::strlen (utf8);

    if (! crlf)
        return replaceFileWithData (target, utf8, length);

    std::string out;
    out.reserve (length + length / 16 + 2);
    for (size_t i = 0; i < length; ++i)
    {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            out.push_back ('\r');
        out.push_back (utf8[i]);
    }
    return replaceFileWithData (target, out.data(), out.size());
}

} // namespace bramo
