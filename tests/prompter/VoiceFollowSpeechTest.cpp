#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/core/MainQueue.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "prompter/PrompterVoiceFollow.h"

namespace vantory {
namespace {

const char* const paragraph =
    "Welcome to Vantory, a recorder built for people who would rather speak than edit. Everything you see in the "
    "preview is exactly what ends up in the file. There is no timeline, no export step, and no second pass. Today I "
    "want to show you how the teleprompter keeps up with your voice.";

// The real recogniser behind voice follow, fed with espeak-ng's reading.
class VoiceFollowSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::install(queue);
        if (!findSpeechModel("en-US", speechModelFolders())) GTEST_SKIP() << "no English speech model installed";
        if (!synthesizerVoice("en-US")) GTEST_SKIP() << "espeak-ng has no English voice";
        follow->setScript(paragraph);
        ASSERT_TRUE(follow->start()) << follow->status().message;
        auto inner = follow->transcriber().onUpdate;
        follow->transcriber().onUpdate = [this, inner](const TranscriptUpdate& u) {
            if (u.isFinal) finishedStreams.insert(u.streamID);
            if (inner) inner(u);
        };
    }
    void TearDown() override { follow->stop(); }

    // Reads `text` into voice follow as microphone buffers of 0.1 s at four times real time,
    // stamped on a capture clock that starts at `pts`, then waits for the stream's last words.
    void read(const std::string& text, double& pts) {
        auto speech = synthesizeSpeech(text, "en-US", 30);
        ASSERT_TRUE(speech) << speech.error().message;
        sampleRate = speech->sampleRate;
        const auto frames = static_cast<size_t>(speech->sampleRate / 10);
        for (size_t at = 0; at < speech->samples.size(); at += frames) {
            AudioPayload p;
            p.format = AudioFormat::float32(speech->sampleRate, 1);
            p.frameCount = static_cast<int64_t>(std::min(frames, speech->samples.size() - at));
            p.planes.emplace_back(reinterpret_cast<const uint8_t*>(speech->samples.data() + at),
                                  reinterpret_cast<const uint8_t*>(speech->samples.data() + at + p.frameCount));
            follow->append(SampleBuffer::makeAudio(std::move(p), MediaTime::fromSeconds(pts, 48000)));
            pts += static_cast<double>(frames) / speech->sampleRate;
            queue->runUntil([] { return false; }, 0.025);
        }
        // Silence lets the last words settle.
        silence(10, 0.05, pts);
    }
    // `buffers` of 0.1 s of silence, one every `pace` seconds.
    void silence(int buffers, double pace, double& pts) {
        std::vector<float> quiet(static_cast<size_t>(sampleRate / 10), 0.0f);
        for (int i = 0; i < buffers; ++i) {
            AudioPayload p;
            p.format = AudioFormat::float32(sampleRate, 1);
            p.frameCount = static_cast<int64_t>(quiet.size());
            p.planes.emplace_back(quiet.size() * sizeof(float), 0);
            follow->append(SampleBuffer::makeAudio(std::move(p), MediaTime::fromSeconds(pts, 48000)));
            pts += 0.1;
            queue->runUntil([] { return false; }, pace);
        }
    }
    // The recogniser decodes on a thread of its own, which a busy machine leaves far behind audio
    // fed at four times real time. With the audio stopped the stream ends, and its final result
    // comes once everything it was given has been decoded.
    void catchUp() {
        const int stream = follow->transcriber().streamID();
        ASSERT_TRUE(queue->runUntil([&] { return finishedStreams.count(stream) > 0; }, 60)) << "no final result";
    }

    std::set<int> finishedStreams;
    double sampleRate = 22050;  // the speech's, for the silence after it

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<PrompterVoiceFollow> follow = PrompterVoiceFollow::create();
};

TEST_F(VoiceFollowSpeechTest, ReadingTheParagraphReachesItsEnd) {
    double pts = 100;
    read(paragraph, pts);
    catchUp();
    const int n = static_cast<int>(follow->aligner().tokens().size());
    EXPECT_GE(follow->aligner().position(), n - n / 20) << "of " << n;
    silence(10, 0.1, pts);  // sound again, after the pause that waiting made
    EXPECT_EQ(follow->status(), PrompterVoiceFollow::Status::listening());
}

TEST_F(VoiceFollowSpeechTest, OffScriptSpeechDoesNotMoveForward) {
    double pts = 100;
    read("Welcome to Vantory, a recorder built for people who would rather speak than edit.", pts);
    catchUp();
    const int reached = follow->aligner().position();
    EXPECT_GE(reached, 12);
    // A script-only model hears this as a salad of script words.
    read("So yeah, you know, I actually tried this last week with my cat walking across the keyboard, and it was "
         "honestly pretty funny. My neighbour bakes bread on Sundays and the whole street smells of it.",
         pts);
    catchUp();
    // The aligner may drift by its back tolerance (two English tokens) while nothing matches.
    EXPECT_LE(follow->aligner().position(), reached + 2);
}

}  // namespace
}  // namespace vantory
