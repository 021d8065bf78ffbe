#pragma once
// The SHA-256 a server publishes for the file it sends, read from the answer's headers, and checked
// against the one taken while the body was written.
//
// Two headers carry it:
// - Repr-Digest (a structured-field dictionary of algorithm = byte sequence, RFC 9530), e.g.
//   "sha-512=:...:, sha-256=:X48E9qOokqqrvdts8nOJRJN3OWDUoyWxBf7kbu9DBPE=:". It is the digest of the
//   whole file, whatever part of it an answer carries, so it is taken from a 200 and from a 206 alike.
// - Digest (a comma list of algorithm=base64, RFC 3230), e.g. "SHA-256=X48E9qOo...DBPE=", the
//   algorithm's name in any case. What it names on a partial answer is not agreed on (the piece, or
//   the file), so it is taken from a 200 only.
// When both carry a SHA-256, Repr-Digest's is the one. Other algorithms are passed over. A sha-256
// entry that does not read (not base64, not 32 bytes) counts as none, as does a Repr-Digest that is
// not a dictionary: a header nobody can check against never fails a download.

#include <optional>
#include <string>
#include <string_view>

// A SHA-256 that a file must have, and who said so.
struct TPublishedDigest {
    std::string Sha256; // lowercase hex, 64 characters
    std::string Source; // "Repr-Digest" or "Digest"
};

namespace PublishedDigest {

// The SHA-256 in a Repr-Digest value, in lowercase hex; none when it names none that reads.
std::optional<std::string> FromReprDigest(std::string_view Value);
// The SHA-256 in a Digest value, in lowercase hex; none when it names none that reads.
std::optional<std::string> FromDigest(std::string_view Value);
// The digest an answer with Status publishes, from its Repr-Digest and Digest headers (null: not
// sent), as the rules above choose.
std::optional<TPublishedDigest> Choose(const std::string* ReprDigest, const std::string* Digest, int Status);

// Whether Text is a SHA-256 written as 64 hex digits (in either case).
bool IsHexSha256(std::string_view Text) noexcept;
// Text with its letters in lower case.
std::string LowerHex(std::string_view Text);

} // namespace PublishedDigest
