#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "app/logic/SingleCopyRule.h"

class QLocalServer;
class QLocalSocket;

namespace vantory {

// Keeps one copy of the application running per user. The running copy listens on a local
// socket in the user's runtime folder; a new copy connects, sends one JSON line (its launch
// time and its executable's modification time) and reads one back (the running copy's launch
// time and "activate" or "quit"). Claims are serialised by a lock file beside the socket, so
// copies launched at the same moment leave exactly one running.
//
// Created and used on one thread that runs an event loop (the main thread in the application).
class SingleRunningCopy {
public:
    struct Request {
        double launchTime = 0;      // seconds since 1970; 0 is the distant past
        double executableTime = 0;  // the new copy's executable, last modified
    };
    enum class Claim {
        running,        // no other copy: this one is the running copy now
        replacedOlder,  // an out-of-date copy was told to quit; this one is the running copy
        handedOver,     // the running copy was brought to the front: this copy should end
    };

    explicit SingleRunningCopy(QString socketPath = defaultSocketPath());
    ~SingleRunningCopy();
    SingleRunningCopy(const SingleRunningCopy&) = delete;
    SingleRunningCopy& operator=(const SingleRunningCopy&) = delete;

    // "<runtime folder>/vantory-single-copy": the user's runtime folder is private to the user.
    static QString defaultSocketPath();
    // The modification time of this process's executable; 0 when it cannot be read.
    static double executableModificationTime();
    // When this process started, fixed at the first call (the launch calls it first thing).
    static double processLaunchTime();

    // Blocks at launch, before any window: for the claim lock at most `lockSeconds`, then for
    // the running copy's answer at most `answerSeconds` of its own, so a lock held long by
    // another launch never makes this copy take over from a copy that answers.
    Claim claim(const Request& self, double lockSeconds = 10, double answerSeconds = 10);

    // While this is the running copy: the answer for a new copy, then, once the answer is sent,
    // what it said. A "quit" answer stops listening before it is sent, so the new copy can take
    // the name over at once.
    std::function<SingleCopyAnswer(const Request&)> onRequest;
    std::function<void(SingleCopyAnswer)> onAnswered;

    bool isListening() const;
    const QString& socketPath() const { return path_; }

private:
    bool listen();
    void serve(QLocalSocket* socket);

    QString path_;
    double launchTime_ = 0;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace vantory
