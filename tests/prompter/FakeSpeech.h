/*
 * Replaces speech recognition, the clock and the main queue so that a test decides when time
 * passes and what is heard. SpeechWorld installs the three; code under test then gets a recogniser
 * from the service and starts streams on it, and the test finds those streams through the service
 * and answers them by hand. Create the SpeechWorld before the code under test asks for any of
 * these services.
 */
#pragma once
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SampleBuffer.h"
#include "platform/speech/SpeechRecognizer.h"

namespace vantory::testing {

// A recogniser whose streams the test answers by hand.
struct FakeStream final : RecognitionStream {
    RecognitionOptions options;
    Handler handler;
    size_t samples = 0;
    bool ended = false;
    bool cancelled = false;
    // Only the count is kept, so tests can check how much audio arrived but not its content.
    void append(const float*, size_t count) override { samples += count; }
    void endAudio() override { ended = true; }
    void cancel() override { cancelled = true; }

    // Calls the handler directly, on the caller's thread, and ignores ended and cancelled, so a
    // test can deliver results that come late.
    void partial(const std::string& text, std::vector<RecognizedSegment> segments = {}) {
        handler(RecognitionResult{text, false, std::move(segments)}, std::nullopt);
    }
    void final(const std::string& text) { handler(RecognitionResult{text, true, {}}, std::nullopt); }
    void fail(const std::string& description) { handler(std::nullopt, Error(description)); }
};

struct FakeRecognizer final : SpeechRecognizer {
    std::string id;
    bool onDevice = true;
    bool available = true;
    std::vector<std::shared_ptr<FakeStream>> streams;
    const std::string& locale() const override { return id; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }
    bool isAvailable() const override { return available; }
    std::shared_ptr<RecognitionStream> startStream(const RecognitionOptions& options,
                                                   RecognitionStream::Handler handler) override {
        auto s = std::make_shared<FakeStream>();
        s->options = options;
        s->handler = std::move(handler);
        // The list shares ownership, so a test can still inspect or answer a stream after the code
        // under test has dropped it.
        streams.push_back(s);
        return s;
    }
};

struct FakeSpeechService final : SpeechRecognitionService {
    SpeechAuthorization status = SpeechAuthorization::authorized;
    SpeechAuthorization answer = SpeechAuthorization::authorized;  // what a request decides
    bool knowsLanguage = true;
    bool onDevice = true;
    bool available = true;
    int authorizationRequests = 0;
    std::shared_ptr<FakeRecognizer> last;  // the recogniser of the latest start

    SpeechAuthorization authorizationStatus() override { return status; }
    void requestAuthorization(std::function<void(SpeechAuthorization)> completion) override {
        ++authorizationRequests;
        // The answer comes through the queue, not during the call: status keeps its old value
        // until the queue runs, and answer is read only then.
        MainQueue::shared()->async([this, completion] {
            status = answer;
            completion(status);
        });
    }
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& locale) override {
        if (!knowsLanguage) return nullptr;
        auto r = std::make_shared<FakeRecognizer>();
        r->id = locale;
        // The flags are copied here, so changing them on the service later affects only
        // recognisers made afterwards.
        r->onDevice = onDevice;
        r->available = available;
        // A new recogniser replaces the previous one, so stream indexes and streamCount start
        // again from 0.
        last = r;
        return r;
    }
    // Needs a recogniser to have been made; an index past the last stream throws from at().
    FakeStream& stream(size_t i) { return *last->streams.at(i); }
    size_t streamCount() const { return last ? last->streams.size() : 0; }
};

// Test clock, hand-pumped main queue and fake recogniser, installed for one test.
struct SpeechWorld {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1000.0);
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeSpeechService> speech = std::make_shared<FakeSpeechService>();
    SpeechWorld() {
        HostClock::installForTesting(clock);
        MainQueue::install(queue);
        SpeechRecognitionService::installForTesting(speech);
    }
    ~SpeechWorld() {
        SpeechRecognitionService::installForTesting(nullptr);
        HostClock::installForTesting(nullptr);
    }
    // Moves the clock on and runs what became due.
    void advance(double seconds) {
        // The clock moves first, in one step, so work that runs below sees the final time. A test
        // that needs times in between must advance in smaller steps.
        clock->advance(seconds);
        queue->runUntilIdle();
    }
};

// `seconds` of 16 kHz mono float audio stamped at `pts` seconds (invalid when negative).
// With an `amplitude`, a 220 Hz tone: a voice as loud as that, for the transcriber's speech
// measure.
inline SampleBufferRef recognizerAudio(double seconds, double pts = -1, float amplitude = 0) {
    AudioPayload p;
    p.format = AudioFormat::float32(16000, 1, false);
    p.frameCount = static_cast<int64_t>(seconds * 16000);
    // Four bytes for each mono float sample, zeroed, so without an amplitude the buffer is
    // silence: 0.5 s gives 8000 frames and 32000 bytes.
    p.planes.emplace_back(static_cast<size_t>(p.frameCount) * 4, 0);
    if (amplitude > 0) {
        auto* samples = reinterpret_cast<float*>(p.planes.back().data());
        // The tone starts at phase 0 in every buffer; 0.02 s holds 4.4 cycles, so consecutive
        // buffers do not join into one smooth wave. The amplitude is the peak, not the average
        // level.
        for (int64_t i = 0; i < p.frameCount; ++i) samples[i] = amplitude * std::sin(2 * M_PI * 220 * double(i) / 16000);
    }
    // A pts of 0 is a valid stamp; only negative values leave the buffer without a time.
    return SampleBuffer::makeAudio(std::move(p), pts < 0 ? MediaTime::invalid() : MediaTime::fromSeconds(pts, 16000));
}

}  // namespace vantory::testing
