#pragma once
// A real HTTP listener on the loopback interface for tests of network clients: it answers every
// request with one configured status and body (or never answers, or sends a body that never
// ends, fast or a byte at a time) and keeps what it was sent.
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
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
        mode_ = Mode::answer;
    }
    void hang() { mode_ = Mode::hang; }
    // A chunked body that never ends, sent as fast as the client takes it.
    void answerEndlessly() { mode_ = Mode::endless; }
    // A chunked body that never ends, one byte every `intervalMs`.
    void drip(int intervalMs) {
        mode_ = Mode::drip;
        dripMs_ = intervalMs;
    }
    // Body bytes sent so far by the endless modes.
    qint64 sentBodyBytes() const { return sentBody_; }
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
        if (mode_ == Mode::hang) return;
        if (mode_ == Mode::endless || mode_ == Mode::drip) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
            if (mode_ == Mode::endless) {
                const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, ' ') + "\r\n";
                auto more = [this, s, chunk] {
                    while (s->bytesToWrite() < 4 * chunk.size()) {
                        s->write(chunk);
                        sentBody_ += 64 * 1024;
                    }
                };
                QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
                more();
            } else {
                auto* timer = new QTimer(s);
                QObject::connect(timer, &QTimer::timeout, s, [this, s] {
                    s->write(sentBody_ == 0 ? "1\r\n{\r\n" : "1\r\n \r\n");
                    ++sentBody_;
                });
                timer->start(dripMs_);
            }
            return;
        }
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
    enum class Mode { answer, hang, endless, drip } mode_ = Mode::answer;
    int dripMs_ = 1000;
    qint64 sentBody_ = 0;
};

}  // namespace vantory::testing
