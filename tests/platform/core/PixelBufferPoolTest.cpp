/*
 * Checks that a buffer pool keeps to its limit, hands a returned buffer out again with its
 * attachments cleared, and counts only the buffers it could really make.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/PixelBuffer.h"

namespace vantory {
namespace {

TEST(PixelBufferPool, RecyclesBuffersAndGivesNothingPastItsSoftMaximum) {
    PixelBufferPool pool(8, 4, 2);
    PixelBufferRef a = pool.create(), b = pool.create();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width(), 8);
    EXPECT_EQ(pool.create(), nullptr) << "two alive at once is the most";
    const PixelBuffer* first = a.get();
    // Set before the buffer goes back, so that a pool which reused it without resetting it would
    // show here.
    a->attachments = ColorAttachments::bt709();
    a.reset();
    EXPECT_EQ(pool.outstanding(), 1);
    PixelBufferRef again = pool.create();
    EXPECT_EQ(again.get(), first) << "the returned buffer is used again";
    EXPECT_EQ(again->attachments, ColorAttachments{}) << "without the last user's labels";
}

TEST(PixelBufferPool, AMakerThatCannotMakeABufferTakesNoPlace) {
    std::vector<uint8_t> memory(64 * 4);
    int calls = 0;
    bool fail = true;
    // The maker captures by reference, so the locals stand before the pool and outlive it. One row
    // is 16 pixels * 4 bytes = 64 bytes, and four rows fill the 256 bytes of `memory`.
    PixelBufferPool pool(16, 4, 1, [&]() -> std::unique_ptr<PixelBuffer> {
        ++calls;
        if (fail) return nullptr;
        return PixelBuffer::wrap(16, 4, 64, memory.data(), [] {});
    });
    EXPECT_EQ(pool.create(), nullptr);
    EXPECT_EQ(pool.outstanding(), 0);
    fail = false;
    PixelBufferRef made = pool.create();
    ASSERT_TRUE(made) << "the failed attempt left the one place free";
    EXPECT_EQ(made->data(), memory.data());
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace vantory
