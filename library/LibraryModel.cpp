/*
 * Keeps the library's entries as table rows and turns them into texts, sort values and file states
 * for a view. SetEntries, Put, Remove and SetChecking change the rows and announce it through the
 * model's signals; data and the text methods only read them. A file's state is cached in its row:
 * changes to the row and Refresh clear the Known mark, and the next State call or sort by state
 * looks at the disk again. The last sort column and order are remembered, so SetEntries and Put
 * arrange the rows the same way.
 */
#include "library/LibraryModel.h"

#include "platform/core/SizeText.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <unordered_map>

TLibraryModel::TLibraryModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// The order of the tests decides which state wins: a missing file is Missing even with a Damaged
// verdict, and a Damaged verdict hides a changed size or time.
TLibraryState TLibraryModel::StateOf(const TLibraryEntry& Entry) {
    const QFileInfo file(Entry.Path);
    if (!file.isFile())
        return TLibraryState::Missing;
    // A check's verdict stands until the file is checked or downloaded again, whatever happens to it.
    if (Entry.Verdict == TLibraryVerdict::Damaged)
        return TLibraryState::Damaged;
    // A recorded time of 0 leaves the size as the only test. With 5000 recorded, a file of the
    // right size whose time is 5001 is Changed.
    if (file.size() != Entry.Size ||
        (Entry.Modified != 0 && file.lastModified().toMSecsSinceEpoch() != Entry.Modified))
        return TLibraryState::Changed;
    return TLibraryState::Ok;
}

QString TLibraryModel::SizeText(qint64 Bytes) {
    return ::SizeText(Bytes);
}

QString TLibraryModel::DateText(const QDateTime& When) {
    const QLocale locale;
    // The long format names the day of the week ("dddd, d MMMM yyyy"); the date alone is enough here.
    static const QRegularExpression weekday(QStringLiteral("^\\s*dddd[,.\\s]*|[,.\\s]*dddd\\s*$"));
    // Working on the format rather than the finished text keeps the locale's own order: "dddd,
    // MMMM d, yyyy" becomes "MMMM d, yyyy". The pattern is tied to both ends, so a weekday in the
    // middle would stay.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    // The day is taken after the change to local time: 23:30 UTC on the 4th is the 5th two hours
    // further east.
    return locale.toString(When.toLocalTime().date(), format);
}

void TLibraryModel::SetEntries(std::vector<TLibraryEntry> Entries) {
    // Progress lives in the rows, not in the entries, so it is saved by id before the rows are
    // cleared. A check whose entry is not in the new list is dropped from view.
    std::unordered_map<qint64, int> checking;
    for (const TRow& row : FRows)
        if (row.Percent >= 0)
            checking.emplace(row.Entry.Id, row.Percent);
    beginResetModel();
    FRows.clear();
    FRows.reserve(Entries.size());
    for (TLibraryEntry& entry : Entries) {
        TRow row;
        row.Entry = std::move(entry);
        if (const auto found = checking.find(row.Entry.Id); found != checking.end())
            row.Percent = found->second;
        FRows.push_back(std::move(row));
    }
    // Sorted directly rather than through sort(): a reset makes every persistent index invalid, so
    // there are none to carry over.
    SortRows();
    endResetModel();
}

void TLibraryModel::Put(const TLibraryEntry& Entry) {
    const int at = RowOf(Entry.Id);
    if (at >= 0) {
        // Only the entry is replaced. Percent stays, so a running check is still shown, and the
        // cached state is dropped because path, size, time or verdict may differ.
        TRow& row = FRows[static_cast<size_t>(at)];
        row.Entry = Entry;
        row.Known = false;
        emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
    } else {
        const int end = static_cast<int>(FRows.size());
        // The row goes in at the end, where its number is known without sorting; the sort below
        // then moves it to its place. With no sort column chosen yet it stays last.
        beginInsertRows({}, end, end);
        TRow row;
        row.Entry = Entry;
        FRows.push_back(std::move(row));
        endInsertRows();
    }
    if (FSortColumn >= 0)
        sort(FSortColumn, FSortOrder);
}

void TLibraryModel::Remove(qint64 Id) {
    const int at = RowOf(Id);
    if (at < 0)
        return;
    beginRemoveRows({}, at, at);
    FRows.erase(FRows.begin() + at);
    endRemoveRows();
}

void TLibraryModel::Refresh() {
    for (TRow& row : FRows)
        row.Known = false;
    // No file is read here; the signal makes views ask for the state again, and State then reads
    // it. An empty table is left out because its last row would be -1.
    if (!FRows.empty())
        emit dataChanged(index(0, StateColumn), index(rowCount() - 1, StateColumn));
}

void TLibraryModel::SetChecking(qint64 Id, int Percent) {
    const int at = RowOf(Id);
    if (at < 0)
        return;
    TRow& row = FRows[static_cast<size_t>(at)];
    row.Percent = Percent;
    // While Percent is 0 or more the cached state is not used; clearing it makes the file be read
    // again once -1 ends the check.
    row.Known = false;
    emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
}

int TLibraryModel::RowOf(qint64 Id) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Entry.Id == Id)
            return static_cast<int>(i);
    return -1;
}

TLibraryState TLibraryModel::State(int Row) const {
    // at() throws for a row out of range. The reference is const, yet the state can be stored
    // through it because the cache fields are mutable.
    const TRow& row = FRows.at(static_cast<size_t>(Row));
    if (row.Percent >= 0)
        return TLibraryState::Checking;
    if (!row.Known) {
        row.FileState = StateOf(row.Entry);
        row.Known = true;
    }
    return row.FileState;
}

QString TLibraryModel::StateText(int Row) const {
    switch (State(Row)) {
    case TLibraryState::Ok:
        return tr("OK");
    case TLibraryState::Missing:
        return tr("Missing");
    case TLibraryState::Changed:
        return tr("Changed");
    case TLibraryState::Damaged:
        return tr("Damaged");
    case TLibraryState::Checking:
        return tr("Checking… %1 %").arg(CheckPercent(Row));
    }
    return {};
}

QString TLibraryModel::RowText(int Row) const {
    const TLibraryEntry& entry = Entry(Row);
    // All four texts go into a single arg call, which replaces the places in one pass, so a title
    // containing "%2" is left as it is.
    return tr("%1, %2, downloaded %3, %4")
        .arg(entry.Title, SizeText(entry.Size), DateText(entry.Finished), StateText(Row));
}

int TLibraryModel::rowCount(const QModelIndex& Parent) const {
    // A table's cells have no children, so a valid parent gives 0.
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TLibraryModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TLibraryModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const int r = Index.row();
    const TLibraryEntry& entry = Entry(r);
    switch (Role) {
    case Qt::DisplayRole:
        switch (Index.column()) {
        case NameColumn:
            return entry.Title;
        case SizeColumn:
            return SizeText(entry.Size);
        case FinishedColumn:
            return DateText(entry.Finished) + QLatin1Char(' ') +
                   QLocale().toString(entry.Finished.toLocalTime().time(), QLocale::ShortFormat);
        case StateColumn:
            return StateText(r);
        }
        return {};
    case Qt::AccessibleTextRole:
        if (Index.column() == NameColumn)
            return RowText(r);
        return {};
    case Qt::ToolTipRole:
        return entry.Path;
    case Qt::TextAlignmentRole:
        if (Index.column() == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case IdRole:
        return entry.Id;
    case SortRole:
        // Raw values, not texts: as text "10 MB" would come before "9 MB".
        switch (Index.column()) {
        case NameColumn:
            return entry.Title;
        case SizeColumn:
            return entry.Size;
        case FinishedColumn:
            return entry.Finished;
        case StateColumn:
            return static_cast<int>(State(r));
        }
        return {};
    }
    return {};
}

QVariant TLibraryModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    switch (Section) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case FinishedColumn:
        return tr("Downloaded");
    case StateColumn:
        return tr("State");
    }
    return {};
}

// Must remain a strict order, false for equal rows, as std::stable_sort requires. An unknown
// column makes all rows equal.
bool TLibraryModel::Less(const TRow& A, const TRow& B) const {
    switch (FSortColumn) {
    case NameColumn:
        return FCollator.compare(A.Entry.Title, B.Entry.Title) < 0;
    case SizeColumn:
        return A.Entry.Size < B.Entry.Size;
    case FinishedColumn:
        return A.Entry.Finished < B.Entry.Finished;
    case StateColumn: {
        // Same rule as State, but for a row rather than its number, which means nothing while rows
        // are being moved. The cache matters here: a row is compared many times, yet its file is
        // read once at most. States order by their place in the enum, Ok first and Checking last.
        const auto state = [this](const TRow& R) {
            if (R.Percent >= 0)
                return TLibraryState::Checking;
            if (!R.Known) {
                R.FileState = StateOf(R.Entry);
                R.Known = true;
            }
            return R.FileState;
        };
        return state(A) < state(B);
    }
    }
    return false;
}

void TLibraryModel::SortRows() {
    if (FSortColumn < 0)
        return;
    // Descending swaps the arguments instead of negating the result, so equal rows stay equal and
    // keep their earlier order either way.
    const bool ascending = FSortOrder == Qt::AscendingOrder;
    // Names as the user's language orders them, "a" beside "A", "Game 2" before "Game 10".
    FCollator = QCollator(QLocale());
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    FCollator.setNumericMode(true);
    std::stable_sort(FRows.begin(), FRows.end(),
                     [&](const TRow& A, const TRow& B) { return ascending ? Less(A, B) : Less(B, A); });
}

void TLibraryModel::sort(int Column, Qt::SortOrder Order) {
    if (Column < 0 || Column >= ColumnCount)
        return;
    // Emitted before the persistent indexes are listed, since a view may make more of them in
    // answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes (the view's current row, its selection) follow their entries.
    const QModelIndexList before = persistentIndexList();
    // Row numbers lose their meaning once the rows move, so ids are noted first. If id 7 goes from
    // row 0 to row 2, an index at (0, 1) becomes (2, 1). This relies on ids being unique in the
    // table.
    std::vector<qint64> ids;
    ids.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& i : before)
        ids.push_back(Entry(i.row()).Id);
    FSortColumn = Column;
    FSortOrder = Order;
    SortRows();
    std::unordered_map<qint64, int> rowOf;
    rowOf.reserve(FRows.size());
    // Sorting neither adds nor drops rows, so at() below finds every noted id.
    for (size_t i = 0; i < FRows.size(); ++i)
        rowOf.emplace(FRows[i].Entry.Id, static_cast<int>(i));
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(rowOf.at(ids[static_cast<size_t>(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
