#include "platform/desktop/TaskbarProgress.h"

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/SessionBus.h"

#include <QDBusMessage>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// The program's one launcher entry, and the shares that make its progress.
struct TEntry {
    std::vector<const TTaskbarProgress*> Shares;
    int Percent = -1; // -1: hidden
    bool Urgent = false;
};

TEntry& Entry() {
    static TEntry entry;
    return entry;
}

void Send(const QVariantMap& Properties) {
    auto bus = SessionBus();
    if (!bus)
        return;
    QDBusMessage update = QDBusMessage::createSignal(QString::fromStdString(TTaskbarProgress::ObjectPath()),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QString::fromStdString(TTaskbarProgress::ApplicationUri()) << Properties;
    bus->send(update);
}

void SendProgress(int Percent) {
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), Percent < 0 ? 0.0 : Percent / 100.0);
    properties.insert(QStringLiteral("progress-visible"), Percent >= 0);
    Send(properties);
}

} // namespace

// Sums the shown shares and tells the entry when its whole percentage or its visibility changes.
struct TTaskbarProgressEntry {
    static void Update() {
        TEntry& entry = Entry();
        bool shown = false;
        // The sums in a width where they and the product below cannot overflow, whatever the sizes.
        __extension__ typedef __int128 Wide;
        Wide readed = 0, total = 0;
        for (const TTaskbarProgress* share : entry.Shares) {
            if (!share->FShown)
                continue;
            shown = true;
            if (share->FTotal > 0) {
                readed += std::clamp<int64_t>(share->FReaded, 0, share->FTotal);
                total += share->FTotal;
            }
        }
        const int percent = !shown ? -1 : total > 0 ? static_cast<int>(readed * 100 / total) : 0;
        if (percent == entry.Percent)
            return;
        entry.Percent = percent;
        SendProgress(percent);
    }
};

TTaskbarProgress::TTaskbarProgress() {
    Entry().Shares.push_back(this);
}

TTaskbarProgress::~TTaskbarProgress() {
    TEntry& entry = Entry();
    entry.Shares.erase(std::remove(entry.Shares.begin(), entry.Shares.end(), this), entry.Shares.end());
    if (FShown) {
        FShown = false;
        TTaskbarProgressEntry::Update();
    }
}

void TTaskbarProgress::Show(int64_t Readed, int64_t TotalSize) {
    FShown = true;
    FReaded = Readed;
    FTotal = TotalSize;
    TTaskbarProgressEntry::Update();
}

void TTaskbarProgress::Hide() {
    if (!FShown)
        return;
    FShown = false;
    TTaskbarProgressEntry::Update();
}

void TTaskbarProgress::HideNow() {
    Hide();
    // The ping goes out even when Hide had nothing to send, so an urgent mark queued earlier is
    // waited for too.
    auto bus = SessionBus();
    if (!bus)
        return;
    // The bus answers in order, so its answer comes after it has taken everything sent before.
    bus->call(QDBusMessage::createMethodCall(
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
              QDBus::Block, 1000);
}

void TTaskbarProgress::SetUrgent(bool Value) {
    TEntry& entry = Entry();
    if (Value == entry.Urgent)
        return;
    entry.Urgent = Value;
    QVariantMap properties;
    properties.insert(QStringLiteral("urgent"), Value);
    Send(properties);
}

bool TTaskbarProgress::Urgent() const noexcept {
    return Entry().Urgent;
}

std::string TTaskbarProgress::ObjectPath() {
    // One element of an object path allows letters, digits and underscores only.
    std::string element = DesktopEntryId();
    // An id such as "org.example.App-1" becomes "org_example_App_1"; the cast is there because
    // isalnum is undefined for negative char values.
    std::replace_if(
        element.begin(), element.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
        '_');
    return "/com/canonical/unity/launcherentry/" + element;
}

std::string TTaskbarProgress::ApplicationUri() {
    return "application://" + DesktopEntryId() + ".desktop";
}
