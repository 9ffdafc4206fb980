/*
 * Speaks each fixture script with a synthesised voice, feeds the audio to the on-device
 * transcriber and checks that the aligner, driven by the transcripts, gets close enough to the
 * script's end. Synthesis and feeding block on detached threads, then hop to the main queue to
 * continue the session, so that queue has to be running. Cases run one after another, each started
 * by the completion of the last. The outcome is printed and becomes the exit code: 0 passed, 1
 * failed, 2 not authorized. speechReport() stands apart and only queries the recognisers.
 */
#include "diagnostics/VoiceFollowProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "diagnostics/ScriptAlignerSelfTest.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/ResultLine.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "prompter/OnDeviceTranscriber.h"
#include "prompter/ScriptAligner.h"
#include "prompter/SpeechText.h"

namespace vantory::VoiceFollowProbe {

using ScriptAlignerSelfTest::Fixture;

namespace {

// Every wait has an end: a stalled synthesiser or sound tool fails the fixture.
constexpr double synthesisTimeout = 60;
constexpr double authorizationTimeout = 30;
// Wait after the last buffer, leaving the recogniser time to deliver its remaining updates before
// finish() stops it.
constexpr double tailSeconds = 3;
constexpr double bufferSeconds = 0.1;

void printLine(const std::string& line) { writeAll(1, line + "\n"); }

std::string localeOf(const Fixture& f) { return f.language == ScriptLanguage::english ? "en-US" : "zh-CN"; }

// A PCM buffer wrapped as an audio sample buffer; none for an empty or malformed one.
SampleBufferRef makeSampleBuffer(const std::shared_ptr<const AudioPayload>& pcm, MediaTime presentationTime) {
    if (!pcm || pcm->frameCount <= 0 || !pcm->format.isValid() || pcm->planes.empty()) return nullptr;
    for (const auto& plane : pcm->planes) {
        if (plane.size() < static_cast<size_t>(pcm->frameCount) * static_cast<size_t>(pcm->format.bytesPerFrame())) {
            return nullptr;
        }
    }
    auto buffer = SampleBuffer::makeAudio(*pcm, presentationTime);
    // The duration is that of one frame, not of the whole buffer: 2205 frames of 1/22050 s make up
    // 0.1 s. The decode time is left invalid.
    return buffer->withTiming({{MediaTime(1, static_cast<int32_t>(pcm->format.sampleRate)), presentationTime,
                                MediaTime::invalid()}});
}

// One fixture's run. The session owns itself through keepAlive from run() to finish(), while
// queued steps hold weak pointers; it therefore has to be created by make_shared, and the fixture,
// kept by reference, has to outlive it.
class ProbeSession : public std::enable_shared_from_this<ProbeSession> {
public:
    using Completion = std::function<void(bool)>;

    explicit ProbeSession(const Fixture& f) : fixture(f), aligner(f.script, f.language) {}

    void run(Completion completion) {
        keepAlive = shared_from_this();
        std::weak_ptr<ProbeSession> weak = weak_from_this();
        // Captured weakly because the session owns the transcriber that stores this callback; a
        // strong capture would form a cycle.
        transcriber->onUpdate = [weak](const TranscriptUpdate& u) {
            auto self = weak.lock();
            if (!self) return;
            self->lastText = u.text;
            ++self->updates;
            self->aligner.ingest(u.streamID, u.text);
        };
        const std::string name = fixture.name;
        transcriber->onProblem = [name](const TranscriberProblem& p) {
            printLine("VOICE_PROBE " + name + " problem=" + p.message());
        };
        auto phrases = SpeechText::contextualPhrases(fixture.script, fixture.language, 100);
        if (auto problem = transcriber->start(localeOf(fixture), phrases, fixture.script)) {
            printLine("VOICE_PROBE " + name + " unavailable: " + problem->message());
            // The caller still holds the session, so dropping the self-reference here does not
            // destroy it in mid-call. The completion runs before run() returns in this case.
            keepAlive.reset();
            completion(false);
            return;
        }
        std::string text = fixture.script;
        std::replace(text.begin(), text.end(), '\n', ' ');
        const std::string locale = localeOf(fixture);
        std::thread([weak, text, locale, completion] {
            auto speech = synthesizeSpeech(text, locale, synthesisTimeout);
            MainQueue::shared()->async([weak, speech = std::move(speech), completion]() mutable {
                if (auto self = weak.lock()) self->synthesized(std::move(speech), completion);
            });
        }).detach();
    }

private:
    void synthesized(Result<SynthesizedSpeech> speech, Completion completion) {
        std::vector<std::shared_ptr<const AudioPayload>> buffers;
        std::string voice = "none";
        // A synthesis error still goes on to feed(), with no buffers, so the case is finished and
        // judged like the others.
        if (!speech) {
            printLine("VOICE_PROBE " + fixture.name + " problem=" + speech.error().message);
        } else {
            if (!speech->voice.empty()) voice = speech->voice;
            // Cuts the speech into buffers of 0.1 s, the last one shorter: 5000 samples at 22050
            // Hz become 2205, 2205 and 590. A rate of 0 gives no frames, and the loop condition
            // then stops what would never advance.
            const auto frames = static_cast<size_t>(speech->sampleRate * bufferSeconds);
            for (size_t at = 0; frames > 0 && at < speech->samples.size(); at += frames) {
                auto p = std::make_shared<AudioPayload>();
                p->format = AudioFormat::float32(speech->sampleRate, 1);
                p->frameCount = static_cast<int64_t>(std::min(frames, speech->samples.size() - at));
                const auto* begin = reinterpret_cast<const uint8_t*>(speech->samples.data() + at);
                p->planes.emplace_back(begin, begin + p->frameCount * static_cast<int64_t>(sizeof(float)));
                buffers.push_back(std::move(p));
            }
        }
        feed(std::move(buffers), voice, std::move(completion));
    }

    void feed(std::vector<std::shared_ptr<const AudioPayload>> buffers, const std::string& voice, Completion completion) {
        double seconds = 0;
        for (const auto& b : buffers) seconds += static_cast<double>(b->frameCount) / b->format.sampleRate;
        printLine("VOICE_PROBE " + fixture.name + " synthesized=" + formatFixed(seconds, 1) + "s buffers=" + std::to_string(buffers.size()) +
                  " voice=" + voice);
        std::weak_ptr<ProbeSession> weak = weak_from_this();
        std::shared_ptr<OnDeviceTranscriber> target = transcriber;
        std::thread([weak, target, buffers = std::move(buffers), completion] {
            // Timestamps advance at real time while the audio arrives at twice that.
            MediaTime pts = HostClock::shared().nowTime();
            for (const auto& b : buffers) {
                if (auto sample = makeSampleBuffer(b, pts)) target->append(sample);
                const double duration = static_cast<double>(b->frameCount) / b->format.sampleRate;
                pts = pts + MediaTime::fromSeconds(duration, 48000);
                // Sleeps half the buffer's length, so 60 s of speech is fed in about 30 s, while
                // pts above still moves by the full length.
                std::this_thread::sleep_for(std::chrono::duration<double>(duration / 2));
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(tailSeconds));
            MainQueue::shared()->async([weak, completion] {
                if (auto self = weak.lock()) self->finish(completion);
            });
        }).detach();
    }

    void finish(const Completion& completion) {
        transcriber->stop();
        const int n = static_cast<int>(aligner.tokens().size());
        const bool passed = aligner.position() >= passMark(n, fixture.endTolerance);
        printLine("VOICE_PROBE " + fixture.name + " end=" + std::to_string(aligner.position()) + "/" + std::to_string(n) +
                  " updates=" + std::to_string(updates) + " passed=" + (passed ? "true" : "false"));
        printLine("VOICE_PROBE " + fixture.name + " heard_tail=" + tail(lastText, 80));
        // Ends the self-ownership, yet keeps the session alive in a local until the completion has
        // returned.
        auto self = std::move(keepAlive);
        completion(passed);
    }

    const Fixture& fixture;
    std::shared_ptr<OnDeviceTranscriber> transcriber = std::make_shared<OnDeviceTranscriber>();
    ScriptAligner aligner;
    std::string lastText;
    int updates = 0;
    std::shared_ptr<ProbeSession> keepAlive;
};

// Takes the first fixture and calls itself with the rest from that session's completion, carrying
// the failure count along by value. The empty list ends the process.
void probe(std::vector<const Fixture*> fixtures, int failures) {
    if (fixtures.empty()) {
        if (failures == 0) {
            printLine("VOICE_PROBE_OK");
            // Relies on guardedExit() not returning, since the failure line follows directly.
            guardedExit(0);
        }
        printLine("VOICE_PROBE_FAILED cases=" + std::to_string(failures));
        guardedExit(1);
    }
    const Fixture* first = fixtures.front();
    std::vector<const Fixture*> rest(fixtures.begin() + 1, fixtures.end());
    auto session = std::make_shared<ProbeSession>(*first);
    session->run([rest, failures](bool passed) { probe(rest, failures + (passed ? 0 : 1)); });
}

}  // namespace

// Allows a shortfall of a twentieth of the tokens or the fixture's tolerance, whichever is larger:
// with a tolerance of 6, 200 tokens need 190 and 60 need 54.
int passMark(int tokens, int endTolerance) { return tokens - std::max(tokens / 20, endTolerance); }

// Walks back over UTF-8 continuation bytes (10xxxxxx) so the cut falls on the start of a code
// point. For two three-byte characters followed by "a", a count of 2 returns the last 4 bytes.
// Shorter text comes back whole.
std::string tail(const std::string& text, size_t count) {
    size_t characters = 0;
    size_t at = text.size();
    while (at > 0 && characters < count) {
        --at;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        ++characters;
    }
    return text.substr(at);
}

void run(bool requestPermission) {
    auto& service = SpeechRecognitionService::shared();
    const SpeechAuthorization status = service.authorizationStatus();
    if (status == SpeechAuthorization::notDetermined && requestPermission) {
        // The answer, or the deadline, reads the status again; whichever comes first.
        auto answered = std::make_shared<bool>(false);
        service.requestAuthorization([answered](SpeechAuthorization) {
            // The flag lets only the first of answer and deadline go on; the second would start
            // the probe again. Passing false means permission is requested once at most.
            if (std::exchange(*answered, true)) return;
            run(false);
        });
        MainQueue::shared()->asyncAfter(authorizationTimeout, [answered] {
            if (std::exchange(*answered, true)) return;
            run(false);
        });
        return;
    }
    if (status != SpeechAuthorization::authorized) {
        printLine(std::string("VOICE_PROBE_SKIPPED authorization=") + authorizationWord(status) +
                  " · rerun with --request-permission, or allow Vantory in Settings → Privacy → Speech Recognition");
        guardedExit(2);
    }
    probe({&Fixture::chinese(), &Fixture::english()}, 0);
}

int speechReport() {
    auto& service = SpeechRecognitionService::shared();
    // macOS sets this variable for sandboxed processes.
    const bool sandboxed = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
    printLine(std::string("SPEECH_REPORT authorization=") + authorizationWord(service.authorizationStatus()) +
              " sandboxed=" + (sandboxed ? "true" : "false"));
    for (const char* locale : {"zh-CN", "en-US"}) {
        auto recognizer = service.makeRecognizer(locale);
        // Without a recogniser for the locale, both flags are false and nothing is dereferenced.
        const bool onDevice = recognizer && recognizer->supportsOnDeviceRecognition();
        const bool available = recognizer && recognizer->isAvailable();
        printLine(std::string("SPEECH_LANGUAGE ") + locale + " recognizer=" + (recognizer ? "true" : "false") +
                  " on_device=" + (onDevice ? "true" : "false") + " available=" + (available ? "true" : "false"));
    }
    return 0;
}

}  // namespace vantory::VoiceFollowProbe
