#include <gtest/gtest.h>

#include "platform/vision/PersonSegmenter.h"
#include "tests/platform/vision/Photo.h"

namespace vantory {
namespace {

// Share of mask pixels at least half person, within a rectangle of mask fractions (top-left).
double personShare(const Mask& m, double x0, double y0, double x1, double y1) {
    int count = 0, person = 0;
    for (int y = int(y0 * m.height); y < int(y1 * m.height); ++y)
        for (int x = int(x0 * m.width); x < int(x1 * m.width); ++x) {
            ++count;
            person += m.at(x, y) >= 128;
        }
    return count ? double(person) / count : 0;
}

TEST(PersonSegmenter, FindsTheAstronautAndNobodyInPicturesWithoutAPerson) {
    auto segmenter = SelfieSegmenter::load();
    ASSERT_TRUE(segmenter) << segmenter.error().message;

    auto photo = loadPhoto(kAstronautPath);
    ASSERT_TRUE(photo);
    // Both networks: the square photo, and the photo cropped to a landscape frame.
    auto wide = PixelBuffer::create(512, 288);
    for (int y = 0; y < 288; ++y) std::memcpy(wide->row(y), photo->row(y + 40), 512 * 4);
    for (const PixelBufferRef& picture : {photo, wide}) {
        auto mask = segmenter.value()->segment(*picture);
        ASSERT_TRUE(mask) << mask.error().message;
        EXPECT_FALSE(mask->isEmpty());
        // Her face and shoulders are person; the dark corner at the top right is not.
        EXPECT_GT(personShare(*mask, 0.35, 0.25, 0.5, 0.45), 0.9) << picture->width();
        EXPECT_LT(personShare(*mask, 0.85, 0.0, 1.0, 0.15), 0.05) << picture->width();
    }

    auto flat = PixelBuffer::create(640, 360);
    flat->fill(150, 140, 120, 255);
    auto bricks = loadPhoto("/usr/lib/python3/dist-packages/skimage/data/brick.png");
    ASSERT_TRUE(bricks);
    for (const PixelBufferRef& picture : {flat, bricks}) {
        auto mask = segmenter.value()->segment(*picture);
        ASSERT_TRUE(mask) << mask.error().message;
        EXPECT_EQ(personShare(*mask, 0, 0, 1, 1), 0) << picture->width();
    }
    EXPECT_FALSE(segmenter.value()->segment(*PixelBuffer::create(0, 0)));
}

}  // namespace
}  // namespace vantory
