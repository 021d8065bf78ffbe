#pragma once
// The library as a table: one row per entry, columns Name, Size, Downloaded and State, sortable by any.
// A row's state is read from its file when the row is first shown (not for every row on loading), and
// again after Refresh. Texts are in the user's locale and language; the first column's accessible text
// reads the whole row ("Jazz JackRabbit 2, 10,5 MB, pobrano 4 stycznia 2027, OK").

#include "library/LibraryEntry.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <vector>

enum class TLibraryState { Ok, Missing, Changed, Damaged, Checking };

class TLibraryModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { NameColumn, SizeColumn, FinishedColumn, StateColumn, ColumnCount };
    // The entry's id, on every cell.
    static constexpr int IdRole = Qt::UserRole + 1;
    // The value a column sorts by.
    static constexpr int SortRole = Qt::UserRole + 2;

    explicit TLibraryModel(QObject* Parent = nullptr);

    // The entries anew, kept in the order last sorted by; a check in progress stays shown.
    void SetEntries(std::vector<TLibraryEntry> Entries);
    // Adds the entry, or replaces the one with its id.
    void Put(const TLibraryEntry& Entry);
    void Remove(qint64 Id);
    // Reads every row's file again.
    void Refresh();
    // A check of the entry's file: running at Percent, or over (-1).
    void SetChecking(qint64 Id, int Percent);

    int RowOf(qint64 Id) const;
    const TLibraryEntry& Entry(int Row) const { return FRows.at(static_cast<size_t>(Row)).Entry; }
    TLibraryState State(int Row) const;
    int CheckPercent(int Row) const { return FRows.at(static_cast<size_t>(Row)).Percent; }
    QString StateText(int Row) const;
    // The row as a screen reader reads it.
    QString RowText(int Row) const;

    // What a file on disk says of an entry, a check aside.
    static TLibraryState StateOf(const TLibraryEntry& Entry);
    // "10,5 MB" (10.5 × 1024 × 1024 bytes), in the user's locale, in the units of the window's catalogue.
    static QString SizeText(qint64 Bytes);
    // "4 stycznia 2027": the locale's long date without the day of the week.
    static QString DateText(const QDateTime& When);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

private:
    struct TRow {
        TLibraryEntry Entry;
        mutable TLibraryState FileState = TLibraryState::Ok;
        mutable bool Known = false; // FileState read from the file
        int Percent = -1;           // a check's progress; -1 without one
    };
    void SortRows();
    bool Less(const TRow& A, const TRow& B) const;

    std::vector<TRow> FRows;
    QCollator FCollator;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
