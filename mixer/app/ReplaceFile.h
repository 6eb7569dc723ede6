#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace bramo
{

// The system calls a file replacement goes through. Tests swap them to make a
// write, the flush or the close fail part-way.
struct FileWriteCalls
{
    ssize_t (*write) (int fd, const void* data, size_t numBytes);
    int (*fsync) (int fd);
    int (*close) (int fd);

    static FileWriteCalls& active();
};

// Writes all of the data to a hidden temporary file beside the target, flushes
// it to disk and only then renames it over the target, so the target is either
// the old file or the whole new one. Returns an empty text on success, else what
// failed; on failure the target is untouched and the temporary file removed.
[[nodiscard]] juce::String replaceFileWithData (const juce::File& target, const void* data, size_t numBytes);

// The text as UTF-8 without a byte-order mark; with crlf, each bare LF is
// written as CR LF (a CR LF already there stays as it is).
[[nodiscard]] juce::String replaceFileWithText (const juce::File& target, const juce::String& text, bool crlf);

} // namespace bramo
