/*
 * Hands out bands of rows through an atomic counter shared by the threads. run() queues a Job on
 * the process-wide pool, then claims bands through the same work() the workers call, so it
 * finishes even if no worker wakes. It returns once the finished count reaches the band count, so
 * the caller's body outlives its last use.
 */
#include "platform/image/ParallelBands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantory {
namespace {

thread_local bool insideBand = false;

// Held by shared_ptr because a worker may still have it after run() returns; that worker finds no
// band left and never touches body.
struct Job {
    const ParallelBands::Body* body = nullptr;
    int rows = 0;
    int bands = 0;
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::condition_variable allDone;

    // Runs bands until none is left; true when this call finished the last one.
    void work() {
        for (;;) {
            int band = next.fetch_add(1);
            if (band >= bands) return;
            // Neighbouring bands share a boundary, so no row is lost or done twice: 1080 rows in
            // 16 bands start [0, 67), [67, 135).
            int begin = static_cast<int>(static_cast<long long>(rows) * band / bands);
            int end = static_cast<int>(static_cast<long long>(rows) * (band + 1) / bands);
            insideBand = true;
            (*body)(begin, end);
            insideBand = false;
            if (finished.fetch_add(1) + 1 == bands) {
                // Without the mutex, this notify could fall between the waiter's check of finished
                // and its sleep, and be lost.
                std::lock_guard<std::mutex> g(mutex);
                allDone.notify_all();
            }
        }
    }
};

class Pool {
public:
    explicit Pool(int workers) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { loop(); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    int workers() const { return static_cast<int>(threads_.size()); }

    void submit(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            jobs_.push_back(job);
        }
        wake_.notify_all();
    }

private:
    void loop() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                // The job stays at the front so other workers can join it, and is popped once all
                // its bands are claimed, though some may still be running.
                job = jobs_.front();
                if (job->next.load() >= job->bands) {
                    jobs_.pop_front();
                    continue;
                }
            }
            job->work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

int configuredThreads() {
    // The CPUs this process may run on (taskset), not all the machine has.
    int cpus = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    if (cpus < 1) cpus = static_cast<int>(std::thread::hardware_concurrency());
    // Frames are 1080p to 1440p; past eight threads the bands get too thin to pay for themselves.
    return std::clamp(cpus, 1, 8);
}

Pool& pool() {
    // One fewer than the thread count, as the caller works too; a single CPU gives no workers.
    static Pool shared(configuredThreads() - 1);
    return shared;
}

}  // namespace

int ParallelBands::threadCount() { return pool().workers() + 1; }

void ParallelBands::run(int rows, const Body& body, int minRowsPerBand) {
    if (rows <= 0) return;
    int threads = threadCount();
    // With 8 threads and a minimum of 16, 1080 rows give 67, capped to 16 bands; 40 rows give 2.
    int bands = std::min(threads * 2, std::max(1, rows / std::max(1, minRowsPerBand)));
    if (bands <= 1 || insideBand || threads == 1) {
        body(0, rows);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->rows = rows;
    job->bands = bands;
    pool().submit(job);
    job->work();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->allDone.wait(lock, [&] { return job->finished.load() == job->bands; });
}

}  // namespace vantory
