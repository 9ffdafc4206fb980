/*
 * Produces camera pictures and microphone sound in software and pushes them into a caller's sink.
 * Starting a device stores the sink and, unless pacing is by hand, starts a thread whose loop
 * waits for the next due time, makes a sample and hands it over; by hand, each call makes one
 * sample on the caller's thread. mutex_ guards settings and stream state, while sinkMutex_ covers
 * making and handing over. Where both are held, sinkMutex_ is taken first, and waiting for the
 * thread to end happens with neither held.
 */
#include "platform/capture/SyntheticDevices.h"

#include "platform/core/ResourceFiles.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <libyuv.h>

#include "platform/capture/CaptureDeviceDiscovery.h"
#include "platform/core/HostClock.h"
#include "platform/core/SampleBuffer.h"

namespace vantory {

namespace {
// Durations run opposite to rates: with maxRate 30 the shortest duration is 1/30 s and the longest
// 1/5 s, so the format spans 5 to 30 frames per second.
CaptureDeviceFormat cameraFormat(int w, int h, uint32_t pixelFormat, int maxRate) {
    CaptureDeviceFormat f;
    f.width = w;
    f.height = h;
    f.pixelFormat = pixelFormat;
    f.frameRateRanges = {FrameRateRange::fromDurations(MediaTime(1, maxRate), MediaTime(1, 5))};
    return f;
}

// Real-time pacing of the delivering threads. Stamps come from the process clock (which a test
// may replace); waiting is on the real clock so that a stopped test clock cannot hang a thread.
using Steady = std::chrono::steady_clock;
}  // namespace

// --- what both share ------------------------------------------------------------------------

Status SyntheticDevice::checkAccess() {
    std::lock_guard<std::mutex> g(mutex_);
    if (accessError_) return *accessError_;
    return Status::success();
}

// The refusal stays in force until this is called again with an empty optional. startStreaming()
// does not consult it, so a caller learns of it through checkAccess() alone.
void SyntheticDevice::setAccessError(std::optional<Error> error) {
    std::lock_guard<std::mutex> g(mutex_);
    accessError_ = std::move(error);
}

// Fails without touching the running stream when one is active. stopThread_ must be cleared before
// the thread starts, or run() would return on its first wait after a restart.
Status SyntheticDevice::startStreaming(SampleSink sink) {
    if (!connected_.load()) return Error("The " + std::string(kind_) + " \u201c" + name_ + "\u201d is no longer connected.");
    std::lock_guard<std::mutex> g(mutex_);
    if (streaming_) return Error("The " + std::string(kind_) + " is already streaming.");
    streaming_ = true;
    stopThread_ = false;
    sink_ = std::move(sink);
    // The new thread's first step is to lock mutex_, still held here, so it cannot look for sink_
    // before this call has finished setting up. The pacing mode is read at this point, which is
    // why it has to be chosen before starting.
    if (!manual_) thread_ = std::thread([this] { run(); });
    return Status::success();
}

// Must be called from outside the sink: on the delivering thread it would join itself, and within
// a hand-paced delivery it would wait for a sinkMutex_ its own caller holds. Does nothing when not
// streaming.
void SyntheticDevice::stopStreaming() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!streaming_) return;
        streaming_ = false;
        stopThread_ = true;
        // Moved out under the lock and joined after it is released, because run() needs mutex_ to
        // wake up and see stopThread_. With hand pacing this is an empty thread, hence the
        // joinable() test.
        t = std::move(thread_);
    }
    wake_.notify_all();
    if (t.joinable()) t.join();
    // A hand-paced sample may be on its way to the sink: wait for it.
    std::lock_guard<std::mutex> s(sinkMutex_);
    std::lock_guard<std::mutex> g(mutex_);
    sink_ = nullptr;
}

// Turns false as soon as a stop begins, which can be before the last sample has left the sink.
bool SyntheticDevice::isStreaming() const {
    std::lock_guard<std::mutex> g(mutex_);
    return streaming_;
}

void SyntheticDevice::setManualPacing(bool manual) {
    std::lock_guard<std::mutex> g(mutex_);
    manual_ = manual;
}

bool SyntheticDevice::deliverByHand(const std::function<SampleBufferRef()>& make) {
    // Held to the end of the call, so stopStreaming() cannot return while the sink is still
    // running and two deliveries cannot overlap.
    std::lock_guard<std::mutex> s(sinkMutex_);
    SampleSink sink;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!streaming_ || !manual_) return false;
        // Copied so that mutex_ can be released: makeFrame() and makeBuffer() lock it themselves,
        // and it is not recursive.
        sink = sink_;
    }
    auto sample = make();
    if (!sample) return false;
    delivered_.fetch_add(1);
    sink(sample);
    return true;
}

// --- camera -------------------------------------------------------------------------------

SyntheticCamera::SyntheticCamera()
    : SyntheticDevice("camera", kName),
      formats_{cameraFormat(640, 480, kPixelFormatYUYV, 30), cameraFormat(1280, 720, kPixelFormatYUYV, 30),
               cameraFormat(1920, 1080, kPixelFormatMJPEG, 30), cameraFormat(3840, 2160, kPixelFormatMJPEG, 15)},
      active_(formats_[1]),
      minFrameDuration_(1, 30) {}

SyntheticCamera::~SyntheticCamera() { stopStreaming(); }

std::shared_ptr<SyntheticCamera> SyntheticCamera::shared() {
    static std::shared_ptr<SyntheticCamera> camera = create();
    return camera;
}

// The constructor is private, so std::make_shared could not reach it.
std::shared_ptr<SyntheticCamera> SyntheticCamera::create() { return std::shared_ptr<SyntheticCamera>(new SyntheticCamera()); }

std::string SyntheticCamera::imagePath() { return resourceFilePath("pictures", "astronaut.png"); }

CaptureDeviceType SyntheticCamera::deviceType() const {
    return CaptureDeviceDiscovery::syntheticDevicesPreferred() ? CaptureDeviceType::builtInWideAngleCamera
                                                               : CaptureDeviceType::externalCamera;
}

CaptureDeviceFormat SyntheticCamera::activeFormat() const {
    std::lock_guard<std::mutex> g(mutex_);
    return active_;
}

MediaTime SyntheticCamera::activeVideoMinFrameDuration() const {
    std::lock_guard<std::mutex> g(mutex_);
    return minFrameDuration_;
}

// Sets a flag that the two setters check. It neither blocks nor refuses a second caller, and
// frames keep flowing while it is set.
Status SyntheticCamera::lockForConfiguration() {
    std::lock_guard<std::mutex> g(mutex_);
    locked_ = true;
    return Status::success();
}

void SyntheticCamera::unlockForConfiguration() {
    std::lock_guard<std::mutex> g(mutex_);
    locked_ = false;
}

void SyntheticCamera::setActiveFormat(const CaptureDeviceFormat& format) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!locked_) return;  // configuration needs the lock, as on real devices
    // A format that equals none of the advertised ones is ignored without an error; callers can
    // read activeFormat() back to see what took effect.
    if (std::find(formats_.begin(), formats_.end(), format) == formats_.end()) return;
    active_ = format;
    // A rate the new format cannot reach falls back to its fastest one.
    const auto& r = format.frameRateRanges.front();
    // Going from 1280x720 at 1/30 s to 3840x2160, whose range is 1/15 to 1/5 s, gives 1/15 s; a
    // duration of 1/10 s would be kept.
    if (!(minFrameDuration_ >= r.minFrameDuration && minFrameDuration_ <= r.maxFrameDuration)) {
        minFrameDuration_ = r.minFrameDuration;
    }
}

void SyntheticCamera::setActiveVideoMinFrameDuration(MediaTime duration) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!locked_ || !duration.isValid()) return;
    const auto& r = active_.frameRateRanges.front();
    // Out-of-range requests are pulled in rather than refused: at 1280x720, 1/60 s becomes 1/30 s
    // and 1 s becomes 1/5 s.
    minFrameDuration_ = std::clamp(duration, r.minFrameDuration, r.maxFrameDuration);
}

// Takes no lock because run() calls it with mutex_ already held; locking again would deadlock.
MediaTime SyntheticCamera::frameDuration() const { return minFrameDuration_; }

bool SyntheticCamera::deliverFrame() {
    return deliverByHand([this] { return makeFrame(HostClock::shared().nowTime()); });
}

void SyntheticCamera::run() {
    auto next = Steady::now();
    for (;;) {
        SampleSink sink;
        MediaTime duration;
        {
            std::unique_lock<std::mutex> g(mutex_);
            // Returns true when a stop was asked for and false when the frame is due. The first
            // deadline is the present, so the first frame goes out without a delay.
            if (wake_.wait_until(g, next, [this] { return stopThread_; })) return;
            sink = sink_;
            // Read anew for each frame, so a changed rate applies from the next interval without
            // restarting the stream.
            duration = frameDuration();
        }
        next += std::chrono::nanoseconds(static_cast<int64_t>(duration.seconds() * 1e9));
        if (next < Steady::now()) next = Steady::now();  // fell behind: do not burst
        std::lock_guard<std::mutex> s(sinkMutex_);
        auto frame = makeFrame(HostClock::shared().nowTime());
        // The deadline has already moved on, so a frame that could not be made is skipped, not
        // counted, and tried again one interval later.
        if (!frame || !sink) continue;
        delivered_.fetch_add(1);
        sink(frame);
    }
}

bool SyntheticCamera::showsPhotograph() const {
    // Loading is tried once. If the picture cannot be read, photo_ stays null for the life of this
    // camera and later calls do not look again.
    std::call_once(photoOnce_, [this] {
        QImage image(QString::fromStdString(imagePath()));
        if (image.isNull()) return;
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // B, G, R, A in memory
        auto buffer = PixelBuffer::create(image.width(), image.height());
        for (int y = 0; y < image.height(); ++y) {
            // Copied row by row since the image and the buffer may pad their rows differently.
            std::memcpy(buffer->row(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
        }
        photo_ = buffer;
    });
    return photo_ != nullptr;
}

SampleBufferRef SyntheticCamera::makeFrame(MediaTime pts) {
    CaptureDeviceFormat format;
    MediaTime duration;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Format and duration are taken together so that a frame cannot mix old and new settings;
        // the slow pixel work then runs without mutex_.
        format = active_;
        duration = minFrameDuration_;
    }
    const int w = format.width, h = format.height;
    // The still picture is built once per frame size and kept, so later frames need a copy instead
    // of a rescale.
    auto& background = backgrounds_[{w, h}];
    if (!background) {
        background = PixelBuffer::create(w, h);
        if (showsPhotograph()) {
            // Fill the frame with the photograph, cropped to the frame's ratio around its centre.
            const double scale = std::max(static_cast<double>(w) / photo_->width(), static_cast<double>(h) / photo_->height());
            // For a 500x500 photograph and a 1280x720 frame, scale is max(2.56, 1.44) = 2.56,
            // giving a crop of 500x281 starting at row 109. The min() keeps rounding from reaching
            // past the photograph.
            const int cw = std::min(photo_->width(), static_cast<int>(std::lround(w / scale)));
            const int ch = std::min(photo_->height(), static_cast<int>(std::lround(h / scale)));
            const int cx = (photo_->width() - cw) / 2, cy = (photo_->height() - ch) / 2;
            libyuv::ARGBScale(photo_->pixel(cx, cy), static_cast<int>(photo_->bytesPerRow()), cw, ch, background->data(),
                              static_cast<int>(background->bytesPerRow()), w, h, libyuv::kFilterBox);
            // Cameras deliver opaque pictures; filtering must not leave alpha below 255.
            for (int y = 0; y < h; ++y) {
                uint8_t* row = background->row(y);
                for (int x = 0; x < w; ++x) row[4 * x + 3] = 255;
            }
        } else {
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = background->pixel(x, y);
                    // Blue rises from 0 in the top row to 255 in the bottom one, and red likewise
                    // from left to right. The max(1, ...) avoids dividing by zero for a picture
                    // one pixel high or wide.
                    p[0] = static_cast<uint8_t>(255 * y / std::max(1, h - 1));
                    p[1] = 96;
                    p[2] = static_cast<uint8_t>(255 * x / std::max(1, w - 1));
                    p[3] = 255;
                }
            }
        }
        background->attachments = ColorAttachments::bt709();
    }
    if (!pool_ || pool_->width() != w || pool_->height() != h) pool_ = std::make_unique<PixelBufferPool>(w, h, 8);
    PixelBufferRef frame = pool_->create();
    if (!frame) return nullptr;  // every buffer still held downstream: drop this frame
    // Either branch overwrites the whole picture, so nothing a buffer held before shows through.
    // Mirroring happens here and not in the cached background, so switching it takes effect on the
    // next frame. The square is drawn afterwards and sweeps left to right in both cases.
    if (mirrored_.load()) {
        libyuv::ARGBMirror(background->data(), static_cast<int>(background->bytesPerRow()), frame->data(),
                           static_cast<int>(frame->bytesPerRow()), w, h);
    } else {
        libyuv::ARGBCopy(background->data(), static_cast<int>(background->bytesPerRow()), frame->data(),
                         static_cast<int>(frame->bytesPerRow()), w, h);
    }
    // Something moving: a square crossing the lower part of the picture every four seconds.
    const int side = std::max(8, h / 10);
    // The position follows the stamp, not a frame count, so speed is the same at every rate. At
    // 1280x720 and 5 s, phase is 0.25, side 72 and left 302, with the square in rows 576 to 647.
    const double phase = std::fmod(pts.seconds(), 4.0) / 4.0;
    const int left = static_cast<int>(phase * (w - side));
    const int top = h - 2 * side;
    for (int y = std::max(0, top); y < std::min(h, top + side); ++y) {
        for (int x = left; x < std::min(w, left + side); ++x) {
            uint8_t* p = frame->pixel(x, y);
            p[0] = 0;
            p[1] = 160;
            p[2] = 255;
            p[3] = 255;
        }
    }
    frame->attachments = ColorAttachments::bt709();
    return SampleBuffer::makeVideo(frame, pts, duration);
}

// --- microphone ---------------------------------------------------------------------------

std::shared_ptr<SyntheticMicrophone> SyntheticMicrophone::shared() {
    static std::shared_ptr<SyntheticMicrophone> mic = create();
    return mic;
}

std::shared_ptr<SyntheticMicrophone> SyntheticMicrophone::create() {
    return std::shared_ptr<SyntheticMicrophone>(new SyntheticMicrophone());
}

SyntheticMicrophone::~SyntheticMicrophone() { stopStreaming(); }

CaptureDeviceType SyntheticMicrophone::deviceType() const {
    return CaptureDeviceDiscovery::syntheticDevicesPreferred() ? CaptureDeviceType::microphone
                                                               : CaptureDeviceType::externalMicrophone;
}

// An empty speech_ is what makes makeBuffer() play the tone. The format goes back to mono because
// the tone branch writes one value per frame.
void SyntheticMicrophone::setTone(double hertz, double amplitude) {
    std::lock_guard<std::mutex> g(mutex_);
    toneHertz_ = hertz;
    toneAmplitude_ = amplitude;
    speech_.clear();
    format_ = AudioFormat::float32(48000, 1);
    position_ = 0;
}

namespace {
// Built byte by byte, so neither alignment nor the machine's byte order matters: 80 BB 00 00 reads
// as 48000. The top byte is widened first, as shifting it as a signed int could overflow.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Parses the whole file before taking the lock, so playback is not held up, and a failure leaves
// the current tone or speech as it was.
Status SyntheticMicrophone::setSpeechFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("The speech file \u201c" + path + "\u201d could not be opened.");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Error bad("The speech file \u201c" + path + "\u201d is not a 16-bit or float PCM WAV file.");
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return bad;
    }
    int formatTag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = le32(&bytes[at + 4]);
        size_t body = at + 8;
        // A chunk may claim more bytes than the file has; reading is limited to what is there, so
        // a cut-off recording still plays up to its end.
        size_t avail = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && avail >= 16) {
            formatTag = le16(&bytes[body]);
            channels = le16(&bytes[body + 2]);
            rate = le32(&bytes[body + 4]);
            bits = le16(&bytes[body + 14]);
            // The extensible form keeps the real tag in the first two bytes of its sub-format
            // field, 24 bytes into the chunk.
            if (formatTag == 0xFFFE && avail >= 26) formatTag = le16(&bytes[body + 24]);  // extensible
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[body];
            dataSize = avail;
        }
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a 5-byte body
        // moves on by 8 + 5 + 1 = 14.
        at = body + size + (size & 1);
    }
    const bool pcm16 = formatTag == 1 && bits == 16, float32 = formatTag == 3 && bits == 32;
    if (!data || channels <= 0 || rate == 0 || !(pcm16 || float32)) return bad;
    std::vector<float> samples(dataSize / (bits / 8));
    for (size_t i = 0; i < samples.size(); ++i) {
        // Maps 16-bit values to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
        // The float case uses memcpy because the data may not be aligned.
        if (pcm16) samples[i] = static_cast<int16_t>(le16(data + 2 * i)) / 32768.0f;
        else std::memcpy(&samples[i], data + 4 * i, 4);
    }
    // Drops an incomplete last frame, so 7 stereo values become 6; otherwise the interleaving
    // would not come out even.
    samples.resize(samples.size() - samples.size() % static_cast<size_t>(channels));
    // Empty speech must not be stored: it would select the tone, but in the file's format.
    if (samples.empty()) return bad;
    std::lock_guard<std::mutex> g(mutex_);
    speech_ = std::move(samples);
    format_ = AudioFormat::float32(rate, channels);
    position_ = 0;
    return Status::success();
}

AudioFormat SyntheticMicrophone::format() const {
    std::lock_guard<std::mutex> g(mutex_);
    return format_;
}

// Holds mutex_ throughout, so a change of tone or file falls between two buffers. Each call
// advances position_, by hand or on the thread.
SampleBufferRef SyntheticMicrophone::makeBuffer(MediaTime pts) {
    std::lock_guard<std::mutex> g(mutex_);
    AudioPayload payload;
    payload.format = format_;
    payload.frameCount = kFramesPerBuffer;
    const size_t channels = static_cast<size_t>(format_.channels);
    std::vector<float> out(static_cast<size_t>(kFramesPerBuffer) * channels);
    if (speech_.empty()) {
        const double step = 2.0 * M_PI * toneHertz_ / format_.sampleRate;
        for (int i = 0; i < kFramesPerBuffer; ++i) {
            // Counting from position_ carries the phase over from the previous buffer, so the sine
            // has no jump at the seam.
            out[static_cast<size_t>(i)] = static_cast<float>(toneAmplitude_ * std::sin(step * static_cast<double>(position_ + i)));
        }
    } else {
        const int64_t total = static_cast<int64_t>(speech_.size() / channels);
        for (int i = 0; i < kFramesPerBuffer; ++i) {
            // With 1500 frames of speech and position_ at 1024, the first 476 frames come from the
            // end and the other 548 from the start. Speech shorter than a buffer repeats within
            // it.
            const size_t from = static_cast<size_t>((position_ + i) % total) * channels;
            std::copy_n(&speech_[from], channels, &out[static_cast<size_t>(i) * channels]);
        }
    }
    position_ += kFramesPerBuffer;
    payload.planes.emplace_back(reinterpret_cast<const uint8_t*>(out.data()),
                                reinterpret_cast<const uint8_t*>(out.data() + out.size()));
    return SampleBuffer::makeAudio(std::move(payload), pts);
}

bool SyntheticMicrophone::deliverBuffer() {
    return deliverByHand([this] { return makeBuffer(HostClock::shared().nowTime()); });
}

void SyntheticMicrophone::run() {
    // Stamps follow the samples played, anchored at the first buffer: a steady sound clock.
    const MediaTime start = HostClock::shared().nowTime();
    auto next = Steady::now();
    int64_t played = 0;
    for (;;) {
        SampleSink sink;
        double rate;
        {
            std::unique_lock<std::mutex> g(mutex_);
            if (wake_.wait_until(g, next, [this] { return stopThread_; })) return;
            sink = sink_;
            rate = format_.sampleRate;
        }
        // At 48 kHz this is about 21.33 ms. The deadline is not pulled forward to the present
        // after a delay, so overdue buffers follow back to back and no sound is skipped.
        next += std::chrono::nanoseconds(static_cast<int64_t>(kFramesPerBuffer / rate * 1e9));
        std::lock_guard<std::mutex> s(sinkMutex_);
        // Late wake-ups do not show in the stamps: at 48 kHz the third buffer is stamped 2048 /
        // 48000 s, about 42.67 ms, after the start.
        auto buffer = makeBuffer(start + MediaTime::fromSeconds(static_cast<double>(played) / rate));
        played += kFramesPerBuffer;
        delivered_.fetch_add(1);
        if (sink) sink(buffer);
    }
}

}  // namespace vantory
