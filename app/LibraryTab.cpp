/*
 * Runs the page that lists downloaded games, keeping three things in step: the stored library
 * (FStore), the rows on screen (FModel) and the background reading of files (FVerifier). Buttons,
 * menu and shortcuts all end in Trigger, which changes the store first and the rows only once that
 * has succeeded. FDataVersion holds the store version the rows reflect: the page's own writes
 * update it, and a timer that runs while the page is shown reloads the list when the store has
 * moved past it. Open only sets the path and opens the store; entries are read when the page is
 * visible.
 */
#include "app/LibraryTab.h"

#include "platform/desktop/DesktopNotification.h"
#include "platform/widgets/Announcer.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

std::function<bool(QWidget* Parent, const QString& Question)> TLibraryTab::Confirm =
    [](QWidget* Parent, const QString& Question) {
        // No is the default button, so pressing Enter by reflex deletes nothing, and closing the
        // box counts as No too.
        return QMessageBox::question(Parent, QCoreApplication::translate("TLibraryTab", "Delete file"),
                                     Question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

namespace {

// Text is only marked for translation where the table is written and is translated when the action
// is made. Empty Keys mean that the action has no shortcut.
struct TActionText {
    const char* Text;
    QKeySequence Keys;
};

// While the page is shown, another program's changes to the library are looked for this often.
constexpr int WatchIntervalMs = 1000;

} // namespace

TLibraryTab::TLibraryTab(QWidget* Page) : QObject(Page), FPage(Page) {
    auto* layout = new QVBoxLayout(Page);
    auto* buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    // The rows must stand in the order of TAction, because the loop below casts the index to it:
    // row 2, "&Check", becomes Check. A new value in the enum without a row here would leave a
    // null text.
    const TActionText texts[ActionCount] = {
        {QT_TRANSLATE_NOOP("TLibraryTab", "&Open"), QKeySequence(Qt::Key_Return)},
        {QT_TRANSLATE_NOOP("TLibraryTab", "Show in &folder"), QKeySequence()},
        {QT_TRANSLATE_NOOP("TLibraryTab", "&Check"), QKeySequence()},
        {QT_TRANSLATE_NOOP("TLibraryTab", "Download &again"), QKeySequence()},
        {QT_TRANSLATE_NOOP("TLibraryTab", "&Remove from list"), QKeySequence(Qt::Key_Delete)},
        {QT_TRANSLATE_NOOP("TLibraryTab", "&Delete file"), QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
    };
    FReason = new QLabel(Page);
    FReason->setWordWrap(true);
    FReason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    FReason->hide();
    FView = new QTreeView(Page);
    FView->setAccessibleName(tr("Library of games"));
    // Must come before the selection model is connected further down: setModel gives the view a
    // new selection model, and a connection to the earlier one would no longer report anything.
    FView->setModel(&FModel);
    FView->setRootIsDecorated(false);
    FView->setItemsExpandable(false);
    // One row height for all: the view then lays out 100,000 rows without measuring each.
    FView->setUniformRowHeights(true);
    FView->setAllColumnsShowFocus(true);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setSortingEnabled(true);
    // The newest downloads come first until the user picks another column.
    FView->sortByColumn(TLibraryModel::FinishedColumn, Qt::DescendingOrder);
    QHeaderView* header = FView->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TLibraryModel::NameColumn, QHeaderView::Stretch);
    header->resizeSection(TLibraryModel::SizeColumn, 100);
    header->resizeSection(TLibraryModel::FinishedColumn, 220);
    header->resizeSection(TLibraryModel::StateColumn, 160);
    FView->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (int i = 0; i < ActionCount; ++i) {
        auto* action = new QAction(tr(texts[i].Text), FView);
        if (!texts[i].Keys.isEmpty()) {
            action->setShortcut(texts[i].Keys);
            // The keys work only while the list itself has the focus, so Delete or Return pressed
            // elsewhere in the window does not touch a game.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        const auto which = static_cast<TAction>(i);
        connect(action, &QAction::triggered, this, [this, which] { Trigger(which); });
        FView->addAction(action);
        FActions[static_cast<size_t>(i)] = action;
        auto* button = new QPushButton(action->text(), Page);
        // A click goes through the action, so button, menu and key share one path and one enabled
        // state.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        // UpdateActions sets only the actions; this carries their state and text over to the
        // buttons. The button is the receiver, so the connection ends when it is destroyed.
        connect(action, &QAction::changed, button, [button, action] {
            button->setEnabled(action->isEnabled());
            button->setText(action->text());
        });
        buttons->addWidget(button);
        FButtons[static_cast<size_t>(i)] = button;
    }
    buttons->addStretch();
    layout->addWidget(FReason);
    layout->addWidget(FView);
    FAnnouncer = new TAnnouncer(Page);

    // Choosing another row records its state as already told, so CurrentStateMaybeChanged
    // announces only what changes afterwards. With no row chosen, 0 and -1 stand for nothing told.
    connect(FView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        const TLibraryEntry* entry = Current();
        FSpokenId = entry != nullptr ? entry->Id : 0;
        FSpokenState = entry != nullptr ? static_cast<int>(FModel.State(FView->currentIndex().row())) : -1;
        UpdateActions();
    });
    connect(&FModel, &QAbstractItemModel::dataChanged, this, [this] { CurrentStateMaybeChanged(); });
    // A reset or a removal can leave another row current, or none, so what the buttons offer is
    // worked out again.
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
    connect(&FModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    connect(&FVerifier, &TLibraryVerifier::Progress, this,
            [this](qint64 Id, int Percent) { FModel.SetChecking(Id, Percent); });
    connect(&FVerifier, &TLibraryVerifier::Finished, this, &TLibraryTab::CheckFinished);

    // Only set up here; Shown starts it and hiding the page stops it, so a hidden page does not
    // poll the store.
    auto* watch = new QTimer(this);
    watch->setInterval(WatchIntervalMs);
    connect(watch, &QTimer::timeout, this, [this] {
        // FLoaded keeps the timer from doing the first read, which belongs to Shown.
        if (FLoaded && FStore.IsOpen() && FStore.DataVersion() != FDataVersion)
            Reload();
    });
    FWatch = watch;
    Page->installEventFilter(this);
    // Nothing is chosen yet, so this turns all the actions off from the start.
    UpdateActions();
}

TLibraryTab::~TLibraryTab() = default;

// Only listens: the event is passed to the base class, which does not consume it, so the page
// still handles its own showing and hiding.
bool TLibraryTab::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FPage) {
        if (Event->type() == QEvent::Show)
            Shown();
        else if (Event->type() == QEvent::Hide)
            static_cast<QTimer*>(FWatch)->stop();
    }
    return QObject::eventFilter(Watched, Event);
}

void TLibraryTab::Open(const QString& Path) {
    FPath = Path;
    FLoaded = false;
    ShowFault(FStore.Open(Path));
    // No Show event will come for a page that is already visible, so its work is done here.
    if (FPage->isVisible())
        Shown();
}

void TLibraryTab::Shown() {
    // A library that was locked or could not be made is tried again each time the page is shown.
    if (!FStore.IsOpen() && !FPath.isEmpty())
        ShowFault(FStore.Open(FPath));
    if (FStore.IsOpen()) {
        // With the version unchanged the entries are not read again; only the rows are refreshed,
        // since a file can vanish or change without the store knowing.
        if (!FLoaded || FStore.DataVersion() != FDataVersion)
            Reload();
        else
            FModel.Refresh();
        static_cast<QTimer*>(FWatch)->start();
    }
}

void TLibraryTab::Reload() {
    // Taken before the entries are read. If another program writes in between, the noted version
    // is the older one and the next tick reads again; the other way round that change could be
    // missed.
    FDataVersion = FStore.DataVersion();
    auto [entries, fault] = FStore.Entries();
    if (fault) {
        ShowFault(fault);
        return;
    }
    FModel.SetEntries(std::move(entries));
    FLoaded = true;
    // Files still being read for the digest their download did not bring show as checked.
    for (const auto& [id, entry] : FUndigested)
        if (const int row = FModel.RowOf(id); row >= 0 && FModel.CheckPercent(row) < 0)
            FModel.SetChecking(id, 0);
}

void TLibraryTab::Record(TLibraryEntry Entry) {
    // A window without a library (one built by a test) keeps none.
    if (FPath.isEmpty())
        return;
    if (!FStore.IsOpen())
        ShowFault(FStore.Open(FPath));
    // The store comes first, as the list and the check below both rely on the entry and its Id. On
    // a fault neither is touched.
    const TLibraryFault fault = FStore.Record(Entry);
    if (fault) {
        ShowFault(fault);
        return;
    }
    // A list not read yet is left alone, since the first Shown reads this entry along with the
    // others.
    if (FLoaded) {
        FModel.Put(Entry);
        FDataVersion = FStore.DataVersion();
    }
    // Without the download's own digest the file is read once now, as a check would read it.
    if (Entry.Sha256.isEmpty() && QFileInfo(Entry.Path).isFile()) {
        // A copy is kept because the model may have no row for the entry while the list is unread;
        // CheckFinished then judges the result from this copy.
        FUndigested[Entry.Id] = Entry;
        FVerifier.Start(Entry.Id, Entry.Path);
        FModel.SetChecking(Entry.Id, 0);
    }
}

void TLibraryTab::ShowFault(const TLibraryFault& Fault) {
    if (!Fault) {
        // A fault told once stays until the library works again; a moved-aside one until the next fault.
        if (FReason->isVisible() && FStore.IsWritable() && !FReason->property("movedAside").toBool())
            FReason->hide();
        return;
    }
    const QString text = Fault.Text();
    FReason->setText(text);
    // Remembered on the label so that a later call without a fault knows not to hide this message.
    FReason->setProperty("movedAside", Fault.Kind == TLibraryFault::Corrupt);
    FReason->setAccessibleName(text);
    FReason->show();
    FAnnouncer->Announce(text);
}

// The pointer leads into the model and holds only until the model changes, so a caller that
// changes it must copy the entry first. A row beyond the end counts as none.
const TLibraryEntry* TLibraryTab::Current() const {
    const QModelIndex current = FView->currentIndex();
    if (!current.isValid() || current.row() >= FModel.rowCount())
        return nullptr;
    return &FModel.Entry(current.row());
}

// Works out what the current row allows. No row counts as a missing file, which turns everything
// off. A missing file can still be removed from the list or downloaded again; a file being checked
// can be opened, but neither removed nor deleted until the check ends or is stopped.
void TLibraryTab::UpdateActions() {
    const TLibraryEntry* entry = Current();
    const TLibraryState state =
        entry != nullptr ? FModel.State(FView->currentIndex().row()) : TLibraryState::Missing;
    const bool there = entry != nullptr && state != TLibraryState::Missing;
    const bool checking = entry != nullptr && state == TLibraryState::Checking;
    const bool writable = FStore.IsWritable();
    FActions[OpenFile]->setEnabled(there);
    FActions[ShowInFolder]->setEnabled(there);
    FActions[Check]->setEnabled(there && writable);
    FActions[Check]->setText(checking ? tr("Stop &check") : tr("&Check"));
    // Needs an address and a file that is missing, changed or damaged. An unset CanDownload counts
    // as yes.
    FActions[DownloadAgain]->setEnabled(entry != nullptr && !entry->Url.isEmpty() &&
                                        (state == TLibraryState::Missing || state == TLibraryState::Changed ||
                                         state == TLibraryState::Damaged) &&
                                        (!CanDownload || CanDownload()));
    FActions[RemoveEntry]->setEnabled(entry != nullptr && writable && !checking);
    FActions[DeleteFile]->setEnabled(there && writable && !checking);
}

// Runs on a change in any row but looks only at the current one. A check going from 10 to 11
// percent leaves the state at Checking and is not announced; its end, with another state, is.
void TLibraryTab::CurrentStateMaybeChanged() {
    const QModelIndex current = FView->currentIndex();
    if (current.isValid() && current.row() < FModel.rowCount()) {
        const int row = current.row();
        const int state = static_cast<int>(FModel.State(row));
        if (FModel.Entry(row).Id == FSpokenId && state != FSpokenState) {
            FSpokenState = state;
            FAnnouncer->Announce(FModel.RowText(row));
        }
    }
    UpdateActions();
}

void TLibraryTab::Trigger(TAction Which) {
    const TLibraryEntry* current = Current();
    if (current == nullptr || !FActions[Which]->isEnabled())
        return;
    // A copy, because removing the row below would leave the pointer from Current() dangling while
    // the entry is still in use.
    const TLibraryEntry entry = *current;
    switch (Which) {
    case OpenFile:
        TDesktopNotification::OpenUrl(QUrl::fromLocalFile(entry.Path));
        break;
    case ShowInFolder:
        TDesktopNotification::ShowInFolder(entry.Path);
        break;
    case Check:
        // The same action starts and stops a check, and the row's state decides which.
        if (FModel.State(FView->currentIndex().row()) == TLibraryState::Checking) {
            FVerifier.Cancel(entry.Id);
            // Without this the next Reload would find the entry here and show it as being checked
            // again.
            FUndigested.erase(entry.Id);
            // A negative percentage marks the row as not being checked, which is also how Reload
            // reads CheckPercent.
            FModel.SetChecking(entry.Id, -1);
        } else {
            FVerifier.Start(entry.Id, entry.Path);
            FModel.SetChecking(entry.Id, 0);
        }
        break;
    case DownloadAgain:
        if (StartDownload)
            StartDownload(entry);
        break;
    case RemoveEntry:
        // A fault leaves the row in the list, so the page does not hide an entry the store still
        // holds.
        if (const TLibraryFault fault = FStore.Remove(entry.Id)) {
            ShowFault(fault);
            break;
        }
        FModel.Remove(entry.Id);
        FDataVersion = FStore.DataVersion();
        break;
    case DeleteFile: {
        if (!Confirm(FPage, tr("Move %1 to the trash? Its entry leaves the list too.").arg(entry.Path)))
            break;
        QFile file(entry.Path);
        // The trash where the desktop has one, so that a slip can be undone.
        if (!file.moveToTrash() && !file.remove()) {
            FReason->setText(tr("Cannot delete %1: %2").arg(entry.Path, file.errorString()));
            FReason->show();
            FAnnouncer->Announce(FReason->text());
            break;
        }
        // The file has already gone from its place here. If the store refuses, the entry stays and
        // the rows are refreshed to show the file's new state.
        if (const TLibraryFault fault = FStore.Remove(entry.Id)) {
            ShowFault(fault);
            FModel.Refresh();
            break;
        }
        FModel.Remove(entry.Id);
        FDataVersion = FStore.DataVersion();
        break;
    }
    case ActionCount:
        break;
    }
    UpdateActions();
}

// Takes the result of a check the user started or of the one Record started. A result whose entry
// is neither in the list nor in FUndigested is dropped, as when it was removed meanwhile.
void TLibraryTab::CheckFinished(qint64 Id, const TFileDigest& Result) {
    const int row = FModel.RowOf(Id);
    const auto undigested = FUndigested.find(Id);
    if (row < 0 && undigested == FUndigested.end())
        return;
    // The row is preferred over the kept copy. The judged entry is a value of its own, made before
    // the erase below, which would leave the reference into the map dangling.
    const TLibraryEntry judged =
        TLibraryVerifier::Judged(row >= 0 ? FModel.Entry(row) : undigested->second, Result);
    if (undigested != FUndigested.end())
        FUndigested.erase(undigested);
    // Only a file read to its end changes what the store holds; after any other outcome the stored
    // digest and verdict stay.
    if (Result.Outcome == TFileDigest::Done)
        if (const TLibraryFault fault =
                FStore.SetChecked(Id, judged.Sha256, judged.Size, judged.Modified, judged.Verdict))
            ShowFault(fault);
    // Without a row the result lives in the store alone and appears when the list is read.
    if (row >= 0) {
        FModel.Put(judged);
        FModel.SetChecking(Id, -1);
    }
    FDataVersion = FStore.DataVersion();
}
