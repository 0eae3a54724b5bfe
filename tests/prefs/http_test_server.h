/*
 * Gathers what a socket sends until the blank line that ends the request headers, records the
 * request line and replies as mode says. The public fields are read at that moment, so they must
 * be set before the request is complete. After a reply the connection is closed; in Silent mode it
 * stays open with no answer.
 */
#pragma once
// A one-answer HTTP server on 127.0.0.1 (port 0) for the help-text tests. It serves the main
// thread's event loop, so the client under test must run elsewhere (it does: on its own thread).

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class HttpTestServer : public QTcpServer {
public:
    enum class Mode { Answer, Silent, Truncated };

    Mode mode = Mode::Answer;
    QByteArray statusLine = "HTTP/1.1 200 OK";
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QStringList requestLines;

    HttpTestServer() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    void onData(QTcpSocket* s) {
        QByteArray& pending = buffers_[s];
        pending += s->readAll();
        // Headers may arrive in several pieces, so an incomplete request waits in its socket's
        // buffer.
        if (!pending.contains("\r\n\r\n")) return;
        requestLines.append(QString::fromLatin1(pending.left(pending.indexOf("\r\n"))));
        pending.clear();
        if (mode == Mode::Silent) return;
        // Truncated declares 100 bytes more than it sends: a 20-byte body is announced as 120, and
        // the connection closes early.
        const qsizetype declared = mode == Mode::Truncated ? body.size() + 100 : body.size();
        s->write(statusLine + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
                 QByteArray::number(declared) + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    QHash<QTcpSocket*, QByteArray> buffers_;
};
