#pragma once
// An embedded web view: it is told where to go and then loads, shows and handles the page by itself,
// downloads and new windows included. Of what it does only its downloads are reported to its owner.

#include "platform/core/SysUtils.h"

#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <functional>
#include <string>

class QWebEngineDownloadRequest;

class EWebViewError : public Exception {
public:
    using Exception::Exception;
};

class TWebView : public QWebEngineView {
    Q_OBJECT

public:
    explicit TWebView(QWidget* parent = nullptr);

    // Requests navigation to Address and returns at once; the page then loads and shows by itself.
    // Raises EWebViewError when Address is not a valid absolute URL.
    void Navigate(const std::u16string& Address);
    QUrl RequestedUrl() const { return FRequestedUrl; }

    // Asks where to save a file that the page offers for download: gets the dialog's parent and the
    // suggested path, returns the chosen path or an empty text to cancel. Defaults to the desktop's
    // standard save dialog; tests replace it.
    using TSaveDialog = std::function<QString(QWidget* Parent, const QString& SuggestedPath)>;
    static TSaveDialog SaveDialog;

    // Where the save dialog starts, asked at each download; made when it is not there (again, when
    // it went away during the session). Unset or empty: the web engine's own choice, ~/Downloads.
    std::function<QString()> DownloadFolder;

    // A download of the page's that the user has saved somewhere: its bytes as they arrive (Total is -1
    // while unknown), and its end with the saved file's path and, on a failure or a cancel, the reason
    // (empty on a success).
    struct TDownloadEvents {
        std::function<void(qint64 Received, qint64 Total)> Progress;
        std::function<void(const QString& Path, const QString& Reason)> Finished;
        // Besides Finished, for a download that succeeded: where it came from.
        std::function<void(const QString& Path, const QUrl& Url)> Completed;
    };
    TDownloadEvents Downloads;

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    void DownloadRequested(QWebEngineDownloadRequest* Download);
    void Follow(QWebEngineDownloadRequest* Download);

    QUrl FRequestedUrl;
};

// To be called before the QApplication is created (the application object does so through its start-up
// hooks, where this file registers it; a program without one calls it itself): prepares Chromium for this
// machine (sandbox off when running as root, the environment's proxy passed on, no background network
// traffic) and sets Qt::AA_ShareOpenGLContexts.
void PrepareWebViewPlatform();

// The QTWEBENGINE_CHROMIUM_FLAGS that PrepareWebViewPlatform sets, from the caller's own flags
// (Existing) and the http_proxy / no_proxy values (nullptr when unset). A proxy setting already in
// Existing wins over the environment's.
std::string WebViewChromiumFlags(const std::string& Existing, const char* HttpProxy, const char* NoProxy);
