/*
 * Plays several copies of the application against each other over one socket path. CopyThread runs
 * a copy on a thread of its own: it claims the path, then serves its event loop until it is told
 * to quit or is destroyed. The test's main thread starts further claims, compares their results,
 * and reads the answers the running copy gave. Other tests prepare a held lock, a leftover socket
 * file or a malformed line before or after the claim.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>

#include "QtTestSupport.h"
#include "app/services/SingleRunningCopy.h"

using namespace vantory;

namespace {

// The process id keeps parallel test runs apart and the counter keeps calls apart; leftovers of an
// earlier process with the same id are removed. The returned path names nothing yet, since just
// its folder is created.
std::string freshSocketPath() {
    static int n = 0;
    auto dir = std::filesystem::temp_directory_path() / ("vantory-copy-" + std::to_string(getpid()) + "-" + std::to_string(++n));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return (dir / "vantory-single-copy").string();
}

// One "copy" on a thread of its own with an event loop: it claims, and while it is the running
// copy answers newcomers with the rule, as if launched at `launchTime`.
class CopyThread {
public:
    // The thread starts in the constructor's body, when all members exist, including those
    // declared last. The lambda copies its arguments because it outlives the constructor call.
    CopyThread(QString path, double launchTime, bool recording) {
        thread_.reset(QThread::create([this, path, launchTime, recording] {
            // Built inside the thread, so its socket objects belong to this thread and are served
            // by the loop below.
            SingleRunningCopy copy(path);
            copy.onRequest = [&, launchTime](const SingleRunningCopy::Request& r) {
                return SingleCopyRule::answer(launchTime, r.executableTime, recording);
            };
            QEventLoop loop;
            copy.onAnswered = [&](SingleCopyAnswer a) {
                {
                    // Answers are given on this thread while the test reads them from the main
                    // thread, so both sides take the mutex.
                    std::lock_guard l(m_);
                    answers_.push_back(a);
                }
                if (a == SingleCopyAnswer::quit) loop.quit();
            };
            // The second value is the executable's time. At 0 it is earlier than any launch time
            // used here, so a CopyThread never counts as the newer build and does not replace a
            // running copy.
            claim = copy.claim({launchTime, 0}, 10);
            // claim is a plain field; it is written before this atomic and read after it, which
            // makes it visible to the waiting thread.
            claimed = true;
            // A copy that handed over has nothing to serve: its thread ends with running still
            // false and stop_ empty.
            if (claim == SingleRunningCopy::Claim::handedOver) return;
            {
                std::lock_guard l(m_);
                // Queued, so quit runs on the loop's own thread once exec serves events; a direct
                // call that came before exec would be lost.
                stop_ = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
            }
            running = true;
            loop.exec();
            // stop_ refers to the local loop, so it is cleared under the mutex before the loop is
            // destroyed.
            std::lock_guard l(m_);
            stop_ = nullptr;
            running = false;
        }));
        thread_->start();
    }
    ~CopyThread() {
        {
            // The lock is dropped before the wait below: the thread needs the same mutex to clear
            // stop_, and waiting with it held would deadlock.
            std::lock_guard l(m_);
            if (stop_) stop_();
        }
        thread_->wait();
    }
    bool waitClaimed() {
        // A copy that stays is waited for until running is set, which happens after stop_ is in
        // place, so the destructor can end it. The wait serves the main thread's events, which a
        // copy living there needs to answer a newcomer.
        return vantory::testing::runEventsUntil([this] { return claimed.load() && (running.load() || claim == SingleRunningCopy::Claim::handedOver); }, 15);
    }
    bool waitEnded() { return thread_->wait(10000); }

    std::atomic<bool> claimed{false}, running{false};
    SingleRunningCopy::Claim claim = SingleRunningCopy::Claim::running;
    std::vector<SingleCopyAnswer> answers() {
        std::lock_guard l(m_);
        return answers_;
    }

private:
    std::vector<SingleCopyAnswer> answers_;
    std::mutex m_;
    std::function<void()> stop_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace

TEST(SingleRunningCopy, ASecondCopyOfTheSameBuildActivatesTheFirst) {
    vantory::testing::ensureCoreApplication();
    const QString path = QString::fromStdString(freshSocketPath());
    CopyThread first(path, 2000, false);
    ASSERT_TRUE(first.waitClaimed());
    EXPECT_EQ(first.claim, SingleRunningCopy::Claim::running);

    SingleRunningCopy second(path);
    // The newcomer's executable time 1000 is earlier than the first copy's launch at 2000, so it
    // is the same build or older and the first is merely activated.
    EXPECT_EQ(second.claim({2100, 1000}, 10), SingleRunningCopy::Claim::handedOver);
    EXPECT_FALSE(second.isListening());
    ASSERT_TRUE(vantory::testing::runEventsUntil([&] { return first.answers().size() == 1; }, 5));
    EXPECT_EQ(first.answers()[0], SingleCopyAnswer::activate);
}

TEST(SingleRunningCopy, ACopyThatAnswersIsNotTakenOverWhenTheLockWaitRanOut) {
    vantory::testing::ensureCoreApplication();
    const QString path = QString::fromStdString(freshSocketPath());
    CopyThread first(path, 2000, false);
    ASSERT_TRUE(first.waitClaimed());
    // Another launch holds the claim lock for longer than this one waits for it.
    const int held = ::open((path + ".lock").toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so it conflicts with a separate open of
    // the file even within one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SingleRunningCopy second(path);
    // The wait of 0.3 s runs out while the lock is held, yet the claim must still ask the running
    // copy instead of taking its place.
    EXPECT_EQ(second.claim({2100, 1000}, 0.3), SingleRunningCopy::Claim::handedOver);
    ::close(held);
    EXPECT_FALSE(second.isListening());
    ASSERT_TRUE(vantory::testing::runEventsUntil([&] { return first.answers().size() == 1; }, 5));
    EXPECT_EQ(first.answers()[0], SingleCopyAnswer::activate);
    EXPECT_TRUE(first.running.load());
}

TEST(SingleRunningCopy, ANewerExecutableReplacesAnOlderCopyUnlessItRecords) {
    vantory::testing::ensureCoreApplication();
    const QString path = QString::fromStdString(freshSocketPath());
    {
        // The executable time 2000 is later than this copy's launch at 1000, which would make it
        // quit; recording turns the answer around. The inner scope ends this copy before the next
        // one claims the same path.
        CopyThread recording(path, 1000, true);
        ASSERT_TRUE(recording.waitClaimed());
        SingleRunningCopy newer(path);
        EXPECT_EQ(newer.claim({3000, 2000}, 10), SingleRunningCopy::Claim::handedOver);
    }
    CopyThread old(path, 1000, false);
    ASSERT_TRUE(old.waitClaimed());
    SingleRunningCopy newer(path);
    EXPECT_EQ(newer.claim({3000, 2000}, 10), SingleRunningCopy::Claim::replacedOlder);
    EXPECT_TRUE(newer.isListening());
    // The quit answer ends the loop from within, so the thread finishes without the destructor's
    // stop_.
    EXPECT_TRUE(old.waitEnded());
    EXPECT_EQ(old.answers(), std::vector<SingleCopyAnswer>{SingleCopyAnswer::quit});
    // The new copy now answers the next launch itself.
    newer.onRequest = [](const SingleRunningCopy::Request&) { return SingleCopyAnswer::activate; };
    CopyThread third(path, 4000, false);
    ASSERT_TRUE(third.waitClaimed());
    EXPECT_EQ(third.claim, SingleRunningCopy::Claim::handedOver);
}

TEST(SingleRunningCopy, AStaleSocketFromACrashedCopyIsTakenOver) {
    vantory::testing::ensureCoreApplication();
    const std::string path = freshSocketPath();
    // A socket file nobody listens on, as a killed copy leaves it behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind creates the socket file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));
    SingleRunningCopy copy(QString::fromStdString(path));
    EXPECT_EQ(copy.claim({1000, 0}, 5), SingleRunningCopy::Claim::running);
    EXPECT_TRUE(copy.isListening());
}

TEST(SingleRunningCopy, CopiesLaunchedAtOnceLeaveExactlyOne) {
    vantory::testing::ensureCoreApplication();
    const QString path = QString::fromStdString(freshSocketPath());
    std::vector<std::unique_ptr<CopyThread>> copies;
    // Each constructor starts its thread at once, so the four claims overlap. Which copy wins is
    // left open; the counts below are what must hold.
    for (int i = 0; i < 4; ++i) copies.push_back(std::make_unique<CopyThread>(path, 1000 + i, false));
    int running = 0, handedOver = 0;
    for (auto& c : copies) {
        ASSERT_TRUE(c->waitClaimed());
        (c->claim == SingleRunningCopy::Claim::handedOver ? handedOver : running)++;
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(handedOver, 3);
}

TEST(SingleRunningCopy, ALineThatIsNotJsonGetsNoAnswer) {
    vantory::testing::ensureCoreApplication();
    const QString path = QString::fromStdString(freshSocketPath());
    SingleRunningCopy copy(path);
    int requests = 0;
    copy.onRequest = [&](const SingleRunningCopy::Request&) {
        ++requests;
        return SingleCopyAnswer::quit;
    };
    ASSERT_EQ(copy.claim({1000, 0}, 5), SingleRunningCopy::Claim::running);
    QLocalSocket peer;
    peer.connectToServer(path);
    ASSERT_TRUE(peer.waitForConnected(2000));
    // The copy lives on this same thread, so it reads the line once the events run below. Were the
    // bare word taken as a request, the counter would rise.
    peer.write("quit\n");
    peer.flush();
    vantory::testing::runEventsUntil([&] { return peer.state() != QLocalSocket::ConnectedState; }, 3);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(copy.isListening());
}
