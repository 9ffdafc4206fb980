/*
 * Keeps one copy of the program running per socket path. A starting copy takes a file lock,
 * connects to the socket and sends its launch and executable times as one line of JSON; the
 * running copy answers with one line. On "quit" the old copy gives up the socket name and the new
 * one listens in its place; on another answer the new copy reports that it handed over. When
 * nobody answers in time, the new copy takes over. The serving side needs a running event loop,
 * while claim blocks its caller.
 */
#include "app/services/SingleRunningCopy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/core/UserDefaults.h"

namespace vantory {

namespace {

constexpr qint64 maxLineBytes = 4096;
constexpr int serveTimeoutMs = 5000;

// The lock file serialises claims; flock ends with the process, so a crash leaves no stale lock.
class ClaimLock {
public:
    ClaimLock(const QString& path, double timeoutSeconds) {
        // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor, which would
        // hold the lock after this process closed it.
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        QElapsedTimer t;
        t.start();
        // flock has no timeout of its own, so the lock is tried without blocking every 10 ms until
        // the time is up.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (t.elapsed() > timeoutSeconds * 1000) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            QThread::msleep(10);
        }
        locked_ = true;
    }
    ~ClaimLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

// Compact JSON escapes line breaks inside strings, so the newline added here is the only one and
// marks the end of the message.
QByteArray line(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n"; }

std::optional<QJsonObject> parseLine(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.trimmed());
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

// Only a peer of this user may talk to the running copy.
bool peerIsThisUser(QLocalSocket* socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies the peer's user id, not the peer itself. A failed query counts as a
    // foreign user.
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

SingleRunningCopy::SingleRunningCopy(QString socketPath) : path_(std::move(socketPath)), launchTime_(processLaunchTime()) {}

SingleRunningCopy::~SingleRunningCopy() = default;

QString SingleRunningCopy::defaultSocketPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath() + "/vantory-" + QString::number(::getuid());
    QDir().mkpath(dir);
    return dir + "/vantory-single-copy";
}

double SingleRunningCopy::executableModificationTime() {
    struct stat st {};
    // The link leads to the file this process runs from, even if another has since been installed
    // at its path. 0 means the time is unknown.
    if (::stat("/proc/self/exe", &st) != 0) return 0;
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

double SingleRunningCopy::processLaunchTime() {
    // Fixed at the first call and the same from then on, so it is the time of that call rather
    // than the true process start.
    static const double launched = DefaultsDate::now().secondsSince1970;
    return launched;
}

bool SingleRunningCopy::isListening() const { return server_ && server_->isListening(); }

bool SingleRunningCopy::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Only reached under the claim lock with no copy answering, so a file still there is stale.
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_)) {
        std::fprintf(stderr, "Vantory: cannot listen on %s: %s\n", qPrintable(path_), qPrintable(server_->errorString()));
        // Dropping the server makes isListening() false after a failure.
        server_.reset();
        return false;
    }
    // One signal may stand for several waiting connections, so the handler takes them until none
    // is left.
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) serve(s);
    });
    return true;
}

void SingleRunningCopy::serve(QLocalSocket* socket) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    // Limits the whole exchange, so a peer that connects and sends nothing is cut off after 5
    // seconds. The timer is the socket's child and goes with it.
    timer->start(serveTimeoutMs);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        // A line may arrive in pieces: wait for the rest, but give up once more than 4096 bytes
        // hold no newline.
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxLineBytes) socket->abort();
            return;
        }
        const auto o = parseLine(socket->readLine(maxLineBytes));
        if (!o) {
            socket->abort();
            return;
        }
        Request request;
        // A missing or non-numeric time reads as 0.
        request.launchTime = o->value("launchTime").toDouble(0);
        request.executableTime = o->value("executableTime").toDouble(0);
        const SingleCopyAnswer answer = onRequest ? onRequest(request) : SingleCopyAnswer::activate;
        // Stop listening before the answer leaves, so the new copy finds the name free.
        if (answer == SingleCopyAnswer::quit && server_) {
            server_->close();
            QLocalServer::removeServer(path_);
        }
        QJsonObject reply{{"launchTime", launchTime_}, {"answer", SingleCopyRule::word(answer)}};
        socket->write(line(reply));
        socket->flush();
        socket->disconnectFromServer();
        if (onAnswered) {
            auto done = onAnswered;
            // Runs from the event loop after this handler has returned, on a copy that stays valid
            // if the member is replaced meanwhile.
            QTimer::singleShot(0, [done, answer] { done(answer); });
        }
    });
}

SingleRunningCopy::Claim SingleRunningCopy::claim(const Request& self, double lockSeconds, double answerSeconds) {
    // Held until claim returns, so the next launch to get the lock finds this copy already
    // listening or the older one still in place.
    ClaimLock lock(path_ + ".lock", lockSeconds);
    if (!lock.locked()) std::fprintf(stderr, "Vantory: another launch holds the single-copy lock; starting anyway\n");

    // The answer's wait starts once the lock is ours (or given up on).
    QElapsedTimer elapsed;
    elapsed.start();
    // Never below 1, because Qt takes a negative timeout as waiting forever: with 2 s allowed and
    // 2.5 s gone, -500 becomes 1.
    auto remainingMs = [&] { return std::max<int>(1, static_cast<int>(answerSeconds * 1000 - elapsed.elapsed())); };

    QLocalSocket socket;
    socket.connectToServer(path_);
    if (socket.waitForConnected(std::min(remainingMs(), 2000))) {
        socket.write(line(QJsonObject{{"launchTime", self.launchTime}, {"executableTime", self.executableTime}}));
        socket.flush();
        // Ends on a full line, a closed connection, 4096 bytes without a newline or the deadline.
        // Waiting in slices of at most 200 ms lets these be checked again.
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && socket.bytesAvailable() < maxLineBytes &&
               elapsed.elapsed() < answerSeconds * 1000) {
            socket.waitForReadyRead(std::min(remainingMs(), 200));
        }
        const auto reply = socket.canReadLine() ? parseLine(socket.readLine(maxLineBytes)) : std::nullopt;
        socket.abort();
        if (reply) {
            // Only the exact word "quit" lets this copy replace the other; a missing or unknown
            // answer counts as handed over.
            if (reply->value("answer").toString() != "quit") return Claim::handedOver;
            listen();
            return Claim::replacedOlder;
        }
        // A copy that takes the connection but never answers cannot be handed over to.
        std::fprintf(stderr, "Vantory: the running copy did not answer; this copy takes over\n");
    }
    listen();
    return Claim::running;
}

}  // namespace vantory
