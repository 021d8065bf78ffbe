#pragma once
// A fresh main window per test, shown, in a temporary current directory, with the bell recorded instead
// of played, and a loopback server that the downloads reach as their HTTP proxy.

#include "app/Unit1.h"
#include "platform/desktop/Translations.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

// The window's own status texts of a download, as panel 1 shows them.
constexpr char Downloading[] = "Pobieranie pliku!";
constexpr char Succeeded[] = "Pobieranie zakończone sukcesem!";
constexpr char Failed[] = "Pobieranie nie powiodło się!";
constexpr char Stopped[] = "Pobieranie przerwane";
// The catalogue's rows.
constexpr int JazzRow = 0;
constexpr int TestRow = 1; // ":: PLIK TESTOWY ::", downloaded to test.txt

struct SoundCall {
    std::string Sound;
    void* Module;
    uint32_t Flags;
    std::string StatusWhilePlaying;
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server the download host resolves to, through the proxy setting.
    void StartServer();
    void StopServer() { Server.reset(); }

    TForm1* Form = nullptr;
    // How many more attempts the window makes after a failure that may pass. The fixture's rows are
    // about what one attempt comes to, so it sets the window's count to none; a row about the further
    // attempts sets it back.
    int WindowRetries = 0;
    std::unique_ptr<tvtest::TestHttpServer> Server;
    static std::vector<SoundCall> Sounds;

    std::string Status(int Panel) const { return Form->StatusBar1->Panels()->Items(Panel)->Text(); }
    // A click on the row, as the user gives the row the focus mark.
    void ClickRow(int Row);
    void ClickDownload();
    // Bounded waits that keep the UI thread going. Each ends as soon as what it waits for can no
    // longer come: the status text once the download has ended without it (or, for the text of a
    // running download, once the gauge has moved without it), and every wait of the fixture's tests
    // once the UI thread's hand-over has stopped running what it is handed (see HandOverServes).
    bool WaitForStatus(const std::string& Text);
    bool WaitIdle();
    // Done() while the download runs: it ends once the download has ended, Done() looked at once more.
    bool WaitWhileDownloading(const std::function<bool()>& Done);
    // The gauge's progress at Progress, which only a running download moves.
    bool WaitForGauge(int Progress) {
        return WaitWhileDownloading([this, Progress] { return Form->Gauge1->Progress() == Progress; });
    }
    static std::string FileContents(const std::string& Name);
    static bool FileExists(const std::string& Name);

    // The test row's file as a server that takes ranges serves it: 4100 bytes with an ETag, its
    // connection closed after CloseAfter body bytes of an answer.
    static tvtest::Resource ResumableTestFile(uint64_t CloseAfter = UINT64_MAX) {
        tvtest::Resource file;
        file.size = 4100;
        file.etag = "\"t1\"";
        file.closeAfter = CloseAfter;
        return file;
    }
    static std::string DownloadUrl(const std::string& Path) {
        return std::string("http://") + TARVENOX_DOWNLOAD_HOST + Path;
    }

private:
    static bool RecordSound(const char* Sound, void* Module, uint32_t Flags);
    static TForm1* Current;

    // Empty while the hand-over serves: once routines have waited for the UI thread a while, a probe
    // of its own is handed over, and one that has not run after a fifth of a second and twenty turns
    // of events says so (a working hand-over runs it in the next turn).
    std::string HandOverServes();
    std::shared_ptr<std::atomic<bool>> FProbe; // the probe handed over, set once it has run
    QElapsedTimer FProbeSent, FPendingSince;
    int FTurnsSinceProbe = 0;
    std::unique_ptr<tvtest::ScopedHopelessCheck> FHandOverCheck;

    QTemporaryDir FDir;
    QString FOldDir;
    bool (*FSavedPlaySound)(const char*, void*, uint32_t) = nullptr;
};

// The window in the locale a row of a table names (its Locale member), with the program's and Qt's
// translations loaded for that locale.
template <class Case>
class LocaleWindowFixture : public WindowFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QString::fromLatin1(this->GetParam().Locale)));
        Translations = std::make_unique<TTranslations>();
        WindowFixture::SetUp();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        Translations.reset();
        QLocale::setDefault(QLocale::c());
    }
    std::unique_ptr<TTranslations> Translations;
};

} // namespace guitest
