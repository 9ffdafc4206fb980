/*
 * Runs two face detectors through one interface over the same photograph and the same plain
 * picture, so both must meet the same limits on count, confidence and place.
 */
#include <gtest/gtest.h>

#include "platform/vision/FaceDetector.h"
#include "tests/platform/vision/Photo.h"

namespace vantory {
namespace {

TEST(FaceDetector, BothDetectorsFindTheAstronautsFaceAndNoneInAFlatPicture) {
    auto photo = loadPhoto(kAstronautPath);
    ASSERT_TRUE(photo);
    auto flat = PixelBuffer::create(320, 240);
    flat->fill(90, 120, 140, 255);

    auto blaze = BlazeFaceDetector::load();
    ASSERT_TRUE(blaze) << blaze.error().message;
    auto cascade = CascadeFaceDetector::load();
    ASSERT_TRUE(cascade) << cascade.error().message;
    // Borrowed pointers: blaze and cascade keep the detectors alive through the loop.
    FaceDetector* detectors[] = {blaze.value().get(), cascade.value().get()};
    for (FaceDetector* detector : detectors) {
        auto faces = detector->detect(*photo);
        ASSERT_TRUE(faces) << faces.error().message;
        ASSERT_EQ(faces->size(), 1u);
        const FaceObservation& face = faces->front();
        // Her face lies left of centre in the upper half (origin bottom left).
        EXPECT_GE(face.confidence, 0.5);
        EXPECT_NEAR(face.box.midX(), 0.44, 0.06);
        // With the origin at the bottom, 0.74 is about a quarter of the height below the top edge.
        EXPECT_NEAR(face.box.midY(), 0.74, 0.08);
        EXPECT_NEAR(face.box.width, 0.2, 0.07);

        auto none = detector->detect(*flat);
        ASSERT_TRUE(none);
        // Weak candidates are allowed in the flat picture; only one at 0.5 or above fails.
        for (const FaceObservation& f : *none) EXPECT_LT(f.confidence, 0.5);
    }
    // An empty picture has to give a failed result, not a successful empty list.
    EXPECT_FALSE(blaze.value()->detect(*PixelBuffer::create(0, 0)));
}

}  // namespace
}  // namespace vantory
