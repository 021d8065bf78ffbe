// The web view against a loopback web server: navigation is only requested, the page then loads and
// shows by itself, bad addresses are refused, and what a page asks for (downloads, new windows) the
// view handles on its own.

#include "platform/media/WebView.h"

#include "tests/platform/media/PageServer.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;
using tvtest::ProcessEventsUntil;

namespace {

// As the program does, before the application object exists; these tests use no proxy.
const bool PlatformPrepared = [] {
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"})
        unsetenv(name);
    PrepareWebViewPlatform();
    return true;
}();

const QByteArray PortalPage = "<!DOCTYPE html><html><head><title>Velquoria test</title></head>"
                              "<body style=\"background:#3366cc\"><h1>Velquoria</h1></body></html>";

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PlatformPrepared);
        View.resize(640, 480);
        View.show();
        QObject::connect(&View, &QWebEngineView::loadFinished, [this](bool ok) { Loads.append(ok); });
    }
    void TearDown() override { TWebView::SaveDialog = SavedDialog; }

    bool WaitForTitle(const QString& Title) {
        return ProcessEventsUntil([&] { return View.title() == Title; }, 30s);
    }

    tvtest::TPageServer Server;
    TWebView View;
    QList<bool> Loads;
    const TWebView::TSaveDialog SavedDialog = TWebView::SaveDialog;
};

TEST_F(WebViewTest, NavigateOnlyRequestsThePageWhichThenLoadsAndShows) {
    Server.Route("/", "text/html", PortalPage);
    Server.Hold("/");
    // A Navigate that waited for the page would still come back, and then with the page loaded.
    QTimer::singleShot(5000, &Server, [this] { Server.Release(); });

    const QString address = Server.Url("/");
    View.Navigate(address.toStdU16String());
    EXPECT_TRUE(Loads.isEmpty()) << "Navigate waited for the page to load";
    EXPECT_EQ(View.RequestedUrl(), QUrl(address));

    ASSERT_TRUE(ProcessEventsUntil([&] { return Server.Requested("/"); }, 30s))
        << "the page was never asked for";
    EXPECT_TRUE(Loads.isEmpty());
    Server.Release();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Loads.isEmpty(); }, 30s)) << "loadFinished never came";
    EXPECT_TRUE(Loads.last());
    EXPECT_TRUE(WaitForTitle("Velquoria test")) << "title: " << View.title().toStdString();

    // The page is drawn by the view itself: its background shows in the widget.
    const QColor background(0x33, 0x66, 0xcc);
    EXPECT_TRUE(ProcessEventsUntil(
        [&] { return View.grab().toImage().pixelColor(View.width() / 2, View.height() - 20) == background; },
        30s))
        << "the page's background never showed in the view";
}

TEST_F(WebViewTest, AnUnreachablePageIsLeftToTheView) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    probe.close(); // nobody listens there any more

    EXPECT_NO_THROW(View.Navigate(address.toStdU16String()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !Loads.isEmpty(); }, 30s)) << "loadFinished never came";
    EXPECT_FALSE(Loads.last());
}

TEST_F(WebViewTest, AddressesThatAreNotAbsoluteUrlsAreRefused) {
    const std::u16string accepted = u"about:blank";
    View.Navigate(accepted);
    struct Row {
        const char* Name;
        std::u16string Address;
    };
    const Row rows[] = {
        {"empty", u""},
        {"blanks", u"   "},
        {"words", u"not an address"},
        {"relative path", u"/tovrel/test.txt"},
        {"host without scheme", u"www.velquoria.example/"},
        {"scheme alone", u"http://"},
        {"empty host", u"http:///index.html"},
        {"port out of range", u"http://127.0.0.1:99999/"},
        {"blank in scheme", u"ht tp://www.velquoria.example/"},
    };
    for (const Row& row : rows) {
        try {
            View.Navigate(row.Address);
            ADD_FAILURE() << row.Name << ": accepted";
        } catch (const EWebViewError& e) {
            const std::string address = QString::fromStdU16String(row.Address).toStdString();
            EXPECT_NE(e.Message().find('"' + address + '"'), std::string::npos)
                << row.Name << ": " << e.what();
        }
        EXPECT_EQ(View.RequestedUrl(), QUrl(QString::fromStdU16String(accepted))) << row.Name;
    }
}

TEST_F(WebViewTest, ADownloadOfferedByThePageGoesThroughTheSaveDialog) {
    const QByteArray content = "Velquoria test file\n";
    Server.Route("/files", "text/html",
                 "<!DOCTYPE html><html><head><title>Files</title></head><body>"
                 "<a id=\"file\" href=\"/tovrel/test.txt\">test file</a>"
                 "<script>document.getElementById('file').click();</script></body></html>");
    Server.Route("/tovrel/test.txt", "text/plain", content,
                 "Content-Disposition: attachment; filename=\"test.txt\"\r\n");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    struct Row {
        const char* Name;
        QString Answer; // the path the dialog returns; empty: the user cancels
        QWebEngineDownloadRequest::DownloadState Outcome;
    };
    const Row rows[] = {
        {"saved", dir.filePath("saved/copy of test.txt"), QWebEngineDownloadRequest::DownloadCompleted},
        {"cancelled", QString(), QWebEngineDownloadRequest::DownloadCancelled},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("saved"));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        QList<std::pair<QWidget*, QString>> asked;
        TWebView::SaveDialog = [&](QWidget* parent, const QString& suggested) {
            asked.append({parent, suggested});
            return row.Answer;
        };
        std::vector<std::pair<qint64, qint64>> progress;
        std::vector<std::pair<QString, QString>> finished;
        View.Downloads.Progress = [&](qint64 Received, qint64 Total) {
            progress.push_back({Received, Total});
        };
        View.Downloads.Finished = [&](const QString& Path, const QString& Reason) {
            finished.push_back({Path, Reason});
        };
        QPointer<QWebEngineDownloadRequest> download;
        const QMetaObject::Connection seen =
            QObject::connect(View.page()->profile(), &QWebEngineProfile::downloadRequested,
                             [&](QWebEngineDownloadRequest* request) { download = request; });

        View.Navigate(Server.Url("/files").toStdU16String());
        ASSERT_TRUE(ProcessEventsUntil([&] { return !asked.isEmpty(); }, 30s))
            << "the save dialog was not asked";
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].first, &View);
        EXPECT_EQ(QFileInfo(asked[0].second).fileName(), "test.txt") << asked[0].second.toStdString();
        ASSERT_TRUE(download);
        EXPECT_TRUE(ProcessEventsUntil([&] { return !download || download->state() == row.Outcome; }, 30s))
            << "download state: " << (download ? int(download->state()) : -1);
        QObject::disconnect(seen);

        // The owner hears of a saved download's bytes and of its end, with the file; a download the
        // user did not save never began.
        if (row.Answer.isEmpty()) {
            EXPECT_TRUE(progress.empty());
            EXPECT_TRUE(finished.empty());
        } else {
            EXPECT_TRUE(ProcessEventsUntil([&] { return !finished.empty(); }, 30s));
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0].first, row.Answer);
            EXPECT_EQ(finished[0].second, QString());
            for (const auto& [received, total] : progress)
                EXPECT_TRUE(received <= content.size() && (total == content.size() || total == -1))
                    << received << " of " << total;
        }
        View.Downloads = {};

        if (!row.Answer.isEmpty()) {
            QFile saved(row.Answer);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << row.Answer.toStdString();
            EXPECT_EQ(saved.readAll(), content);
        }
    }
    EXPECT_EQ(QDir(dir.filePath("saved")).entryList(QDir::Files), QStringList{"copy of test.txt"})
        << "the cancelled download left a file";
}

TEST_F(WebViewTest, ANewWindowLinkOpensInTheSameView) {
    Server.Route("/opener", "text/html",
                 "<!DOCTYPE html><html><head><title>Opener</title></head><body>"
                 "<a id=\"link\" href=\"/second\" target=\"_blank\">next</a>"
                 "<script>document.getElementById('link').click();</script></body></html>");
    Server.Route("/second", "text/html",
                 "<!DOCTYPE html><html><head><title>Second page</title></head></html>");
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();

    View.Navigate(Server.Url("/opener").toStdU16String());
    ASSERT_TRUE(WaitForTitle("Second page")) << "title: " << View.title().toStdString();
    EXPECT_EQ(View.url().path(), "/second");
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

} // namespace
