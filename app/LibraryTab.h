#pragma once
// The "My Games" page: the library of downloaded games as a sortable list, with what can be done to the
// chosen game as buttons above it and as the list's context menu, each reachable from the keyboard.
// Faults of the library are shown above the list and never keep the window from working.

#include "library/GameLibrary.h"
#include "library/LibraryModel.h"
#include "library/LibraryVerifier.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <unordered_map>

class QAction;
class QLabel;
class QPushButton;
class QTreeView;
class QWidget;
class TAnnouncer;

class TLibraryTab final : public QObject {
    Q_OBJECT

public:
    enum TAction { OpenFile, ShowInFolder, Check, DownloadAgain, RemoveEntry, DeleteFile, ActionCount };

    // Builds the page's contents into Page.
    explicit TLibraryTab(QWidget* Page);
    ~TLibraryTab() override;

    // Opens the library at Path; its entries are read when the page is first shown.
    void Open(const QString& Path);
    // A download that succeeded: a new entry, or the one with its path brought up to date.
    void Record(TLibraryEntry Entry);

    // Starts a new download of the entry through the window's download component; false when it could
    // not start (another one runs).
    std::function<bool(const TLibraryEntry& Entry)> StartDownload;
    // Whether a download could be started now.
    std::function<bool()> CanDownload;
    // Asks the user before a file is deleted; tests replace it.
    static std::function<bool(QWidget* Parent, const QString& Question)> Confirm;

    QTreeView* View() const noexcept { return FView; }
    QLabel* Reason() const noexcept { return FReason; }
    TLibraryModel* Model() noexcept { return &FModel; }
    TGameLibrary* Store() noexcept { return &FStore; }
    QAction* Action(TAction Which) const { return FActions.at(Which); }
    QPushButton* Button(TAction Which) const { return FButtons.at(Which); }
    TAnnouncer* Announcer() const noexcept { return FAnnouncer; }
    // Reads the library again when another program has changed it, and every row's file.
    void Reload();
    // What can be done to the chosen game, anew: after a download of the window's began or ended.
    void UpdateActions();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Shown();
    void Trigger(TAction Which);
    void ShowFault(const TLibraryFault& Fault);
    void CheckFinished(qint64 Id, const TFileDigest& Result);
    void CurrentStateMaybeChanged();
    // The entry of the current row, or null.
    const TLibraryEntry* Current() const;

    QWidget* FPage;
    TGameLibrary FStore;
    TLibraryModel FModel;
    TLibraryVerifier FVerifier;
    QTreeView* FView = nullptr;
    QLabel* FReason = nullptr;
    TAnnouncer* FAnnouncer = nullptr;
    std::array<QAction*, ActionCount> FActions{};
    std::array<QPushButton*, ActionCount> FButtons{};
    QString FPath;
    bool FLoaded = false;
    qint64 FDataVersion = -1;
    // The current row's entry and the state last told of it, so that a change is spoken once.
    qint64 FSpokenId = 0;
    int FSpokenState = -1;
    QObject* FWatch = nullptr;
    // Entries recorded without a digest, while their file is read for one.
    std::unordered_map<qint64, TLibraryEntry> FUndigested;
};
