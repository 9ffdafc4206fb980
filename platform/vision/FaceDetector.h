#pragma once
#include <memory>
#include <vector>

#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"
#include "platform/image/Geometry.h"

namespace vantory {

// One face found in a picture: its box normalized to the picture (origin bottom left) and the
// detector's confidence, 0...1.
struct FaceObservation {
    Rect box;
    double confidence = 0;
};

// Finds face rectangles in a BGRA picture. An error means the run failed (not that no face was
// there, which is an empty list). Not thread-safe: one caller at a time.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    virtual Result<std::vector<FaceObservation>> detect(const PixelBuffer& picture) = 0;

    // BlazeFace when its model loads, else the frontal-face cascade; nullptr when neither does.
    static std::unique_ptr<FaceDetector> makeDefault();
};

// The BlazeFace short-range network through OpenCV dnn: scores faces, so weak ones can be left out.
class BlazeFaceDetector final : public FaceDetector {
public:
    static Result<std::unique_ptr<BlazeFaceDetector>> load();
    ~BlazeFaceDetector() override;
    Result<std::vector<FaceObservation>> detect(const PixelBuffer& picture) override;

private:
    struct Net;
    explicit BlazeFaceDetector(std::unique_ptr<Net> net);
    std::unique_ptr<Net> net_;
};

// OpenCV's frontal-face Haar cascade: no score, so every face it finds reports confidence 1.
class CascadeFaceDetector final : public FaceDetector {
public:
    static Result<std::unique_ptr<CascadeFaceDetector>> load();
    ~CascadeFaceDetector() override;
    Result<std::vector<FaceObservation>> detect(const PixelBuffer& picture) override;

private:
    struct Cascade;
    explicit CascadeFaceDetector(std::unique_ptr<Cascade> cascade);
    std::unique_ptr<Cascade> cascade_;
};

}  // namespace vantory
