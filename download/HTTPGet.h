#pragma once
// THTTPGet: a non-visual component that downloads one URL at a time into a file, on a worker thread
// (THTTPGetThread), and reports progress and the outcome as events on the UI thread.

#include "download/OutputFile.h"
#include "download/Retry.h"
#include "download/TransferFailure.h"
#include "platform/core/Classes.h"
#include "platform/core/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// Sender, TotalSize (the advertised length, 0 when none), Readed (body bytes received so far).
// Both saturate at the ends of the 32-bit range (a length past 2^31 - 1 reads 2^31 - 1, one below
// -2^31 reads -2^31, so a negative length stays negative): the 32-bit form is kept for the handlers
// written against it (a handler's parameter types must match the event's exactly). A handler that must
// be right past 2 GiB takes OnProgress64 instead.
using TOnProgressEvent = TEvent<TObject*, int32_t, int32_t>;
// The same with the full 64-bit figures.
using TOnProgress64Event = TEvent<TObject*, int64_t, int64_t>;
// Sender, FileName, FileSize (the advertised length, saturated as above).
using TOnDoneFileEvent = TEvent<TObject*, std::string, int32_t>;
// The same with the full 64-bit length.
using TOnDoneFile64Event = TEvent<TObject*, std::string, int64_t>;
// Sender, Result (the body received in text mode).
using TOnDoneStringEvent = TEvent<TObject*, std::string>;

// Another attempt is coming: the Attempt-th of Retries (1 for the first after the download's own),
// after Wait, because of Why.
struct TRetryNotice {
    int Attempt = 0;
    int Retries = 0;
    std::chrono::milliseconds Wait{0};
    TTransferFailure Why;
};
// Sender (the worker, as for progress), the notice.
using TOnRetryEvent = TEvent<TObject*, TRetryNotice>;

// One HTTP transfer on its own thread. It owns copies of every setting it uses and deletes itself
// after its termination notification has been handled.
class THTTPGetThread : public TThread {
public:
    THTTPGetThread(std::string aAcceptTypes, std::string aAgent, std::string aURL, std::string aFileName,
                   std::string aUserName, std::string aPassword, std::string aPostQuery, std::string aReferer,
                   bool aBinaryData, bool aUseCache, TOnProgressEvent aProgress, bool aToFile);

    // Splits URL into host, object path, port and whether it is spoken over TLS (Secure). A URL that
    // begins with "https://" (in any case) is Secure: the host is what lies between the scheme and
    // the first slash (all the rest when there is none; the object is then "/"), the port 443. Any
    // other URL: when "http://" occurs in it anywhere (in any case) its first 7 characters are cut;
    // the host is what lies before the first slash and the object the rest from it (no slash: no
    // host, and the object is all of it), the port 80. In a URL that begins with "http://" or
    // "https://", a host "name:port" gives the port (1 to 65535, or none: the default); a port that
    // is not one stays in the host, which then cannot be resolved.
    static void SplitUrl(const std::string& URL, std::string& Host, std::string& Object, uint16_t& Port,
                         bool& Secure);

    // Makes the worker's progress notifications that are still to come reach no handler; for an owner
    // that goes away while the worker runs. UI thread only.
    void DetachProgress() noexcept { FProgressDetached.store(true); }
    // After Terminate: ends a wait before another attempt at once, and gives up a request being sent
    // (a connection being made, an answer's head awaited) or a read waiting for body bytes that must
    // still come, either of which would otherwise hold the stop up until its time-out. The read that
    // may end a body (all its length is in, or it has none) is left to end. Any thread.
    void StopWaiting();

    std::string AcceptTypes;
    std::string Agent;
    std::string URL;
    std::string FileName;
    std::string TextResult;
    std::string UserName;
    std::string Password;
    std::string PostQuery;
    std::string Referer;
    bool BinaryData = false;
    bool UseCache = false;
    // The outcome, written by the worker alone: a cancel reaches it through the stop request, so a
    // success that has gone on to replace the file can never be turned into a failure.
    std::atomic<bool> Succeeded{false};
    // The full length of the file: the advertised one, or a resumed answer's total.
    int64_t ContentLength = 0;
    bool WriteToFile = false;
    // Whether a broken body is kept to be continued, and a kept one continued (see THTTPGet::Resume).
    bool Resume = false;
    // The SHA-256 the file must have, in hex; empty: none (see THTTPGet::ExpectedSha256).
    std::string ExpectedSha256;
    // How many attempts may follow a failure that may pass (see THTTPGet::Retries), and who hears of each.
    int Retries = 0;
    TOnRetryEvent OnRetry;
    // The receive speed limit in bytes a second; 0 or less: none (see THTTPGet::MaxBytesPerSecond).
    int64_t MaxBytesPerSecond = 0;
    // The two counts the worker writes for every chunk have a cache line of their own: the UI thread
    // reads the handler for every record it replays, and sharing a line with it would send that line
    // from one processor to the other for every chunk.
    alignas(64) uint32_t ChunkBytes = 0;
    // The bytes of the file there are so far (a resumed body counts from what was kept); wide enough
    // that no body can wrap it round.
    int64_t TotalBytes = 0;
    alignas(64) TOnProgressEvent OnProgress;
    TOnProgress64Event OnProgress64;

    // After a file-mode success: the SHA-256 of the file, in lowercase hex, and the answer's
    // validator (a strong ETag, else Last-Modified; empty when it had neither).
    std::string Sha256;
    std::string Validator;

    // Why the transfer failed, in plain words; empty while it has not. Read by the owner with Succeeded.
    std::string ErrorText;
    // The same as a value, its kind and figures; ErrorText is made from it.
    TTransferFailure Failure;

    // Where a file-mode body is written until the transfer has succeeded.
    static std::string PartFileName(const std::string& FileName) {
        return TOutputFile::TemporaryName(FileName);
    }

    // Whether the read that ends the body has returned with the whole body: from then on a stop request
    // no longer counts, and the transfer ends in success unless writing out or replacing the file fails,
    // or the file is not the one its SHA-256 says.
    bool Committed() const noexcept { return FCommitted.load(); }

protected:
    void Execute() override;

private:
    struct Transfer;
    // The steps of Execute.
    void ClaimOutput(Transfer& t);
    TTransferFailure Attempt(Transfer& t);
    bool WaitToRetry(Transfer& t, int Failed, const TTransferFailure& Why);
    void NextAttempt(Transfer& t);
    void SendRequest(Transfer& t);
    void ReadLength(Transfer& t);
    TTransferFailure AnswerFault(const Transfer& t) const;
    TTransferFailure TakeLength(Transfer& t);
    void BeginBody(Transfer& t);
    bool ReadBody(Transfer& t);
    bool AwaitProgress(Transfer& t);
    TTransferFailure Conclude(Transfer& t);
    TTransferFailure RoomForBody(Transfer& t);
    TTransferFailure CheckDigest(Transfer& t);
    // Ends the transfer as a failure for Why, with the bytes got so far and whether they are kept.
    void Fail(TTransferFailure Why);
    // Whether the body began with a resume record, so that a failure keeps what it holds.
    bool FResumable = false;
    std::atomic<bool> FCommitted{false};

    std::atomic<bool> FProgressDetached{false};
    Retry::TWait FRetryWait;
    // The request while a stop may close it (while it is sent, and while its body's reads wait for
    // bytes that must still come); under FStopLock.
    class TClosable;
    std::mutex FStopLock;
    HINTERNET FClosable = nullptr;
    Retry::TDraws FRetryDraws;
    // The request whose body is being read, for the UI thread to close once a progress handler has
    // cancelled or raised, so that a read waiting for bytes gives up.
    std::atomic<void*> FBodyRequest{nullptr};
};

// Progress, as a handler of OnProgress sees it (on the UI thread):
// - one call per chunk read, in the order read, with the worker as Sender, the advertised length as
//   TotalSize (0 without one) and the body bytes received up to and including that chunk as Readed;
//   no call for an empty body, and every call before the completion event;
// - after CancelDownload (or the component's destruction) no further call comes, also for chunks
//   already read; a cancel made in any progress handler wins: the transfer ends with OnError
//   ("stopped"), even when the body was complete by then. A cancel made after the handler of the last
//   chunk has returned, while the worker reads the end of the body, is overridden: the transfer ends
//   as the length rule says;
// - an exception raised by the handler ends the transfer as a failure with its message, and no
//   further call comes.
// What it cannot rely on: the worker does not wait for the handler. While the handler runs, the
// worker goes on reading and writing, up to about 1 MiB of body ahead of the last call (it waits only
// when that much is still to be reported), so the temporary file may hold more than the last Readed;
// after a cancel or an exception it stops at its next chunk.
// What it must not do: read through Sender what the worker writes while it runs (TotalBytes,
// ChunkBytes, TextResult, ContentLength, Succeeded, ErrorText): those are the worker's, not the figures
// of the call, and reading them races with the worker. The call's figures are its parameters. The
// settings the worker was made with (URL, FileName, AcceptTypes, Agent, UserName, Password, PostQuery,
// Referer, BinaryData, UseCache, WriteToFile, Resume, ExpectedSha256, MaxBytesPerSecond) it never
// writes, and Sender may be compared with the worker that the component's Worker named when the download
// started.

// What a user of the component must not do:
// - destroy it from inside one of its own handlers (OnDoneFile, OnDoneString, OnError, OnProgress):
//   the component clears Worker after the handler has returned;
// - destroy it while one of its own waiting DownloadToFile calls (WaitThread) runs, for instance from
//   a timer or an input handler that runs during the wait: the wait reads Worker until it is cleared.
// Destroying it anywhere else is safe, also while a transfer runs: the transfer then ends on its own
// and raises no event. Waiting mode needs the application object and is for the UI thread only;
// elsewhere DownloadToFile raises an Exception and starts nothing.
class THTTPGet : public TComponent {
public:
    explicit THTTPGet(TComponent* AOwner);
    ~THTTPGet() override;

    // Starts downloading URL into FileName; ignored while a transfer runs. With WaitThread it returns
    // only after the completion event, while the UI thread goes on handling its messages.
    // FileName is written as FileName + ".part" (a shortened name with a digest when that would be
    // too long, TOutputFile::TemporaryName) and moved over FileName once the body is complete; two
    // transfers to one FileName never mix: the second fails before it sends its request. A device
    // or a pipe named by FileName itself is written directly; a link leading to one, or a block
    // device, is refused. A transfer that fails after its body began leaves the bytes it wrote in
    // FileName + ".part"; the next one to FileName empties it first, unless Resume goes on from it.
    // What a reader of the .part can rely on while the transfer runs, and after it has failed, been
    // cancelled or been ended with the process (a kill -9 included): it holds a prefix of the body
    // received, in order. It trails the bytes the worker has received by at most 512 KiB, and a
    // byte received reaches it (the system's cache, which a killed process keeps) within 200 ms,
    // also while the server is silent. Disk space taken ahead of the writes is given back on every
    // path that ends the transfer, the exit flush included, and a .part made for a body that never
    // began goes too. A partial answer (206) to a request that asked for no range is a piece of the
    // file, never all of it: the transfer fails with the range the server named.
    // Before the body is written, the bytes still to come (the length less the bytes kept for a resumed
    // body) are weighed against the free space of the temporary file's file system (what an
    // unprivileged program may write; a part that starts over counts what it gives back as free): a
    // body that cannot fit fails with NotEnoughRoom, naming both, before any byte of it is written (a
    // resumed one keeps its bytes and their record). Without a length nothing is weighed, and a disk
    // that fills fails the write as DiskFull.
    void DownloadToFile();
    // Asks the running worker, if any, to stop; does not wait. No progress call comes after it. A
    // transfer that has already committed its success (its file is being moved into place) still ends
    // with OnDoneFile.
    void CancelDownload();
    // The worker's termination handler, on the UI thread while the worker waits.
    void TransferFinished(TObject* Sender);

    std::string AcceptTypes;
    std::string Agent;
    bool BinaryData = false;
    // An http or https address, read as THTTPGetThread::SplitUrl says. https is spoken over TLS with the
    // server's certificate and host name always verified; a refused one fails with its reason before
    // anything is written, and a redirect from https to http is refused.
    std::string URL;
    bool UseCache = false;
    std::string FileName;
    std::string UserName;
    std::string Password;
    std::string PostQuery;
    std::string Referer;
    bool WaitThread = false;
    // Resume (default false; read when a download starts). When true, a download that fails or is
    // stopped after its body began keeps FileName + ".part", written out and synced, with a record
    // beside it, FileName + ".part.resume" (see TOutputFile), of the URL, the validator of the answer
    // (a strong ETag, else Last-Modified) and the full length. The next download of the same URL to
    // the same FileName, finding bytes kept and a record that matches them, asks for the rest only
    // (Range and If-Range, GET only):
    // - 206 with "Content-Range: bytes K-(N-1)/N", K the bytes kept and N the recorded length: the
    //   rest is appended; the outcome is "the bytes in the file are the full length", and progress
    //   reports N as the total and counts from K;
    // - 200 (the file changed, or no ranges): the body starts over from byte 0;
    // - 416: one new request, without a range, starts over;
    // - any other 206 (another start, another total, several ranges): fails with the reason and
    //   forgets the kept bytes, so that the next download starts over; two versions are never spliced.
    // Without a validator, for another URL, or when the record does not match the kept bytes, no
    // range is asked for and the body starts over; so too for a record whose URL or validator holds a
    // control byte (a CR, a tab, DEL...), which could only make a request the client refuses: it is
    // removed. FileName is untouched until the whole file is
    // there; a complete file removes the record with the temporary file. The bytes a killed process
    // left are continued as well: the record is written when the body begins.
    // With Resume false nothing is resumed and no record is written (a stale one is removed when a
    // body begins); the temporary file of a broken download stays as before.
    bool Resume = false;
    // ExpectedSha256 (default empty; read when a download starts): the SHA-256 the file must have, as
    // 64 hex digits in either case. The server may publish one too, in a Repr-Digest header (taken
    // from any answer, a resumed one's naming the whole file) or a Digest header (taken from a 200
    // only), see PublishedDigest. The file is moved over FileName only when the digest taken while it
    // was written is each one given: when the caller's and the server's are both there, both must
    // match. A file that is not fails with DigestMismatch, naming both digests; FileName stays as it
    // was, and the temporary file and its resume record are removed, so the next download starts
    // over. An ExpectedSha256 that is not 64 hex digits fails with InvalidExpectedSha256 before
    // anything is written.
    std::string ExpectedSha256;
    // Retries (default 0; read when a download starts): how many more attempts a download makes after a
    // failure that may pass (a connection refused, broken, reset or silent past the stall limit, an
    // answer of 429 or 5xx; never a refused certificate, another status, a partial answer that does
    // not fit, a fault of the output such as a full disk, or a stop), waiting 1, 2, 4, 8, 16 s (each
    // within 20 %) or the server's Retry-After, at most 60 s, before each. An attempt goes on from the
    // bytes already in the temporary file when the answer they came in had a validator and a length
    // (as Resume does, within the one download: Range and If-Range), else it starts over. A POST is
    // attempted again only when its connection was refused, so a form is never sent twice. Progress
    // goes on from the kept bytes, and the download raises one completion event in all. CancelDownload
    // ends a wait at once, as "stopped".
    int Retries = 0;
    // Raised on the UI thread before each wait, with the attempt to come and why (see TRetryNotice).
    // The worker waits for the handler; an exception it raises ends the download as a failure.
    TOnRetryEvent OnRetry;
    // MaxBytesPerSecond (default 0: no limit; read when a download starts): the most body bytes a second
    // the download receives (libcurl's receive speed limit, held piece by piece, so that no second
    // carries much more than the limit), leaving the rest of the line to others. The time the limit
    // holds the transfer back never counts as the server's stall, for the stall limit nor for Retries.
    // 0 or less is no limit.
    int64_t MaxBytesPerSecond = 0;
    // The running worker; null when idle. Not a setting.
    THTTPGetThread* Worker = nullptr;
    TNotifyEvent OnError;
    TOnProgressEvent OnProgress;
    // Raised after OnProgress (both when both are set), with the 64-bit figures.
    TOnProgress64Event OnProgress64;
    TOnDoneFileEvent OnDoneFile;
    // Raised after OnDoneFile (both when both are set), with the 64-bit length.
    TOnDoneFile64Event OnDoneFile64;
    TOnDoneStringEvent OnDoneString;

    // Why the last transfer failed, in plain words ("HTTP 404 Not Found", "received 5 of 10 bytes",
    // "stopped"...): set before OnError is raised, cleared when a download starts.
    const std::string& ErrorText() const noexcept { return FErrorText; }
    // The same as a value: its kind and figures (host, status, bytes got and expected, file, system
    // error, libcurl's words) and whether the bytes got are kept for the next download; for whoever
    // words the failure in another language. Set and cleared with ErrorText; a stop is Stopped.
    const TTransferFailure& Failure() const noexcept { return FFailure; }
    // The SHA-256 of the file the last download put in place, in lowercase hex ("0a1b..."; 64
    // characters), taken as its bytes were written, with no further pass over the disk (a resumed
    // body's kept bytes are read once when it goes on): set before OnDoneFile is raised, cleared when a
    // download starts; empty after a failure.
    const std::string& Sha256() const noexcept { return FSha256; }
    // The validator of the answer that file came in (a strong ETag, else Last-Modified, as a resume
    // record names it; for a resumed body, the one the kept bytes were asked with), or empty; set and
    // cleared with Sha256.
    const std::string& Validator() const noexcept { return FValidator; }

private:
    std::string FErrorText;
    TTransferFailure FFailure;
    std::string FSha256;
    std::string FValidator;
};
