/*
 * Starts a dbus-daemon from a configuration written into the object's own temporary folder and
 * takes the bus's address from its output. Each failed step leaves its reason in FWhy and ends
 * construction with FAddress empty, which is how isValid() tells. The destructor stops whatever
 * daemon is still running.
 */
#include "tests/support/PrivateBus.h"

#include <QFile>
#include <chrono>

namespace tvtest {

PrivateBus::PrivateBus(const QByteArray& Rules) {
    if (!FDir.isValid()) {
        FWhy = "no temporary folder: " + FDir.errorString();
        return;
    }
    const QString config = FDir.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        FWhy = config + ": " + file.errorString();
        return;
    }
    file.write("<busconfig><type>session</type><listen>unix:dir=" + FDir.path().toUtf8() +
               "</listen><policy context=\"default\">" + Rules + "</policy></busconfig>\n");
    file.close();
    FDaemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (!FDaemon.waitForStarted(10000)) {
        FWhy = "dbus-daemon: " + FDaemon.errorString();
        return;
    }
    // The address comes as one line on the daemon's output.
    QByteArray printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Output is gathered until a newline, since one read may bring only part of the address;
    // waiting 200 ms at a time lets the deadline be checked again between reads.
    while (!printed.contains('\n') && std::chrono::steady_clock::now() < deadline &&
           FDaemon.state() == QProcess::Running) {
        FDaemon.waitForReadyRead(200);
        printed += FDaemon.readAllStandardOutput();
    }
    if (!printed.contains('\n')) {
        FWhy = "the bus gave no address";
        return;
    }
    FAddress = printed.trimmed();
}

PrivateBus::~PrivateBus() {
    if (FDaemon.state() == QProcess::NotRunning)
        return;
    FDaemon.terminate();
    // A daemon that has not ended ten seconds after being asked is killed.
    if (!FDaemon.waitForFinished(10000))
        FDaemon.kill();
    FDaemon.waitForFinished(10000);
}

} // namespace tvtest
