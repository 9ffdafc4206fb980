#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/capture/ScreenContent.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

class ScreenStream;

class ScreenStreamOutput {
public:
    virtual ~ScreenStreamOutput() = default;
    virtual void streamDidOutputSampleBuffer(ScreenStream& stream, SampleBufferRef sample, ScreenOutputType type) = 0;
};

class ScreenStreamDelegate {
public:
    virtual ~ScreenStreamDelegate() = default;
    // The stream ended by itself (its window went away, the X server closed); called on the
    // stream's own thread.
    virtual void streamDidStopWithError(ScreenStream& stream, const Error& error) = 0;
};

// One running screen capture on X11: a thread of its own grabs the filter's content at the
// configured size, at most once per minimum frame interval, and hands BGRA frames to its outputs
// on their queues. Like a system stream it sends a frame only when the content changed (or an
// update asked for one). Frames that would put more than the queue depth in flight are dropped.
class ScreenStream : public std::enable_shared_from_this<ScreenStream> {
public:
    using Completion = std::function<void(std::optional<Error>)>;

    static std::shared_ptr<ScreenStream> create(ScreenContentFilter filter, ScreenStreamConfiguration configuration,
                                                std::weak_ptr<ScreenStreamDelegate> delegate);
    ~ScreenStream();
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    // Outputs are held weakly; samples of `type` run on `queue`.
    Status addStreamOutput(std::weak_ptr<ScreenStreamOutput> output, ScreenOutputType type, std::shared_ptr<SerialQueue> queue);

    // The completion runs on the stream's thread once the first frame was grabbed (or failed).
    void startCapture(Completion completion);
    // The completion runs once the thread has ended, on that thread (or at once on the calling
    // thread when nothing runs). Never reports an error. From the call on, no frame is handed to
    // an output any more; one being handed over at that moment still finishes on its queue.
    void stopCapture(Completion completion);
    void updateConfiguration(ScreenStreamConfiguration configuration, Completion completion);
    void updateContentFilter(ScreenContentFilter filter, Completion completion);

    ScreenContentFilter filter() const;
    ScreenStreamConfiguration configuration() const;
    int64_t deliveredFrames() const;
    int64_t droppedFrames() const;
    // Intervals that sent nothing because the content had not changed.
    int64_t unchangedFrames() const;

private:
    ScreenStream() = default;
    void run(Completion started);
    void deliver(SampleBufferRef sample);
    // Queues `value` for the stream's thread in `pending`; a change still waiting there is
    // superseded (its completion runs with no error, as if applied and replaced).
    template <class T>
    void replacePending(std::optional<std::pair<T, Completion>>& pending, T value, Completion completion);

    struct Output {
        std::weak_ptr<ScreenStreamOutput> output;
        ScreenOutputType type;
        std::shared_ptr<SerialQueue> queue;
    };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ScreenContentFilter filter_;
    ScreenStreamConfiguration configuration_;
    std::weak_ptr<ScreenStreamDelegate> delegate_;
    std::vector<Output> outputs_;
    std::optional<std::pair<ScreenStreamConfiguration, Completion>> pendingConfiguration_;
    std::optional<std::pair<ScreenContentFilter, Completion>> pendingFilter_;
    std::vector<Completion> stopCompletions_;
    bool started_ = false;
    bool stopping_ = false;
    bool ended_ = false;
    int64_t delivered_ = 0;
    int64_t dropped_ = 0;
    int64_t unchanged_ = 0;
    std::thread thread_;
};

}  // namespace vantory
