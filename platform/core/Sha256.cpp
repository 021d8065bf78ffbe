/*
 * Computes SHA-256 digests through libcrypto's EVP interface, over bytes handed in or read from a
 * file. The constructor starts a context, Update feeds it, and HexDigest finishes a copy of it.
 * OfFile opens the file and settles how many bytes to take, then UpdateFromFile reads them in
 * blocks and passes each to Update. File errors come back through Error, while a failing libcrypto
 * raises an exception in the constructor or HexDigest.
 */
#include "platform/core/Sha256.h"

#include "platform/core/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

void Sha256::Free::operator()(evp_md_ctx_st* Context) const noexcept {
    EVP_MD_CTX_free(Context);
}

Sha256::Sha256() : FContext(EVP_MD_CTX_new()) {
    if (!FContext || EVP_DigestInit_ex(FContext.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 not available");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* Bytes, std::size_t Count) noexcept {
    // A moved-from object has no context: updates to it are dropped, and HexDigest raises.
    if (FContext && Count > 0)
        EVP_DigestUpdate(FContext.get(), Bytes, Count);
}

std::string Sha256::HexDigest() const {
    // Finished on a copy, so that the running state is left to go on.
    std::unique_ptr<evp_md_ctx_st, Free> copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || !FContext || EVP_MD_CTX_copy_ex(copy.get(), FContext.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 not available");
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 15];
    }
    return text;
}

void Sha256::Reset() noexcept {
    if (FContext)
        EVP_DigestInit_ex(FContext.get(), EVP_sha256(), nullptr);
}

bool Sha256::UpdateFromFile(int Fd, std::uint64_t Count, int& Error) {
    Error = 0;
    // At most 1 MiB a block; a Count of 0 gives an empty buffer, and the loop never runs.
    std::vector<char> buffer(std::min<std::uint64_t>(Count, 1 << 20));
    for (std::uint64_t at = 0; at < Count;) {
        const ssize_t n = ::pread(Fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), Count - at),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Reading 0 bytes is the end of the file, which sets no errno. Blocks read before a
            // failure stay in the digest.
            Error = n < 0 ? errno : ENODATA;
            return false;
        }
        Update(buffer.data(), static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

std::string Sha256::OfFile(const std::string& Path, int& Error, std::size_t Count) {
    Error = 0;
    const UniqueFd file(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0) {
        Error = errno;
        return {};
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 digest;
    // The size is taken once: bytes appended later are left out, and a file cut short meanwhile
    // fails with ENODATA.
    const std::uint64_t size = Count == std::string::npos ? static_cast<std::uint64_t>(st.st_size) : Count;
    if (!digest.UpdateFromFile(file.get(), size, Error))
        return {};
    return digest.HexDigest();
}
