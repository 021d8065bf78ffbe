#include "app/Unit1.h"

#include "platform/desktop/DesktopNotification.h"
#include "platform/media/MMSystem.h"

#include <QString>
#include <algorithm>
#include <limits>

TForm1* Form1 = nullptr;

bool (*TForm1::PlaySound)(const char* Sound, void* Module, uint32_t Flags) = PlaySoundA;

namespace {

const std::string PortalHost = TARVENOX_PORTAL_HOST;
const std::string DownloadHost = TARVENOX_DOWNLOAD_HOST;

} // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
    ReadDescription();
}

void TForm1::FormCreate(TObject* /*Sender*/) {
    WebBrowser1->Navigate(QString::fromStdString("http://" + PortalHost + "/").toStdU16String());

    TListItem* Item = down->Items()->Add();
    Item->SetCaption(" Jazz JackRabbit 2");
    Item->SubItems()->Add("10,5 MB");
    Item->SubItems()->Add("Epic MegaGames");

    Item = down->Items()->Add();
    Item->SetCaption(":: PLIK TESTOWY ::");
    Item->SubItems()->Add("0.1 KB");
    Item->SubItems()->Add("Ostraveline");
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    if (down->ItemFocused() == nullptr)
        return;
    if (down->ItemFocused()->Caption() == ":: PLIK TESTOWY ::") {
        pobieraj->URL = "http://" + DownloadHost + "/tovrel/test.txt";
        pobieraj->FileName = "test.txt";
        pobieraj->DownloadToFile();
        if (pobieraj->Worker != nullptr && FRunningFile.empty())
            FRunningFile = pobieraj->FileName;
    }
    if (down->ItemFocused() != nullptr && down->ItemFocused()->Caption() == " Jazz JackRabbit 2") {
        pobieraj->URL = "http://" + DownloadHost + "/tovrel/Tarvenox/Windows/jazz2swf.zip";
        pobieraj->FileName = "jazz2swf.zip";
        pobieraj->DownloadToFile();
        if (pobieraj->Worker != nullptr && FRunningFile.empty())
            FRunningFile = pobieraj->FileName;
    }
}

std::pair<int, int> TForm1::GaugeFigures(int64_t TotalSize, int64_t Readed) noexcept {
    constexpr int64_t intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    if (TotalSize <= intMax)
        return {static_cast<int>(std::max(TotalSize, intMin)),
                static_cast<int>(std::clamp(Readed, intMin, intMax))};
    constexpr int64_t maximum = intMax / 100 * 100;
    const int64_t readed = std::clamp<int64_t>(Readed, 0, TotalSize);
    // readed * maximum / TotalSize, without overflowing: both factors fit 63 bits, the product 126.
    __extension__ typedef __int128 Wide;
    const auto progress = static_cast<int64_t>(static_cast<Wide>(readed) * maximum / TotalSize);
    return {static_cast<int>(maximum), static_cast<int>(progress)};
}

void TForm1::pobierajProgress(TObject* /*Sender*/, int64_t TotalSize, int64_t Readed) {
    const auto [maximum, progress] = GaugeFigures(TotalSize, Readed);
    Gauge1->SetMaxValue(maximum);
    Gauge1->SetProgress(progress);
    StatusBar1->Panels()->Items(1)->SetText("Pobieranie pliku!");
    FTaskbar.Show(Readed, TotalSize);
}

void TForm1::pobierajDoneFile(TObject* /*Sender*/, std::string FileName, int32_t /*FileSize*/) {
    PlaySound("bell.wav", nullptr, SND_FILENAME);
    StatusBar1->Panels()->Items(1)->SetText("Pobieranie zakończone sukcesem!");
    AnnounceEnd("Pobieranie zakończone sukcesem!", FileName);
}

void TForm1::pobierajError(TObject* /*Sender*/) {
    // Without this the status bar would go on saying that the file is being downloaded.
    StatusBar1->Panels()->Items(1)->SetText("Pobieranie nie powiodło się!");
    AnnounceEnd("Pobieranie nie powiodło się!", FRunningFile);
}

void TForm1::AnnounceEnd(const std::string& Text, const std::string& FileName) {
    FTaskbar.Hide();
    TDesktopNotification::ShowWhileAway(*this, Text, FileName);
    FRunningFile.clear();
}
