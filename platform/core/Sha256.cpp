#include "platform/core/Sha256.h"

#include "platform/core/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdexcept>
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

std::string Sha256::OfFile(const std::string& Path, int& Error, std::size_t Count) {
    Error = 0;
    const UniqueFd file(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        Error = errno;
        return {};
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 digest;
    std::vector<char> buffer(1 << 20);
    std::size_t left = Count;
    while (left > 0) {
        const ssize_t n = ::read(file.get(), buffer.data(), std::min(buffer.size(), left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Error = errno;
            return {};
        }
        if (n == 0)
            break;
        digest.Update(buffer.data(), static_cast<std::size_t>(n));
        if (Count != std::string::npos)
            left -= static_cast<std::size_t>(n);
    }
    if (Count != std::string::npos && left > 0) {
        Error = ENODATA; // shorter than asked for
        return {};
    }
    return digest.HexDigest();
}
