#include "platform/capture/ScreenStream.h"

#include <chrono>

#include "platform/capture/X11Display.h"
#include "platform/capture/X11ScreenGrabber.h"
#include "platform/core/HostClock.h"

namespace vantory {

std::shared_ptr<ScreenStream> ScreenStream::create(ScreenContentFilter filter, ScreenStreamConfiguration configuration,
                                                   std::weak_ptr<ScreenStreamDelegate> delegate) {
    std::shared_ptr<ScreenStream> s(new ScreenStream());
    s->filter_ = std::move(filter);
    s->configuration_ = std::move(configuration);
    s->delegate_ = std::move(delegate);
    return s;
}

ScreenStream::~ScreenStream() {
    // The thread holds the stream alive while it runs, so the last reference goes either here
    // after it ended or on the thread itself as its final act.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

Status ScreenStream::addStreamOutput(std::weak_ptr<ScreenStreamOutput> output, ScreenOutputType type,
                                     std::shared_ptr<SerialQueue> queue) {
    if (!queue) return Error("A stream output needs a queue.", 0);
    if (output.expired()) return Error("The stream output is gone.", 0);
    std::lock_guard<std::mutex> g(mutex_);
    if (started_) return Error("Outputs are added before the stream starts.", 0);
    outputs_.push_back(Output{std::move(output), type, std::move(queue)});
    return Status::success();
}

ScreenContentFilter ScreenStream::filter() const {
    std::lock_guard<std::mutex> g(mutex_);
    return filter_;
}

ScreenStreamConfiguration ScreenStream::configuration() const {
    std::lock_guard<std::mutex> g(mutex_);
    return configuration_;
}

int64_t ScreenStream::deliveredFrames() const {
    std::lock_guard<std::mutex> g(mutex_);
    return delivered_;
}

int64_t ScreenStream::unchangedFrames() const {
    std::lock_guard<std::mutex> g(mutex_);
    return unchanged_;
}

int64_t ScreenStream::droppedFrames() const {
    std::lock_guard<std::mutex> g(mutex_);
    return dropped_;
}

void ScreenStream::startCapture(Completion completion) {
    std::lock_guard<std::mutex> g(mutex_);
    if (started_) {
        if (completion) completion(Error("The stream was already started.", 0));
        return;
    }
    started_ = true;
    thread_ = std::thread([self = shared_from_this(), completion = std::move(completion)]() mutable {
        self->run(std::move(completion));
        // Dropping the last reference may destroy the stream here; nothing follows.
        self.reset();
    });
}

void ScreenStream::stopCapture(Completion completion) {
    std::unique_lock<std::mutex> g(mutex_);
    if (!started_ || ended_) {
        stopping_ = true;
        g.unlock();
        if (completion) completion(std::nullopt);
        return;
    }
    stopping_ = true;
    if (completion) stopCompletions_.push_back(std::move(completion));
    wake_.notify_all();
}

template <class T>
void ScreenStream::replacePending(std::optional<std::pair<T, Completion>>& pending, T value, Completion completion) {
    std::unique_lock<std::mutex> g(mutex_);
    if (!started_ || ended_ || stopping_) {
        g.unlock();
        if (completion) completion(Error("The stream is not running.", 0));
        return;
    }
    // The newer change takes the older one's place in one step, so the run loop can neither end
    // nor apply in between; the superseded caller hears afterwards, outside the lock.
    Completion superseded;
    if (pending) superseded = std::move(pending->second);
    pending.emplace(std::move(value), std::move(completion));
    wake_.notify_all();
    g.unlock();
    if (superseded) superseded(std::nullopt);
}

void ScreenStream::updateConfiguration(ScreenStreamConfiguration configuration, Completion completion) {
    replacePending(pendingConfiguration_, std::move(configuration), std::move(completion));
}

void ScreenStream::updateContentFilter(ScreenContentFilter filter, Completion completion) {
    replacePending(pendingFilter_, std::move(filter), std::move(completion));
}

void ScreenStream::deliver(SampleBufferRef sample) {
    std::vector<Output> outputs;
    {
        std::lock_guard<std::mutex> g(mutex_);
        outputs = outputs_;
        ++delivered_;
    }
    for (auto& o : outputs) {
        if (o.type != ScreenOutputType::screen) continue;  // no audio is ever captured
        o.queue->async([weakSelf = weak_from_this(), output = o.output, sample] {
            auto self = weakSelf.lock();
            if (!self) return;
            {
                // Once a stop was asked for, frames still waiting on the queue stay there: the
                // owner may be tearing down what its output reaches.
                std::lock_guard<std::mutex> g(self->mutex_);
                if (self->stopping_) return;
            }
            if (auto target = output.lock()) target->streamDidOutputSampleBuffer(*self, sample, ScreenOutputType::screen);
        });
    }
}

void ScreenStream::run(Completion started) {
    auto finish = [this](std::optional<Error> stopError) {
        std::vector<Completion> completions;
        {
            std::lock_guard<std::mutex> g(mutex_);
            ended_ = true;
            completions.swap(stopCompletions_);
            if (pendingConfiguration_ && pendingConfiguration_->second) completions.push_back(std::move(pendingConfiguration_->second));
            if (pendingFilter_ && pendingFilter_->second) completions.push_back(std::move(pendingFilter_->second));
            pendingConfiguration_.reset();
            pendingFilter_.reset();
        }
        if (stopError) {
            if (auto d = delegate_.lock()) d->streamDidStopWithError(*this, *stopError);
        }
        for (auto& c : completions) c(std::nullopt);
    };

    auto display = X11Display::connect(filter().displayName);
    if (!display) {
        finish(std::nullopt);
        if (started) started(display.error());
        return;
    }
    auto grabber = X11ScreenGrabber::create(*display);
    if (!grabber) {
        finish(std::nullopt);
        if (started) started(grabber.error());
        return;
    }

    ScreenContentFilter filter = this->filter();
    ScreenStreamConfiguration config = configuration();
    std::unique_ptr<PixelBufferPool> pool;
    auto poolFor = [&](const ScreenStreamConfiguration& c) {
        if (!pool || pool->width() != c.width || pool->height() != c.height) {
            pool = std::make_unique<PixelBufferPool>(c.width, c.height, std::max(1, c.queueDepth));
        }
        return pool.get();
    };
    auto frameInterval = [](const ScreenStreamConfiguration& c) {
        double v = c.minimumFrameIntervalTimescale > 0 ? double(c.minimumFrameIntervalValue) / c.minimumFrameIntervalTimescale : 0;
        return std::chrono::duration<double>(v > 0 ? v : 1.0 / 60.0);
    };
    auto wrap = [](PixelBufferRef pixels, const ScreenStreamConfiguration& c, MediaTime grabbedAt) {
        MediaTime duration(c.minimumFrameIntervalValue, c.minimumFrameIntervalTimescale);
        auto sample = SampleBuffer::makeVideo(std::move(pixels), grabbedAt, duration);
        std::vector<ScreenFrameInfo> info{ScreenFrameInfo{{kScreenFrameStatusKey, int(ScreenFrameStatus::complete)}}};
        return sample->withAttachment(kScreenFrameInfoAttachment, std::move(info));
    };

    // The first frame decides whether the start succeeded.
    using Clock = std::chrono::steady_clock;
    MediaTime grabbedAt = HostClock::shared().nowTime();
    auto tick = Clock::now();
    auto first = (*grabber)->grab(filter, config, poolFor(config));
    if (!first) {
        finish(std::nullopt);
        if (started) started(first.error());
        return;
    }
    if (started) started(std::nullopt);
    deliver(wrap(*first, config, grabbedAt));

    // Frames start at least one interval apart; a late frame never makes the next one early.
    auto next = tick + std::chrono::duration_cast<Clock::duration>(frameInterval(config));
    bool refresh = false;  // an update asks for a frame whether or not the screen changed
    for (;;) {
        std::optional<std::pair<ScreenStreamConfiguration, Completion>> newConfig;
        std::optional<std::pair<ScreenContentFilter, Completion>> newFilter;
        {
            std::unique_lock<std::mutex> g(mutex_);
            wake_.wait_until(g, next, [&] { return stopping_ || pendingConfiguration_ || pendingFilter_; });
            if (stopping_) break;
            newConfig.swap(pendingConfiguration_);
            newFilter.swap(pendingFilter_);
        }
        if (newConfig) {
            config = newConfig->first;
            {
                std::lock_guard<std::mutex> g(mutex_);
                configuration_ = config;
            }
            if (newConfig->second) newConfig->second(std::nullopt);
            refresh = true;
        }
        if (newFilter) {
            // A filter whose content cannot be grabbed leaves the stream as it was.
            auto probe = (*grabber)->grab(newFilter->first, config, nullptr);
            if (probe) {
                filter = newFilter->first;
                std::lock_guard<std::mutex> g(mutex_);
                filter_ = filter;
            }
            if (newFilter->second) newFilter->second(probe ? std::nullopt : std::optional<Error>(probe.error()));
            refresh = true;
        }
        if (Clock::now() < next) continue;  // woken early by an update

        // Stamped just before the tick is taken, ahead of the change check's round trip, so
        // stamps keep at least the ticks' spacing.
        grabbedAt = HostClock::shared().nowTime();
        tick = Clock::now();
        next = tick + std::chrono::duration_cast<Clock::duration>(frameInterval(config));
        // An unchanged screen sends nothing: its frame would only repeat the last one.
        if (!refresh && !(*grabber)->contentChanged(filter, config)) {
            std::lock_guard<std::mutex> g(mutex_);
            ++unchanged_;
            continue;
        }
        refresh = false;
        auto frame = (*grabber)->grab(filter, config, poolFor(config));
        if (frame) {
            deliver(wrap(*frame, config, grabbedAt));
        } else if (frame.error().code == X11ScreenGrabber::kPoolExhausted) {
            std::lock_guard<std::mutex> g(mutex_);
            ++dropped_;
        } else {
            finish(frame.error());
            return;
        }
    }
    finish(std::nullopt);
}

}  // namespace vantory
