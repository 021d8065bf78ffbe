// The window's words for every kind of failure: in Polish, from the program's translation, none of the
// English reason's words shows (only the figures it names: a host, a file, what a server sent), sizes
// read as the catalogue writes them, and a stop the user asked for reads as a stop. The English reason
// made from the same value is the component's, word for word.

#include "app/FailureText.h"

#include "platform/core/SysUtils.h"
#include "platform/desktop/Translations.h"

#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using K = TFailureKind;

// One case of the large table: a failure value and the exact text wanted from it in each language.
// Both texts are compared whole, so a change in punctuation or spacing counts as a difference.
struct FailureRow {
    // Becomes the last part of the test's name, so it has to be unique within the table and hold
    // just letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* Name;
    TTransferFailure Failure;
    // Empty for K::None, which has no English reason to give.
    std::string English;
    // Empty for K::Stopped: a stop has no reason to show, and its headline is checked through
    // SentenceRows instead.
    std::string Polish;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it stays in
// the namespace of the row type. A failing case is then reported by its short name instead of a
// dump of the object's bytes.
std::ostream& operator<<(std::ostream& Out, const FailureRow& Row) {
    return Out << Row.Name;
}

// These hosts are text to be quoted and nothing connects to them. The expected sentences are
// joined from the same constants that fill the failures, so the two cannot drift apart.
const std::string Host = "pliki.velquoria.test";
const std::string SecureHost = "secure.velquoria.test";
// Room() reads this while SentenceRows is being initialised. Namespace-scope objects in one source
// file are initialised from top to bottom, so the definition has to stay above that array.
const std::string Part = "/home/ola/Pobrane/jazz2swf.zip.part";
const std::string Target = "/home/ola/Pobrane/jazz2swf.zip";
// The two digests differ, so a sentence that swapped the received and the expected one would fail
// its row.
const std::string GotSha = "5f70bf18a086007016e948b04aed3b82103a36bea41755b6cddfaf10ace3c6ef";
const std::string ServerSha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Expected English texts take the errno wording from SysErrorMessage at run time instead of
// spelling it out, because that wording can differ between systems. Error 999 goes through it as
// well, as a number without a Polish phrase of its own.
std::string Sys(int Error) {
    return SysErrorMessage(Error);
}

// The base of the other builders. It sets the kind and leaves the rest at the defaults of
// TTransferFailure, so rows built with it alone show how a kind reads when no host, size or detail
// is known, such as "cannot resolve proxy" without a name.
TTransferFailure Of(K Kind) {
    TTransferFailure f;
    f.Kind = Kind;
    return f;
}
TTransferFailure AtHost(K Kind, std::string H, std::string Detail = {}) {
    TTransferFailure f = Of(Kind);
    f.Host = std::move(H);
    f.Detail = std::move(Detail);
    return f;
}
// Text is the server's own phrase and appears in the English reason alone. The Polish one explains
// the code in its own words, or gives just the number for a code it has no words for, such as 418.
TTransferFailure Status(int Code, std::string Text) {
    TTransferFailure f = Of(K::HttpStatus);
    f.Status = Code;
    f.StatusText = std::move(Text);
    return f;
}
// What the two numbers mean depends on the kind. They are byte counts for ReceivedFewer and start
// offsets for RangeStartMoved, while HeaderTooLong takes its limit from Expected and leaves Got at
// 0. Expected 0 stands for an unknown length in the row for a stop with a kept part.
TTransferFailure Bytes(K Kind, int64_t Got, int64_t Expected = 0) {
    TTransferFailure f = Of(Kind);
    f.Got = Got;
    f.Expected = Expected;
    return f;
}
// Detail carries what the other side sent, or the text of a raised error, and both languages quote
// it unchanged: "12ab" stays "12ab".
TTransferFailure Sent(K Kind, std::string Detail) {
    TTransferFailure f = Of(Kind);
    f.Detail = std::move(Detail);
    return f;
}
// Error comes before Type, so rows that care about the file type pass an explicit 0 for the error.
// With Type left at Other, a part file is merely "not a regular file"; with Pipe it is "a pipe,
// not a regular file".
TTransferFailure AtPath(K Kind, std::string Path, int Error = 0, TFileType Type = TFileType::Other,
                        std::string Detail = {}) {
    TTransferFailure f = Of(Kind);
    f.Path = std::move(Path);
    f.SystemError = Error;
    f.Target = Type;
    f.Detail = std::move(Detail);
    return f;
}

// Source names the header the expected digest came from and travels in Detail. An empty Source
// means the caller supplied the digest, which switches the wording from "as the server's
// Repr-Digest says" to "as expected".
TTransferFailure Digests(std::string Got, std::string Expected, std::string Source) {
    TTransferFailure f = Of(K::DigestMismatch);
    f.GotSha256 = std::move(Got);
    f.ExpectedSha256 = std::move(Expected);
    f.Detail = std::move(Source);
    return f;
}
// Got holds the free bytes and Expected the needed ones, while both sentences name the needed
// amount first. Swapping the arguments would therefore still give a fluent sentence, but a false
// one.
TTransferFailure Room(int64_t Free, int64_t Needed) {
    TTransferFailure f = AtPath(K::NotEnoughRoom, Part);
    f.Got = Free;
    f.Expected = Needed;
    return f;
}

// The table is built afresh on each call, once for the parameterised suite and once for the check
// that each kind has a row. A kind may have several rows, one for each variant of its wording.
std::vector<FailureRow> Rows() {
    // Each of these texts serves both as the Detail of a failure and as a piece of the expected
    // English, which proves that the reason passes it on unaltered.
    const std::string certificateExpired = "SSL certificate problem: certificate has expired";
    const std::string wrongName = "SSL: no alternative certificate subject name matches target host name "
                                  "'secure.velquoria.test'";
    const std::string plainAddress = "http://pliki.velquoria.test/tovrel/test.txt";
    // English reasons give exact bytes, Polish ones rounded sizes in units of 1024: 102400 / 1024
    // is "100,0 KB", 1388544 / 1048576 is 1.324 and reads "1,3 MB", 1288490189 / 1073741824 reads
    // "1,2 GB". Below 1024 the count stays in bytes. For proxy, certificate and secure connection
    // failures the Polish text leaves out the library's detail, which is in English, and keeps the
    // host.
    return {
        {"none", Of(K::None), "", "nie podano przyczyny"},
        {"stopped", Of(K::Stopped), "stopped", ""},
        {"agent_line_break", Of(K::AgentHasLineBreak), "the user agent holds a line break",
         "nazwa, którą program przedstawia się serwerom, zawiera znak końca wiersza"},
        {"user_name_line_break", Of(K::UserNameHasLineBreak), "the user name holds a line break",
         "nazwa użytkownika zawiera znak końca wiersza"},
        {"referer_line_break", Of(K::RefererHasLineBreak), "the referer holds a line break",
         "adres strony odsyłającej zawiera znak końca wiersza"},
        {"accept_types_line_break", Of(K::AcceptTypesHaveLineBreak), "the accepted types hold a line break",
         "lista przyjmowanych typów plików zawiera znak końca wiersza"},
        {"no_host", Of(K::NoHost), "no host in the address", "adres nie wskazuje serwera"},
        {"host_not_resolved", AtHost(K::CannotResolveHost, Host), "cannot resolve host " + Host,
         "nie można odnaleźć serwera " + Host},
        {"connection_refused", AtHost(K::CannotConnect, "127.0.0.2:8080"), "cannot connect to 127.0.0.2:8080",
         "serwer 127.0.0.2:8080 nie przyjmuje połączenia"},
        {"proxy_not_resolved", AtHost(K::CannotResolveProxy, "proxy.velquoria.test:3128"),
         "cannot resolve proxy proxy.velquoria.test:3128",
         "nie można odnaleźć serwera pośredniczącego proxy.velquoria.test:3128"},
        {"proxy_unnamed_not_resolved", Of(K::CannotResolveProxy), "cannot resolve proxy",
         "nie można odnaleźć serwera pośredniczącego"},
        {"proxy_unnamed_refuses_connection", Of(K::CannotConnectToProxy), "cannot connect to proxy",
         "serwer pośredniczący nie przyjmuje połączenia"},
        {"proxy_refuses_connection", AtHost(K::CannotConnectToProxy, "127.0.0.1:3128"),
         "cannot connect to proxy 127.0.0.1:3128",
         "serwer pośredniczący 127.0.0.1:3128 nie przyjmuje połączenia"},
        {"proxy_timed_out", AtHost(K::ProxyTimedOut, "127.0.0.1:3128"),
         "no answer from proxy 127.0.0.1:3128 in time",
         "serwer pośredniczący 127.0.0.1:3128 nie odpowiedział w wyznaczonym czasie"},
        {"proxy_unnamed_timed_out", Of(K::ProxyTimedOut), "no answer from proxy in time",
         "serwer pośredniczący nie odpowiedział w wyznaczonym czasie"},
        {"proxy_refuses_tunnel",
         AtHost(K::ProxyRefusedTunnel, SecureHost, "CONNECT tunnel failed, response 403"),
         "the proxy opened no connection to " + SecureHost + ": CONNECT tunnel failed, response 403",
         "serwer pośredniczący nie zestawił połączenia z " + SecureHost},
        {"proxy_refuses_tunnel_silently", AtHost(K::ProxyRefusedTunnel, SecureHost),
         "the proxy opened no connection to " + SecureHost,
         "serwer pośredniczący nie zestawił połączenia z " + SecureHost},
        {"timed_out", AtHost(K::TimedOut, Host), "no answer from " + Host + " in time",
         "serwer " + Host + " nie odpowiedział w wyznaczonym czasie"},
        {"invalid_answer", AtHost(K::InvalidAnswer, Host), "no valid answer from " + Host,
         "serwer " + Host + " przysłał nieczytelną odpowiedź"},
        {"header_too_long", Bytes(K::HeaderTooLong, 0, 102400), "a header line longer than 102400 bytes",
         "serwer przysłał wiersz nagłówka dłuższy niż 100,0 KB"},
        {"connection_broken", AtHost(K::ConnectionBroken, Host), "connection to " + Host + " broken",
         "zerwano połączenie z serwerem " + Host},
        {"certificate_expired", AtHost(K::CertificateDate, SecureHost, certificateExpired),
         "certificate of " + SecureHost + " refused: " + certificateExpired,
         "certyfikat serwera " + SecureHost + " wygasł lub nie jest jeszcze ważny"},
        {"certificate_expired_without_detail", AtHost(K::CertificateDate, SecureHost),
         "certificate of " + SecureHost + " refused: expired or not valid yet",
         "certyfikat serwera " + SecureHost + " wygasł lub nie jest jeszcze ważny"},
        {"certificate_for_another_name", AtHost(K::CertificateName, SecureHost, wrongName),
         "certificate of " + SecureHost + " refused: " + wrongName,
         "certyfikat serwera " + SecureHost + " wystawiono na inną nazwę"},
        {"certificate_for_another_name_without_detail", AtHost(K::CertificateName, SecureHost),
         "certificate of " + SecureHost + " refused: made out for another name",
         "certyfikat serwera " + SecureHost + " wystawiono na inną nazwę"},
        {"certificate_from_unknown_issuer", AtHost(K::CertificateIssuer, SecureHost),
         "certificate of " + SecureHost + " refused: from an unknown issuer",
         "certyfikat serwera " + SecureHost + " pochodzi od nieznanego wystawcy"},
        {"secure_failure",
         AtHost(K::SecureFailure, SecureHost, "OpenSSL SSL_connect: Connection reset by peer"),
         "no secure connection to " + SecureHost + ": OpenSSL SSL_connect: Connection reset by peer",
         "nie można nawiązać bezpiecznego połączenia z serwerem " + SecureHost},
        {"redirect_to_plain_http", Sent(K::RedirectToPlainHttp, plainAddress),
         "refused a redirect from https to http (" + plainAddress + ")",
         "odrzucono przekierowanie bezpiecznego połączenia na niezabezpieczony adres " + plainAddress},
        {"redirect_to_plain_http_unnamed", Of(K::RedirectToPlainHttp),
         "refused a redirect from https to http",
         "odrzucono przekierowanie bezpiecznego połączenia na niezabezpieczony adres"},
        {"no_status", Of(K::NoStatus), "no status in the answer", "odpowiedź serwera nie zawiera kodu stanu"},
        {"http_404", Status(404, "Not Found"), "HTTP 404 Not Found",
         "serwer odpowiedział kodem 404 (nie ma takiego pliku)"},
        {"http_403", Status(403, "Forbidden"), "HTTP 403 Forbidden",
         "serwer odpowiedział kodem 403 (odmowa dostępu)"},
        {"http_503_without_text", Status(503, ""), "HTTP 503",
         "serwer odpowiedział kodem 503 (usługa jest chwilowo niedostępna)"},
        {"http_302_not_followed", Status(302, "Found"), "HTTP 302 Found",
         "serwer odpowiedział kodem 302 (przekierowanie, za którym nie podążono)"},
        {"http_418_unnamed", Status(418, "I'm a teapot"), "HTTP 418 I'm a teapot",
         "serwer odpowiedział kodem 418"},
        {"no_length", Of(K::NoLength), "the server gave no length", "serwer nie podał rozmiaru pliku"},
        {"invalid_length", Sent(K::InvalidLength, "12ab"), "invalid length \"12ab\"",
         "serwer podał nieczytelny rozmiar pliku („12ab”)"},
        {"received_fewer", Bytes(K::ReceivedFewer, 1388544, 11010048), "received 1388544 of 11010048 bytes",
         "odebrano 1,3 MB z 10,5 MB"},
        {"received_fewer_small", Bytes(K::ReceivedFewer, 512, 1000), "received 512 of 1000 bytes",
         "odebrano 512 bajtów z 1000 bajtów"},
        {"received_without_length", Bytes(K::ReceivedWithoutLength, 5), "received 5 bytes without a length",
         "odebrano 5 bajtów, a serwer nie podał rozmiaru pliku"},
        {"received_no_body", Of(K::ReceivedNoBody), "received no body", "serwer nic nie przysłał"},
        {"partial_answer_to_whole_request", Sent(K::PartialAnswerToWholeRequest, "bytes 0-10239/20000"),
         "a partial answer (\"bytes 0-10239/20000\") to a request for the whole file",
         "serwer przysłał część pliku („bytes 0-10239/20000”), choć poproszono o cały plik"},
        {"several_ranges", Of(K::SeveralRanges), "the server answered with several ranges",
         "serwer przysłał naraz kilka części pliku zamiast brakującej reszty"},
        {"unreadable_range", Sent(K::UnreadableRange, "bytes 1388544-/11010048"),
         "a partial answer with the range \"bytes 1388544-/11010048\"",
         "serwer przysłał część pliku o nieczytelnym położeniu („bytes 1388544-/11010048”)"},
        {"range_start_moved", Bytes(K::RangeStartMoved, 1048576, 1388544),
         "the server's range starts at 1048576, not at 1388544",
         "serwer przysłał brakującą resztę od 1,0 MB zamiast od 1,3 MB; następne pobieranie zacznie od "
         "początku"},
        {"file_length_changed", Bytes(K::FileLengthChanged, 11534336, 11010048),
         "the server's file is 11534336 bytes long, not 11010048",
         "plik na serwerze ma teraz 11,0 MB zamiast 10,5 MB; następne pobieranie zacznie od początku"},
        {"range_length_mismatch", Sent(K::RangeLengthMismatch, "bytes 1388544-11010046/11010048"),
         "the server's range \"bytes 1388544-11010046/11010048\" does not match its length",
         "część pliku przysłana przez serwer („bytes 1388544-11010046/11010048”) nie zgadza się ze swoim "
         "rozmiarem; następne pobieranie zacznie od początku"},
        {"digest_not_the_servers", Digests(GotSha, ServerSha, "Repr-Digest"),
         "the file's SHA-256 is " + GotSha + ", not " + ServerSha + " as the server's Repr-Digest says",
         "suma kontrolna pobranego pliku (" + GotSha + ") różni się od podanej przez serwer (" + ServerSha +
             "); następne pobieranie zacznie od początku"},
        {"digest_not_the_expected", Digests(GotSha, ServerSha, ""),
         "the file's SHA-256 is " + GotSha + ", not " + ServerSha + " as expected",
         "suma kontrolna pobranego pliku (" + GotSha + ") różni się od oczekiwanej (" + ServerSha +
             "); następne pobieranie zacznie od początku"},
        {"expected_digest_unreadable", Sent(K::InvalidExpectedSha256, "abc"),
         "the expected SHA-256 \"abc\" is not 64 hex digits",
         "nie można odczytać oczekiwanej sumy kontrolnej pliku („abc”)"},
        {"no_file_name", Of(K::NoFileName), "no file name", "nie podano nazwy pliku"},
        {"nul_in_file_name", Of(K::FileNameHasNul), "the file name holds a NUL byte",
         "nazwa pliku zawiera bajt zerowy"},
        {"folder", AtPath(K::IsFolder, "/home/ola/Pobrane/"), "/home/ola/Pobrane/ is a folder",
         "/home/ola/Pobrane/ jest folderem"},
        {"link_to_pipe", AtPath(K::IsLink, Target, 0, TFileType::Pipe), Target + " is a link to a pipe",
         Target + " jest dowiązaniem do potoku"},
        {"link_to_socket", AtPath(K::IsLink, Target, 0, TFileType::Socket), Target + " is a link to a socket",
         Target + " jest dowiązaniem do gniazda"},
        {"link_to_device", AtPath(K::IsLink, Target, 0, TFileType::Device), Target + " is a link to a device",
         Target + " jest dowiązaniem do urządzenia"},
        {"part_not_regular", AtPath(K::IsNotRegularFile, Part), Part + " is not a regular file",
         Part + " nie jest zwykłym plikiem"},
        {"part_is_pipe", AtPath(K::IsNotRegularFile, Part, 0, TFileType::Pipe),
         Part + " is a pipe, not a regular file", Part + " jest potokiem, a nie zwykłym plikiem"},
        {"part_is_folder", AtPath(K::IsNotRegularFile, Part, 0, TFileType::Folder),
         Part + " is a folder, not a regular file", Part + " jest folderem, a nie zwykłym plikiem"},
        {"part_is_socket", AtPath(K::IsNotRegularFile, Part, 0, TFileType::Socket),
         Part + " is a socket, not a regular file", Part + " jest gniazdem, a nie zwykłym plikiem"},
        {"part_is_device", AtPath(K::IsNotRegularFile, Part, 0, TFileType::Device),
         Part + " is a device, not a regular file", Part + " jest urządzeniem, a nie zwykłym plikiem"},
        {"block_device", AtPath(K::IsBlockDevice, "/dev/sda"), "/dev/sda is a block device",
         "/dev/sda jest urządzeniem dyskowym"},
        {"changed_while_opened", AtPath(K::ChangedWhileOpened, "/tmp/fifo"),
         "/tmp/fifo changed while it was opened", "/tmp/fifo zmienił się podczas otwierania"},
        {"hard_link", AtPath(K::HasAnotherName, Part), Part + " has another name (a hard link)",
         Part + " ma też drugą nazwę (dowiązanie twarde)"},
        {"in_use", AtPath(K::InUse, Part), Part + " is in use by another download",
         Part + " zapisuje już inne pobieranie"},
        {"cannot_create_no_folder", AtPath(K::CannotCreate, "/home/ola/Brak/jazz2swf.zip.part", ENOENT),
         "cannot create /home/ola/Brak/jazz2swf.zip.part: " + Sys(ENOENT),
         "nie można utworzyć /home/ola/Brak/jazz2swf.zip.part: folder nie istnieje"},
        {"cannot_create_denied", AtPath(K::CannotCreate, Part, EACCES),
         "cannot create " + Part + ": " + Sys(EACCES), "nie można utworzyć " + Part + ": brak uprawnień"},
        {"cannot_create_name_too_long", AtPath(K::CannotCreate, Target, ENAMETOOLONG),
         "cannot create " + Target + ": " + Sys(ENAMETOOLONG),
         "nie można utworzyć " + Target + ": nazwa jest za długa"},
        {"cannot_create_read_only", AtPath(K::CannotCreate, Part, EROFS),
         "cannot create " + Part + ": " + Sys(EROFS),
         "nie można utworzyć " + Part + ": dysk jest tylko do odczytu"},
        {"cannot_write_io", AtPath(K::CannotWrite, Part, EIO), "cannot write " + Part + ": " + Sys(EIO),
         "nie można zapisać " + Part + ": błąd odczytu lub zapisu dysku"},
        {"cannot_write_pipe_gone", AtPath(K::CannotWrite, "/tmp/fifo", EPIPE),
         "cannot write /tmp/fifo: " + Sys(EPIPE),
         "nie można zapisać /tmp/fifo: odbiorca danych zakończył pracę"},
        {"cannot_write_other_error", AtPath(K::CannotWrite, Part, 999),
         "cannot write " + Part + ": " + Sys(999), "nie można zapisać " + Part + ": błąd systemu nr 999"},
        {"disk_full", TTransferFailure::WriteRefused(Part, ENOSPC),
         "cannot write " + Part + ": " + Sys(ENOSPC),
         "nie można zapisać " + Part + ": brak miejsca na dysku"},
        {"quota_used_up", TTransferFailure::WriteRefused(Part, EDQUOT),
         "cannot write " + Part + ": " + Sys(EDQUOT),
         "nie można zapisać " + Part + ": wyczerpano przydział miejsca na dysku"},
        {"cannot_replace", AtPath(K::CannotReplace, Target, EACCES, TFileType::Other, Sys(EACCES)),
         "cannot replace " + Target + ": " + Sys(EACCES),
         "nie można zastąpić " + Target + ": brak uprawnień"},
        {"not_enough_room", Room(838860800, 1288490189),
         "not enough room for " + Part + ": 1288490189 bytes to come, 838860800 free",
         "za mało miejsca: potrzeba 1,2 GB, wolne 800,0 MB"},
        {"handler_raised", Sent(K::Raised, "the handler gave up"), "the handler gave up",
         "błąd programu: the handler gave up"},
        {"unknown", Of(K::Unknown), "failed", "nieznany błąd"},
    };
}

// The words of Text made of ASCII letters only, two letters or more, in lower case, once the figures
// are taken out: what would show an English sentence where another language was asked for.
std::set<std::string> AsciiWords(std::string Text, const TTransferFailure& Figures) {
    // Quoted figures look the same in both languages, so their words would count as English ones:
    // a path such as jazz2swf.zip.part alone would add "jazz", "swf", "zip" and "part" to both
    // sets. The errno message is not among the figures, so "Permission denied" turning up in a
    // Polish sentence would be caught.
    for (const std::string* figure : {&Figures.Host, &Figures.StatusText, &Figures.Path, &Figures.Detail,
                                      &Figures.GotSha256, &Figures.ExpectedSha256}) {
        // An empty string is found at each position, so without this the loop below would insert
        // spaces for ever.
        if (figure->empty())
            continue;
        // The figure gives way to a space, not to nothing, so that the words on either side of it
        // don't run together into one. The search goes on from the same position, since the text
        // after it has moved up.
        for (size_t at = Text.find(*figure); at != std::string::npos; at = Text.find(*figure, at))
            Text.replace(at, figure->size(), " ");
    }
    // A set keeps the words sorted and free of duplicates, and std::set_intersection relies on
    // that order later.
    std::set<std::string> words;
    std::string word;
    // Tells whether the word being gathered has had ASCII letters alone so far. One byte outside
    // ASCII disqualifies the entire word.
    bool ascii = true;
    // Closes the current word and makes ready for the next. Runs of separators call it with an
    // empty word, which the length test drops. That test also drops single letters, because "a" is
    // a word in both languages: "is a pipe, not a regular file" and "jest potokiem, a nie zwykłym
    // plikiem" would otherwise share it.
    const auto end = [&] {
        if (ascii && word.size() >= 2)
            words.insert(word);
        word.clear();
        ascii = true;
    };
    for (const char c : Text) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and the next
        // comparison would never hold.
        const auto byte = static_cast<unsigned char>(c);
        // In UTF-8 such a letter is two or more bytes, each 0x80 or higher. "błąd" is thus
        // gathered as one word and left out; treating those bytes as separators would break Polish
        // words into ASCII fragments that could match English ones by chance.
        if (byte >= 0x80) { // a letter of another alphabet belongs to the word it stands in
            word += c;
            ascii = false;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // Setting bit 0x20 turns an ASCII capital into its small letter ('H', 0x48, becomes
            // 'h', 0x68) and leaves small letters alone. It holds for letters only, which the
            // condition above has made certain.
            word += static_cast<char>(c | 0x20);
        } else {
            // Digits, spaces and ASCII punctuation all end a word.
            end();
        }
    }
    // A sentence may end in a letter, with no separator to close its last word: "the user agent
    // holds a line break" would lose "break".
    end();
    return words;
}

// The system locale as the program starts in it: Polish, with the program's translation.
class InLocale {
public:
    // QLocale's default applies to the whole process, so two of these objects must not overlap in
    // time. Name is a locale name such as "pl_PL".
    explicit InLocale(const char* Name) {
        QLocale::setDefault(QLocale(QString::fromLatin1(Name)));
        // Made in the body, after the default locale is set. A direct member would be constructed
        // before the body runs and so would come into being under the previous locale.
        FTranslations = std::make_unique<TTranslations>();
    }
    // Undoes the constructor in reverse: the translations go while their locale is still the
    // default. The default then becomes the C locale, not whatever was set before, so each test
    // leaves the same state behind it.
    ~InLocale() {
        FTranslations.reset();
        QLocale::setDefault(QLocale::c());
    }

private:
    // Held by pointer so that the constructor and the destructor decide when it is created and
    // destroyed.
    std::unique_ptr<TTranslations> FTranslations;
};

// GoogleTest builds a new fixture for each row, so the translation is loaded before each test body
// and removed after it, and no row depends on another.
class FailureWords : public ::testing::TestWithParam<FailureRow> {
protected:
    InLocale Polish{"pl_PL"};
};

// Both texts are made with Polish as the default locale, so the first check also shows that
// EnglishText() does not follow the locale. The second compares the Polish text exactly. The third
// looks for shared words, which still catches English left in a sentence if the expected Polish in
// the table has the same slip.
TEST_P(FailureWords, ThePolishWindowSaysItInItsOwnWordsAndTheEnglishReasonStaysAsItWas) {
    const FailureRow& row = GetParam();
    EXPECT_EQ(row.Failure.EnglishText(), row.English);
    // toStdString() yields UTF-8, which the comparison with the Polish literals in the table
    // depends on.
    const std::string polish = FailureText(row.Failure).toStdString();
    EXPECT_EQ(polish, row.Polish);
    std::vector<std::string> english;
    // Figures are removed from both texts with the same failure, so what is left to compare is the
    // program's own wording.
    const std::set<std::string> englishWords = AsciiWords(row.English, row.Failure);
    const std::set<std::string> polishWords = AsciiWords(polish, row.Failure);
    std::set_intersection(englishWords.begin(), englishWords.end(), polishWords.begin(), polishWords.end(),
                          std::back_inserter(english));
    // Prints the sentence with the offending words, since the set comparison alone would not tell
    // where they stand.
    EXPECT_TRUE(english.empty()) << "English words in \"" << polish
                                 << "\": " << ::testing::PrintToString(english);
}

// Without the name generator the cases would be numbered, and their names would shift whenever a
// row was inserted.
INSTANTIATE_TEST_SUITE_P(EveryKind, FailureWords, ::testing::ValuesIn(Rows()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Makes a new failure kind impossible to add unnoticed: until Rows() has a case for it, this fails
// and prints its number. It counts kinds, not rows, so extra variants of one kind don't matter.
TEST(FailureWordsTable, HasARowForEveryKind) {
    std::set<int> covered;
    for (const FailureRow& row : Rows())
        covered.insert(static_cast<int>(row.Failure.Kind));
    // Relies on the kinds being numbered from 0 without gaps and on LastFailureKind naming the
    // highest one, which is included. A kind placed after it is checked only once that constant
    // moves too.
    for (int kind = 0; kind <= static_cast<int>(LastFailureKind); ++kind)
        EXPECT_TRUE(covered.count(kind) == 1) << "no row for kind " << kind;
}

// One case for the end of a download, with the three texts the window can ask for: the headline,
// the details, and both joined in a single sentence.
struct SentenceRow {
    const char* Name;
    TTransferFailure Failure;
    const char* Headline;
    // Empty when there is nothing to add, as for a stop that kept no part of the file.
    const char* Details;
    // Spelled out in full instead of being joined from the other two, because the joint varies: a
    // stop's headline gains a full stop, while the failure headline already ends in an exclamation
    // mark.
    const char* Sentence;
};

// The same service to GoogleTest's messages as for FailureRow; each row type needs its own
// overload.
std::ostream& operator<<(std::ostream& Out, const SentenceRow& Row) {
    return Out << Row.Name;
}

// Takes its argument by value and returns the changed copy, so it can wrap any of the builders
// above. Kept alone brings in the sentence about resuming: the same stopped sizes without it give
// empty details.
TTransferFailure Kept(TTransferFailure F) {
    F.Kept = true;
    return F;
}

// The notice about a kept part gives its size just where the reason has not named sizes already. A
// broken connection reads "zachowano (1,3 MB z 10,5 MB)", but after "odebrano 1,3 MB z 10,5 MB" or
// the lack of room it is plain "zachowano". With Expected at 0 the total is dropped, leaving "(1,3
// MB)". A reason with nothing after it, as for 404, ends without a full stop.
const SentenceRow SentenceRows[] = {
    {"stop_with_part_kept", Kept(Bytes(K::Stopped, 1388544, 11010048)), "Pobieranie przerwane",
     "Część pliku zachowano (1,3 MB z 10,5 MB); następne naciśnięcie „Pobierz!” wznowi pobieranie.",
     "Pobieranie przerwane. Część pliku zachowano (1,3 MB z 10,5 MB); następne naciśnięcie „Pobierz!” wznowi "
     "pobieranie."},
    {"stop_with_part_kept_of_unknown_length", Kept(Bytes(K::Stopped, 1388544)), "Pobieranie przerwane",
     "Część pliku zachowano (1,3 MB); następne naciśnięcie „Pobierz!” wznowi pobieranie.",
     "Pobieranie przerwane. Część pliku zachowano (1,3 MB); następne naciśnięcie „Pobierz!” wznowi "
     "pobieranie."},
    {"stop_before_the_body", Of(K::Stopped), "Pobieranie przerwane", "", "Pobieranie przerwane."},
    {"stop_with_part_not_kept", Bytes(K::Stopped, 1388544, 11010048), "Pobieranie przerwane", "",
     "Pobieranie przerwane."},
    {"broken_body_kept", Kept(Bytes(K::ReceivedFewer, 1388544, 11010048)), "Pobieranie nie powiodło się!",
     "Przyczyna: odebrano 1,3 MB z 10,5 MB. Część pliku zachowano; następne naciśnięcie „Pobierz!” wznowi "
     "pobieranie.",
     "Pobieranie nie powiodło się! Przyczyna: odebrano 1,3 MB z 10,5 MB. Część pliku zachowano; następne "
     "naciśnięcie „Pobierz!” wznowi pobieranie."},
    {"connection_broken_kept", Kept([] {
         // AtHost sets no sizes and Bytes sets no host, and this case needs both, so the failure
         // is put together in a lambda that is called on the spot.
         TTransferFailure f = AtHost(K::ConnectionBroken, "pliki.velquoria.test");
         f.Got = 1388544;
         f.Expected = 11010048;
         return f;
     }()),
     "Pobieranie nie powiodło się!",
     "Przyczyna: zerwano połączenie z serwerem pliki.velquoria.test. Część pliku zachowano (1,3 MB z 10,5 "
     "MB); "
     "następne naciśnięcie „Pobierz!” wznowi pobieranie.",
     "Pobieranie nie powiodło się! Przyczyna: zerwano połączenie z serwerem pliki.velquoria.test. Część "
     "pliku "
     "zachowano (1,3 MB z 10,5 MB); następne naciśnięcie „Pobierz!” wznowi pobieranie."},
    {"not_enough_room_part_kept", Kept(Room(838860800, 1288490189)), "Pobieranie nie powiodło się!",
     "Przyczyna: za mało miejsca: potrzeba 1,2 GB, wolne 800,0 MB. Część pliku zachowano; następne "
     "naciśnięcie "
     "„Pobierz!” wznowi pobieranie.",
     "Pobieranie nie powiodło się! Przyczyna: za mało miejsca: potrzeba 1,2 GB, wolne 800,0 MB. Część pliku "
     "zachowano; następne naciśnięcie „Pobierz!” wznowi pobieranie."},
    {"http_404", Status(404, "Not Found"), "Pobieranie nie powiodło się!",
     "Przyczyna: serwer odpowiedział kodem 404 (nie ma takiego pliku)",
     "Pobieranie nie powiodło się! Przyczyna: serwer odpowiedział kodem 404 (nie ma takiego pliku)"},
};

// Loads Polish anew for each row, as FailureWords does, so these cases can run alone or in any
// order.
class EndWords : public ::testing::TestWithParam<SentenceRow> {
protected:
    InLocale Polish{"pl_PL"};
};

// A stop reads as a stop, never as a failure with "zatrzymano" for its reason.
TEST_P(EndWords, StopReadsAsAStopAndFailureAsAFailure) {
    const SentenceRow& row = GetParam();
    // FailureHeadline gives a C string, so the contents have to be compared; EXPECT_EQ would
    // compare two pointers.
    EXPECT_STREQ(FailureHeadline(row.Failure), row.Headline);
    EXPECT_EQ(FailureDetails(row.Failure).toStdString(), row.Details);
    const std::string sentence = FailureSentence(row.Failure).toStdString();
    EXPECT_EQ(sentence, row.Sentence);
    // Holds whatever the table says: a stop's row edited to contain failure wording would still be
    // refused here.
    if (row.Failure.Kind == K::Stopped) {
        EXPECT_EQ(sentence.find("nie powiodło"), std::string::npos);
        EXPECT_EQ(sentence.find("zatrzymano"), std::string::npos);
    }
}

// Takes the rows from an array, where the larger suite takes them from a returned vector; ValuesIn
// copies from either.
INSTANTIATE_TEST_SUITE_P(Ends, EndWords, ::testing::ValuesIn(SentenceRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A size in bytes and the text wanted for it in Polish.
struct SizeRow {
    int64_t Bytes;
    const char* Polish;
};

// The catalogue's units, and Polish plurals below a kilobyte.
TEST(ReadableSize, AsTheCatalogueWritesIt) {
    // Needs a name: an unnamed temporary would be destroyed at the end of the statement, and the
    // sizes below would be read without Polish.
    const InLocale polish("pl_PL");
    // Polish has three forms: "bajt" for 1, "bajty" for numbers ending in 2 to 4, and "bajtów" for
    // the rest, including those ending in 12 to 14. So 22 and 1023 take "bajty", but 12 and 512
    // take "bajtów". 1023 and 1024 stand on either side of the first unit change. 1048575 is one
    // byte short of a megabyte, yet in kilobytes it would round to 1024,0, so it moves up and
    // reads "1,0 MB".
    const SizeRow rows[] = {{0, "0 bajtów"},       {1, "1 bajt"},        {2, "2 bajty"},
                            {5, "5 bajtów"},       {12, "12 bajtów"},    {22, "22 bajty"},
                            {512, "512 bajtów"},   {1023, "1023 bajty"}, {1024, "1,0 KB"},
                            {1048575, "1,0 MB"},   {1388544, "1,3 MB"},  {11010048, "10,5 MB"},
                            {3221225472, "3,0 GB"}};
    // The byte count is added to the message because all the sizes share one test and the text
    // alone may not tell which row failed.
    for (const SizeRow& row : rows)
        EXPECT_EQ(ReadableSize(row.Bytes).toStdString(), row.Polish) << row.Bytes << " bytes";
}

// Where the program has no translation the words are its English ones, in that locale's numbers:
// they go through the translations, not around them.
TEST(FailureWordsElsewhere, AreTheProgramsEnglishInTheLocalesNumbers) {
    // German stands for a locale without a translation. Its decimal comma and its dot between
    // thousands differ from English usage, so numbers that ignored the locale would show.
    const InLocale german("de_DE");
    // The window's English is not the reason from EnglishText(), which for this failure reads
    // "received 1388544 of 11010048 bytes". Here the sizes are rounded and written with a comma.
    EXPECT_EQ(FailureText(Bytes(K::ReceivedFewer, 1388544, 11010048)).toStdString(),
              "received 1,3 MB of 10,5 MB");
    // “Pobierz!” stays in Polish inside the English sentence, quoted as it is in the Polish one.
    EXPECT_EQ(
        FailureDetails(Kept(Bytes(K::Stopped, 1388544, 11010048))).toStdString(),
        "Part of the file was kept (1,3 MB of 10,5 MB); the next press of “Pobierz!” resumes the download.");
    EXPECT_EQ(FailureDetails(Status(404, "Not Found")).toStdString(),
              "Reason: the server answered with code 404 (no such file)");
    // The singular has to be right even with no translation to supply plural forms.
    EXPECT_EQ(ReadableSize(1).toStdString(), "1 byte");
    // Still below 1024, so it is written in bytes, and long enough to show the German thousands
    // separator. The Polish table has the same number without one.
    EXPECT_EQ(ReadableSize(1000).toStdString(), "1.000 bytes");
}

// Figures a server or a caller gave may hold line breaks and terminal controls; the escaped value
// holds none, in every text figure, and its English reason is the escaped one.
TEST(TransferFailure, EscapedHoldsNoLineBreakOrControl) {
    // The values mix a line feed, a carriage return, a tab and an escape sequence that clears a
    // terminal. This kind puts both Host and Detail into its English reason, so the last check
    // covers two escaped figures at once.
    TTransferFailure f = AtHost(K::ProxyRefusedTunnel, "a\ndone", "CONNECT\r\x1b[2J");
    f.Path = "/tmp/a\tb";
    f.StatusText = "Not\nFound";
    // Gives a separate value and leaves f as it was; the last check needs the raw one again.
    const TTransferFailure escaped = f.Escaped();
    for (const std::string* text : {&escaped.Host, &escaped.Detail, &escaped.Path, &escaped.StatusText})
        EXPECT_EQ(std::count_if(text->begin(), text->end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
                  0)
            << *text;
    // Escaping the figures and then composing the reason must give the same text as composing
    // first and escaping the whole. It also fails if something is escaped twice, or if Escaped()
    // uses another notation than EscapeControlBytes.
    EXPECT_EQ(escaped.EnglishText(), EscapeControlBytes(f.EnglishText()));
}

} // namespace
