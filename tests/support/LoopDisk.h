#pragma once
// Folders on file systems of a test's own, as root, in a mount namespace that the test's thread enters
// (so nothing of it is seen outside the test): a small ext4 on a loop device, and a folder bound read-only
// over itself. Elsewhere Make says why there is none, for the test to skip with.

#include <cstdint>
#include <memory>
#include <string>

namespace tvtest {

class LoopDisk {
public:
    // An ext4 of Size bytes, in blocks of Block bytes, mounted at Folder() while it lives; unmounted (and
    // its loop device let go, as it is set to clear itself) when it dies, or when the process ends.
    static std::unique_ptr<LoopDisk> Make(uint64_t Size, std::string& Why, uint64_t Block = 4096);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const std::string& Folder() const noexcept { return FMounted; }
    std::string operator/(const std::string& Name) const { return FMounted + "/" + Name; }
    // Bytes a program that is not root may still write there.
    uint64_t Free() const;

private:
    LoopDisk() = default;
    std::string FRoot;
    std::string FMounted;
};

// Folder, read-only while it lives: bound read-only over itself as root (for whom permissions mean
// nothing), its permissions taken away otherwise.
class ReadOnlyFolder {
public:
    static std::unique_ptr<ReadOnlyFolder> Make(const std::string& Folder, std::string& Why);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    ReadOnlyFolder() = default;
    std::string FFolder;
    bool FBound = false;
};

// Enters a mount namespace of the calling thread's own, once; false with Why when it cannot.
bool EnterPrivateMounts(std::string& Why);

} // namespace tvtest
