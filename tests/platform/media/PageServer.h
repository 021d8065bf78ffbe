#pragma once
// A small web server on loopback for the web view's tests, served from the UI thread's event loop:
// fixed pages by request target, a 404 for anything else, and replies that can be held back until the
// test lets them go. It records the request line of every request.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>

namespace tvtest {

class TPageServer : public QObject {
public:
    // Listens on 127.0.0.1:Port (0: any free port).
    explicit TPageServer(uint16_t Port = 0);

    uint16_t Port() const { return FServer.serverPort(); }
    // "http://127.0.0.1:<port>" + Path
    QString Url(const QString& Path) const;

    // The reply to requests for Target (the request line's second word, "/a/b" or, asked as a proxy,
    // "http://host/a/b"). ExtraHeaders are whole header lines, each ending in "\r\n".
    void Route(const QByteArray& Target, const QByteArray& ContentType, const QByteArray& Body,
               const QByteArray& ExtraHeaders = {});
    // Replies to Target wait until Release is called.
    void Hold(const QByteArray& Target) { FHeld.insert(Target); }
    void Release();

    QList<QByteArray> RequestLines() const { return FRequestLines; }
    bool Requested(const QByteArray& Target) const;

private:
    struct TReply {
        QByteArray Head;
        QByteArray Body;
    };
    void Accept();
    void Read(QTcpSocket* Socket);
    void Answer(QTcpSocket* Socket, const QByteArray& Target);

    QTcpServer FServer;
    QMap<QByteArray, TReply> FRoutes;
    QSet<QByteArray> FHeld;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> FWaiting;
    QMap<QTcpSocket*, QByteArray> FBuffers;
    QList<QByteArray> FRequestLines;
};

} // namespace tvtest
