#pragma once
// A SHA-256 taken as the bytes go by (libcrypto's implementation, which uses the processor's SHA
// instructions where there are any). One thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

class Sha256 {
public:
    // Raises std::runtime_error when libcrypto cannot make one (out of memory).
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* Bytes, std::size_t Count) noexcept;
    // The digest of everything given so far, in lowercase hex (64 characters); the state goes on as
    // it is, so more may be given after.
    std::string HexDigest() const;
    // Back to the digest of nothing.
    void Reset() noexcept;

    // Takes in the first Count bytes of the file open as Fd (read from its start; its place is left as
    // it is). False, with Error set to the system's error code (ENODATA when the file is shorter),
    // when it cannot read them all.
    bool UpdateFromFile(int Fd, std::uint64_t Count, int& Error);

    // The digest of Path's bytes from its start, or "" with Error set to the system's error code when
    // it cannot be read. Up to Count bytes when Count is not npos (then "" unless the file has them).
    static std::string OfFile(const std::string& Path, int& Error, std::size_t Count = std::string::npos);

private:
    struct Free {
        void operator()(evp_md_ctx_st* Context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, Free> FContext;
};
