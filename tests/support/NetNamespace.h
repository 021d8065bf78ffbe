#pragma once
#include <string>

namespace tvtest {

// Moves the calling process into a network namespace of its own with only loopback, up: as root a new
// network namespace, otherwise a new user namespace (mapping the caller to root) with one. It gets a
// mount namespace of its own too, whose mounts reach no other process (see MemoryFolder). Must be
// called while the process has a single thread. False, with the reason, when it cannot.
bool EnterPrivateNetwork(std::string& Why);
// Whether EnterPrivateNetwork gave the process a mount namespace of its own: only then may a test mount
// over the machine's files (for itself alone).
bool HasOwnMounts();

// A folder in memory (a tmpfs) of at most Size bytes, mounted for this process alone once it has
// entered its private network (above): it goes with the process however that ends, so a test that
// needs gigabytes of files neither waits for the disk nor leaves them behind. Without a private mount
// namespace, or the room in memory, it is not valid, and says why.
class MemoryFolder {
public:
    explicit MemoryFolder(unsigned long long Size);
    ~MemoryFolder();
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    bool isValid() const { return FMounted; }
    const std::string& path() const { return FPath; }
    const std::string& why() const { return FWhy; }

private:
    std::string FPath, FWhy;
    bool FMounted = false;
};

} // namespace tvtest
