// tools/httpget as a developer runs it: its output lines and exit codes, on port 80 and through a proxy.

#include "platform/core/Sha256.h"
#include "tests/support/RateMeter.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestTls.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tvtest::Script;

// What one finished run left behind. An exitCode of -1 stands for a run that did not end in time,
// with "timed out" in err; out holds the whole standard output, including what was read while
// waiting to send a signal.
struct ToolRun {
    int exitCode;
    std::string out, err;
};

// Signal: sent to the tool once its output holds SignalAfter (0: none).
ToolRun Httpget(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int signal = 0,
                const char* signalAfter = "progress ") {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TV_HTTPGET_PATH, args);
    QByteArray out;
    // Reading takes the bytes out of the process's buffer, so what is read here is kept in out and
    // the final read only appends the rest. The marker is searched in the gathered output, so one
    // split across two reads is still found.
    if (signal != 0) {
        // Each wait allows 10 seconds for new output. The loop ends at the marker, or when nothing
        // more comes.
        while (!out.contains(signalAfter) && p.waitForReadyRead(10000))
            out += p.readAllStandardOutput();
        // Without the marker no signal goes out: the run carries on to the wait below, and the
        // caller's checks on exit code and output tell what happened.
        if (out.contains(signalAfter))
            ::kill(static_cast<pid_t>(p.processId()), signal);
    }
    if (!p.waitForFinished(30000)) {
        p.kill();
        // Lets the killed process end before p is destroyed.
        p.waitForFinished();
        return {-1, "", "timed out"};
    }
    out += p.readAllStandardOutput();
    return {p.exitCode(), out.toStdString(), p.readAllStandardError().toStdString()};
}

// A file that cannot be opened gives an empty string, the same as an empty file. Tests that care
// about the difference ask QFile::exists as well.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Sha256Of(const std::string& Bytes) {
    Sha256 digest;
    digest.Update(Bytes.data(), Bytes.size());
    return digest.HexDigest();
}

} // namespace

TEST(HttpgetTool, DownloadsFromPort80) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    server.enqueue(tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n",
                                  {std::string(1025, 'a'), std::string(975, 'b')}, 50));
    const QString file = dir.filePath("out.bin");
    const ToolRun r = Httpget({"--url", "http://127.0.0.1/f", "--file", file, "--agent", "tool"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("progress 1025 2000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("progress 2000 2000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("done " + file.toStdString() + " 2000 " +
                         Sha256Of(std::string(1025, 'a') + std::string(975, 'b')) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(file), std::string(1025, 'a') + std::string(975, 'b'));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("User-Agent: tool\r\n"), std::string::npos);
}

TEST(HttpgetTool, ThroughTheProxyAndFailures) {
    QTemporaryDir dir;
    // Port 0 leaves the choice to the system; proxy.port() tells the tool where to go.
    tvtest::TestHttpServer proxy(0);
    // Scripts are used up in order: this one answers the first run, the 404 the second.
    proxy.enqueue(tvtest::Ok("proxied"));
    proxy.enqueue(tvtest::Response("404 Not Found", {{"Content-Length", "0"}}, ""));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Hosts under .example are reserved and have no server, so the expected answers can only come
    // by way of this proxy.
    env.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.port()));
    const QString file = dir.filePath("p.txt");

    ToolRun r = Httpget({"--url", "http://download.velquoria.example/tovrel/test.txt", "--file", file}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(file), "proxied");

    r = Httpget({"--url", "http://download.velquoria.example/missing", "--file", dir.filePath("m")}, env);
    EXPECT_EQ(r.exitCode, 1);
    // Compared whole, so a failed download may print nothing but its error line, not even a
    // progress line.
    EXPECT_EQ(r.out, "error: HTTP 404 Not Found\n");

    // Wrong usage is kept apart from a failed download: exit code 2 and a message on standard
    // error, where a failed download gives 1 and a line on standard output. The row with the
    // unknown option has a URL and a file, so only --nope can be the cause.
    struct Usage {
        const char* name;
        QStringList args;
    } usages[] = {{"no url", {"--file", "x"}},
                  {"unknown option", {"--url", "u", "--file", "f", "--nope"}},
                  {"missing value", {"--url"}}};
    for (const Usage& u : usages) {
        r = Httpget(u.args);
        EXPECT_EQ(r.exitCode, 2) << u.name;
        EXPECT_NE(r.err.find("httpget: "), std::string::npos) << u.name;
    }
}

// https with the CA that SSL_CERT_FILE names, a port in the address, and a refused certificate's reason.
TEST(HttpgetTool, HttpsAndPorts) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    tvtest::TestCertificateAuthority ca;
    const QString caFile = dir.filePath("ca.pem");
    ASSERT_TRUE(ca.writePem(caFile.toStdString()));
    const tvtest::TestTlsRelay good(8443, server.port(), {ca.issue({"127.0.0.1"}), false});
    const tvtest::TestTlsRelay expired(4431, server.port(), {ca.issue({"127.0.0.1"}, -30, -1), false});
    const tvtest::TestTlsRelay plain(8080, server.port(), {});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("CURL_CA_BUNDLE"); // either would be taken before SSL_CERT_FILE
    env.remove("SSL_CERT_DIR");
    env.insert("SSL_CERT_FILE", caFile);
    Script noTls = tvtest::Response("400 Bad Request", {{"Content-Length", "0"}}, "");
    noTls.readRequest = false; // a client hello has no end of a head
    struct Row {
        const char* name;
        QString url;
        Script script;          // empty: no request may reach the server
        std::string start, end; // of the last line of the output
    } rows[] = {
        {"https with a port", "https://127.0.0.1:8443/f", tvtest::Ok("secure"),
         "done {file} 6 " + Sha256Of("secure"), ""},
        {"http with a port", "http://127.0.0.1:8080/f", tvtest::Ok("secure"),
         "done {file} 6 " + Sha256Of("secure"), ""},
        {"an expired certificate",
         "https://127.0.0.1:4431/f",
         {},
         "error: certificate of 127.0.0.1:4431 refused: SSL certificate problem: certificate has expired",
         ""},
        // libcurl's words name OpenSSL's version before its own.
        {"no TLS on the https port", "https://127.0.0.1:8080/f", noTls,
         "error: no secure connection to 127.0.0.1:8080: ", ":SSL routines::wrong version number"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.script.actions.empty())
            server.enqueue(row.script);
        const QString file = dir.filePath(QString::number(++index));
        const ToolRun r = Httpget({"--url", row.url, "--file", file}, env);
        std::string start = row.start;
        if (const size_t at = start.find("{file}"); at != std::string::npos)
            start.replace(at, 6, file.toStdString());
        const bool success = start.rfind("done ", 0) == 0;
        EXPECT_EQ(r.exitCode, success ? 0 : 1) << r.err;
        const size_t from = r.out.rfind('\n', r.out.size() - 2);
        const std::string last = r.out.substr(from == std::string::npos ? 0 : from + 1);
        if (row.end.empty()) {
            EXPECT_EQ(last, start + "\n") << r.out;
        } else {
            EXPECT_EQ(last.substr(0, start.size()), start) << r.out;
            EXPECT_GE(last.size(), row.end.size() + 1) << r.out;
            EXPECT_EQ(last.substr(last.size() - std::min(last.size(), row.end.size() + 1)), row.end + "\n")
                << r.out;
        }
        EXPECT_EQ(ReadFile(file), success ? "secure" : "");
    }
    EXPECT_EQ(server.connectionCount(), 3u) << "the refused certificate's request went out";
}

// Each failure names its reason after "error: ", the way a person reads it.
TEST(HttpgetTool, ErrorSaysWhy) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    // Permission bits do not stop root; sysfs refuses new files to everyone.
    const QString lockedFolder = geteuid() == 0 ? QString("/sys") : dir.filePath("locked");
    if (geteuid() != 0) {
        QDir().mkdir(lockedFolder);
        chmod(lockedFolder.toLocal8Bit().constData(), 0555);
    }
    struct Row {
        const char* name;
        tvtest::Script script; // served to the row's connection; empty: the row makes none
        QString url;
        QString file;
        int signal; // sent after the first progress line
        std::string error;
        // The body the server sent, of which the .part keeps a start (the whole when Whole), at least
        // up to the first progress line; empty and not whole: no .part stays.
        std::string sent = {};
        bool whole = false;
    };
    // Fifty reads' worth, each of its own letter, so that a piece out of place shows.
    std::vector<std::string> pieces;
    std::string piecesSent;
    for (int i = 0; i < 50; ++i) {
        pieces.emplace_back(1025, static_cast<char>('a' + i % 26));
        piecesSent += pieces.back();
    }
    const Row rows[] = {
        {"refused connection", {}, "http://127.0.0.2/x", dir.filePath("a"), 0, "cannot connect to 127.0.0.2"},
        {"unresolvable host",
         {},
         "http://nonexistent.invalid/x",
         dir.filePath("b"),
         0,
         "cannot resolve host nonexistent.invalid"},
        {"HTTP 404", tvtest::Response("404 Not Found", {{"Content-Length", "9"}}, "not found"),
         "http://127.0.0.1/x", dir.filePath("c"), 0, "HTTP 404 Not Found"},
        {"status without a reason", tvtest::Script().send("HTTP/1.0 503\r\nContent-Length: 0\r\n\r\n"),
         "http://127.0.0.1/x", dir.filePath("d"), 0, "HTTP 503"},
        {"short body", tvtest::Response("200 OK", {{"Content-Length", "10"}}, "12345"), "http://127.0.0.1/x",
         dir.filePath("e"), 0, "received 5 of 10 bytes", "12345", true},
        // Without a length only a clean end ends the body: a reset is a broken transfer, not an empty file.
        {"reset right after a head without a length",
         tvtest::Script().send("HTTP/1.0 200 OK\r\n\r\n").reset(), "http://127.0.0.1/x", dir.filePath("e2"),
         0, "connection to 127.0.0.1 broken", "", true},
        {"bad chunk size",
         tvtest::Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
         "http://127.0.0.1/x", dir.filePath("e3"), 0, "connection to 127.0.0.1 broken", "", true},
        // Text from the server or the caller cannot forge a line of the output.
        {"reason phrase with a carriage return",
         tvtest::Response("404 Not\rdone " + dir.filePath("r1").toStdString() + " 5",
                          {{"Content-Length", "0"}}, ""),
         "http://127.0.0.1/x", dir.filePath("r1"), 0,
         "HTTP 404 Not\\rdone " + dir.filePath("r1").toStdString() + " 5"},
        {"host with a line break",
         {},
         "http://a\ndone/x",
         dir.filePath("r2"),
         0,
         "cannot resolve host a\\ndone"},
        {"unwritable folder",
         {},
         "http://127.0.0.1/x",
         lockedFolder + "/f",
         0,
         "cannot create " + (lockedFolder + "/f").toStdString() + ".part: " + std::strerror(EACCES)},
        {"cancel by SIGINT", tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 51250\r\n\r\n", pieces, 100),
         "http://127.0.0.1/x", dir.filePath("g"), SIGINT, "stopped", piecesSent},
        {"cancel by SIGTERM", tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 51250\r\n\r\n", pieces, 100),
         "http://127.0.0.1/x", dir.filePath("h"), SIGTERM, "stopped", piecesSent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.script.actions.empty())
            server.enqueue(row.script);
        const ToolRun r = Httpget({"--url", row.url, "--file", row.file},
                                  QProcessEnvironment::systemEnvironment(), row.signal);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const size_t last = r.out.rfind("error: ");
        ASSERT_NE(last, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(last), "error: " + row.error + "\n");
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.rfind("done ", 0) != 0 && r.out.find("\ndone ") == std::string::npos) << r.out;
        EXPECT_FALSE(QFile::exists(row.file)) << "a failure leaves FileName as it was";
        const QString partName = row.file + ".part";
        if (row.sent.empty() && !row.whole) {
            EXPECT_FALSE(QFile::exists(partName)) << "no body began";
        } else if (row.whole) {
            EXPECT_TRUE(QFile::exists(partName));
            EXPECT_EQ(ReadFile(partName), row.sent);
        } else {
            const std::string part = ReadFile(partName);
            EXPECT_GE(part.size(), 1025u) << "the .part lacks what progress reported";
            EXPECT_TRUE(row.sent.compare(0, part.size(), part) == 0)
                << "the .part is not the start of the body";
        }
    }
}

// Ending while a read waits on a silent server (as when the window closes): what progress reported
// has reached the .part, although it was still gathered for a bigger write.
TEST(HttpgetTool, StoppedDuringAStalledReadKeepsWhatWasReported) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    const std::string body(2 * 1025, 'r'); // two whole reads; the third waits
    server.enqueue(tvtest::Script().send("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + body).stall());
    const QString file = dir.filePath("stalled.bin");
    // Waits for 2050, not for the first progress line: the default marker would already match at
    // 1025, and the signal could then arrive before the second read.
    const ToolRun r = Httpget({"--url", "http://127.0.0.1/x", "--file", file},
                              QProcessEnvironment::systemEnvironment(), SIGTERM, "progress 2050 ");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("progress 2050 100000\n"), std::string::npos) << r.out;
    const size_t error = r.out.rfind("error");
    ASSERT_NE(error, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(error), "error: stopped\n");
    // The received bytes stay under the .part name, and the final name is not created for an
    // incomplete body.
    EXPECT_EQ(ReadFile(file + ".part"), body);
    EXPECT_FALSE(QFile::exists(file));
}

// Ended by a signal while the server has not answered yet: the temporary file claimed for the body
// goes with the process, though the exit runs no destructors.
TEST(HttpgetTool, StoppedBeforeTheAnswerLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    server.enqueue(tvtest::NoAnswer());
    const QString file = dir.filePath("unanswered.bin");
    // Started directly, since Httpget can time its signal only by output and here there is none
    // yet. The request's arrival at the server is the cue instead.
    QProcess p;
    p.start(TV_HTTPGET_PATH, {"--url", "http://127.0.0.1/x", "--file", file});
    ASSERT_TRUE(server.waitForRequests(1));
    // Without this check, the missing .part at the end could also mean that it was never created.
    ASSERT_TRUE(QFile::exists(file + ".part")) << "claimed before the request";
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "error: stopped\n");
    EXPECT_FALSE(QFile::exists(file + ".part"));
    EXPECT_FALSE(QFile::exists(file));
}

// Two processes fetching to one name: the second fails before it sends its request and leaves the
// first's data alone; the first ends with exactly its body.
TEST(HttpgetTool, SecondProcessToTheSameNameFailsAtOnce) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    const std::string body(5 * 1025, 'f');
    server.enqueue(tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 5125\r\n\r\n",
                                  std::vector<std::string>(5, std::string(1025, 'f')), 300));
    // Should the second process send a request after all, it gets a complete answer, and the
    // checks below fail plainly instead of waiting on the server.
    server.setDefault(tvtest::Ok("second body"));
    const QString file = dir.filePath("shared.bin");
    QProcess first;
    first.start(TV_HTTPGET_PATH, {"--url", "http://127.0.0.1/first", "--file", file});
    QByteArray out;
    // Httpget would wait for the end, but the first process has to be still running when the
    // second starts. Its first progress line shows that it is receiving its body and so holds the
    // .part.
    while (!out.contains("progress ") && first.waitForReadyRead(10000))
        out += first.readAllStandardOutput();
    ASSERT_TRUE(out.contains("progress ")) << "the first never reported progress";

    const ToolRun second = Httpget({"--url", "http://127.0.0.1/second", "--file", file});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "error: " + file.toStdString() + ".part is in use by another download\n");
    // The one connection is the first process's own.
    EXPECT_EQ(server.connectionCount(), 1u) << "the second sent a request";

    ASSERT_TRUE(first.waitForFinished(30000));
    out += first.readAllStandardOutput();
    EXPECT_EQ(first.exitCode(), 0) << out.toStdString();
    // 5 * 1025 = 5125 bytes of 'f': anything written by the second process would show here.
    EXPECT_EQ(ReadFile(file), body);
}

// --sha256: the file is put in place when it has that digest; otherwise the earlier one stays.
TEST(HttpgetTool, Sha256PutsInPlaceOnlyTheFileThatHasIt) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    const std::string body(5000, 'q'), other(5000, 'r');
    const QString file = dir.filePath("game.zip");
    { std::ofstream(file.toStdString(), std::ios::binary) << "earlier"; }
    server.enqueue(tvtest::Ok(body));
    const ToolRun wrong = Httpget(
        {"--url", "http://127.0.0.1/g", "--file", file, "--sha256", QString::fromStdString(Sha256Of(other))});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.out.find("error: the file's SHA-256 is " + Sha256Of(body) + ", not " + Sha256Of(other) +
                             " as expected\n"),
              std::string::npos)
        << wrong.out;
    EXPECT_EQ(ReadFile(file), "earlier");
    EXPECT_FALSE(QFile::exists(file + ".part"));

    server.enqueue(tvtest::Ok(body));
    const ToolRun right = Httpget({"--url", "http://127.0.0.1/g", "--file", file, "--sha256",
                                   QString::fromStdString(Sha256Of(body)).toUpper()});
    EXPECT_EQ(right.exitCode, 0) << right.out;
    EXPECT_NE(right.out.find("done " + file.toStdString() + " 5000 " + Sha256Of(body) + "\n"),
              std::string::npos)
        << right.out;
    EXPECT_EQ(ReadFile(file), body);
}

TEST(HttpgetTool, HelpListsEveryOption) {
    const ToolRun r = Httpget({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option :
         {"--url", "--file", "--agent", "--accept", "--user", "--password", "--post", "--referer", "--binary",
          "--use-cache", "--resume", "--retries", "--sha256", "--limit-rate"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// With --resume, a run ended while a read waits (the way a closed window or a killed process ends)
// leaves its .part and record; the next run asks for the rest only and ends with the whole file.
TEST(HttpgetTool, ResumeGoesOnFromWhereAStoppedRunEnded) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    tvtest::Resource file;
    file.size = 100000;
    file.etag = "\"v1\"";
    std::string whole(file.size, '\0');
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<char>('a' + i % 26);
    server.enqueue(
        tvtest::Script()
            .send("HTTP/1.0 200 OK\r\nETag: \"v1\"\r\nContent-Length: 100000\r\n\r\n" + whole.substr(0, 2050))
            .stall());
    server.enqueue(tvtest::Serve(file));
    const QString name = dir.filePath("resumed.bin");
    const QStringList args = {"--url", "http://127.0.0.1/x", "--file", name, "--resume"};
    const ToolRun first = Httpget(args, QProcessEnvironment::systemEnvironment(), SIGTERM, "progress 2050 ");
    EXPECT_EQ(first.exitCode, 1) << first.err;
    EXPECT_EQ(ReadFile(name + ".part"), whole.substr(0, 2050));
    EXPECT_TRUE(QFile::exists(name + ".part.resume"));

    const ToolRun second = Httpget(args);
    EXPECT_EQ(second.exitCode, 0) << second.out;
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[1].find("\r\nRange: bytes=2050-\r\n"), std::string::npos)
        << server.requests()[1];
    EXPECT_NE(server.requests()[1].find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos)
        << server.requests()[1];
    long long readed = 0, total = 0;
    ASSERT_EQ(std::sscanf(second.out.c_str(), "progress %lld %lld", &readed, &total), 2) << second.out;
    EXPECT_GT(readed, 2050);
    EXPECT_EQ(total, 100000);
    // The digest covers the kept bytes as well as the rest.
    EXPECT_NE(second.out.find("done " + name.toStdString() + " 100000 " + Sha256Of(whole) + "\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(ReadFile(name), whole);
    EXPECT_FALSE(QFile::exists(name + ".part"));
    EXPECT_FALSE(QFile::exists(name + ".part.resume"));
}

// A proxy that cannot be reached is named in the reason, not the server behind it.
TEST(HttpgetTool, AFailureAtTheProxyNamesTheProxy) {
    QTemporaryDir dir;
    const struct {
        const char* proxy;
        const char* error;
    } rows[] = {
        {"http://127.0.0.1:1", "error: cannot connect to proxy 127.0.0.1:1\n"},
        {"http://proxy.nonexistent.invalid:3128",
         "error: cannot resolve proxy proxy.nonexistent.invalid:3128\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.proxy);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("http_proxy", row.proxy);
        env.remove("no_proxy");
        const ToolRun r = Httpget({"--url", "http://127.0.0.1:8080/x", "--file", dir.filePath("p")}, env);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, row.error);
        EXPECT_FALSE(QFile::exists(dir.filePath("p")));
    }
}

// With --retries the tool tries a busy server again, saying so on standard error; without it, or with a
// count that does not read, it does not.
TEST(HttpgetTool, RetriesABusyServerAndSaysSo) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    const QString file = dir.filePath("out.bin");
    const std::string body(5000, 'r');
    server.enqueue(
        tvtest::Response("503 Service Unavailable", {{"Content-Length", "0"}, {"Retry-After", "0"}}, ""));
    server.enqueue(tvtest::Ok(body));
    ToolRun r = Httpget({"--url", "http://127.0.0.1/f", "--file", file, "--retries", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "retry 1/2 in 0.0 s: HTTP 503 Service Unavailable\n");
    EXPECT_EQ(ReadFile(file), body);
    EXPECT_NE(r.out.find("done " + file.toStdString() + " 5000 " + Sha256Of(body) + "\n"), std::string::npos);

    server.enqueue(
        tvtest::Response("503 Service Unavailable", {{"Content-Length", "0"}, {"Retry-After", "0"}}, ""));
    r = Httpget({"--url", "http://127.0.0.1/g", "--file", dir.filePath("g.bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "error: HTTP 503 Service Unavailable\n");
    EXPECT_EQ(server.requests().size(), 3u);

    for (const char* bad : {"x", "-1", "", "101", "2x"}) {
        r = Httpget({"--url", "http://127.0.0.1/f", "--file", file, "--retries", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("--retries needs a number from 0 to 100"), std::string::npos)
            << bad << ": " << r.err;
    }
}

namespace {

// The byte at Offset of the file the speed limit rows fetch: no short period, so a piece out of place shows.
char RatedFileByte(uint64_t Offset) {
    return static_cast<char>((Offset * 2654435761u) >> 11);
}

} // namespace

// --limit-rate=2M holds an 8 MiB download to about 4 s, and no second after the first two carries more
// than 1.2 times the limit, as the progress lines tell as they come; the file is what the server sent.
TEST(HttpgetTool, LimitRateHoldsTheDownloadToItsRate) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    constexpr uint64_t size = 8 << 20;
    constexpr double limit = 2 << 20;
    tvtest::Resource resource;
    resource.size = size;
    resource.fill = [](uint64_t Offset, char* Bytes, size_t Count) {
        for (size_t i = 0; i < Count; ++i)
            Bytes[i] = RatedFileByte(Offset + i);
    };
    server.enqueue(tvtest::Serve(resource));
    const QString file = dir.filePath("rated.bin");

    tvtest::RateMeter meter;
    QProcess p;
    p.start(TV_HTTPGET_PATH, {"--url", "http://127.0.0.1/rated.bin", "--file", file, "--limit-rate=2M"});
    // Each progress line counted as it comes; bounded by the tool's end and by half a minute.
    std::string out, line, done;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool running = true; running && done.empty() && std::chrono::steady_clock::now() < until;) {
        running = p.waitForReadyRead(1000) || p.state() != QProcess::NotRunning;
        for (const char c : p.readAllStandardOutput()) {
            if (c != '\n') {
                line += c;
                continue;
            }
            long long readed = 0, total = 0;
            if (std::sscanf(line.c_str(), "progress %lld %lld", &readed, &total) == 2)
                meter.Count(readed);
            else if (line.rfind("done ", 0) == 0 || line.rfind("error: ", 0) == 0)
                done = line;
            out += line + "\n";
            line.clear();
        }
    }
    ASSERT_TRUE(p.waitForFinished(30000)) << out;
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::string whole(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        whole[i] = RatedFileByte(i);
    EXPECT_EQ(done, "done " + file.toStdString() + " 8388608 " + Sha256Of(whole));
    EXPECT_TRUE(ReadFile(file) == whole) << "the file is not what the server sent";

    const double seconds = meter.Seconds();
    const int64_t most = meter.MostInASecond(2);
    std::printf("httpget --limit-rate=2M, 8 MiB: %s; the most in one second after the first two: %lld bytes, "
                "%.3f of the limit\n",
                meter.Figures().c_str(), static_cast<long long>(most), static_cast<double>(most) / limit);
    EXPECT_GE(seconds, 0.9 * 4.0) << meter.Figures();
    EXPECT_LE(seconds, 1.1 * 4.0) << meter.Figures();
    EXPECT_LE(static_cast<double>(most), 1.2 * limit) << meter.Figures();
}

// RATE as curl's tool takes it; anything else is bad usage, with the reason.
TEST(HttpgetTool, LimitRateTakesCurlsRatesOnly) {
    QTemporaryDir dir;
    tvtest::TestHttpServer server(80);
    server.setDefault(tvtest::Ok("small"));
    const struct {
        const char* name;
        QStringList rate;
        int exitCode;
        const char* err; // what standard error holds
    } rows[] = {
        {"none", {"--limit-rate=0"}, 0, ""},
        {"the value as the next word", {"--limit-rate", "1k"}, 0, ""},
        {"bytes", {"--limit-rate=5000B"}, 0, ""},
        {"a bad one before a good one", {"--limit-rate=1.5M", "--limit-rate=2M"}, 2, "not a rate: '1.5M'"},
        {"a fraction", {"--limit-rate=1.5M"}, 2, "httpget: --limit-rate: not a rate: '1.5M'"},
        {"a unit curl 7.88 does not take", {"--limit-rate=1T"}, 2, "not a rate: '1T'"},
        {"two letters", {"--limit-rate", "2MB"}, 2, "not a rate: '2MB'"},
        {"empty", {"--limit-rate="}, 2, "not a rate: ''"},
        {"too large", {"--limit-rate=8589934592G"}, 2, "too large a rate: '8589934592G'"},
        {"no value", {"--limit-rate"}, 2, "httpget: --limit-rate needs a value"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = dir.filePath(QString::number(++index));
        const ToolRun r = Httpget(QStringList{"--url", "http://127.0.0.1/small", "--file", file} + row.rate);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(file), row.exitCode == 0 ? "small" : "");
    }
}
