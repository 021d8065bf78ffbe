/*
 * Turns a TTransferFailure into the sentences a user reads about a download that ended without its
 * file. Kind chooses the wording, and the other fields (host, path, sizes, status, system error,
 * checksums) fill its gaps. FailureSentence joins FailureHeadline and FailureDetails;
 * FailureDetails in turn joins the reason from FailureText with the note from KeptText. A stop is
 * carried through as a special case: it has no reason, so its text is empty and only the note on
 * the kept part can follow the headline. Nothing is stored between calls, so each text follows the
 * translation and locale in force when it is made.
 */
#include "app/FailureText.h"

#include "platform/core/SizeText.h"

#include <QCoreApplication>
#include <QLocale>
#include <cerrno>

namespace {

// The context of the texts below in the translations.
struct TFailureWords {
    // Gives the struct a static tr() without making it a QObject. The name given here is the key
    // under which the translations are looked up, so changing it makes every text below fall back
    // to its English source until the translation files follow.
    Q_DECLARE_TR_FUNCTIONS(TFailureWords)
};

// fromStdString reads the bytes as UTF-8; bytes that are not valid UTF-8 come out as replacement
// characters rather than as an error.
QString Text(const std::string& S) {
    return QString::fromStdString(S);
}

// The system's reason for a refused file operation, in the user's words.
QString SystemWords(int Error) {
    // Error is an errno value. Codes that mean the same to a user share one text, as EACCES and
    // EPERM do, while a full disk and a used-up quota stay apart because the user has to act
    // differently on them.
    switch (Error) {
    case ENOSPC:
        return TFailureWords::tr("no space left on the disk");
    case EDQUOT:
        return TFailureWords::tr("your share of the disk is used up");
    case EACCES:
    case EPERM:
        return TFailureWords::tr("permission denied");
    case EROFS:
        return TFailureWords::tr("the disk can only be read");
    case ENOENT:
        return TFailureWords::tr("the folder does not exist");
    case ENOTDIR:
        return TFailureWords::tr("a part of the path is not a folder");
    case ENAMETOOLONG:
        return TFailureWords::tr("the name is too long");
    case EISDIR:
        return TFailureWords::tr("it is a folder");
    case EIO:
        return TFailureWords::tr("the disk failed to read or write");
    case EXDEV:
        return TFailureWords::tr("it lies on another disk");
    case EMFILE:
    case ENFILE:
        return TFailureWords::tr("too many files are open");
    case ENXIO:
        return TFailureWords::tr("nothing reads from it");
    case EPIPE:
        return TFailureWords::tr("what read from it has gone");
    case EBUSY:
    case ETXTBSY:
        return TFailureWords::tr("it is busy");
    case ELOOP:
        return TFailureWords::tr("too many links on the way");
    case EFBIG:
        return TFailureWords::tr("the file is too large for the disk");
    case ENOMEM:
        return TFailureWords::tr("not enough memory");
    case EEXIST:
        return TFailureWords::tr("it exists already");
    // Zero means that no error code was recorded. Without this case the default would print
    // "system error 0", which reads as if there were such an error.
    case 0:
        return TFailureWords::tr("the system gave no reason");
    default:
        // The number is kept so that an unlisted code can still be looked up: 110 gives "system
        // error 110".
        return TFailureWords::tr("system error %1").arg(Error);
    }
}

// The server's status in words, for the codes a download meets; empty for others.
QString StatusWords(int Status) {
    switch (Status) {
    case 400:
        return TFailureWords::tr("a request it did not understand");
    case 401:
        return TFailureWords::tr("a login is needed");
    case 403:
        return TFailureWords::tr("access denied");
    case 404:
        return TFailureWords::tr("no such file");
    case 407:
        return TFailureWords::tr("the proxy server needs a login");
    case 408:
        return TFailureWords::tr("the request took too long");
    case 410:
        return TFailureWords::tr("the file has been removed");
    case 416:
        return TFailureWords::tr("no such part of the file");
    case 429:
        return TFailureWords::tr("too many requests");
    case 500:
        return TFailureWords::tr("an error inside the server");
    case 502:
    case 504:
        return TFailureWords::tr("the server behind it did not answer properly");
    case 503:
        return TFailureWords::tr("the service is not available for now");
    default:
        // Takes the whole 3xx range at once, so 302 and 307 read alike; a 3xx code that needs
        // words of its own must get a case above.
        if (Status >= 300 && Status <= 399)
            return TFailureWords::tr("a redirect that was not followed");
        // An empty string is the signal to HttpStatusText to give the bare number, so a listed
        // code must never be given an empty text.
        return {};
    }
}

// What a file in the way is: "%1 is a pipe, not a regular file".
QString NotRegularWords(TFileType Type) {
    // The result still holds its %1; FailureText puts the path in. Each type has a whole sentence
    // instead of a noun fitted into a shared one, because a translation may have to change the
    // noun's ending or the word order.
    switch (Type) {
    case TFileType::Folder:
        return TFailureWords::tr("%1 is a folder, not a regular file");
    case TFileType::Pipe:
        return TFailureWords::tr("%1 is a pipe, not a regular file");
    case TFileType::Socket:
        return TFailureWords::tr("%1 is a socket, not a regular file");
    case TFileType::Device:
        return TFailureWords::tr("%1 is a device, not a regular file");
    case TFileType::Other:
        break;
    }
    // Reached by Other, and by a value without a case, so the caller gets a sentence with a %1 to
    // fill whatever the type is.
    return TFailureWords::tr("%1 is not a regular file");
}

// Like NotRegularWords, returns a sentence with its %1 open for the path. The type here is that of
// the link's target, not of the link itself.
QString LinkWords(TFileType Type) {
    switch (Type) {
    case TFileType::Pipe:
        return TFailureWords::tr("%1 is a link to a pipe");
    case TFileType::Socket:
        return TFailureWords::tr("%1 is a link to a socket");
    case TFileType::Folder:
    case TFileType::Device:
    case TFileType::Other:
        break;
    }
    return TFailureWords::tr("%1 is a link to a device");
}

// Joins the number with its words when there are any: 404 gives "the server answered with code 404
// (no such file)", 418 has no words and gives "the server answered with code 418".
QString HttpStatusText(int Status) {
    const QString words = StatusWords(Status);
    if (words.isEmpty())
        return TFailureWords::tr("the server answered with code %1").arg(Status);
    // The status is made a string first because the arg() that fills several places in one pass
    // takes strings only.
    return TFailureWords::tr("the server answered with code %1 (%2)").arg(QString::number(Status), words);
}

} // namespace

// Below 1024 the exact count is written out in bytes; anything else, a negative count included,
// goes to SizeText. The bound also makes the cast to int for the plural form lossless.
QString ReadableSize(int64_t Bytes) {
    const QLocale locale;
    if (Bytes >= 0 && Bytes < 1024) {
        // The plural of each language from its translation; without one the source comes back, and
        // English says it as the locale's own size does.
        const QString translated = TFailureWords::tr("%Ln byte(s)", nullptr, static_cast<int>(Bytes));
        // The ending "(s)" shows that no translation was found, since tr() then returns its
        // source: 512 comes back as "512 byte(s)" and is replaced by "512 bytes" below. A
        // translation that itself ended in "(s)" would be taken for a missing one.
        if (!translated.endsWith(QLatin1String("(s)")))
            return translated;
        // English needs its singular by hand here, as no plural rule was applied to the
        // untranslated source.
        if (Bytes == 1)
            return TFailureWords::tr("1 byte");
        return TFailureWords::tr("%1 bytes").arg(locale.toString(Bytes));
    }
    return SizeText(Bytes);
}

// The texts are UTF-8 literals that do not pass through tr(), so a caller must decode them as
// UTF-8, as FailureSentence does. The failure headline carries its own "!", the stop has no
// closing mark; FailureSentence relies on that difference.
const char* FailureHeadline(const TTransferFailure& Failure) {
    return Failure.Kind == TFailureKind::Stopped ? "Pobieranie przerwane" : "Pobieranie nie powiodło się!";
}

QString FailureText(const TTransferFailure& F) {
    // Converted once for all cases. Which of them means something depends on Kind; the rest are
    // simply not used.
    const QString host = Text(F.Host), path = Text(F.Path), detail = Text(F.Detail);
    // There is no default, so a compiler that checks switches over enums can point out a kind
    // without a case. Such a value still gets the text after the switch.
    switch (F.Kind) {
    case TFailureKind::None:
        return TFailureWords::tr("no reason given");
    case TFailureKind::Stopped:
        // Empty on purpose: FailureDetails leaves out the "Reason:" part for a stop and so never
        // shows this.
        return {};
    case TFailureKind::AgentHasLineBreak:
        return TFailureWords::tr("the name the program gives itself to servers holds a line break");
    case TFailureKind::UserNameHasLineBreak:
        return TFailureWords::tr("the login name holds a line break");
    case TFailureKind::RefererHasLineBreak:
        return TFailureWords::tr("the address of the referring page holds a line break");
    case TFailureKind::AcceptTypesHaveLineBreak:
        return TFailureWords::tr("the list of file types to take holds a line break");
    case TFailureKind::NoHost:
        return TFailureWords::tr("the address names no server");
    case TFailureKind::CannotResolveHost:
        return TFailureWords::tr("the server %1 cannot be found").arg(host);
    case TFailureKind::CannotConnect:
        return TFailureWords::tr("the server %1 takes no connection").arg(host);
    case TFailureKind::CannotResolveProxy:
        // The proxy's name may be missing, and a sentence with an empty gap would read as broken.
        // The next two proxy kinds do the same.
        if (host.isEmpty())
            return TFailureWords::tr("the proxy server cannot be found");
        return TFailureWords::tr("the proxy server %1 cannot be found").arg(host);
    case TFailureKind::CannotConnectToProxy:
        if (host.isEmpty())
            return TFailureWords::tr("the proxy server takes no connection");
        return TFailureWords::tr("the proxy server %1 takes no connection").arg(host);
    case TFailureKind::ProxyTimedOut:
        if (host.isEmpty())
            return TFailureWords::tr("the proxy server did not answer in time");
        return TFailureWords::tr("the proxy server %1 did not answer in time").arg(host);
    // Host names the server to be reached through the proxy here, not the proxy as in the cases
    // above.
    case TFailureKind::ProxyRefusedTunnel:
        return TFailureWords::tr("the proxy server opened no way through to %1").arg(host);
    case TFailureKind::TimedOut:
        return TFailureWords::tr("the server %1 did not answer in time").arg(host);
    case TFailureKind::InvalidAnswer:
        return TFailureWords::tr("the server %1 sent an answer that cannot be read").arg(host);
    // Expected carries the limit that the line went over, not a size of the file.
    case TFailureKind::HeaderTooLong:
        return TFailureWords::tr("the server sent a heading line longer than %1")
            .arg(ReadableSize(F.Expected));
    case TFailureKind::ConnectionBroken:
        return TFailureWords::tr("the connection with the server %1 was cut").arg(host);
    case TFailureKind::CertificateDate:
        return TFailureWords::tr("the server %1 shows a certificate that has expired or is not valid yet")
            .arg(host);
    case TFailureKind::CertificateName:
        return TFailureWords::tr("the server %1 shows a certificate made out for another name").arg(host);
    case TFailureKind::CertificateIssuer:
        return TFailureWords::tr("the server %1 shows a certificate from an issuer nobody vouches for")
            .arg(host);
    case TFailureKind::SecureFailure:
        return TFailureWords::tr("no safe connection with the server %1 could be made").arg(host);
    case TFailureKind::RedirectToPlainHttp:
        if (detail.isEmpty())
            return TFailureWords::tr("the server sent a safe connection on to an unsafe address, and "
                                     "that was refused");
        return TFailureWords::tr("the server sent a safe connection on to the unsafe address %1, and "
                                 "that was refused")
            .arg(detail);
    case TFailureKind::NoStatus:
        return TFailureWords::tr("the server's answer says nothing of how it went");
    case TFailureKind::HttpStatus:
        return HttpStatusText(F.Status);
    case TFailureKind::NoLength:
        return TFailureWords::tr("the server did not say how large the file is");
    case TFailureKind::InvalidLength:
        return TFailureWords::tr("the server gave a size of the file that cannot be read (“%1”)").arg(detail);
    case TFailureKind::ReceivedFewer:
        // With Got 512 and Expected 900 and no translation this reads "received 512 bytes of 900
        // bytes". Both sizes go into one arg() call, so their order must match %1 and %2.
        return TFailureWords::tr("received %1 of %2").arg(ReadableSize(F.Got), ReadableSize(F.Expected));
    case TFailureKind::ReceivedWithoutLength:
        return TFailureWords::tr("received %1, and the server did not say how large the file is")
            .arg(ReadableSize(F.Got));
    case TFailureKind::ReceivedNoBody:
        return TFailureWords::tr("the server sent nothing");
    case TFailureKind::PartialAnswerToWholeRequest:
        return TFailureWords::tr("the server sent a piece of the file (“%1”) when all of it was asked for")
            .arg(detail);
    case TFailureKind::SeveralRanges:
        return TFailureWords::tr("the server sent several pieces of the file at once instead of what was "
                                 "missing");
    case TFailureKind::UnreadableRange:
        return TFailureWords::tr("the server sent a piece of the file whose place cannot be read (“%1”)")
            .arg(detail);
    // Got and Expected are positions in the file here: where the server's piece began and where it
    // was asked to begin. They are written as sizes, so two positions close together can look the
    // same once rounded.
    case TFailureKind::RangeStartMoved:
        return TFailureWords::tr("the server sent what was missing from %1 instead of from %2; the next "
                                 "download starts from the beginning")
            .arg(ReadableSize(F.Got), ReadableSize(F.Expected));
    // Got is the length the server states now, Expected the length known from before.
    case TFailureKind::FileLengthChanged:
        return TFailureWords::tr("the file on the server now has %1 instead of %2; the next download starts "
                                 "from the beginning")
            .arg(ReadableSize(F.Got), ReadableSize(F.Expected));
    case TFailureKind::RangeLengthMismatch:
        return TFailureWords::tr("the piece of the file the server sent (“%1”) disagrees with its size; the "
                                 "next download starts from the beginning")
            .arg(detail);
    case TFailureKind::DigestMismatch:
        // Detail only tells where the expected checksum came from: empty for one known beforehand,
        // filled for one the server gave. Its content is not shown.
        if (detail.isEmpty())
            return TFailureWords::tr("the checksum of the downloaded file (%1) is not the expected one (%2); "
                                     "the next download starts from the beginning")
                .arg(Text(F.GotSha256), Text(F.ExpectedSha256));
        return TFailureWords::tr("the checksum of the downloaded file (%1) is not the one the server gives "
                                 "(%2); the next download starts from the beginning")
            .arg(Text(F.GotSha256), Text(F.ExpectedSha256));
    case TFailureKind::InvalidExpectedSha256:
        return TFailureWords::tr("the expected checksum of the file (“%1”) cannot be read").arg(detail);
    case TFailureKind::NoFileName:
        return TFailureWords::tr("no name was given for the file");
    case TFailureKind::FileNameHasNul:
        return TFailureWords::tr("the name given for the file holds a zero byte");
    case TFailureKind::IsFolder:
        return TFailureWords::tr("%1 is a folder").arg(path);
    case TFailureKind::IsLink:
        // Target describes what the link leads to here, while in the next case it describes the
        // file at the path itself.
        return LinkWords(F.Target).arg(path);
    case TFailureKind::IsNotRegularFile:
        return NotRegularWords(F.Target).arg(path);
    case TFailureKind::IsBlockDevice:
        return TFailureWords::tr("%1 is a disk itself").arg(path);
    case TFailureKind::ChangedWhileOpened:
        return TFailureWords::tr("%1 changed while it was being opened").arg(path);
    case TFailureKind::HasAnotherName:
        return TFailureWords::tr("%1 has a second name elsewhere (a hard link)").arg(path);
    case TFailureKind::InUse:
        return TFailureWords::tr("another download is writing %1").arg(path);
    case TFailureKind::CannotCreate:
        // Both gaps are filled by one arg() call. Chained calls would search the inserted path
        // again, so a file named "a%2b" would get the system's words in the middle of its name.
        return TFailureWords::tr("cannot make %1: %2").arg(path, SystemWords(F.SystemError));
    case TFailureKind::CannotWrite:
    // Both kinds read the same up to the colon, and the system's words tell them apart: ENOSPC
    // gives "cannot save /d/f: no space left on the disk".
    case TFailureKind::DiskFull:
        return TFailureWords::tr("cannot save %1: %2").arg(path, SystemWords(F.SystemError));
    case TFailureKind::CannotReplace:
        return TFailureWords::tr("cannot put the file in place of %1: %2")
            .arg(path, SystemWords(F.SystemError));
    case TFailureKind::NotEnoughRoom:
        // The order is turned round against the other sizes: Expected, the room needed, comes
        // first and Got, the room that is free, second.
        return TFailureWords::tr("not enough room: %1 needed, %2 free")
            .arg(ReadableSize(F.Expected), ReadableSize(F.Got));
    case TFailureKind::Raised:
        return TFailureWords::tr("the program failed: %1").arg(detail);
    case TFailureKind::Unknown:
        break;
    }
    // Unknown ends here, as does any value without a case, so a reason other than a stop's is
    // never empty.
    return TFailureWords::tr("an unknown error");
}

// Chooses among three forms: without sizes, with the kept size alone, and with the kept size out
// of the whole. An empty result means that nothing was kept, and FailureDetails tests for just
// that.
QString KeptText(const TTransferFailure& F) {
    if (!F.Kept)
        return {};
    // Where the reason already gives the sizes, they are not said twice; those of a body that lacked the
    // room are not the sizes of what was kept.
    if (F.Kind == TFailureKind::ReceivedFewer || F.Kind == TFailureKind::NotEnoughRoom || F.Got <= 0)
        return TFailureWords::tr(
            "Part of the file was kept; the next press of “Pobierz!” resumes the download.");
    // The whole size is not known, so only the kept part is named: Got 512 with Expected 0 gives
    // "(512 bytes)", with Expected 900 it gives "(512 bytes of 900 bytes)".
    if (F.Expected <= 0)
        return TFailureWords::tr("Part of the file was kept (%1); the next press of “Pobierz!” resumes the "
                                 "download.")
            .arg(ReadableSize(F.Got));
    return TFailureWords::tr("Part of the file was kept (%1 of %2); the next press of “Pobierz!” resumes the "
                             "download.")
        .arg(ReadableSize(F.Got), ReadableSize(F.Expected));
}

QString FailureDetails(const TTransferFailure& F) {
    const QString kept = KeptText(F);
    // A stop gives only the note on the kept part, so the result is empty when nothing was kept.
    // For any other kind it holds at least the reason.
    if (F.Kind == TFailureKind::Stopped)
        return kept;
    const QString reason = TFailureWords::tr("Reason: %1").arg(FailureText(F));
    // The reasons carry no closing full stop, so it is added only when another sentence follows.
    return kept.isEmpty() ? reason : reason + QStringLiteral(". ") + kept;
}

QString FailureSentence(const TTransferFailure& F) {
    const QString headline = QString::fromUtf8(FailureHeadline(F));
    const QString details = FailureDetails(F);
    // The stop's headline has no closing mark, so a full stop is added, also when no details
    // follow. The failure headline ends in "!" and needs only a space, and its details are never
    // empty.
    if (F.Kind == TFailureKind::Stopped)
        return details.isEmpty() ? headline + QLatin1Char('.') : headline + QStringLiteral(". ") + details;
    return headline + QLatin1Char(' ') + details;
}
