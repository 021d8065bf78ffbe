#pragma once
// A file made only to hold its name (created empty and locked before anything is known of its content):
// it goes again when the claim ends, and also when the process ends without running destructors, by
// way of FlushAllFileStreams, so that no empty file is left behind by an exit.

#include <string>

class TFileClaim {
public:
    // Claims FileName, which the caller has just created.
    explicit TFileClaim(std::string FileName);
    // Removes the file unless Keep was called or an exit has removed it already.
    ~TFileClaim();
    TFileClaim(const TFileClaim&) = delete;
    TFileClaim& operator=(const TFileClaim&) = delete;

    // The file has content of its own from now on: it stays, whatever ends.
    void Keep() noexcept;

private:
    friend void RemoveFileClaims() noexcept;
    std::string FFileName;
    bool FClaimed = true; // under the registry's lock
};

// Removes every file still only claimed; for a process that ends with std::_Exit. Safe while other
// threads make, keep or drop claims.
void RemoveFileClaims() noexcept;
