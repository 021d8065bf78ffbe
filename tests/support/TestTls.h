#pragma once
// TLS for the loopback tests: a certificate authority made at test time with the server certificates
// it signs, and a relay that speaks TLS on a port of its own and hands each connection on, as plain
// bytes, to the scripted server (TestHttpServer), which serves its scripts as it always does.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tvtest {

// A private key and its certificate, in PEM.
struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
};

// A CA of the tests' own (P-256 keys, SHA-256 signatures), never known to the system.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& Name = "Tarvenox Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The CA's own certificate, as a CA bundle file holds it.
    const std::string& pem() const;
    // Writes pem() to Path; false when it cannot.
    bool writePem(const std::string& Path) const;
    // A server certificate for Names (each a DNS name or an IP address, all in subjectAltName; the
    // first is also the common name), valid from FromDays to ToDays days from now.
    TestCertificate issue(const std::vector<std::string>& Names, int FromDays = -1, int ToDays = 30) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Listens on 127.0.0.1:Port (or the address its options name) and relays every connection to
// 127.0.0.1:BackendPort, connecting to the backend when the client's first bytes come. With a
// certificate it speaks TLS with it on its side, so a client that refuses the certificate (in the
// handshake, or after it for the host name) never reaches the backend. With ProxyConnect it first
// takes a proxy's "CONNECT host:port" request and answers 200, as a proxy opening a tunnel does.
// Without either it relays bytes as they come (a plain second port in front of the scripted server).
class TestTlsRelay {
public:
    struct Options {
        std::optional<TestCertificate> certificate;
        bool proxyConnect = false;
        std::string address = "127.0.0.1"; // numeric; "::1" listens on IPv6 loopback
    };
    TestTlsRelay(uint16_t Port, uint16_t BackendPort, Options Settings);
    ~TestTlsRelay(); // stops: closes every connection, joins its threads
    TestTlsRelay(const TestTlsRelay&) = delete;
    TestTlsRelay& operator=(const TestTlsRelay&) = delete;

    uint16_t port() const;
    // The CONNECT request heads received, raw, in order.
    std::vector<std::string> connectRequests() const;
    // Connections whose TLS handshake failed (the client refused the certificate, or spoke no TLS).
    size_t failedHandshakes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tvtest
