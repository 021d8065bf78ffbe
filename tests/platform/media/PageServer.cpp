/*
 * Answers one HTTP request per connection from a table of ready-made replies. Accept ties each
 * socket's signals to Read, which gathers bytes up to the blank line, logs the request line and
 * then either calls Answer or parks the socket in FWaiting until Release. Everything runs in
 * signal handlers on one thread, so the shared tables need no lock, but nothing is served unless
 * that thread's event loop runs.
 */
#include "tests/platform/media/PageServer.h"

#include <QHostAddress>
#include <stdexcept>

namespace tvtest {

TPageServer::TPageServer(uint16_t Port) {
    if (!FServer.listen(QHostAddress::LocalHost, Port))
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(Port) + ": " +
                                 FServer.errorString().toStdString());
    connect(&FServer, &QTcpServer::newConnection, this, &TPageServer::Accept);
}

QString TPageServer::Url(const QString& Path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(Path);
}

// The head is built complete, blank line included, with the length taken from Body. Routing the
// same Target again replaces the earlier reply.
void TPageServer::Route(const QByteArray& Target, const QByteArray& ContentType, const QByteArray& Body,
                        const QByteArray& ExtraHeaders) {
    FRoutes[Target] = {"HTTP/1.0 200 OK\r\nContent-Type: " + ContentType +
                           "\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\n" + ExtraHeaders +
                           "Connection: close\r\n\r\n",
                       Body};
}

// Holds are lifted for all targets at once, and later requests are answered directly. The list is
// moved out before the loop, so FWaiting is already empty while answers go out; a socket deleted
// in the meantime reads as null and is skipped.
void TPageServer::Release() {
    FHeld.clear();
    const auto waiting = std::exchange(FWaiting, {});
    for (const auto& [socket, target] : waiting)
        if (socket)
            Answer(socket, target);
}

bool TPageServer::Requested(const QByteArray& Target) const {
    for (const QByteArray& line : FRequestLines)
        if (line.split(' ').value(1) == Target)
            return true;
    return false;
}

void TPageServer::Accept() {
    // One signal can stand for several pending connections, so the queue is drained.
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Buffers are keyed by address. A leftover entry would make Read ignore the request of a
        // new socket allocated at the same address.
        connect(socket, &QObject::destroyed, this, [this, socket] { FBuffers.remove(socket); });
    }
}

void TPageServer::Read(QTcpSocket* Socket) {
    QByteArray& buffer = FBuffers[Socket];
    if (buffer.contains("\r\n\r\n"))
        return; // one request per connection; anything after it is not read
    buffer += Socket->readAll();
    // A request may arrive in pieces; the next readyRead continues with the same buffer.
    if (!buffer.contains("\r\n\r\n"))
        return;
    const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
    // Logged before the hold is checked, so Requested already reports a request whose reply is
    // still held back.
    FRequestLines.append(line);
    const QByteArray target = line.split(' ').value(1);
    if (FHeld.contains(target))
        FWaiting.append({Socket, target});
    else
        Answer(Socket, target);
}

// The route is looked up only now, so a held request gets whatever Route has set by the time of
// Release.
void TPageServer::Answer(QTcpSocket* Socket, const QByteArray& Target) {
    const auto route = FRoutes.constFind(Target);
    if (route == FRoutes.constEnd())
        Socket->write("HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
                      "Connection: close\r\n\r\nnot found");
    else
        Socket->write(route->Head + route->Body);
    // Closes only after the pending bytes have been written, so the reply is not cut off.
    Socket->disconnectFromHost();
}

} // namespace tvtest
