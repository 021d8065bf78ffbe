// Benchmark of the library: opening a library of 100,000 entries; the "My Games" page with 10,000 (and
// 100,000) of them, from being shown to its rows painted, then scrolled a page at a time, and the memory
// it took;
// and a check's digest against sha256sum on the same file. Prints figures, passes or fails nothing.
//   library_bench [FOLDER]   (default: a temporary folder; the digest's file, 1 GiB, is made there)
//   LIBRARY_BENCH_DIGEST_MIB=1024   the size of the digested file

#include "app/LibraryTab.h"
#include "library/FileDigest.h"
#include "library/GameLibrary.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Ms(const QElapsedTimer& T) {
    return static_cast<double>(T.nsecsElapsed()) / 1e6;
}

// The process's resident memory, in MiB.
double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads the file a word at a time. Each line starts with its key, so a key that doesn't match
    // has the rest of its line dropped before the next read. With no such key the result is 0.
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// A library of Count entries at Path, written in one transaction (as if collected over years).
bool MakeLibrary(const QString& Path, const QString& Files, int Count) {
    {
        // The insert below needs the games table, and nothing in this function creates it, so the
        // library makes its own file first. A fault tests as true, hence false is returned. The
        // block closes the library before a second connection writes to the file.
        TGameLibrary made;
        if (made.Open(Path))
            return false;
    }
    bool ok = true;
    {
        // The connection and query live in this block because Qt wants both gone before
        // removeDatabase is called on their name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(Path);
        ok = db.open();
        QSqlQuery q(db);
        // Without one transaction around the loop, SQLite would commit every insert on its own,
        // which is far slower for 100,000 rows.
        ok = ok && q.exec(QStringLiteral("BEGIN"));
        q.prepare(
            QStringLiteral("INSERT INTO games (title, path, size, sha256, url, validator, finished, modified,"
                           " verdict) VALUES (?, ?, ?, ?, ?, '', ?, 0, 0)"));
        const qint64 start = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        for (int i = 0; ok && i < Count; ++i) {
            q.addBindValue(QStringLiteral("Game %1 of the collection").arg(i));
            q.addBindValue(QStringLiteral("%1/game-%2.zip").arg(Files).arg(i));
            // Sizes run from 1000 to 50,000,000 bytes and then start over: entry 49,999 gets
            // 50,000,000, entry 50,000 gets 1000 again.
            q.addBindValue(qint64(1000) * (i % 50000 + 1));
            // Any of a to f is a hex digit, so 64 of one letter has the form of a SHA-256. It
            // matches no real content.
            q.addBindValue(QString(64, QLatin1Char(static_cast<char>('a' + i % 6))));
            q.addBindValue(QStringLiteral("http://download.example/games/game-%1.zip").arg(i));
            q.addBindValue(start + qint64(i) * 60000);
            ok = q.exec();
        }
        // After a failed insert the COMMIT is skipped, and closing the connection rolls the rows
        // back.
        ok = ok && q.exec(QStringLiteral("COMMIT"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

// Paints of a widget, counted.
class PaintCounter final : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            ++Paints;
        // The base class returns false, so the event still reaches the widget and it paints as
        // usual.
        return QObject::eventFilter(Watched, Event);
    }
};

// Times five rounds, each with a fresh library object, from its construction until all entries are
// read. The clock is read before faults are checked, so printing isn't counted but a faulty round
// still is. Sorted, the third of the five times is the median.
void OpenLarge(const QString& Folder) {
    const QString path = QDir(Folder).filePath(QStringLiteral("large.sqlite"));
    if (!MakeLibrary(path, Folder, 100000)) {
        std::printf("library: could not make the 100,000-entry library\n");
        return;
    }
    std::vector<double> times;
    size_t count = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        TGameLibrary library;
        const TLibraryFault fault = library.Open(path);
        const auto entries = library.Entries();
        times.push_back(Ms(t));
        count = entries.Entries.size();
        if (fault || entries.Fault)
            std::printf("library: fault opening: %s\n",
                        qPrintable(fault ? fault.Text() : entries.Fault.Text()));
    }
    std::sort(times.begin(), times.end());
    std::printf("library: open and read %zu entries: median %.1f ms (min %.1f, max %.1f) [goal < 1000 ms]\n",
                count, times[times.size() / 2], times.front(), times.back());
}

void ShowPage(const QString& Folder, int Count) {
    const QString path = QDir(Folder).filePath(QStringLiteral("page-%1.sqlite").arg(Count));
    if (!MakeLibrary(path, Folder, Count)) {
        std::printf("library: could not make the %d-entry library\n", Count);
        return;
    }
    // A few files that are there, so that some rows read OK rather than missing.
    for (int i = Count - 10; i < Count; ++i) {
        // Name and size must repeat what MakeLibrary recorded for the same number: entry 9,990 is
        // game-9990.zip with 9,991,000 bytes.
        QFile f(QStringLiteral("%1/game-%2.zip").arg(Folder).arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(static_cast<int>(1000 * (i % 50000 + 1)), 'x'));
    }
    // Taken once the library and files are written, so the growth printed at the end covers the
    // page, its scrolling and its sort.
    const double before = RssMiB();
    QWidget page;
    page.resize(900, 700);
    // The page owns the tab and deletes it with its other children.
    auto* tab = new TLibraryTab(&page);
    tab->Open(path);
    PaintCounter counter;
    // An item view draws its rows on its viewport, so the paints are counted there.
    tab->View()->viewport()->installEventFilter(&counter);
    QElapsedTimer t;
    t.start();
    page.show();
    // Gives up after 10 s, in which case the figure printed is that limit, not a paint time.
    while (counter.Paints == 0 && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double shown = Ms(t);
    std::printf("library: page with %d entries shown, rows painted after %.1f ms%s\n",
                tab->Model()->rowCount(), shown, Count == 10000 ? " [goal <= 200 ms]" : "");

    // Scrolled a page at a time to the end: the time of each step, its repaint included.
    QScrollBar* bar = tab->View()->verticalScrollBar();
    std::vector<double> steps;
    while (bar->value() < bar->maximum() && steps.size() < 500) {
        // The count is noted before the bar moves, as setValue may only schedule the repaint. The
        // loop below then waits for a new paint, at most 1 s.
        const int painted = counter.Paints;
        QElapsedTimer s;
        s.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        while (counter.Paints == painted && s.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        steps.push_back(Ms(s));
    }
    // The percentiles are picked by index: of 500 steps, number 250 is the median and 495 the
    // 99th. With 100 steps or fewer the 99th is the last one, the same as the maximum.
    std::sort(steps.begin(), steps.end());
    if (!steps.empty())
        std::printf(
            "library: %d entries, scrolled %zu pages: per page median %.2f ms, 99th %.2f ms, max %.2f ms "
            "[smooth: < 16 ms]\n",
            Count, steps.size(), steps[steps.size() / 2], steps[steps.size() * 99 / 100], steps.back());
    // Sorted by name, as a user would click the header.
    QElapsedTimer s;
    s.start();
    tab->View()->sortByColumn(TLibraryModel::NameColumn, Qt::AscendingOrder);
    // Runs the repaint the sort has queued, so that it's part of the time.
    QApplication::processEvents();
    std::printf("library: %d entries sorted by name in %.1f ms\n", Count, Ms(s));
    std::printf("library: memory growth with %d entries shown and scrolled: %.1f MiB%s\n", Count,
                RssMiB() - before, Count == 10000 ? " [goal <= 20 MB]" : "");
}

void Digest(const QString& Folder) {
    // An unset, non-numeric or non-positive value falls back to 1024.
    const qint64 mib = qEnvironmentVariableIntValue("LIBRARY_BENCH_DIGEST_MIB") > 0
                           ? qEnvironmentVariableIntValue("LIBRARY_BENCH_DIGEST_MIB")
                           : 1024;
    const QString path = QDir(Folder).filePath(QStringLiteral("digest.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            std::printf("library: cannot write %s\n", qPrintable(path));
            return;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The unsigned product wraps at 32 bits and the cast keeps the low byte of the shifted
        // result: index 0 gives 0, index 1 gives 187. The block starts uninitialized, so this loop
        // must reach every byte.
        for (int i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (qint64 i = 0; i < mib; ++i) {
            // Makes neighbouring blocks differ. The cast keeps 8 bits, so block 256 equals block 0
            // again.
            block[0] = static_cast<char>(i);
            f.write(block);
        }
    }
    // Stays false, so the digest is never asked to stop early.
    const std::atomic<bool> cancel{false};
    std::vector<double> ours, theirs;
    QString ourSum, theirSum;
    // Alternating, from the system's cache both (the first read of each warms it).
    for (int round = 0; round < 4; ++round) {
        QElapsedTimer t;
        t.start();
        const TFileDigest d = DigestFile(path, cancel);
        // Round 0 only warms the cache, which leaves three times for each side and index 1 as the
        // median.
        if (round > 0)
            ours.push_back(Ms(t));
        ourSum = d.Sha256;
        QProcess p;
        // Restarted before the launch, so the process's start and exit count in its time.
        t.restart();
        p.start(QStringLiteral("sha256sum"), {path});
        p.waitForFinished(-1);
        if (round > 0)
            theirs.push_back(Ms(t));
        // The sum is the first word of the output, ahead of the file's name.
        theirSum = QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // MiB over seconds: 1024 MiB in a median of 512 ms is 2000 MiB/s.
    const double ourRate = static_cast<double>(mib) / (ours[ours.size() / 2] / 1000.0);
    const double theirRate = static_cast<double>(mib) / (theirs[theirs.size() / 2] / 1000.0);
    std::printf(
        "library: digest of %lld MiB: check %.0f MiB/s, sha256sum %.0f MiB/s, ratio %.2f [goal >= 0.9]%s\n",
        static_cast<long long>(mib), ourRate, theirRate, ourRate / theirRate,
        ourSum == theirSum ? "" : " DIGESTS DIFFER");
    QFile::remove(path);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Declared in main so that the folder outlasts all the benchmarks; it's deleted with its
    // contents on return.
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);
    OpenLarge(folder);
    ShowPage(folder, 10000);
    // Uses the same folder, so the ten files left by the call before also belong to entries of
    // this library.
    ShowPage(folder, 100000);
    Digest(folder);
    return 0;
}
