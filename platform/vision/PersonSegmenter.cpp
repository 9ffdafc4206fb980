/*
 * Makes a person mask with one of two networks, both loaded up front so that segment() can choose
 * by the picture's shape. The picture is stretched to the network's input, run, and the output
 * turned into bytes. The mask keeps the input's size, so the caller scales it back. OpenCV
 * exceptions are turned into Error results on the way.
 */
#include "platform/vision/PersonSegmenter.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "platform/vision/ModelFiles.h"

namespace vantory {

struct SelfieSegmenter::Nets {
    cv::dnn::Net landscape;  // input 256 x 144
    cv::dnn::Net square;     // input 256 x 256
};

namespace {

Result<cv::dnn::Net> loadNet(const char* file) {
    std::string path = modelFilePath(file);
    if (path.empty()) return Error("The person segmentation model " + std::string(file) + " was not found.");
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(path);
        if (net.empty()) return Error("The person segmentation model " + std::string(file) + " could not be loaded.");
        return net;
    } catch (const cv::Exception& e) {
        return Error("The person segmentation model could not be loaded: " + std::string(e.what()));
    }
}

}  // namespace

SelfieSegmenter::SelfieSegmenter(std::unique_ptr<Nets> nets) : nets_(std::move(nets)) {}
SelfieSegmenter::~SelfieSegmenter() = default;

// Both networks must load; if either fails there is no segmenter, so segment() can use each
// without a check.
Result<std::unique_ptr<SelfieSegmenter>> SelfieSegmenter::load() {
    auto landscape = loadNet("selfie_segmentation_landscape.onnx");
    if (!landscape) return landscape.error();
    auto square = loadNet("selfie_segmentation.onnx");
    if (!square) return square.error();
    auto nets = std::make_unique<Nets>();
    nets->landscape = std::move(landscape.value());
    nets->square = std::move(square.value());
    return std::unique_ptr<SelfieSegmenter>(new SelfieSegmenter(std::move(nets)));
}

Result<Mask> SelfieSegmenter::segment(const PixelBuffer& picture) {
    int w = picture.width(), h = picture.height();
    if (w < 1 || h < 1) return Error("The picture to segment is empty.");
    // A square picture counts as not landscape and takes the 256 x 256 network.
    bool landscape = w > h;
    cv::Size input(256, landscape ? 144 : 256);
    cv::dnn::Net& net = landscape ? nets_->landscape : nets_->square;
    cv::Mat out;
    try {
        cv::Mat bgra(h, w, CV_8UC4, const_cast<uint8_t*>(picture.data()), picture.bytesPerRow());
        cv::Mat small, rgb;
        // The aspect ratio is not kept and nothing is padded, so the mask covers the whole picture
        // and each axis scales back separately.
        cv::resize(bgra, small, input, 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, rgb, cv::COLOR_BGRA2RGB);
        net.setInput(cv::dnn::blobFromImage(rgb, 1.0 / 255.0));
        out = net.forward();
    } catch (const cv::Exception& e) {
        return Error("Person segmentation failed: " + std::string(e.what()));
    }
    // Guards the raw pointer reads below, which expect one float per mask pixel.
    if (out.total() != size_t(input.area())) return Error("The person segmentation model gave output of an unexpected size.");
    Mask mask(input.width, input.height);
    const float* p = out.ptr<float>();
    for (int y = 0; y < input.height; ++y) {
        uint8_t* row = mask.row(y);
        for (int x = 0; x < input.width; ++x) {
            float v = p[size_t(y) * input.width + x];
            // Clamped first, because a value outside 0...1 would wrap in the byte. 0.5 becomes
            // 127.5 and rounds to 128.
            row[x] = uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
        }
    }
    return mask;
}

}  // namespace vantory
