/*
 * Passes camera frames from a device thread to the view: put fills the slot, and a block on the
 * main queue tells the handler when the slot had been empty.
 */
#include "platform/capture/CapturePreviewSink.h"

#include "platform/core/MainQueue.h"

namespace vantory {

void CapturePreviewSink::setFrameReadyHandler(std::function<void()> handler) {
    std::lock_guard<Lock> g(handler_->lock);
    handler_->fn = std::move(handler);
}

void CapturePreviewSink::put(SampleBufferRef frame) {
    if (!frame) return;
    received_.fetch_add(1);
    if (!slot_.put(std::move(frame))) return;  // the view has been told already
    bool hasHandler;
    {
        std::lock_guard<Lock> g(handler_->lock);
        hasHandler = static_cast<bool>(handler_->fn);
    }
    if (!hasHandler) return;
    std::weak_ptr<Handler> weak = handler_;
    MainQueue::shared()->async([weak] {
        auto h = weak.lock();
        if (!h) return;
        // The handler is copied and called after unlocking, so it may itself call
        // setFrameReadyHandler.
        std::function<void()> fn;
        {
            std::lock_guard<Lock> g(h->lock);
            fn = h->fn;
        }
        if (fn) fn();
    });
}

}  // namespace vantory
