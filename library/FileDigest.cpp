#include "library/FileDigest.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace {

// 1 MiB: large enough that a call's cost vanishes beside hashing it, small enough to stay in cache.
constexpr qint64 Piece = 1 << 20;

struct MdContextFree {
    void operator()(EVP_MD_CTX* Context) const noexcept { EVP_MD_CTX_free(Context); }
};

} // namespace

TFileDigest DigestFile(const QString& Path, const std::atomic<bool>& Cancel,
                       const std::function<void(qint64 Done, qint64 Total)>& Progress) {
    TFileDigest result;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.Error = file.errorString();
        return result;
    }
    const QFileInfo info(file);
    const qint64 total = info.size();
    result.Modified = info.lastModified().toMSecsSinceEpoch();
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        result.Error = QStringLiteral("no SHA-256 in libcrypto");
        return result;
    }
    std::vector<char> buffer(static_cast<size_t>(Piece));
    for (;;) {
        if (Cancel.load(std::memory_order_relaxed)) {
            result.Outcome = TFileDigest::Cancelled;
            return result;
        }
        const qint64 got = file.read(buffer.data(), Piece);
        if (got < 0) {
            result.Error = file.errorString();
            return result;
        }
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got));
        result.Size += got;
        if (Progress)
            Progress(result.Size, total);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    result.Sha256 = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
    result.Outcome = TFileDigest::Done;
    return result;
}
