#pragma once
// A real HTTP listener on the loopback interface for tests of network clients: it answers every
// request with one configured status and body (or never answers) and keeps what it was sent.
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <string>
#include <vector>

namespace vantory::testing {

class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method, path;
        QByteArray accept;
    };

    LoopbackHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    bool listening() const { return server_.isListening(); }
    QUrl url(const QString& path = "/vantory/appcast.json") const {
        return QUrl(QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    void answer(int status, QByteArray body) {
        status_ = status;
        body_ = std::move(body);
        hang_ = false;
    }
    void hang() { hang_ = true; }
    const std::vector<Request>& requests() const { return requests_; }

private:
    void read(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        Request r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("accept:")) r.accept = line.mid(7).trimmed();
        }
        requests_.push_back(r);
        buffer.clear();
        if (hang_) return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status_) + (status_ == 200 ? " OK" : " Not Found") +
                           "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                           QByteArray::number(body_.size()) + "\r\n\r\n" + body_;
        s->write(reply);
        s->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    std::vector<Request> requests_;
    int status_ = 200;
    QByteArray body_;
    bool hang_ = false;
};

}  // namespace vantory::testing
