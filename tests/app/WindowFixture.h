#pragma once
// A fresh main window per test, shown, in a temporary current directory, with the bell recorded instead
// of played, and a loopback server that the downloads reach as their HTTP proxy.

#include "app/Unit1.h"
#include "platform/desktop/Translations.h"
#include "tests/support/TestHttpServer.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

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
    std::unique_ptr<tvtest::TestHttpServer> Server;
    static std::vector<SoundCall> Sounds;

    std::string Status(int Panel) const { return Form->StatusBar1->Panels()->Items(Panel)->Text(); }
    // A click on the row, as the user gives the row the focus mark.
    void ClickRow(int Row);
    void ClickDownload();
    // Bounded waits that keep the UI thread going.
    bool WaitForStatus(const std::string& Text);
    bool WaitIdle();
    static std::string FileContents(const std::string& Name);
    static bool FileExists(const std::string& Name);

    static std::string DownloadUrl(const std::string& Path) {
        return std::string("http://") + TARVENOX_DOWNLOAD_HOST + Path;
    }

private:
    static bool RecordSound(const char* Sound, void* Module, uint32_t Flags);
    static TForm1* Current;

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
