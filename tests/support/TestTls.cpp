/*
 * Makes short-lived P-256 certificates in memory and relays loopback connections to a plain
 * backend, ending TLS at the relay. An authority signs itself once and then signs what issue asks
 * for; the relay's constructor parses the PEM texts of such a certificate back into an SSL_CTX.
 * Each connection runs serve on its own thread: a proxy request head if asked for, a handshake if
 * there is a context, then relay, which copies bytes both ways until a side ends or the stop
 * comes. The recorded heads and the failure count, which these threads write in common, are under
 * one mutex.
 */
#include "tests/support/TestTls.h"

#include "platform/core/UniqueFd.h"
#include "tests/support/TestListener.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace tvtest {

namespace {

// Free is part of the type, so the deleter holds no state. unique_ptr does not call it for null,
// so a failed OpenSSL constructor needs only a test of the handle.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* P) const noexcept { Free(P); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using Session = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

std::runtime_error TlsError(const std::string& What) {
    char text[256] = "no detail";
    // Takes the oldest entry of this thread's OpenSSL error queue and then drops the rest, so that
    // leftovers cannot colour a later error. With an empty queue the text stays "no detail".
    if (const unsigned long e = ERR_get_error())
        ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return std::runtime_error("TestTls: " + What + ": " + text);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        throw TlsError("EC key");
    return key;
}

// Write takes the object as const void* so that certificates and keys share this function; the
// callers' lambdas capture nothing and therefore convert to the plain function pointer.
std::string Pem(int (*Write)(BIO*, const void*), const void* Object) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !Write(bio.get(), Object))
        throw TlsError("PEM");
    char* data = nullptr;
    // data points into memory the BIO owns and has no terminating zero, so it is copied by length
    // before bio goes.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string CertificatePem(X509* C) {
    return Pem(
        [](BIO* b, const void* o) { return PEM_write_bio_X509(b, static_cast<X509*>(const_cast<void*>(o))); },
        C);
}

std::string KeyPem(EVP_PKEY* K) {
    return Pem(
        [](BIO* b, const void* o) {
            // With no cipher given the key is written unencrypted, so it can be read back without
            // a password.
            return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(const_cast<void*>(o)), nullptr, nullptr,
                                            0, nullptr, nullptr);
        },
        K);
}

bool IsAddress(const std::string& Name) {
    // Only receives the parsed address, which is not used; its 16 bytes have room for the 4 of an
    // IPv4 address as well.
    in6_addr any{};
    return ::inet_pton(AF_INET, Name.c_str(), &any) == 1 || ::inet_pton(AF_INET6, Name.c_str(), &any) == 1;
}

// Call this after the subject's public key is set and before Sign: some values are worked out from
// the key, and the signature covers the extensions.
void AddExtension(X509* C, X509* Issuer, int Nid, const std::string& Value) {
    X509V3_CTX ctx;
    // No configuration database is attached, so Value has to be complete in itself and cannot
    // refer to a named section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, Issuer, C, nullptr, nullptr, 0);
    Extension e(X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value.c_str()));
    // X509_add_ext stores a copy, so e still frees its own; -1 appends at the end.
    if (!e || !X509_add_ext(C, e.get(), -1))
        throw TlsError("extension " + Value);
}

// A certificate, still to be signed, for SubjectKey from Issuer (null: issued by itself).
Certificate MakeCertificate(const std::string& CommonName, EVP_PKEY* SubjectKey, X509* Issuer, int FromDays,
                            int ToDays) {
    // Shared by all authorities in the process and atomic, so certificates get different serials
    // even when made on several threads.
    static std::atomic<long> serial{1};
    Certificate c(X509_new());
    // Version numbers count from zero, so 2 means X.509 v3, which extensions need. The days become
    // seconds from now: -1 gives -86400, a start one day ago.
    if (!c || !X509_set_version(c.get(), 2) || !ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial++) ||
        !X509_gmtime_adj(X509_getm_notBefore(c.get()), long{FromDays} * 86400) ||
        !X509_gmtime_adj(X509_getm_notAfter(c.get()), long{ToDays} * 86400) ||
        !X509_set_pubkey(c.get(), SubjectKey))
        throw TlsError("certificate");
    X509_NAME* name = X509_get_subject_name(c.get());
    if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(CommonName.c_str()), -1, -1, 0) ||
        !X509_set_issuer_name(c.get(), Issuer ? X509_get_subject_name(Issuer) : name))
        throw TlsError("certificate name");
    return c;
}

// Comes last in building a certificate, since any change to its contents afterwards would make the
// signature invalid.
void Sign(X509* C, EVP_PKEY* SignerKey) {
    if (!X509_sign(C, SignerKey, EVP_sha256()))
        throw TlsError("signature");
}

// Waits for Events on Fd, or for the stop; false when stopped or after TimeoutMs (-1: no limit).
bool Ready(int Fd, short Events, int StopFd, int TimeoutMs = -1) {
    return WaitFor(Fd, Events, StopFd, TimeoutMs) == Wait::Ready;
}

// The client's side of a relayed connection: the socket, and the TLS session on it when there is one.
class ClientSide {
public:
    ClientSide(UniqueFd Fd, int StopFd) : fd_(std::move(Fd)), stop_(StopFd) {}
    int fd() const { return fd_.get(); }

    // The server's handshake; false when it failed or the relay stops.
    bool handshake(SSL_CTX* Ctx) {
        ssl_.reset(SSL_new(Ctx));
        // SSL_set_fd does not take the descriptor over; fd_ remains its owner and closes it.
        if (!ssl_ || !SSL_set_fd(ssl_.get(), fd_.get()))
            return false;
        for (;;) {
            const int r = SSL_accept(ssl_.get());
            if (r == 1)
                return true;
            // The 10 seconds limit each wait for the client, not the handshake as a whole.
            if (!waitAfter(r, 10000)) {
                ERR_clear_error();
                return false;
            }
        }
    }
    // Decrypted bytes held inside OpenSSL do not make the socket readable, so a caller that polls
    // has to ask here first.
    bool pending() const { return ssl_ && SSL_pending(ssl_.get()) > 0; }
    // > 0: bytes read; 0: the client has closed its side; -1: broken; -2: nothing yet.
    ssize_t read(char* Buffer, size_t Size) {
        if (!ssl_) {
            const ssize_t n = ::recv(fd_.get(), Buffer, Size, 0);
            return n < 0 ? (errno == EAGAIN || errno == EINTR ? -2 : -1) : n;
        }
        const int r = SSL_read(ssl_.get(), Buffer, static_cast<int>(Size));
        if (r > 0)
            return r;
        const int e = SSL_get_error(ssl_.get(), r);
        // SSL_get_error also looks at the thread's error queue, so the queue is emptied to keep
        // this result out of the next call's.
        ERR_clear_error();
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            return -2;
        // A close without close_notify is a close too; a reset is not.
        return e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno != ECONNRESET) ? 0 : -1;
    }
    bool write(const char* Data, size_t Size) {
        if (!ssl_)
            return SendAll(fd_.get(), Data, Size, stop_);
        for (size_t done = 0; done < Size;) {
            // After a wait done is unchanged, so the same bytes and length are offered again, as
            // OpenSSL requires when a write is retried.
            const int r = SSL_write(ssl_.get(), Data + done, static_cast<int>(Size - done));
            if (r > 0) {
                done += static_cast<size_t>(r);
                continue;
            }
            // There is no time limit: a client that reads slowly holds this thread until it takes
            // the bytes, fails, or the stop comes.
            if (!waitAfter(r, -1)) {
                ERR_clear_error();
                return false;
            }
        }
        return true;
    }
    // The backend closed: close_notify, FIN, and a bounded wait for the client's close, so that
    // bytes still on their way to it are not destroyed by a reset.
    void closeOrderly() {
        if (ssl_)
            SSL_shutdown(ssl_.get());
        ::shutdown(fd_.get(), SHUT_WR);
        char buf[4096];
        // What the client still sends is read raw and thrown away, because closing a socket with
        // unread input makes the kernel send a reset. The loop ends at the client's close, an
        // error, the stop, 2 seconds of silence, or 1000 reads.
        for (int rounds = 0; rounds < 1000; ++rounds) {
            if (!Ready(fd_.get(), POLLIN, stop_, 2000))
                break;
            const ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
    }
    // The backend reset its connection: so does the relay.
    void reset() {
        // Lingering switched on with a time of zero makes the close below send RST instead of FIN.
        linger l{1, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        // The session goes before the descriptor it works on.
        ssl_.reset();
        fd_.reset();
    }

private:
    bool waitAfter(int Result, int TimeoutMs) {
        // Result must come from the SSL call just made on this session. Either direction can be
        // wanted whatever that call was: a write may have to wait for input, a read for room to
        // send.
        const int e = SSL_get_error(ssl_.get(), Result);
        if (e == SSL_ERROR_WANT_READ)
            return Ready(fd_.get(), POLLIN, stop_, TimeoutMs);
        if (e == SSL_ERROR_WANT_WRITE)
            return Ready(fd_.get(), POLLOUT, stop_, TimeoutMs);
        return false;
    }

    UniqueFd fd_;
    // Borrowed from the listener, which closes it; only waited on here.
    int stop_;
    // Declared after fd_, so it is destroyed first, while its descriptor is still open.
    Session ssl_;
};

// Reads a request head up to its blank line (at most 64 KiB); false when the client went first.
bool ReadHead(int Fd, int StopFd, std::string& Head) {
    char c = 0;
    // Head is expected to come in empty. The search runs after each byte, so reading stops exactly
    // behind the blank line and the client's next bytes stay in the socket for the handshake or
    // the relay.
    while (Head.size() < 65536 && Head.find("\r\n\r\n") == std::string::npos) {
        if (!Ready(Fd, POLLIN, StopFd, 10000))
            return false;
        // A byte at a time: the head's end is where the tunnel's bytes begin.
        const ssize_t n = ::recv(Fd, &c, 1, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        Head += c;
    }
    return Head.find("\r\n\r\n") != std::string::npos;
}

UniqueFd ConnectTo(uint16_t Port) {
    // Left blocking for the connect, so that its result is known at once, and made non-blocking
    // afterwards, as SendAll and the relay's loop need. The backend has to accept on IPv4
    // loopback; on failure an empty UniqueFd is returned.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd.get() < 0 || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return UniqueFd();
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

// --- TestCertificateAuthority ------------------------------------------------------------------------

struct TestCertificateAuthority::Impl {
    std::string name;
    // Signs the authority's own certificate and each one it issues; it is not handed out.
    Key key;
    Certificate certificate;
    std::string pem;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& Name)
    : impl_(std::make_unique<Impl>()) {
    impl_->name = Name;
    impl_->key = NewKey();
    // A null issuer makes the certificate name itself as issuer. It is valid from a day ago until
    // 365 days ahead.
    impl_->certificate = MakeCertificate(Name, impl_->key.get(), nullptr, -1, 365);
    X509* c = impl_->certificate.get();
    AddExtension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The identifier is a hash of the public key. Issued certificates copy it as their authority
    // key identifier, so it has to be present here.
    AddExtension(c, c, NID_subject_key_identifier, "hash");
    Sign(c, impl_->key.get());
    impl_->pem = CertificatePem(c);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

const std::string& TestCertificateAuthority::pem() const {
    return impl_->pem;
}

bool TestCertificateAuthority::writePem(const std::string& Path) const {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << impl_->pem;
    // Flushing before the state is read brings a failed write into the result; left to the
    // destructor it would go unnoticed.
    return static_cast<bool>(out.flush());
}

TestCertificate TestCertificateAuthority::issue(const std::vector<std::string>& Names, int FromDays,
                                                int ToDays) const {
    if (Names.empty())
        throw std::invalid_argument("TestCertificateAuthority::issue: no name");
    // Each certificate gets a new key, which leaves only as the PEM text in the result.
    Key key = NewKey();
    Certificate c = MakeCertificate(Names.front(), key.get(), impl_->certificate.get(), FromDays, ToDays);
    std::string alternatives;
    for (const std::string& n : Names)
        alternatives += (alternatives.empty() ? "" : ",") + std::string(IsAddress(n) ? "IP:" : "DNS:") + n;
    X509* issuer = impl_->certificate.get();
    AddExtension(c.get(), issuer, NID_basic_constraints, "CA:FALSE");
    // An EC key only signs in the TLS handshake, so digitalSignature is the one usage the server
    // needs.
    AddExtension(c.get(), issuer, NID_key_usage, "critical,digitalSignature");
    AddExtension(c.get(), issuer, NID_ext_key_usage, "serverAuth");
    AddExtension(c.get(), issuer, NID_subject_alt_name, alternatives);
    // "always" turns an issuer without a key identifier into an error instead of leaving the link
    // out.
    AddExtension(c.get(), issuer, NID_authority_key_identifier, "keyid:always");
    Sign(c.get(), impl_->key.get());
    return {CertificatePem(c.get()), KeyPem(key.get())};
}

// --- TestTlsRelay ------------------------------------------------------------------------------------

struct TestTlsRelay::Impl {
    uint16_t backendPort = 0;
    bool proxyConnect = false;
    Context context; // null: plain

    mutable std::mutex mutex;
    std::vector<std::string> connects;
    // Counts every handshake that did not finish, including one cut short by its time limit or by
    // the stop.
    size_t failed = 0;
    int stopFd = -1;                        // the listener's stop, readable for good once the relay stops
    std::unique_ptr<TestListener> listener; // last: its threads use all of the above

    void serve(UniqueFd Conn);
    void relay(ClientSide& Client);
};

void TestTlsRelay::Impl::serve(UniqueFd Conn) {
    // OpenSSL writes without MSG_NOSIGNAL: a client that has gone makes the write fail with EPIPE
    // instead of ending the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to this thread, which serves one connection and then ends, so it is not
    // restored.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    ClientSide client(std::move(Conn), stopFd);
    if (proxyConnect) {
        std::string head;
        if (!ReadHead(client.fd(), stopFd, head))
            return;
        {
            std::lock_guard lock(mutex);
            // Recorded before the answer goes out, so a client that has seen the 200 can rely on
            // its request being in the list. The head is kept as it came; neither its method nor
            // its target is checked, and the relay goes to backendPort whatever it names.
            connects.push_back(head);
        }
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (!client.write(established.data(), established.size()))
            return;
    }
    // Comes after the proxy exchange, which is in plain text even when the tunnel then carries
    // TLS.
    if (context && !client.handshake(context.get())) {
        std::lock_guard lock(mutex);
        ++failed;
        return;
    }
    relay(client);
}

// The backend is connected when the client's first bytes come: a client that checks the certificate
// only after the handshake (its host name) and then leaves never reaches it.
void TestTlsRelay::Impl::relay(ClientSide& Client) {
    UniqueFd backend;
    char buf[16384];
    // Turns false once the client has ended its sending side; the backend's answer can still flow
    // to it.
    bool clientOpen = true;
    for (;;) {
        // poll skips entries with a negative descriptor and leaves their revents at 0, so a closed
        // client side and a backend not yet connected drop out without special cases.
        pollfd fds[3] = {
            {stopFd, POLLIN, 0}, {clientOpen ? Client.fd() : -1, POLLIN, 0}, {backend.get(), POLLIN, 0}};
        // With decrypted bytes waiting the poll is skipped, since it could sleep although there is
        // work. All revents are then 0, so this round only reads from the client.
        if (!Client.pending()) {
            const int n = ::poll(fds, 3, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (fds[0].revents & POLLIN))
                return;
        }
        if (clientOpen && (Client.pending() || fds[1].revents)) {
            const ssize_t n = Client.read(buf, sizeof buf);
            // Only the first bytes find backend empty and connect it. If that fails, the client
            // sees a reset, as it would from a backend that broke off.
            if (n > 0 && backend.get() < 0 && (backend = ConnectTo(backendPort)).get() < 0)
                return Client.reset();
            if (n > 0 && !SendAll(backend.get(), buf, static_cast<size_t>(n), stopFd))
                return Client.reset();
            // The client left without sending anything, so there is no backend to tell.
            if (n == 0 && backend.get() < 0)
                return;
            if (n == 0) {
                ::shutdown(backend.get(), SHUT_WR);
                // A socket at its end stays readable, so polling it further would make this loop
                // spin. The shutdown above passes the end on, while the other direction stays
                // open.
                clientOpen = false;
            }
            if (n == -1)
                return;
        }
        // A backend connected in this same round was not part of the poll, so its revents is still
        // 0 and its first answer is picked up in the next round.
        if (backend.get() >= 0 && fds[2].revents) {
            const ssize_t n = ::recv(backend.get(), buf, sizeof buf, 0);
            if (n > 0 && !Client.write(buf, static_cast<size_t>(n)))
                return;
            if (n == 0) {
                // The backend's close ends the connection in both directions, even if the client
                // is still sending.
                backend.reset();
                return Client.closeOrderly();
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return Client.reset();
        }
    }
}

TestTlsRelay::TestTlsRelay(uint16_t Port, uint16_t BackendPort, Options Settings)
    : impl_(std::make_unique<Impl>()) {
    impl_->backendPort = BackendPort;
    impl_->proxyConnect = Settings.proxyConnect;
    if (Settings.certificate) {
        impl_->context.reset(SSL_CTX_new(TLS_server_method()));
        if (!impl_->context)
            throw TlsError("SSL_CTX_new");
        SSL_CTX* ctx = impl_->context.get();
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // The BIO reads straight from the string without copying it; Settings is a parameter held
        // by value, so the text lasts until parsing is done.
        Bio certificate(BIO_new_mem_buf(Settings.certificate->certificatePem.data(),
                                        static_cast<int>(Settings.certificate->certificatePem.size())));
        Bio key(BIO_new_mem_buf(Settings.certificate->keyPem.data(),
                                static_cast<int>(Settings.certificate->keyPem.size())));
        Certificate c(certificate ? PEM_read_bio_X509(certificate.get(), nullptr, nullptr, nullptr)
                                  : nullptr);
        Key k(key ? PEM_read_bio_PrivateKey(key.get(), nullptr, nullptr, nullptr) : nullptr);
        // The certificate goes in first, so that setting the key also checks that the two belong
        // together. The context takes its own references, so c and k may be freed here.
        if (!c || !k || SSL_CTX_use_certificate(ctx, c.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, k.get()) != 1)
            throw TlsError("server certificate");
    }
    impl_->listener = std::make_unique<TestListener>("TestTls", Settings.address, Port);
    // Has to be set before start, because a connection's thread reads it without a lock as soon as
    // it runs.
    impl_->stopFd = impl_->listener->stopFd();
    impl_->listener->start([this](UniqueFd Conn) -> std::function<void()> {
        // std::function needs a callable that can be copied, so the connection is held through a
        // shared_ptr. The function runs once, and moves the descriptor out as it does.
        return [this, c = std::make_shared<UniqueFd>(std::move(Conn))] { impl_->serve(std::move(*c)); };
    });
}

TestTlsRelay::~TestTlsRelay() {
    // The connection threads reach the Impl through this object's impl_, so they are joined while
    // that pointer is still in place.
    impl_->listener->stop();
}

uint16_t TestTlsRelay::port() const {
    return impl_->listener->port();
}

std::vector<std::string> TestTlsRelay::connectRequests() const {
    // The list is copied under the lock, so the caller's copy does not change while further
    // connections arrive.
    std::lock_guard lock(impl_->mutex);
    return impl_->connects;
}

size_t TestTlsRelay::failedHandshakes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->failed;
}

} // namespace tvtest
