// The library's table: the state each row shows for what its file has become, its texts in the user's
// locale, and sorting by each column with the current row kept.

#include "library/LibraryModel.h"

#include "tests/library/LibraryTestFiles.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using librarytest::EntryFor;
using librarytest::Pattern;
using librarytest::WriteFile;

class LibraryModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    // The default locale belongs to the whole process, so without this reset a test's Polish or
    // German would leak into the next one.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    QString In(const QString& Name) const { return FDir.filePath(Name); }
    QTemporaryDir FDir;
};

// One case of the state test: Then alters the world after the entry was taken, and State and Text
// are what the row must show afterwards.
struct StateRow {
    const char* Name;
    // Changes the file or the entry after the entry was taken from the file.
    std::function<void(const QString& File, TLibraryEntry& Entry, TLibraryModel& Model)> Then;
    TLibraryState State;
    const char* Text;
};

TEST_F(LibraryModelTest, EachRowShowsWhatItsFileHasBecome) {
    const StateRow rows[] = {
        {"as downloaded", [](const QString&, TLibraryEntry&, TLibraryModel&) {}, TLibraryState::Ok, "OK"},
        {"gone", [](const QString& F, TLibraryEntry&, TLibraryModel&) { QFile::remove(F); },
         TLibraryState::Missing, "Missing"},
        {"a folder in its place",
         [](const QString& F, TLibraryEntry&, TLibraryModel&) {
             // The path still exists after this, but as a folder, and that counts as Missing too.
             QFile::remove(F);
             QDir().mkdir(F);
         },
         TLibraryState::Missing, "Missing"},
        {"one byte longer",
         [](const QString& F, TLibraryEntry&, TLibraryModel&) {
             QFile f(F);
             ASSERT_TRUE(f.open(QIODevice::Append));
             // The file grows from 1025 to 1026 bytes, so its size no longer matches the entry.
             f.write("x", 1);
         },
         TLibraryState::Changed, "Changed"},
        {"same size, another time",
         [](const QString& F, TLibraryEntry&, TLibraryModel&) {
             QFile f(F);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // The time moves back an hour while the size stays at 1025, so the time alone has to
             // give the change away.
             ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                       QFileDevice::FileModificationTime));
         },
         TLibraryState::Changed, "Changed"},
        {"time unknown (an older library), same size",
         [](const QString& F, TLibraryEntry& E, TLibraryModel&) {
             // A Modified of 0 means the time was not recorded. The file's time changes as in the
             // row above, yet the result is OK because the size is all there is to compare.
             E.Modified = 0;
             QFile f(F);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                       QFileDevice::FileModificationTime));
         },
         TLibraryState::Ok, "OK"},
        {"a check found another digest",
         [](const QString&, TLibraryEntry& E, TLibraryModel&) { E.Verdict = TLibraryVerdict::Damaged; },
         TLibraryState::Damaged, "Damaged"},
        {"being checked", [](const QString&, TLibraryEntry& E, TLibraryModel& M) { M.SetChecking(E.Id, 42); },
         TLibraryState::Checking, "Checking… 42 %"},
    };
    int n = 0;
    for (const StateRow& r : rows) {
        SCOPED_TRACE(r.Name);
        // The counter rises here, so the first file is game0.zip and its entry gets Id 1; ids thus
        // start above 0.
        const QString file = In(QStringLiteral("game%1.zip").arg(n++));
        ASSERT_TRUE(WriteFile(file, Pattern(1025)));
        TLibraryEntry entry = EntryFor(file, QStringLiteral("Game"));
        entry.Id = n;
        TLibraryModel model;
        // The model needs the entry before Then runs, because SetChecking looks for it by id.
        model.SetEntries({entry});
        r.Then(file, entry, model);
        // Loading again makes the model see the altered file or entry. The checking row leaves it
        // out, as its change was made in the model itself.
        if (r.State != TLibraryState::Checking)
            model.SetEntries({entry});
        EXPECT_EQ(model.State(0), r.State);
        EXPECT_EQ(model.data(model.index(0, TLibraryModel::StateColumn)).toString(),
                  QString::fromUtf8(r.Text));
    }
}

TEST_F(LibraryModelTest, ARowReadsAsASentenceInTheUsersLocale) {
    QLocale::setDefault(QLocale(QStringLiteral("pl_PL")));
    const QString file = In(QStringLiteral("jazz2swf.zip"));
    // 10.5 MiB, which the catalogue calls "10,5 MB".
    ASSERT_TRUE(WriteFile(file, Pattern(11'010'048)));
    TLibraryEntry entry = EntryFor(file, QStringLiteral("Jazz JackRabbit 2"));
    entry.Id = 1;
    // Noon is twelve hours from midnight on either side, so in zones less than twelve hours from
    // UTC the day is the same in local time and in UTC.
    entry.Finished = QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::LocalTime).toUTC();
    TLibraryModel model;
    model.SetEntries({entry});
    EXPECT_EQ(model.data(model.index(0, TLibraryModel::SizeColumn)).toString(), QStringLiteral("10,5 MB"));
    // The start alone is compared, which leaves open what the cell shows after the date.
    EXPECT_TRUE(model.data(model.index(0, TLibraryModel::FinishedColumn))
                    .toString()
                    .startsWith(QStringLiteral("4 stycznia 2027")));
    // Untranslated here: the words are the program's, the figures and the date the locale's.
    EXPECT_EQ(model.data(model.index(0, TLibraryModel::NameColumn), Qt::AccessibleTextRole).toString(),
              QStringLiteral("Jazz JackRabbit 2, 10,5 MB, downloaded 4 stycznia 2027, OK"));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // DateText and SizeText are called without a model and follow whichever default locale is set
    // at that moment.
    EXPECT_EQ(TLibraryModel::DateText(entry.Finished), QStringLiteral("January 4, 2027"));
    EXPECT_EQ(TLibraryModel::SizeText(11'010'048), QStringLiteral("10.5 MB"));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(TLibraryModel::DateText(entry.Finished), QStringLiteral("4. Januar 2027"));
}

// Sizes in the catalogue's units: kilo-, mega- and gigabytes of 1024, named KB, MB and GB, with one
// decimal, as the catalogue's "0.1 KB" and "10,5 MB"; the figures in the user's locale.
TEST_F(LibraryModelTest, SizesAreInTheCataloguesUnits) {
    // The rows pin the edges of the rounding. 5 bytes are 0.005 KB, which would round to zero, yet
    // a file that is not empty shows at least 0.1. 1,048,540 bytes are 1023.96 KB, which would
    // round to 1024.0 KB, so the text moves up to 1.0 MB. 5000 / 1024 is 4.88, shown as 4,9.
    const struct {
        const char* Locale;
        qint64 Bytes;
        const char* Text;
    } rows[] = {
        {"pl_PL", 0, "0,0 KB"},
        {"pl_PL", 102, "0,1 KB"},
        {"pl_PL", 5, "0,1 KB"},
        {"pl_PL", 5000, "4,9 KB"},
        {"pl_PL", 1'048'540, "1,0 MB"},
        {"pl_PL", 11'010'048, "10,5 MB"},
        {"pl_PL", 1'073'741'824, "1,0 GB"},
        {"pl_PL", 5'905'580'032, "5,5 GB"},
        {"en_US", 11'010'048, "10.5 MB"},
    };
    for (const auto& r : rows) {
        QLocale::setDefault(QLocale(QString::fromLatin1(r.Locale)));
        EXPECT_EQ(TLibraryModel::SizeText(r.Bytes), QString::fromUtf8(r.Text)) << r.Locale << " " << r.Bytes;
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(LibraryModelTest, SortsByEachColumnAndKeepsTheCurrentRow) {
    std::vector<TLibraryEntry> entries;
    const struct {
        const char* Title;
        qint64 Size;
        int Day;
        // The capital C tells a sort that ignores case from one by character code, which would put
        // it before "a".
        bool Present;
    } games[] = {{"b", 300, 2, true}, {"C", 100, 3, false}, {"a", 200, 1, true}};
    int id = 0;
    for (const auto& g : games) {
        const QString file = In(QString::fromLatin1(g.Title));
        ASSERT_TRUE(WriteFile(file, Pattern(g.Size)));
        TLibraryEntry e = EntryFor(file, QString::fromLatin1(g.Title));
        e.Id = ++id;
        // The whole days added set the finishing times well apart, in the order a, b, C.
        e.Finished = e.Finished.addDays(g.Day);
        // The file goes after its entry was taken, which makes "C" the one Missing row.
        if (!g.Present)
            QFile::remove(file);
        entries.push_back(e);
    }
    TLibraryModel model;
    model.SetEntries(entries);
    QItemSelectionModel selection(&model);
    // NoUpdate makes the row current without selecting it. The selection model holds a persistent
    // index, which follows "b" if the model updates such indexes when it sorts.
    selection.setCurrentIndex(model.index(0, 0), QItemSelectionModel::NoUpdate); // "b"
    const auto order = [&] {
        QString s;
        for (int r = 0; r < model.rowCount(); ++r)
            s += model.Entry(r).Title;
        return s;
    };
    const struct {
        int Column;
        Qt::SortOrder Order;
        const char* Expected;
    } sorts[] = {
        {TLibraryModel::NameColumn, Qt::AscendingOrder, "abC"},
        {TLibraryModel::NameColumn, Qt::DescendingOrder, "Cba"},
        {TLibraryModel::SizeColumn, Qt::AscendingOrder, "Cab"},
        {TLibraryModel::FinishedColumn, Qt::DescendingOrder, "Cba"},
        {TLibraryModel::StateColumn, Qt::AscendingOrder, "baC"}, // OK before Missing; stable
    };
    // The sorts run one after another on the same model, so their order counts: the last starts
    // from "Cba", where "b" and "a" are both OK and keep their places, and "C" moves behind them,
    // giving "baC".
    for (const auto& s : sorts) {
        SCOPED_TRACE(s.Expected);
        model.sort(s.Column, s.Order);
        EXPECT_EQ(order(), QString::fromLatin1(s.Expected));
        EXPECT_EQ(model.Entry(selection.currentIndex().row()).Title, QStringLiteral("b"));
    }
    // New entries and a reload keep the order.
    TLibraryEntry d = entries[0];
    // A new id and path make this copy a separate entry for Put, not an update of "b".
    d.Id = 9;
    d.Title = QStringLiteral("d");
    d.Path = In(QStringLiteral("d"));
    model.sort(TLibraryModel::NameColumn, Qt::AscendingOrder);
    model.Put(d);
    EXPECT_EQ(order(), QStringLiteral("abCd"));
    // The test's own vector was not sorted with the model, so index 2 is still "a".
    model.Remove(entries[2].Id);
    EXPECT_EQ(order(), QStringLiteral("bCd"));
}

} // namespace
