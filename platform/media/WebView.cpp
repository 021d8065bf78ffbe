#include "platform/media/WebView.h"

#include "platform/widgets/StartupHooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Whatever links the web view has its platform prepared before the application object creates Qt's.
[[maybe_unused]] const bool PreparesAtStartup = RegisterStartupHook(PrepareWebViewPlatform);

QString StandardSaveDialog(QWidget* Parent, const QString& SuggestedPath) {
    return QFileDialog::getSaveFileName(Parent, QString(), SuggestedPath);
}

bool NeedsHost(const QUrl& Url) {
    const QString scheme = Url.scheme();
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"ws" || scheme == u"wss";
}

std::vector<std::string> SplitWords(const std::string& Text) {
    std::vector<std::string> words;
    std::istringstream in(Text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "--name=value" and "--name" both have the name "--name".
bool HasFlag(const std::vector<std::string>& Words, const std::string& Name) {
    for (const std::string& w : Words)
        if (w == Name || w.starts_with(Name + "="))
            return true;
    return false;
}

// Chromium's form of a proxy address in curl's syntax, or empty when it names no usable proxy.
std::string ChromiumProxyServer(const std::string& HttpProxy) {
    QString text = QString::fromStdString(HttpProxy).trimmed();
    if (text.isEmpty())
        return {};
    if (!text.contains(u"://"))
        text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    QString scheme = url.scheme().toLower();
    if (scheme == u"socks5h")
        scheme = QStringLiteral("socks5");
    else if (scheme == u"socks4a")
        scheme = QStringLiteral("socks4");
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != u"http" && scheme != u"https" && scheme != u"socks4" && scheme != u"socks5"))
        return {};
    // curl's default proxy port, so that the view and the downloads use the same proxy
    const int port = url.port(1080);
    std::string host = url.host(QUrl::FullyEncoded).toStdString();
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return scheme.toStdString() + "://" + host + ":" + std::to_string(port);
}

bool IsAddressPattern(const std::string& Entry) {
    return Entry.find_first_not_of("0123456789.") == std::string::npos ||
           Entry.find(':') != std::string::npos || Entry.find('/') != std::string::npos;
}

// curl's no_proxy list ("a.org, .b.org, 10.0.0.0/8") as Chromium's bypass list. To curl a name also
// covers its subdomains, with or without a leading dot.
std::string ChromiumBypassList(const std::string& NoProxy) {
    std::string list;
    std::string rest = NoProxy;
    for (char& c : rest)
        if (c == ',')
            c = ' ';
    for (std::string entry : SplitWords(rest)) {
        if (IsAddressPattern(entry)) {
            list += (list.empty() ? "" : ";") + entry;
            continue;
        }
        while (entry.starts_with('.'))
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        list += (list.empty() ? "" : ";") + entry + ";*." + entry;
    }
    return list;
}

} // namespace

TWebView::TSaveDialog TWebView::SaveDialog = StandardSaveDialog;

TWebView::TWebView(QWidget* parent) : QWebEngineView(parent) {
    // Qt draws the desktop's scale in whole device pixels and reports the rest as the logical density,
    // by which the window's layout and fonts are scaled; the page follows it as its zoom.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const qreal zoom = screen->logicalDotsPerInch() / 96.0;
        if (std::abs(zoom - 1.0) > 0.01)
            setZoomFactor(zoom);
    }
    // The profile is shared by every view of the program; each view takes the downloads of its own page.
    connect(page()->profile(), &QWebEngineProfile::downloadRequested, this, &TWebView::DownloadRequested);
}

void TWebView::Navigate(const std::u16string& Address) {
    const QString text = QString::fromStdU16String(Address);
    // Tolerant, as a browser's address bar: blanks and the like are encoded, not refused.
    const QUrl url(text, QUrl::TolerantMode);
    if (text.trimmed().isEmpty() || !url.isValid() || url.isRelative() ||
        (NeedsHost(url) && url.host().isEmpty()))
        throw EWebViewError("Cannot navigate to \"" + text.toStdString() +
                            "\": not a valid absolute address");
    FRequestedUrl = url;
    load(url);
}

QWebEngineView* TWebView::createWindow(QWebEnginePage::WebWindowType) {
    return this;
}

void TWebView::DownloadRequested(QWebEngineDownloadRequest* Download) {
    if (Download->page() != page() || Download->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    // The dialog runs its own event loop, in which the download may go away.
    const QPointer<QWebEngineDownloadRequest> download(Download);
    QString folder = DownloadFolder ? DownloadFolder() : QString();
    if (folder.isEmpty())
        folder = Download->downloadDirectory();
    // The dialog cannot start in a folder that is not there.
    QDir().mkpath(folder);
    const QString suggested = QDir(folder).filePath(Download->downloadFileName());
    const QString chosen = SaveDialog ? SaveDialog(this, suggested) : QString();
    if (!download || download->state() != QWebEngineDownloadRequest::DownloadRequested)
        return;
    if (chosen.isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo target(chosen);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    Follow(download);
    download->accept();
}

void TWebView::Follow(QWebEngineDownloadRequest* Download) {
    connect(Download, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, Download] {
        // The last count may come after the end, which has been told already.
        if (Downloads.Progress && !Download->isFinished())
            Downloads.Progress(Download->receivedBytes(), Download->totalBytes());
    });
    connect(Download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, Download] {
        if (!Download->isFinished() || !Downloads.Finished)
            return;
        const QString path = QDir(Download->downloadDirectory()).filePath(Download->downloadFileName());
        switch (Download->state()) {
        case QWebEngineDownloadRequest::DownloadCompleted:
            if (Downloads.Completed)
                Downloads.Completed(path, Download->url());
            Downloads.Finished(path, QString());
            break;
        case QWebEngineDownloadRequest::DownloadCancelled:
            Downloads.Finished(path, tr("cancelled"));
            break;
        default:
            Downloads.Finished(path, Download->interruptReasonString());
            break;
        }
    });
}

std::string WebViewChromiumFlags(const std::string& Existing, const char* HttpProxy, const char* NoProxy) {
    const std::vector<std::string> words = SplitWords(Existing);
    std::string flags = Existing;
    auto add = [&flags](const std::string& flag) {
        if (!flags.empty() && flags.back() != ' ')
            flags += ' ';
        flags += flag;
    };

    const bool callerChoseProxy = HasFlag(words, "--proxy-server") || HasFlag(words, "--no-proxy-server") ||
                                  HasFlag(words, "--proxy-pac-url") ||
                                  HasFlag(words, "--proxy-auto-detect") ||
                                  HasFlag(words, "--proxy-bypass-list");
    if (!callerChoseProxy) {
        const std::string server = ChromiumProxyServer(HttpProxy ? HttpProxy : "");
        const std::string noProxy = NoProxy ? QString::fromUtf8(NoProxy).trimmed().toStdString() : "";
        if (!server.empty() && noProxy == "*") {
            add("--no-proxy-server");
        } else if (!server.empty()) {
            add("--proxy-server=" + server);
            const std::string bypass = ChromiumBypassList(noProxy);
            if (!bypass.empty())
                add("--proxy-bypass-list=" + bypass);
        }
    }

    // Nothing of Chromium's own (updates, reports, prefetching) goes out: the view loads what it is shown.
    for (const char* quiet : {"--disable-background-networking", "--disable-component-update",
                              "--disable-domain-reliability", "--no-pings", "--dns-prefetch-disable"})
        if (!HasFlag(words, quiet))
            add(quiet);
    return flags;
}

void PrepareWebViewPlatform() {
    // Chromium's sandbox refuses to start as root.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const char* noProxy = std::getenv("no_proxy") ? std::getenv("no_proxy") : std::getenv("NO_PROXY");
    const std::string flags =
        WebViewChromiumFlags(existing ? existing : "", std::getenv("http_proxy"), noProxy);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
