/*
 * Allocates or wraps pixel memory and recycles buffers through a pool. The pool lends each buffer
 * under a shared_ptr whose deleter puts it back on the free list, or deletes it once the pool is
 * gone. The list and the count of lent buffers sit in a separate State, reached under its mutex,
 * because lent buffers may outlive the pool.
 */
#include "platform/core/PixelBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vantory {

PixelBuffer::PixelBuffer(int width, int height)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0) {
    size_t row = static_cast<size_t>(width_) * 4;
    // Rounds the row up to the alignment: a width of 100 needs 400 bytes and gets 448.
    bytesPerRow_ = (row + kAlignment - 1) / kAlignment * kAlignment;
    size_t bytes = bytesPerRow_ * static_cast<size_t>(height_);
    // aligned_alloc wants a size that is a multiple of the alignment, which whole padded rows
    // give. An empty raster still gets one block, so data_ is not null.
    data_ = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, bytes ? bytes : kAlignment));
    if (!data_) throw std::bad_alloc();
}

PixelBuffer::PixelBuffer(int width, int height, size_t bytesPerRow, uint8_t* data, std::function<void()> release)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      bytesPerRow_(bytesPerRow),
      data_(data),
      release_(std::move(release)) {}

PixelBuffer::~PixelBuffer() {
    if (release_) {
        release_();
    } else {
        std::free(data_);
    }
}

std::unique_ptr<PixelBuffer> PixelBuffer::wrap(int width, int height, size_t bytesPerRow, uint8_t* data,
                                               std::function<void()> release) {
    if (!data || bytesPerRow % kAlignment != 0 || bytesPerRow < static_cast<size_t>(std::max(width, 0)) * 4) return nullptr;
    return std::unique_ptr<PixelBuffer>(new PixelBuffer(width, height, bytesPerRow, data, std::move(release)));
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height) {
    return std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height));
}

void PixelBuffer::fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    // On a little-endian machine the lowest byte is stored first, so memory reads B, G, R, A.
    uint32_t v = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
    for (int y = 0; y < height_; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(row(y));
        for (int x = 0; x < width_; ++x) p[x] = v;
    }
}

std::shared_ptr<PixelBuffer> PixelBuffer::copy() const {
    auto out = create(width_, height_);
    std::memcpy(out->data_, data_, byteCount());
    out->attachments = attachments;
    return out;
}

struct PixelBufferPool::State {
    std::mutex mutex;
    std::vector<PixelBuffer*> free;
    int outstanding = 0;
    bool alive = true;
    ~State() {
        for (auto* b : free) delete b;
    }
};

PixelBufferPool::PixelBufferPool(int width, int height, int softMaximum)
    : width_(width), height_(height), softMaximum_(softMaximum), state_(std::make_shared<State>()) {}

PixelBufferPool::PixelBufferPool(int width, int height, int softMaximum, std::function<std::unique_ptr<PixelBuffer>()> make)
    : width_(width), height_(height), softMaximum_(softMaximum), make_(std::move(make)), state_(std::make_shared<State>()) {}

PixelBufferPool::~PixelBufferPool() {
    std::lock_guard<std::mutex> g(state_->mutex);
    // A deleter that has already locked the State may run after this; the flag makes it delete its
    // buffer instead of returning it.
    state_->alive = false;
}

PixelBufferRef PixelBufferPool::create() {
    PixelBuffer* raw = nullptr;
    {
        std::lock_guard<std::mutex> g(state_->mutex);
        // Only lent buffers count here. A new one is made only when the free list is empty, so
        // lent and free buffers together stay within the maximum.
        if (state_->outstanding >= softMaximum_) return nullptr;
        if (!state_->free.empty()) {
            raw = state_->free.back();
            state_->free.pop_back();
        }
        // The slot is taken before the mutex is released, so callers allocating at the same time
        // cannot pass the maximum together. It is given back below when make_ yields nullptr.
        ++state_->outstanding;
    }
    if (!raw) raw = make_ ? make_().release() : new PixelBuffer(width_, height_);
    if (!raw) {
        std::lock_guard<std::mutex> g(state_->mutex);
        --state_->outstanding;
        return nullptr;
    }
    // A recycled buffer still carries the tags of its last frame.
    raw->attachments = ColorAttachments{};
    // A weak reference, so that lent buffers do not keep the State and its free list alive after
    // the pool.
    std::weak_ptr<State> weak = state_;
    return PixelBufferRef(raw, [weak](PixelBuffer* b) {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> g(s->mutex);
            --s->outstanding;
            if (s->alive) {
                s->free.push_back(b);
                return;
            }
        }
        delete b;
    });
}

int PixelBufferPool::outstanding() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->outstanding;
}

}  // namespace vantory
