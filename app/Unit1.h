#pragma once
// The main window: the portal's home page on the first tab, the download catalogue on the second, and
// the progress of a download in the gauge and the status bar.

#include "download/HTTPGet.h"
#include "platform/desktop/SleepInhibitor.h"
#include "platform/desktop/TaskbarProgress.h"
#include "platform/media/WebBrowser.h"
#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Gauges.h"
#include "platform/widgets/ImgList.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"
#include "platform/widgets/XPMan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class TLibraryTab;
struct TLibraryEntry;

class TForm1 : public TForm {
public: // the form description's components and handlers
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* Tarvenox1 = nullptr;
    TPanel* Panel1 = nullptr;
    TXPManifest* XPManifest1 = nullptr;
    TPageControl* PageControl1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TTabSheet* TabSheet1 = nullptr;
    TWebBrowser* WebBrowser1 = nullptr;
    TTabSheet* TabSheet2 = nullptr;
    TTabSheet* TabSheet3 = nullptr;
    TListView* down = nullptr;
    TPanel* Panel2 = nullptr;
    THTTPGet* pobieraj = nullptr;
    TButton* Button1 = nullptr;
    TImageList* ImageList1 = nullptr;
    TGauge* Gauge1 = nullptr;
    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void pobierajProgress(TObject* Sender, int64_t TotalSize, int64_t Readed);
    void pobierajDoneFile(TObject* Sender, std::string FileName, int32_t FileSize);
    void pobierajError(TObject* Sender);
    void pobierajRetry(TObject* Sender, TRetryNotice Notice);

public:
    explicit TForm1(TComponent* Owner);
    // A download still running when the window goes leaves no progress on the taskbar, and no lock
    // against sleep.
    ~TForm1() override;

    // The folder the catalogue's downloads are saved in; empty: the current folder.
    std::string DownloadFolder;
    // Stops the running download (Escape, or the gauge's context menu); nothing when none runs.
    void CancelRunningDownload();

    // The gauge's maximum and progress for Readed of TotalSize: the figures themselves while the total
    // fits the gauge's int; past it, a maximum of 2147483600 (a multiple of 100, so that the whole
    // percent the gauge shows is exactly the one of Readed of TotalSize) and the progress in proportion.
    static std::pair<int, int> GaugeFigures(int64_t TotalSize, int64_t Readed) noexcept;

    // The "My Games" page opens the library at Path (by the program: --library or the user's data folder).
    void OpenLibrary(const std::string& Path);
    TLibraryTab* Library() const noexcept { return FLibrary; }
    // Enters a download that succeeded into the library: its title (the catalogue's caption, or the file's
    // name), path and URL, and the component's digest (lowercase hex) and the server's validator, empty
    // while unknown; the size and time are the file's.
    void RecordDownload(const std::string& Title, const std::string& Path, const std::string& Url,
                        const std::string& Sha256, const std::string& Validator);

    // The bell is played through this, so that a test can see what the window shows while it plays.
    static bool (*PlaySound)(const char* Sound, void* Module, uint32_t Flags);

private:
    // Creates the components in the order of the form description, with their stored settings.
    void ReadDescription();
    QString RetryText() const;
    // Where the catalogue's File is saved.
    std::string SavePath(const std::string& File) const;
    void DownloadStarted();
    // The desktop and assistive technology hear of a download's end: the taskbar entry, a notification
    // while the user is away, and an alert that a screen reader speaks. Details (the reason of a
    // failure, what a stop kept) follow Text; none on a success. FileName may be FRunningFile itself,
    // which is cleared afterwards.
    void AnnounceEnd(const std::string& Text, const std::string& FileName, const std::string& Details,
                     bool Failed);
    // The desktop's and assistive technology's part of it, also for the portal page's own downloads.
    void TellDesktop(const std::string& Text, const std::string& FileName, const std::string& Details,
                     bool Failed);

    TTaskbarProgress FTaskbar;
    TTaskbarProgress FPortalTaskbar; // the portal page's downloads
    // No sleep while a download runs: the catalogue's, the portal page's.
    std::optional<TSleepInhibitor> FAwake, FPortalAwake;
    // The file of the download that runs; the component's FileName may already name the next one.
    std::string FRunningFile;
    // Its title and address, for the library.
    std::string FRunningTitle, FRunningUrl;
    // A download again of a library entry: the title it keeps.
    bool DownloadAgain(const TLibraryEntry& Entry);
    std::string FAgainTitle;
    TLibraryTab* FLibrary = nullptr; // owned by its page
    // The window's own additions: the alert, the cancel shortcut and menu, the gauge's details.
    struct TExtras;
    std::unique_ptr<TExtras> FExtras;
};

extern TForm1* Form1;
