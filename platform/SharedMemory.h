#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform
{

// A named file mapping, as "Global\N" or "Local\N" names one on Windows.
// The backing file lives in the folder of its namespace (Folders.h) and goes away
// when the last holder closes it, as a mapping does.
class SharedMemory
{
public:
    enum class Access
    {
        readOnly,
        readWrite
    };

    static constexpr const char* notFoundText = "paylasilan bellek bulunamadi: ";

    struct [[nodiscard]] CreateResult
    {
        std::unique_ptr<SharedMemory> memory; // null on failure
        bool alreadyExisted = false;          // another holder had it: its size and contents are kept
        std::string error;                    // empty on success
    };

    // Creates the mapping, or opens it when it already exists (alreadyExisted).
    // An existing one smaller than size is refused; a larger one is viewed in its
    // first size bytes. A file left by a holder that died counts as gone.
    // mode is the access of the backing file (0600 own user, 0660, 0666 everyone),
    // set exactly, whatever the umask; missing folders are made.
    static CreateResult create (const std::string& name, std::size_t size, unsigned mode = 0600);

    struct [[nodiscard]] OpenResult
    {
        std::unique_ptr<SharedMemory> memory; // null on failure
        std::string error;                    // empty on success
    };

    // Opens an existing mapping; fails with a text when there is none (that text
    // starts with notFoundText). A read-only mapping is mapped PROT_READ.
    static OpenResult open (const std::string& name, Access access);

    ~SharedMemory();

    void* data() const noexcept { return base; }
    std::size_t size() const noexcept { return length; }
    const std::string& path() const noexcept { return filePath; }
    // The backing file, for setting its access; the mapping keeps owning it.
    int fileDescriptor() const noexcept { return fd; }

    SharedMemory (const SharedMemory&) = delete;
    SharedMemory& operator= (const SharedMemory&) = delete;

private:
    static std::unique_ptr<SharedMemory> openMapping (const std::string& name, Access access, std::string& error);
    // The steps of create: mapping the file it has just published under path,
    // and joining the file another holder has there. joinTaken is false when the
    // name should be tried afresh, else result holds the mapping or the error.
    static CreateResult mapPublished (const std::string& name, const std::string& path, std::size_t size, int fd);
    static bool joinTaken (const std::string& name, const std::string& path, std::size_t size, CreateResult& result);
    SharedMemory (void* mappedBase, std::size_t mappedLength, int fileDescriptor, std::string backingPath)
        : base (mappedBase), length (mappedLength), fd (fileDescriptor), filePath (std::move (backingPath))
    {
    }
    void* base = nullptr;
    std::size_t length = 0;
    int fd = -1;
    std::string filePath;
};

// A look for a mapping that comes and goes with its holder (a service's),
// cheaper than open for a thread that asks often: the path is worked out once,
// each look is one lstat and allocates nothing. Only a missing file or folder
// says absent; anything else is left to open to judge.
class SharedMemoryPresence
{
public:
    explicit SharedMemoryPresence (const std::string& name);
    bool mayBeThere() const noexcept;

private:
    std::string path;
};

} // namespace platform
