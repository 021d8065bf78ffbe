#include "app/Unit1.h"

#include "app/FailureText.h"
#include "app/LibraryTab.h"
#include "platform/core/SizeText.h"
#include "platform/desktop/DesktopNotification.h"
#include "platform/media/MMSystem.h"
#include "platform/media/WebView.h"
#include "platform/widgets/Announcer.h"
#include "platform/widgets/ApplicationAccessible.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMainWindow>
#include <QShortcut>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <limits>

// main hands this to CreateForm and sets DownloadFolder on it afterwards, so the constructor runs
// before that folder is known.
TForm1* Form1 = nullptr;

bool (*TForm1::PlaySound)(const char* Sound, void* Module, uint32_t Flags) = PlaySoundA;

namespace {

const std::string PortalHost = TARVENOX_PORTAL_HOST;
const std::string DownloadHost = TARVENOX_DOWNLOAD_HOST;

// "1,2 MB of 10,5 MB, 850,0 KB/s, 0:12 left". The speed is that of the bytes that came after the first
// piece of this session, over the time since that piece came (SessionBytes in SessionNanoseconds); none
// is given until a second piece has come, nor once the download has ended.
QString ProgressDetails(int64_t Readed, int64_t TotalSize, int64_t SessionBytes, qint64 SessionNanoseconds) {
    if (TotalSize <= 0)
        return QCoreApplication::translate("TForm1", "%1 received").arg(SizeText(Readed));
    QString text =
        QCoreApplication::translate("TForm1", "%1 of %2").arg(SizeText(Readed), SizeText(TotalSize));
    if (SessionNanoseconds > 0 && SessionBytes > 0) {
        // Bytes a second, held below what the type holds however short the time so far.
        const double perSecond =
            static_cast<double>(SessionBytes) * 1e9 / static_cast<double>(SessionNanoseconds);
        const auto speed = static_cast<int64_t>(std::min(perSecond, 0x1p62));
        text += QCoreApplication::translate("TForm1", ", %1/s").arg(SizeText(speed));
        if (speed > 0 && Readed < TotalSize) {
            const int64_t rest = TotalSize - Readed;
            const int64_t left = rest / speed + (rest % speed != 0 ? 1 : 0);
            text += QCoreApplication::translate("TForm1", ", %1:%2 left")
                        .arg(left / 60)
                        .arg(left % 60, 2, 10, QLatin1Char('0'));
        }
    }
    return text;
}

// The gauge's details, for the eye (its tooltip) and for a screen reader (its description).
void ShowDetails(QWidget* Gauge, const QString& Text) {
    Gauge->setToolTip(Text);
    Gauge->setAccessibleDescription(Text);
}

} // namespace

struct TForm1::TExtras {
    TAnnouncer* Announcer = nullptr;
    QAction* Cancel = nullptr;
    // From the first piece of the running download: what it brought, and when it came.
    QElapsedTimer Started;
    int64_t FirstReaded = -1;
    qint64 DetailsShownAt = -1;
    int64_t LastReaded = 0, LastTotal = 0;
    // Shows the figures of a piece that came too soon after the last shown, once it is time.
    QTimer Later;
    // Shows the last piece's figures now, while the download runs.
    std::function<void()> ShowNow;
    // Counts down the wait before the next attempt, a second at a time, in the status bar.
    QTimer RetryCountdown;
    QDeadlineTimer RetryAt;
    TRetryNotice Retry;
};

TForm1::TForm1(TComponent* Owner) : TForm(Owner), FExtras(std::make_unique<TExtras>()) {
    ReadDescription();
    QMainWindow* window = Window();
    FExtras->Announcer = new TAnnouncer(ClientWidget());
    FExtras->Later.setSingleShot(true);
    FExtras->ShowNow = [this] {
        TExtras& x = *FExtras;
        x.Later.stop();
        if (x.FirstReaded < 0 || FRunningFile.empty())
            return;
        x.DetailsShownAt = x.Started.nsecsElapsed();
        ShowDetails(Gauge1->Widget(), ProgressDetails(x.LastReaded, x.LastTotal, x.LastReaded - x.FirstReaded,
                                                      x.DetailsShownAt));
    };
    QObject::connect(&FExtras->Later, &QTimer::timeout, window, [this] { FExtras->ShowNow(); });
    FExtras->RetryCountdown.setInterval(1000);
    QObject::connect(&FExtras->RetryCountdown, &QTimer::timeout, window, [this] {
        StatusBar1->Panels()->Items(1)->SetText(RetryText().toStdString());
        if (FExtras->RetryAt.hasExpired())
            FExtras->RetryCountdown.stop();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, [this] { CancelRunningDownload(); });
    // The gauge's context menu: the one thing to do with a running download.
    QWidget* gauge = Gauge1->Widget();
    FExtras->Cancel = new QAction(QCoreApplication::translate("TForm1", "Cancel download"), gauge);
    FExtras->Cancel->setEnabled(false);
    QObject::connect(FExtras->Cancel, &QAction::triggered, gauge, [this] { CancelRunningDownload(); });
    gauge->addAction(FExtras->Cancel);
    gauge->setContextMenuPolicy(Qt::ActionsContextMenu);
    gauge->setAccessibleName(QCoreApplication::translate("TForm1", "Download progress"));
    StatusBar1->Widget()->setAccessibleName(QCoreApplication::translate("TForm1", "Status bar"));
    down->Tree()->setAccessibleName(QCoreApplication::translate("TForm1", "File catalogue"));
    FLibrary = new TLibraryTab(TabSheet3->ClientWidget());
    FLibrary->StartDownload = [this](const TLibraryEntry& Entry) { return DownloadAgain(Entry); };
    FLibrary->CanDownload = [this] { return pobieraj->Worker == nullptr; };
    // The catalogue from the keyboard and to a screen reader: entered, it has a row at once; Enter or
    // a double click on a row downloads it as the button does; the chosen row stays in sight while
    // another control has the focus.
    down->SetMarkFirstOnEntry(true);
    down->SetHideSelection(false);
    down->OnItemActivate = TNotifyEvent(this, &TForm1::Button1Click);
    TApplicationAccessible::SetDescription(
        QCoreApplication::translate("TForm1", "Downloads games from the Velquoria portal."));
    // The portal page's own downloads reach the desktop as the catalogue's do.
    if (TWebView* view = WebBrowser1->View()) {
        // A size the web engine does not know yet shows as 0 %.
        view->DownloadFolder = [this] { return QString::fromStdString(DownloadFolder); };
        view->Downloads.Progress = [this](qint64 Received, qint64 Total) {
            if (!FPortalAwake)
                FPortalAwake.emplace();
            FPortalTaskbar.Show(Received, Total);
        };
        view->Downloads.Completed = [this](const QString& Path, const QUrl& Url) {
            RecordDownload(QFileInfo(Path).fileName().toStdString(), Path.toStdString(),
                           Url.toString().toStdString(), {}, {});
        };
        view->Downloads.Finished = [this](const QString& Path, const QString& Reason) {
            FPortalTaskbar.Hide();
            FPortalAwake.reset();
            if (Reason.isEmpty())
                return TellDesktop("Pobieranie zakończone sukcesem!", Path.toStdString(), {}, false);
            TellDesktop("Pobieranie nie powiodło się!", Path.toStdString(),
                        QCoreApplication::translate("TForm1", "Reason: %1").arg(Reason).toStdString(), true);
        };
    }
    // The taskbar entry asks for attention after a failure until the window is back.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, window, [this](QWindow* Focused) {
        if (Focused != nullptr && Window() != nullptr && Focused == Window()->windowHandle())
            FTaskbar.SetUrgent(false);
    });
}

TForm1::~TForm1() {
    // Before the taskbar's last message, which the bus is waited on to have taken.
    FAwake.reset();
    FPortalAwake.reset();
    FPortalTaskbar.Hide();
    FTaskbar.HideNow();
}

void TForm1::FormCreate(TObject* /*Sender*/) {
    WebBrowser1->Navigate(QString::fromStdString("http://" + PortalHost + "/").toStdU16String());

    TListItem* Item = down->Items()->Add();
    // Button1Click recognises the row by this exact caption, leading space included, so both
    // places change together. bench/window_bench clicks the first row and expects this file from
    // it.
    Item->SetCaption(" Jazz JackRabbit 2");
    Item->SubItems()->Add("10,5 MB");
    Item->SubItems()->Add("Epic MegaGames");

    Item = down->Items()->Add();
    Item->SetCaption(":: PLIK TESTOWY ::");
    Item->SubItems()->Add("0.1 KB");
    Item->SubItems()->Add("Ostraveline");
}

// Does nothing when no row is focused or its caption is neither of the two. The order within each
// branch matters: DownloadToFile works from the URL and FileName set before it, and
// DownloadStarted looks at the Worker the call leaves behind.
void TForm1::Button1Click(TObject* /*Sender*/) {
    if (down->ItemFocused() == nullptr)
        return;
    if (down->ItemFocused()->Caption() == ":: PLIK TESTOWY ::") {
        pobieraj->URL = "http://" + DownloadHost + "/tovrel/test.txt";
        pobieraj->FileName = SavePath("test.txt");
        pobieraj->DownloadToFile();
        DownloadStarted();
    }
    if (down->ItemFocused() != nullptr && down->ItemFocused()->Caption() == " Jazz JackRabbit 2") {
        pobieraj->URL = "http://" + DownloadHost + "/tovrel/Tarvenox/Windows/jazz2swf.zip";
        pobieraj->FileName = SavePath("jazz2swf.zip");
        pobieraj->DownloadToFile();
        DownloadStarted();
    }
}

std::pair<int, int> TForm1::GaugeFigures(int64_t TotalSize, int64_t Readed) noexcept {
    constexpr int64_t intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    // Zero and negative totals also end here, so the division further down has a divisor above
    // 2147483647.
    if (TotalSize <= intMax)
        return {static_cast<int>(std::max(TotalSize, intMin)),
                static_cast<int>(std::clamp(Readed, intMin, intMax))};
    constexpr int64_t maximum = intMax / 100 * 100;
    const int64_t readed = std::clamp<int64_t>(Readed, 0, TotalSize);
    // readed * maximum / TotalSize, without overflowing: both factors fit 63 bits, the product 126.
    __extension__ typedef __int128 Wide;
    // Half of 4 GiB, 2147483648 of 4294967296, becomes 1073741800 of 2147483600, which is again 50
    // %.
    const auto progress = static_cast<int64_t>(static_cast<Wide>(readed) * maximum / TotalSize);
    return {static_cast<int>(maximum), static_cast<int>(progress)};
}

std::string TForm1::SavePath(const std::string& File) const {
    if (DownloadFolder.empty())
        return File;
    // Made again when it went away during the session.
    QDir().mkpath(QString::fromStdString(DownloadFolder));
    return QDir(QString::fromStdString(DownloadFolder)).filePath(QString::fromStdString(File)).toStdString();
}

void TForm1::DownloadStarted() {
    if (pobieraj->Worker == nullptr || !FRunningFile.empty())
        return;
    FRunningFile = pobieraj->FileName;
    FRunningUrl = pobieraj->URL;
    FAwake.emplace();
    FRunningTitle = FAgainTitle;
    FAgainTitle.clear();
    if (FRunningTitle.empty() && down->ItemFocused() != nullptr)
        FRunningTitle = QString::fromStdString(down->ItemFocused()->Caption()).trimmed().toStdString();
    FExtras->Started.invalidate();
    FExtras->FirstReaded = -1;
    FExtras->DetailsShownAt = -1;
    FExtras->Cancel->setEnabled(true);
    // While there is something to cancel, Tab reaches the gauge and so its menu.
    Gauge1->Widget()->setFocusPolicy(Qt::TabFocus);
    StatusBar1->Widget()->setToolTip(QString());
    FTaskbar.SetUrgent(false);
    FLibrary->UpdateActions();
}

void TForm1::CancelRunningDownload() {
    if (pobieraj->Worker != nullptr)
        pobieraj->CancelDownload();
}

void TForm1::pobierajProgress(TObject* /*Sender*/, int64_t TotalSize, int64_t Readed) {
    const auto [maximum, progress] = GaugeFigures(TotalSize, Readed);
    Gauge1->SetMaxValue(maximum);
    Gauge1->SetProgress(progress);
    FExtras->RetryCountdown.stop();
    StatusBar1->Panels()->Items(1)->SetText("Pobieranie pliku!");
    FTaskbar.Show(Readed, TotalSize);
    FExtras->LastReaded = Readed;
    FExtras->LastTotal = TotalSize;
    // What a resumed download kept on disk came before this session, and is no part of its speed.
    if (FExtras->FirstReaded < 0) {
        FExtras->FirstReaded = Readed;
        FExtras->Started.start();
    }
    // The details change with every piece; a quarter of a second is as often as anyone reads them, and
    // the last piece's figures follow once that quarter has passed.
    constexpr qint64 every = 250'000'000;
    const qint64 since = FExtras->Started.nsecsElapsed() - FExtras->DetailsShownAt;
    if (FExtras->DetailsShownAt < 0 || since >= every || Readed >= TotalSize)
        FExtras->ShowNow();
    else if (!FExtras->Later.isActive())
        FExtras->Later.start(static_cast<int>((every - since) / 1'000'000) + 1);
}

// "Ponawiam (2/5) za 4 s…": the attempt to come and the seconds left until it.
QString TForm1::RetryText() const {
    const qint64 left = std::max<qint64>((FExtras->RetryAt.remainingTime() + 999) / 1000, 0);
    return QCoreApplication::translate("TForm1", "Retrying (%1/%2) in %3 s…")
        .arg(FExtras->Retry.Attempt)
        .arg(FExtras->Retry.Retries)
        .arg(left);
}

void TForm1::pobierajRetry(TObject* /*Sender*/, TRetryNotice Notice) {
    FExtras->Retry = Notice;
    FExtras->RetryAt.setRemainingTime(Notice.Wait);
    FExtras->RetryCountdown.start();
    const QString text = RetryText();
    StatusBar1->Panels()->Items(1)->SetText(text.toStdString());
    // Why, for the eye on the status bar and for a screen reader with the rest.
    const QString why = FailureText(Notice.Why);
    StatusBar1->Widget()->setToolTip(why);
    FExtras->Announcer->Announce(text + QLatin1Char(' ') + why);
}

void TForm1::pobierajDoneFile(TObject* /*Sender*/, std::string FileName, int32_t /*FileSize*/) {
    PlaySound("bell.wav", nullptr, SND_FILENAME);
    StatusBar1->Panels()->Items(1)->SetText("Pobieranie zakończone sukcesem!");
    RecordDownload(FRunningTitle, FileName, FRunningUrl, pobieraj->Sha256(), pobieraj->Validator());
    AnnounceEnd("Pobieranie zakończone sukcesem!", FileName, {}, false);
}

void TForm1::pobierajError(TObject* /*Sender*/) {
    // A stop the user asked for reads as one, a failure with its reason in the window's own words.
    const TTransferFailure& failure = pobieraj->Failure();
    // Without this the status bar would go on saying that the file is being downloaded.
    StatusBar1->Panels()->Items(1)->SetText(FailureHeadline(failure));
    AnnounceEnd(FailureHeadline(failure), FRunningFile, FailureDetails(failure).toStdString(), true);
}

void TForm1::AnnounceEnd(const std::string& Text, const std::string& FileName, const std::string& Details,
                         bool Failed) {
    FExtras->RetryCountdown.stop();
    FExtras->Cancel->setEnabled(false);
    FTaskbar.Hide();
    FAwake.reset();
    FExtras->Later.stop();
    Gauge1->Widget()->setFocusPolicy(Qt::NoFocus);
    // What the download came to, without a speed that is no longer true.
    if (FExtras->FirstReaded >= 0)
        ShowDetails(Gauge1->Widget(), ProgressDetails(FExtras->LastReaded, FExtras->LastTotal, 0, 0));
    if (Failed)
        StatusBar1->Widget()->setToolTip(QString::fromStdString(Details));
    TellDesktop(Text, FileName, Details, Failed);
    FRunningFile.clear();
    // The component lets its worker go once this handler has returned.
    QMetaObject::invokeMethod(FLibrary, &TLibraryTab::UpdateActions, Qt::QueuedConnection);
}

void TForm1::TellDesktop(const std::string& Text, const std::string& FileName, const std::string& Details,
                         bool Failed) {
    const bool away = Window() == nullptr || !Window()->isActiveWindow();
    const QString path = QFileInfo(QString::fromStdString(FileName)).absoluteFilePath();
    const QString text = QString::fromStdString(Text);
    if (!Failed) {
        TDesktopNotification::ShowFileWhileAway(*this, Text, path.toStdString());
        FExtras->Announcer->Announce(text + QLatin1Char(' ') + path);
        return;
    }
    const QString details = QString::fromStdString(Details);
    TDesktopNotification::ShowWhileAway(
        *this, Text,
        details.isEmpty() ? path.toStdString() : (path + QLatin1Char('\n') + details).toStdString());
    // "Pobieranie nie powiodło się! Przyczyna: ...", "Pobieranie przerwane. Część pliku zachowano ...".
    const QString joint = text.endsWith(QLatin1Char('!')) ? QStringLiteral(" ") : QStringLiteral(". ");
    FExtras->Announcer->Announce(details.isEmpty() ? text : text + joint + details);
    if (away) {
        FTaskbar.SetUrgent(true);
        if (Window() != nullptr)
            QApplication::alert(Window());
    }
}

void TForm1::OpenLibrary(const std::string& Path) {
    FLibrary->Open(QString::fromStdString(Path));
}

void TForm1::RecordDownload(const std::string& Title, const std::string& Path, const std::string& Url,
                            const std::string& Sha256, const std::string& Validator) {
    const QFileInfo file(QString::fromStdString(Path));
    TLibraryEntry entry;
    entry.Path = file.absoluteFilePath();
    entry.Title = Title.empty() ? file.fileName() : QString::fromStdString(Title);
    entry.Size = file.size();
    entry.Modified = file.lastModified().toMSecsSinceEpoch();
    entry.Sha256 = QString::fromStdString(Sha256);
    entry.Url = QString::fromStdString(Url);
    entry.Validator = QString::fromStdString(Validator);
    entry.Finished = QDateTime::currentDateTimeUtc();
    FLibrary->Record(std::move(entry));
}

bool TForm1::DownloadAgain(const TLibraryEntry& Entry) {
    if (pobieraj->Worker != nullptr || Entry.Url.isEmpty())
        return false;
    pobieraj->URL = Entry.Url.toStdString();
    pobieraj->FileName = Entry.Path.toStdString();
    FAgainTitle = Entry.Title.toStdString();
    pobieraj->DownloadToFile();
    DownloadStarted();
    return pobieraj->Worker != nullptr;
}
