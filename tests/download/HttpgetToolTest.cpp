// tools/httpget as a developer runs it: its output lines and exit codes, on port 80 and through a proxy.

#include "tests/support/TestHttpServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

struct ToolRun {
    int exitCode;
    std::string out, err;
};

ToolRun Httpget(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TV_HTTPGET_PATH, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {-1, "", "timed out"};
    }
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
    EXPECT_NE(r.out.find("done " + file.toStdString() + " 2000\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(file), std::string(1025, 'a') + std::string(975, 'b'));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("User-Agent: tool\r\n"), std::string::npos);
}

TEST(HttpgetTool, ThroughTheProxyAndFailures) {
    QTemporaryDir dir;
    tvtest::TestHttpServer proxy(0);
    proxy.enqueue(tvtest::Ok("proxied"));
    proxy.enqueue(tvtest::Response("404 Not Found", {{"Content-Length", "0"}}, ""));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.port()));
    const QString file = dir.filePath("p.txt");

    ToolRun r = Httpget({"--url", "http://download.velquoria.example/tovrel/test.txt", "--file", file}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(file), "proxied");

    r = Httpget({"--url", "http://download.velquoria.example/missing", "--file", dir.filePath("m")}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "error\n");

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
