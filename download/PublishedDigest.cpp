/*
 * Turns the value of a Repr-Digest or Digest header into a SHA-256 in lowercase hex, or into
 * nothing when it does not read. Choose weighs the two headers: it tries FromReprDigest first and
 * turns to FromDigest only for a status of 200. FromReprDigest walks its value with a
 * DictionaryReader, while FromDigest splits its own at the commas. Both hand the base64 they find
 * to HexOfSha256, which decodes it and checks the size. No state is kept between calls, and text
 * that does not read is reported as an empty optional.
 */
#include "download/PublishedDigest.h"

#include "platform/core/SysUtils.h"

#include <cstdint>
#include <vector>

namespace {

constexpr size_t Sha256Bytes = 32;

// The 6 bits a character stands for. The -1 also covers '=', so padding in the middle of a text is
// refused by DecodeBase64.
int Base64Value(char c) noexcept {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64 (RFC 4648, section 4); the padding may be left out, but what is there must be right,
// and the bits past the last byte must be zero. None when it does not read.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view Text) {
    size_t length = Text.size();
    size_t padding = 0;
    // At most two signs are taken off; a third stays in the text and fails in Base64Value.
    while (length > 0 && Text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    if (padding > 0 && (length + padding) % 4 != 0)
        return std::nullopt;
    // One character beyond a multiple of four brings only 6 bits, too few for a byte.
    if (length % 4 == 1)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(length * 3 / 4);
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < length; ++i) {
        const int value = Base64Value(Text[i]);
        if (value < 0)
            return std::nullopt;
        // Bits already written out may fall off the top, since only the lowest held bits still
        // count. For "TQ==", T is 19 and Q is 16: bits becomes 1232 with 12 held, 1232 >> 4 gives
        // the byte 77, and 4 bits stay over.
        bits = (bits << 6) | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    // held is 0, 2 or 4 here. A rest that is not zero is refused, or several texts would stand for
    // the same bytes.
    if ((bits & ((1u << held) - 1)) != 0)
        return std::nullopt;
    return bytes;
}

// The size is checked after decoding: 43 characters (44 with the padding) make 258 bits, which are
// 32 bytes and 2 bits over. An empty text decodes to no bytes and is refused here.
std::optional<std::string> HexOfSha256(std::string_view Base64) {
    const std::optional<std::vector<uint8_t>> bytes = DecodeBase64(Base64);
    if (!bytes || bytes->size() != Sha256Bytes)
        return std::nullopt;
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t b : *bytes) {
        hex += Digits[b >> 4];
        hex += Digits[b & 15];
    }
    return hex;
}

// A reader of a structured-field dictionary (RFC 8941, section 4.2.2): keys, each with a bare item or
// an inner list and parameters. Only byte sequences are kept; the rest is read to be passed over.
class DictionaryReader {
public:
    // Text is viewed, not copied, and must outlive the reader. Reading moves FAt and never sets it
    // back, so a reader serves one call of ByteSequenceOf.
    explicit DictionaryReader(std::string_view Text) : FText(Text) {}

    // The byte sequence (its base64) of the last member named Key, or none; none too when the whole
    // field does not read as a dictionary.
    std::optional<std::string> ByteSequenceOf(std::string_view Key) {
        std::optional<std::string> found;
        SkipSpaces();
        if (AtEnd())
            return std::nullopt;
        for (;;) {
            std::string key;
            if (!ReadKey(key))
                return std::nullopt;
            // Stays empty for a key without a value and for a value of another type, so a later
            // member of the same name can also clear what an earlier one gave.
            std::optional<std::string> bytes;
            if (Peek() == '=') {
                ++FAt;
                if (Peek() == '(') {
                    if (!SkipInnerList())
                        return std::nullopt;
                } else if (!ReadBareItem(bytes)) {
                    return std::nullopt;
                }
            }
            if (!SkipParameters())
                return std::nullopt;
            // A member named twice counts with its last value.
            if (key == Key)
                found = bytes;
            SkipBlanks();
            // A match is handed out only here, with the whole text read; a fault in a later member
            // discards it.
            if (AtEnd())
                return found;
            if (Peek() != ',')
                return std::nullopt;
            ++FAt;
            SkipBlanks();
            if (AtEnd())
                return std::nullopt; // a trailing comma
        }
    }

private:
    bool AtEnd() const noexcept { return FAt >= FText.size(); }
    // The '\0' at the end equals none of the characters looked for, so a test for a given
    // character simply fails there.
    char Peek() const noexcept { return AtEnd() ? '\0' : FText[FAt]; }
    void SkipSpaces() noexcept {
        while (Peek() == ' ')
            ++FAt;
    }
    void SkipBlanks() noexcept {
        while (Peek() == ' ' || Peek() == '\t')
            ++FAt;
    }

    // Appends to Key, which must come in empty. The first character that no key can hold is left
    // for the caller to judge. Capitals do not start a key, so "SHA-256=:...:" makes the whole
    // field unreadable.
    bool ReadKey(std::string& Key) {
        const char first = Peek();
        if (!((first >= 'a' && first <= 'z') || first == '*'))
            return false;
        while (!AtEnd()) {
            const char c = Peek();
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
                  c == '*'))
                break;
            Key += c;
            ++FAt;
        }
        return true;
    }

    // An integer, decimal, string, token, byte sequence or boolean; Bytes is set for a byte sequence.
    bool ReadBareItem(std::optional<std::string>& Bytes) {
        const char c = Peek();
        if (c == ':') {
            // The text between the colons is taken as it is; whether it is base64 is found out
            // later by HexOfSha256, for the wanted key alone.
            const size_t end = FText.find(':', FAt + 1);
            if (end == std::string_view::npos)
                return false;
            Bytes = std::string(FText.substr(FAt + 1, end - FAt - 1));
            FAt = end + 1;
            return true;
        }
        if (c == '"') {
            for (++FAt; !AtEnd(); ++FAt) {
                const char s = Peek();
                // The escaped character is stepped over together with its backslash, so that an
                // escaped quote does not end the string.
                if (s == '\\') {
                    ++FAt;
                    if (Peek() != '"' && Peek() != '\\')
                        return false;
                } else if (s == '"') {
                    ++FAt;
                    return true;
                } else if (s < 0x20 || s == 0x7f) {
                    return false;
                }
            }
            return false;
        }
        if (c == '?') {
            ++FAt;
            if (Peek() != '0' && Peek() != '1')
                return false;
            ++FAt;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            if (c == '-')
                ++FAt;
            const size_t start = FAt;
            while ((Peek() >= '0' && Peek() <= '9') || Peek() == '.')
                ++FAt;
            // False for a minus sign with nothing after it.
            return FAt > start;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*') {
            ++FAt;
            while (!AtEnd()) {
                const char t = Peek();
                // These characters end a token and stay unread, because the caller needs them: a
                // comma parts members, a semicolon opens a parameter.
                if (t == ',' || t == ';' || t == ' ' || t == '\t' || t == '(' || t == ')' || t == '"' ||
                    t == '=' || t < 0x21 || t == 0x7f)
                    break;
                ++FAt;
            }
            return true;
        }
        return false;
    }

    // Having no parameters is a success. A parameter may lack a value, and blanks are accepted
    // only after the semicolon.
    bool SkipParameters() {
        while (Peek() == ';') {
            ++FAt;
            SkipSpaces();
            std::string key;
            if (!ReadKey(key))
                return false;
            if (Peek() == '=') {
                ++FAt;
                std::optional<std::string> ignored;
                if (!ReadBareItem(ignored))
                    return false;
            }
        }
        return true;
    }

    // Must be called with FAt on the opening bracket. A list that is never closed fails in
    // ReadBareItem, which finds no item at the end of the text.
    bool SkipInnerList() {
        ++FAt; // '('
        for (;;) {
            SkipSpaces();
            if (Peek() == ')') {
                ++FAt;
                return true;
            }
            std::optional<std::string> ignored;
            if (!ReadBareItem(ignored) || !SkipParameters())
                return false;
            // Items need a space between them: "(1 2)" reads, while a string directly after the 1
            // does not.
            if (Peek() != ' ' && Peek() != ')')
                return false;
        }
    }

    std::string_view FText;
    size_t FAt = 0;
};

} // namespace

namespace PublishedDigest {

std::optional<std::string> FromReprDigest(std::string_view Value) {
    // The reader ends with this statement, but the result owns its characters.
    const std::optional<std::string> bytes = DictionaryReader(TrimBlanks(Value)).ByteSequenceOf("sha-256");
    return bytes ? HexOfSha256(*bytes) : std::nullopt;
}

// Unlike in a dictionary, an entry that does not read is passed over and the ones after it still
// get their turn.
std::optional<std::string> FromDigest(std::string_view Value) {
    std::optional<std::string> found;
    while (!Value.empty()) {
        const size_t comma = Value.find(',');
        const std::string_view entry = TrimBlanks(Value.substr(0, comma));
        Value = comma == std::string_view::npos ? std::string_view() : Value.substr(comma + 1);
        // The first '=' parts name from value; those that pad the base64 come later.
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = TrimBlanks(entry.substr(0, equals));
        if (!SameText(name, "sha-256"))
            continue;
        std::string_view value = TrimBlanks(entry.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The first sha-256 entry that reads is the one.
        if ((found = HexOfSha256(value)))
            return found;
    }
    return std::nullopt;
}

std::optional<TPublishedDigest> Choose(const std::string* ReprDigest, const std::string* Digest, int Status) {
    if (ReprDigest != nullptr)
        if (std::optional<std::string> sha = FromReprDigest(*ReprDigest))
            return TPublishedDigest{std::move(*sha), "Repr-Digest"};
    // Also reached when a Repr-Digest was sent but gave no SHA-256.
    if (Digest != nullptr && Status == 200)
        if (std::optional<std::string> sha = FromDigest(*Digest))
            return TPublishedDigest{std::move(*sha), "Digest"};
    return std::nullopt;
}

bool IsHexSha256(std::string_view Text) noexcept {
    if (Text.size() != 2 * Sha256Bytes)
        return false;
    for (const char c : Text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Gives the letter case HexOfSha256 writes, so that the two can be compared as plain strings.
std::string LowerHex(std::string_view Text) {
    return LowerCase(std::string(Text));
}

} // namespace PublishedDigest
