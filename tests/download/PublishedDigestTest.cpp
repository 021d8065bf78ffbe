// Reading the SHA-256 a server publishes from Repr-Digest and Digest headers, and which of them counts.

#include "download/PublishedDigest.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// SHA-256("abc") and SHA-256(""), in hex and in base64.
const std::string Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The 32 bytes of a SHA-256 make 44 base64 characters: 40 for the first 30 bytes, then three
// characters and one "=" for the last two. Those three carry 18 bits for 16, so the two lowest
// bits of the last character must be zero.
const std::string AbcBase64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
// A second valid digest beside Abc, so that a row holding two digests shows by its result which
// one was taken.
const std::string Empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string EmptyBase64 = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
// SHA-512("abc"), and 31 of the 32 bytes of SHA-256("abc").
const std::string Sha512Base64 =
    "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";
// 31 bytes also fill 44 characters, here with "==" at the end, so the text is as long as that of a
// whole digest and only the decoded size tells them apart.
const std::string ShortBase64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFQ==";

// One header value and what it must read as, shared by the tables of both parsers. Name becomes
// part of the gtest name, so it holds only letters, digits and underscores and must be unique
// within its table.
struct HeaderRow {
    const char* Name;
    std::string Value;
    std::optional<std::string> Sha256; // what it reads as; none: no digest
};

// gtest finds this through the row's namespace and prints the name when a row fails, rather than
// the bytes of the struct.
std::ostream& operator<<(std::ostream& Out, const HeaderRow& Row) {
    return Out << Row.Name;
}

// Each parser has a suite type of its own, because a table is bound to a suite: the same row type
// feeds FromReprDigest here and FromDigest below.
class ReprDigestValue : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(ReprDigestValue, ReadsAsTheTableSays) {
    EXPECT_EQ(PublishedDigest::FromReprDigest(GetParam().Value), GetParam().Sha256);
}

// The value is read as a whole dictionary. Members of other algorithms and types are passed over,
// even with a comma inside quotes, and a repeated key takes its last value. A syntax error
// anywhere gives no digest, even after a good sha-256 member, as the trailing comma shows. Missing
// padding is accepted, but "1" for "0" as the last character sets an unused bit and is refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReprDigestValue,
    ::testing::Values(
        HeaderRow{"alone", "sha-256=:" + AbcBase64 + ":", Abc},
        HeaderRow{"after_sha512", "sha-512=:" + Sha512Base64 + ":, sha-256=:" + AbcBase64 + ":", Abc},
        HeaderRow{"before_sha512", "sha-256=:" + AbcBase64 + ":,sha-512=:" + Sha512Base64 + ":", Abc},
        HeaderRow{"unknown_algorithms_of_other_types",
                  "unixsum=3, md5=\"a,b\", id-sha-256=:" + EmptyBase64 + ":, sha-256=:" + AbcBase64 + ":;p=1",
                  Abc},
        HeaderRow{"blanks_around", "  sha-256=:" + AbcBase64 + ":\t", Abc},
        HeaderRow{"named_twice_the_last_counts", "sha-256=:" + EmptyBase64 + ":, sha-256=:" + AbcBase64 + ":",
                  Abc},
        HeaderRow{"without_padding", "sha-256=:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0:", Abc},
        HeaderRow{"only_sha512", "sha-512=:" + Sha512Base64 + ":", std::nullopt},
        HeaderRow{"empty", "", std::nullopt},
        HeaderRow{"short_digest", "sha-256=:" + ShortBase64 + ":", std::nullopt},
        HeaderRow{"long_digest", "sha-256=:" + Sha512Base64 + ":", std::nullopt},
        HeaderRow{"not_base64", "sha-256=:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIA*a0=:", std::nullopt},
        HeaderRow{"stray_bits_in_the_last_character",
                  "sha-256=:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa1=:", std::nullopt},
        HeaderRow{"not_a_byte_sequence", "sha-256=" + Abc, std::nullopt},
        HeaderRow{"unclosed_byte_sequence", "sha-256=:" + AbcBase64, std::nullopt},
        HeaderRow{"key_in_capitals_is_no_dictionary", "SHA-256=:" + AbcBase64 + ":", std::nullopt},
        HeaderRow{"trailing_comma_is_no_dictionary", "sha-256=:" + AbcBase64 + ":,", std::nullopt},
        HeaderRow{"rubbish_after_a_member", "sha-256=:" + AbcBase64 + ": x", std::nullopt},
        HeaderRow{"rfc3230_form", "SHA-256=" + AbcBase64, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class DigestValue : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(DigestValue, ReadsAsTheTableSays) {
    EXPECT_EQ(PublishedDigest::FromDigest(GetParam().Value), GetParam().Sha256);
}

// This older form is read more loosely: names in either case, blanks round "=", quotes round the
// value. Where Repr-Digest takes the last of two, here the first that decodes to 32 bytes counts,
// so a short one is passed over. The hex row consists of valid base64 characters, but its 64
// characters would decode to 48 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, DigestValue,
    ::testing::Values(HeaderRow{"alone", "SHA-256=" + AbcBase64, Abc},
                      HeaderRow{"name_in_any_case", "sha-256=" + AbcBase64, Abc},
                      HeaderRow{"among_others",
                                "MD5=kAFQmDzST7DWlj99KOF/cg==, SHA-256=" + AbcBase64 + ",unixsum=30637", Abc},
                      HeaderRow{"blanks_around", " SHA-256 = " + AbcBase64 + " ", Abc},
                      HeaderRow{"first_readable_one_counts",
                                "SHA-256=" + ShortBase64 + ", SHA-256=" + AbcBase64, Abc},
                      HeaderRow{"quoted", "SHA-256=\"" + AbcBase64 + "\"", Abc},
                      HeaderRow{"only_others", "SHA-512=" + Sha512Base64, std::nullopt},
                      HeaderRow{"empty", "", std::nullopt},
                      HeaderRow{"short_digest", "SHA-256=" + ShortBase64, std::nullopt},
                      HeaderRow{"not_base64", "SHA-256=" + Abc, std::nullopt},
                      HeaderRow{"no_value", "SHA-256", std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Which header counts on which answer.
struct ChoiceRow {
    // For the two headers none means that the answer lacks the header, which differs from one that
    // is there but cannot be read. Sha256 and Source are either both set or both none.
    const char* Name;
    std::optional<std::string> ReprDigest, Digest;
    int Status;
    std::optional<std::string> Sha256, Source;
};

std::ostream& operator<<(std::ostream& Out, const ChoiceRow& Row) {
    return Out << Row.Name;
}

class Choice : public ::testing::TestWithParam<ChoiceRow> {};

TEST_P(Choice, TakesTheDigestTheTableSays) {
    const ChoiceRow& row = GetParam();
    // An absent header is passed as a null pointer. The others point into the row, which outlives
    // the call.
    const std::optional<TPublishedDigest> chosen = PublishedDigest::Choose(
        row.ReprDigest ? &*row.ReprDigest : nullptr, row.Digest ? &*row.Digest : nullptr, row.Status);
    // This has to be an ASSERT: the block below dereferences the row's values, which exist only if
    // both sides agree that there is a digest.
    ASSERT_EQ(chosen.has_value(), row.Sha256.has_value());
    if (chosen) {
        EXPECT_EQ(chosen->Sha256, *row.Sha256);
        EXPECT_EQ(chosen->Source, *row.Source);
    }
}

// Built at start-up from AbcBase64. Constants of one file are initialised in the order of their
// definition, so this must stay below it.
const std::string AbcRepr = "sha-256=:" + AbcBase64 + ":";
const std::string EmptyDigest = "SHA-256=" + EmptyBase64;

// Repr-Digest carries Abc and Digest carries Empty, so the value as well as Source shows which
// header was taken. Digest is taken on a 200 but not on a 206, and also when Repr-Digest is there
// without a usable SHA-256.
INSTANTIATE_TEST_SUITE_P(
    Rows, Choice,
    ::testing::Values(ChoiceRow{"repr_digest_on_200", AbcRepr, std::nullopt, 200, Abc, "Repr-Digest"},
                      ChoiceRow{"repr_digest_on_206", AbcRepr, std::nullopt, 206, Abc, "Repr-Digest"},
                      ChoiceRow{"digest_on_200", std::nullopt, EmptyDigest, 200, Empty, "Digest"},
                      ChoiceRow{"digest_on_206_is_not_taken", std::nullopt, EmptyDigest, 206, std::nullopt,
                                std::nullopt},
                      ChoiceRow{"both_repr_digest_wins", AbcRepr, EmptyDigest, 200, Abc, "Repr-Digest"},
                      ChoiceRow{"unreadable_repr_digest_leaves_digest", "sha-256=:" + ShortBase64 + ":",
                                EmptyDigest, 200, Empty, "Digest"},
                      ChoiceRow{"repr_digest_without_sha256_leaves_digest", "sha-512=:" + Sha512Base64 + ":",
                                EmptyDigest, 200, Empty, "Digest"},
                      ChoiceRow{"neither", std::nullopt, std::nullopt, 200, std::nullopt, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The refused values are 63 digits, 65 digits, 64 characters with one that is no hex digit, and
// base64. LowerHex takes eight digits here, so it does not ask for a whole digest.
TEST(ExpectedSha256, SixtyFourHexDigitsInEitherCase) {
    EXPECT_TRUE(PublishedDigest::IsHexSha256(Abc));
    EXPECT_TRUE(
        PublishedDigest::IsHexSha256("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_FALSE(PublishedDigest::IsHexSha256(Abc.substr(1)));
    EXPECT_FALSE(PublishedDigest::IsHexSha256(Abc + "0"));
    EXPECT_FALSE(PublishedDigest::IsHexSha256("g" + Abc.substr(1)));
    EXPECT_FALSE(PublishedDigest::IsHexSha256(AbcBase64));
    EXPECT_EQ(PublishedDigest::LowerHex("BA7816BF"), "ba7816bf");
}

} // namespace
