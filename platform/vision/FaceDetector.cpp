/*
 * Finds faces with one of two OpenCV detectors behind a common interface. makeDefault() tries the
 * neural network first and falls back to the Haar cascade. The network path letterboxes the
 * picture into a square, decodes the scores and boxes per anchor, blends overlapping candidates
 * and maps them back to the picture. The cascade path searches an equalized grey copy directly.
 * Both flip the vertical axis at the end, because OpenCV counts rows from the top and
 * FaceObservation from the bottom.
 */
#include "platform/vision/FaceDetector.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>

#include "platform/vision/ModelFiles.h"

namespace vantory {

namespace {

constexpr int kInputSide = 128;
constexpr float kMinimumScore = 0.3f;  // weaker anchors are noise; callers apply their own bar
// The share of common area from which two candidates count as the same face.
constexpr float kOverlap = 0.3f;

// A header over the picture's own pixels, not a copy: it is valid only while the picture lives,
// and must only be read, since the const is cast away.
cv::Mat wrap(const PixelBuffer& picture) {
    return cv::Mat(picture.height(), picture.width(), CV_8UC4, const_cast<uint8_t*>(picture.data()),
                   picture.bytesPerRow());
}

// A candidate in the network's square input, normalized with the origin at the top left.
struct Candidate {
    float cx, cy, w, h, score;
};

// Intersection over union. Two boxes of side 0.2 whose centres lie 0.1 apart horizontally share
// 0.02 of a joint 0.06, which gives 0.33 and passes kOverlap.
float overlap(const Candidate& a, const Candidate& b) {
    float x0 = std::max(a.cx - a.w / 2, b.cx - b.w / 2), x1 = std::min(a.cx + a.w / 2, b.cx + b.w / 2);
    float y0 = std::max(a.cy - a.h / 2, b.cy - b.h / 2), y1 = std::min(a.cy + a.h / 2, b.cy + b.h / 2);
    float inner = std::max(0.f, x1 - x0) * std::max(0.f, y1 - y0);
    float outer = a.w * a.h + b.w * b.h - inner;
    return outer > 0 ? inner / outer : 0;
}

// Overlapping anchors describe one face: blend them by score, keep the best score.
std::vector<Candidate> merged(std::vector<Candidate> all) {
    // With the strongest first, each candidate still unused at i is the best of its group, so its
    // score can stand for the group.
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<bool> used(all.size(), false);
    std::vector<Candidate> out;
    for (size_t i = 0; i < all.size(); ++i) {
        if (used[i]) continue;
        Candidate sum{0, 0, 0, 0, 0};
        float weight = 0;
        for (size_t j = i; j < all.size(); ++j) {
            // Compared with the group's best candidate, not with the running blend, so a chain of
            // neighbours cannot pull two faces together. The candidate itself is taken untested,
            // because a box without area overlaps nothing, not even itself.
            if (used[j] || (j != i && overlap(all[i], all[j]) < kOverlap)) continue;
            used[j] = true;
            float s = all[j].score;
            sum.cx += s * all[j].cx;
            sum.cy += s * all[j].cy;
            sum.w += s * all[j].w;
            sum.h += s * all[j].h;
            weight += s;
        }
        // Scores 0.9 and 0.6 with centres 0.40 and 0.45 give (0.36 + 0.27) / 1.5 = 0.42, with
        // score 0.9.
        out.push_back({sum.cx / weight, sum.cy / weight, sum.w / weight, sum.h / weight, all[i].score});
    }
    return out;
}

Rect clampedToUnit(Rect r) {
    Rect unit{0, 0, 1, 1};
    return r.intersection(unit);
}

}  // namespace

// The reasons why a detector did not load are dropped here; call its load() directly to get the
// message.
std::unique_ptr<FaceDetector> FaceDetector::makeDefault() {
    if (auto blaze = BlazeFaceDetector::load()) return std::move(blaze.value());
    if (auto cascade = CascadeFaceDetector::load()) return std::move(cascade.value());
    return nullptr;
}

struct BlazeFaceDetector::Net {
    cv::dnn::Net net;
    std::vector<std::string> outputs;
};

BlazeFaceDetector::BlazeFaceDetector(std::unique_ptr<Net> net) : net_(std::move(net)) {}
// Defaulted here, not in the header, because destroying the unique_ptr needs the complete Net.
BlazeFaceDetector::~BlazeFaceDetector() = default;

Result<std::unique_ptr<BlazeFaceDetector>> BlazeFaceDetector::load() {
    std::string path = modelFilePath("blazeface_short_range.onnx");
    if (path.empty()) return Error("The face detection model blazeface_short_range.onnx was not found.");
    auto net = std::make_unique<Net>();
    try {
        net->net = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception& e) {
        return Error("The face detection model could not be loaded: " + std::string(e.what()));
    }
    if (net->net.empty()) return Error("The face detection model could not be loaded.");
    net->outputs = net->net.getUnconnectedOutLayersNames();
    // detect() indexes four outputs, a score and a box tensor for each of two heads, and relies on
    // this check.
    if (net->outputs.size() != 4) return Error("The face detection model has an unexpected shape.");
    return std::unique_ptr<BlazeFaceDetector>(new BlazeFaceDetector(std::move(net)));
}

Result<std::vector<FaceObservation>> BlazeFaceDetector::detect(const PixelBuffer& picture) {
    int w = picture.width(), h = picture.height();
    if (w < 1 || h < 1) return Error("The picture is empty.");
    // The network sees a square: letterbox the picture into it, centred, on black.
    int side = std::max(w, h);
    double s = double(kInputSide) / side;
    // A 640 x 480 picture has s = 0.2 and becomes 128 x 96, with oy = 16 black rows above. The
    // lower bound of 1 matters for thin strips: 1000 x 1 would otherwise round to a height of 0,
    // which resize rejects.
    int sw = std::max(1, int(std::lround(w * s))), sh = std::max(1, int(std::lround(h * s)));
    cv::Mat rgb;
    cv::cvtColor(wrap(picture), rgb, cv::COLOR_BGRA2RGB);
    cv::Mat small;
    cv::resize(rgb, small, cv::Size(sw, sh), 0, 0, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat square(kInputSide, kInputSide, CV_8UC3, cv::Scalar::all(0));
    int ox = (kInputSide - sw) / 2, oy = (kInputSide - sh) / 2;
    small.copyTo(square(cv::Rect(ox, oy, sw, sh)));
    int shape[] = {1, kInputSide, kInputSide, 3};
    cv::Mat blob(4, shape, CV_32F);
    // A second header on the blob's memory with the channels last. Its size and type match what
    // convertTo produces, so the pixels are written straight into the blob; a mismatch would
    // allocate a new buffer and leave the blob unfilled. The scaling takes 0 to -1 and 255 to 1.
    cv::Mat blobImage(kInputSide, kInputSide, CV_32FC3, blob.ptr<float>());
    square.convertTo(blobImage, CV_32FC3, 2.0 / 255.0, -1.0);

    std::vector<cv::Mat> outs;
    try {
        net_->net.setInput(blob);
        net_->net.forward(outs, net_->outputs);
    } catch (const cv::Exception& e) {
        return Error("Face detection failed: " + std::string(e.what()));
    }
    // Two heads: 16 x 16 cells with 2 anchors and 8 x 8 cells with 6, scores then boxes.
    const struct { int cells, anchors; } heads[2] = {{16, 2}, {8, 6}};
    std::vector<Candidate> candidates;
    for (int head = 0; head < 2; ++head) {
        const cv::Mat& scores = outs[head];
        const cv::Mat& boxes = outs[head + 2];
        int count = heads[head].cells * heads[head].cells * heads[head].anchors;
        // The loop below reads through raw pointers, so the sizes are checked first: 512 anchors
        // for the first head and 384 for the second, with 16 values per box.
        if (int(scores.total()) != count || int(boxes.total()) != count * 16) {
            return Error("The face detection model gave output of an unexpected size.");
        }
        const float* sp = scores.ptr<float>();
        const float* bp = boxes.ptr<float>();
        for (int i = 0; i < count; ++i) {
            // Bounded so that exp() stays within the range of a float.
            float raw = std::clamp(sp[i], -80.f, 80.f);
            float score = 1.f / (1.f + std::exp(-raw));
            if (score < kMinimumScore) continue;
            // Anchors of one cell are adjacent, and cells run row by row. In the first head, i =
            // 37 is cell 18: column 2, row 1, with its centre at (2.5 / 16, 1.5 / 16).
            int cell = i / heads[head].anchors;
            float cells = float(heads[head].cells);
            float ax = (float(cell % heads[head].cells) + 0.5f) / cells;
            float ay = (float(cell / heads[head].cells) + 0.5f) / cells;
            const float* b = bp + size_t(i) * 16;
            // Offsets and sizes are in input pixels relative to the cell centre: an offset of 8
            // moves the centre by 8 / 128 = 0.0625. Only the first four of the 16 values are used.
            candidates.push_back({ax + b[0] / kInputSide, ay + b[1] / kInputSide, b[2] / kInputSide,
                                  b[3] / kInputSide, score});
        }
    }
    std::vector<FaceObservation> faces;
    for (const Candidate& c : merged(std::move(candidates))) {
        // Written as a negation so that NaN sizes are dropped as well.
        if (!(c.w > 0) || !(c.h > 0)) continue;
        // Back from the square to the picture, then to bottom-left normalized coordinates.
        double left = (c.cx - c.w / 2) * kInputSide - ox, top = (c.cy - c.h / 2) * kInputSide - oy;
        double bw = c.w * kInputSide, bh = c.h * kInputSide;
        // For the 640 x 480 picture, a box from row 40 of the square is at row 24 of the scaled
        // picture; with a height of 48 its bottom edge is 1 - 72 / 96 = 0.25.
        Rect box{left / sw, 1.0 - (top + bh) / sh, bw / sw, bh / sh};
        box = clampedToUnit(box);
        // A box lying wholly in the black bars has nothing left after clamping.
        if (box.isEmpty()) continue;
        faces.push_back({box, double(c.score)});
    }
    return faces;
}

struct CascadeFaceDetector::Cascade {
    cv::CascadeClassifier classifier;
};

CascadeFaceDetector::CascadeFaceDetector(std::unique_ptr<Cascade> cascade) : cascade_(std::move(cascade)) {}
CascadeFaceDetector::~CascadeFaceDetector() = default;

Result<std::unique_ptr<CascadeFaceDetector>> CascadeFaceDetector::load() {
    static const char* kPaths[] = {"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
                                   "/usr/share/opencv/haarcascades/haarcascade_frontalface_default.xml"};
    auto cascade = std::make_unique<Cascade>();
    for (const char* path : kPaths) {
        try {
            if (cascade->classifier.load(path)) {
                return std::unique_ptr<CascadeFaceDetector>(new CascadeFaceDetector(std::move(cascade)));
            }
        } catch (const cv::Exception&) {
        }
    }
    return Error("The frontal-face cascade of opencv-data was not found.");
}

Result<std::vector<FaceObservation>> CascadeFaceDetector::detect(const PixelBuffer& picture) {
    int w = picture.width(), h = picture.height();
    if (w < 1 || h < 1) return Error("The picture is empty.");
    std::vector<cv::Rect> found;
    try {
        cv::Mat gray;
        cv::cvtColor(wrap(picture), gray, cv::COLOR_BGRA2GRAY);
        cv::equalizeHist(gray, gray);
        // Faces under a tenth of the shorter side are not looked for, and none below 24 pixels:
        // 1080 gives 108, 200 gives 24.
        int smallest = std::max(24, std::min(w, h) / 10);
        // The search window grows by 10 % per step, and a hit needs five neighbouring detections,
        // which suppresses stray ones.
        cascade_->classifier.detectMultiScale(gray, found, 1.1, 5, 0, cv::Size(smallest, smallest));
    } catch (const cv::Exception& e) {
        return Error("Face detection failed: " + std::string(e.what()));
    }
    std::vector<FaceObservation> faces;
    for (const cv::Rect& r : found) {
        Rect box{double(r.x) / w, 1.0 - double(r.y + r.height) / h, double(r.width) / w, double(r.height) / h};
        faces.push_back({box, 1.0});
    }
    return faces;
}

}  // namespace vantory
