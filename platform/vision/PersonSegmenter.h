#pragma once
#include <memory>

#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"
#include "platform/image/Mask.h"

namespace vantory {

// Separates the person from the background of a BGRA picture: an 8-bit mask (255 = person), rows
// top to bottom like the picture's, at the segmenter's own resolution; scale it to the picture.
// Not thread-safe: one caller at a time.
class PersonSegmenter {
public:
    virtual ~PersonSegmenter() = default;
    virtual Result<Mask> segment(const PixelBuffer& picture) = 0;
};

// The MediaPipe selfie segmentation networks through OpenCV dnn: the 256 x 144 one for landscape
// pictures, the 256 x 256 one for the others.
class SelfieSegmenter final : public PersonSegmenter {
public:
    static Result<std::unique_ptr<SelfieSegmenter>> load();
    ~SelfieSegmenter() override;
    Result<Mask> segment(const PixelBuffer& picture) override;

private:
    struct Nets;
    explicit SelfieSegmenter(std::unique_ptr<Nets> nets);
    std::unique_ptr<Nets> nets_;
};

}  // namespace vantory
