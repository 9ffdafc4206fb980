#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/core/Lock.h"
#include "platform/core/SampleBuffer.h"

namespace vantory {

// One slot that keeps only the newest value: a producer that outruns its consumer replaces
// what is waiting instead of queueing it, so memory and latency stay bounded.
template <class T>
class LatestValueSlot {
public:
    // Stores `value`; true when the slot was empty, i.e. the consumer has to be told.
    bool put(T value) {
        std::lock_guard<Lock> g(lock_);
        bool wasEmpty = !full_;
        if (full_) ++replaced_;
        value_ = std::move(value);
        full_ = true;
        return wasEmpty;
    }
    // The waiting value, leaving the slot empty; a default T when nothing waits.
    T take() {
        std::lock_guard<Lock> g(lock_);
        full_ = false;
        return std::exchange(value_, T{});
    }
    bool hasValue() const {
        std::lock_guard<Lock> g(lock_);
        return full_;
    }
    // How many values were overwritten before anyone took them.
    uint64_t replacedCount() const {
        std::lock_guard<Lock> g(lock_);
        return replaced_;
    }

private:
    mutable Lock lock_{"latest-value-slot"};
    T value_{};
    bool full_ = false;
    uint64_t replaced_ = 0;
};

// The capture session's live picture (the counterpart of a camera preview layer): every camera
// frame of the running session lands here, newest wins. The view is told on the main queue,
// at most once per waiting frame, and takes the frame when it paints.
class CapturePreviewSink {
public:
    // Runs on the main queue whenever a frame is waiting after the slot was empty.
    void setFrameReadyHandler(std::function<void()> handler);
    // Called by the session on a device thread.
    void put(SampleBufferRef frame);
    // The waiting frame (nullptr when none), emptying the slot.
    SampleBufferRef takeLatest() { return slot_.take(); }
    bool hasFrame() const { return slot_.hasValue(); }
    uint64_t replacedCount() const { return slot_.replacedCount(); }
    uint64_t receivedCount() const { return received_.load(); }

    // A display hint: the view flips the picture horizontally when painting.
    void setMirrored(bool m) { mirrored_.store(m); }
    bool isMirrored() const { return mirrored_.load(); }

private:
    struct Handler {
        Lock lock{"preview-handler"};
        std::function<void()> fn;
    };
    LatestValueSlot<SampleBufferRef> slot_;
    std::shared_ptr<Handler> handler_ = std::make_shared<Handler>();
    std::atomic<uint64_t> received_{0};
    std::atomic<bool> mirrored_{false};
};

}  // namespace vantory
