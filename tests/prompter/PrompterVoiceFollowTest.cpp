/*
 * Runs the voice follower against a fake speech service, with a clock and queue the tests move by
 * hand. start opens a stream; the tests feed audio with append and recognised text with partial,
 * and the follower passes the words to its aligner and reports through onProgress and
 * onStatusChange. Missing audio and falling silent are matters of time, so they show after
 * world.advance. Stopping, restarting and failing are checked for what they leave in the status
 * and the position.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "prompter/PrompterVoiceFollow.h"
#include "tests/prompter/FakeSpeech.h"

namespace vantory {
namespace {

using Status = PrompterVoiceFollow::Status;
using testing::recognizerAudio;

const char* const script =
    "Welcome to Vantory, a recorder built for people who would rather speak than edit. Everything you see in the "
    "preview is exactly what ends up in the file. There is no timeline, no export step, and no second pass.";

class PrompterVoiceFollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        follow->onStatusChange = [this](const Status& s) { statuses.push_back(s); };
        follow->onProgress = [this] { ++progress; };
        follow->setScript(script);
    }
    // The newest stream. A restart opens another, so ask again rather than keep the reference;
    // there must be at least one stream, or the index wraps around.
    testing::FakeStream& current() { return world.speech->stream(world.speech->streamCount() - 1); }
    // 0.25 s of microphone audio, then `seconds` pass.
    void hear(double seconds = 0.25) {
        // The stamp is 50 for each buffer while the world's clock moves on, so what ends the
        // no-audio state is a buffer arriving, not its time.
        follow->append(recognizerAudio(0.25, 50));
        world.advance(seconds);
    }

    // Declared before the follower: members are built in this order and destroyed in reverse, so
    // the fakes are in place when create runs and outlast the fixture's hold on the follower.
    testing::SpeechWorld world;
    std::shared_ptr<PrompterVoiceFollow> follow = PrompterVoiceFollow::create();
    std::vector<Status> statuses;
    int progress = 0;
};

TEST_F(PrompterVoiceFollowTest, FollowsTheScriptAndTellsListeningOffScriptAndNoAudio) {
    ASSERT_TRUE(follow->start());
    EXPECT_EQ(follow->status(), Status::listening());
    EXPECT_TRUE(follow->isActive());
    EXPECT_EQ(current().options.modelText, script);
    EXPECT_FALSE(current().options.contextualStrings.empty());
    EXPECT_LE(current().options.contextualStrings.size(), 100u);
    EXPECT_EQ(follow->language(), ScriptLanguage::english);

    hear();
    current().partial("welcome to vantory a recorder built for people");
    EXPECT_GT(follow->aligner().position(), 5);
    EXPECT_EQ(progress, 1);

    // Off script for 1.2 s: still listening; past it: off script.
    const int reached = follow->aligner().position();
    const std::vector<std::string> aside = {"so yeah my cat", "walked", "across", "keyboard", "honestly", "pretty", "funny"};
    std::string heard = "welcome to vantory a recorder built for people";
    std::string said = heard;
    for (int i = 0; i < 4; ++i) {
        said += " " + aside[static_cast<size_t>(i)];
        current().partial(said);
        EXPECT_EQ(follow->status(), Status::listening()) << i;
        hear(0.25);
    }
    // Four rounds of 0.25 s make 1.0 s; this brings it to 1.1875 s, just under the 1.2 s limit,
    // and the 0.0625 s below to 1.25 s, just over. All are exact binary fractions, so rounding
    // cannot tip the result.
    world.advance(0.1875);
    said += " " + aside[4];
    current().partial(said);
    EXPECT_EQ(follow->status(), Status::listening());
    hear(0.0625);
    said += " " + aside[5];
    current().partial(said);
    EXPECT_EQ(follow->status(), Status::offScript());
    EXPECT_EQ(follow->aligner().position(), reached);
    EXPECT_EQ(progress, 1) << "off-script words moved the position";

    // Reading on clears the off-script time.
    current().partial(said + " who would rather speak than edit");
    EXPECT_EQ(follow->status(), Status::listening());
    EXPECT_GT(follow->aligner().position(), reached);

    // No microphone buffer for more than 2 s: the watchdog shows it, off script or not.
    hear(0);
    world.advance(2.0);
    EXPECT_EQ(follow->status(), Status::listening());
    world.advance(0.5);
    EXPECT_EQ(follow->status(), Status::noAudio());
    hear(0);
    world.advance(0.5);
    EXPECT_EQ(follow->status(), Status::listening());

    follow->stop();
    EXPECT_EQ(follow->status(), Status::idle());
    EXPECT_FALSE(follow->isActive());
    const size_t seen = statuses.size();
    current().partial("everything you see in the preview");
    // 3 s is past the 2 s audio limit, so a watchdog still running would add a status.
    world.advance(3);
    EXPECT_EQ(statuses.size(), seen) << "updates or ticks after stop";
}

TEST_F(PrompterVoiceFollowTest, SilenceCountsFromTheStartUntilTheFirstBuffer) {
    ASSERT_TRUE(follow->start());
    world.advance(2.0);
    EXPECT_EQ(follow->status(), Status::listening());
    world.advance(0.5);
    EXPECT_EQ(follow->status(), Status::noAudio());
    EXPECT_TRUE(follow->start()) << "a second start while active";
    EXPECT_EQ(world.speech->streamCount(), 1u);
}

TEST_F(PrompterVoiceFollowTest, MicrophoneSentenceBlocksTheStart) {
    follow->microphoneProblem = [] { return std::optional<std::string>("Vantory cannot use the microphone."); };
    EXPECT_FALSE(follow->start());
    EXPECT_EQ(follow->status(), Status::unavailable("Vantory cannot use the microphone."));
    EXPECT_FALSE(follow->isActive());
    EXPECT_EQ(world.speech->streamCount(), 0u);
    // prepare asks microphoneProblem again, whereas stop leaves the sentence in place, so the
    // reason clears once the check passes and prepare is called.
    follow->prepare();
    EXPECT_EQ(follow->status(), Status::unavailable("Vantory cannot use the microphone."));
    follow->stop();
    EXPECT_EQ(follow->status(), Status::unavailable("Vantory cannot use the microphone.")) << "the reason stays";
    follow->microphoneProblem = [] { return std::nullopt; };
    follow->prepare();
    EXPECT_EQ(follow->status(), Status::idle());
}

TEST_F(PrompterVoiceFollowTest, UndecidedAuthorizationWaitsForTheAnswer) {
    world.speech->status = SpeechAuthorization::notDetermined;
    EXPECT_TRUE(follow->start());
    EXPECT_EQ(follow->status(), Status::starting());
    EXPECT_EQ(world.speech->streamCount(), 0u);
    // The answer arrives as queued work, so until the queue runs, start has returned true with no
    // stream open.
    world.queue->runUntilIdle();
    EXPECT_EQ(follow->status(), Status::listening());
    EXPECT_EQ(world.speech->streamCount(), 1u);

    // Stopped before the answer: the answer only refreshes the readiness status.
    follow->stop();
    world.speech->status = SpeechAuthorization::notDetermined;
    world.speech->answer = SpeechAuthorization::denied;
    // The question is out when stop comes. The late answer must not open a stream, so the count
    // stays at the 1 from above, but a refusal still shows.
    EXPECT_TRUE(follow->start());
    follow->stop();
    world.queue->runUntilIdle();
    EXPECT_EQ(follow->status(), Status::unavailable(TranscriberProblem::denied().message()));
    EXPECT_EQ(world.speech->streamCount(), 1u);
}

TEST_F(PrompterVoiceFollowTest, TranscriberGivingUpEndsFollowing) {
    ASSERT_TRUE(follow->start());
    // Each round fails the newest stream and leaves 0.3 s for a retry. By the end of five rounds
    // the follower has given up and passes on the error.
    for (int i = 0; i < 5; ++i) {
        current().fail("the decoder broke");
        world.advance(0.3);
    }
    EXPECT_EQ(follow->status(), Status::unavailable("Speech recognition stopped: the decoder broke"));
    EXPECT_FALSE(follow->isActive());
    EXPECT_FALSE(follow->transcriber().isRunning());
    follow->stop();
    EXPECT_EQ(follow->status().kind, Status::Kind::unavailable);
}

TEST_F(PrompterVoiceFollowTest, ARecognizerThatRestartsHoldsThePlaceAndSaysItIsStarting) {
    ASSERT_TRUE(follow->start());
    hear();
    current().partial("welcome to vantory a recorder built for people");
    const int position = follow->aligner().position();
    ASSERT_GT(position, 5);
    current().fail("The speech recognizer stopped unexpectedly.");
    EXPECT_EQ(follow->status(), Status::starting());
    hear(0.5);  // the watchdog looks, the new stream begins
    EXPECT_EQ(follow->status(), Status::starting());
    EXPECT_EQ(follow->aligner().position(), position);
    EXPECT_EQ(world.speech->streamCount(), 2u);
    // The new stream knows nothing of the old one's words, so its text starts mid-script and has
    // to match from the held place. This first text is also what ends the starting status.
    current().partial("who would rather speak than edit");
    EXPECT_EQ(follow->status(), Status::listening());
    EXPECT_GT(follow->aligner().position(), position);
}

TEST_F(PrompterVoiceFollowTest, FallingSilentInsideTheLastSentenceReadsItToTheEnd) {
    follow->setScript("Welcome to Vantory. There is no timeline, no export step, and no second pass.");
    ASSERT_TRUE(follow->start());
    hear();
    // The last word came back as another, and nothing follows.
    current().partial("welcome to vantory there is no timeline no export step and no second path");
    const int count = static_cast<int>(follow->aligner().tokens().size());
    EXPECT_EQ(follow->aligner().position(), count - 1);
    // Half the wait is not enough; the full one added below makes 1.5 times it. The position can
    // then go from count - 1 to count though "path" did not match "pass".
    world.advance(PrompterVoiceFollow::silenceBeforeFinish / 2);
    EXPECT_EQ(follow->aligner().position(), count - 1);
    world.advance(PrompterVoiceFollow::silenceBeforeFinish);
    EXPECT_EQ(follow->aligner().position(), count);
}

// The recogniser wrote nothing for the last word, yet the audio holds it: falling silent then
// reaches the end. Silence after the last heard word, talk, or speech long after it do not.
TEST_F(PrompterVoiceFollowTest, ALastWordTheRecognizerWroteNothingForIsReadWhenTheAudioHoldsIt) {
    const struct Case {
        const char* what;
        std::vector<std::pair<double, float>> after;  // audio after "second": seconds, loudness
        bool reachesTheEnd;
    } cases[] = {
        {"the last word said", {{0.3, 0.3f}, {0.6, 0}}, true},
        {"nothing said", {{0.9, 0}}, false},
        {"speech long after", {{0.6, 0}, {0.3, 0.3f}, {0.6, 0}}, false},
        {"talk far longer than a word", {{2.5, 0.3f}, {0.6, 0}}, false},
    };
    for (const auto& c : cases) {
        follow->setScript("Welcome to Vantory. There is no timeline, no export step, and no second pass.");
        ASSERT_TRUE(follow->start());
        // Thirteen words, a quarter of a second each, half a second into the stream.
        const std::string heard = "welcome to vantory there is no timeline no export step and no second";
        // Half a second of silence brings the stamps to 50, where the first word begins. They run
        // on across calls to say, so the buffers form one unbroken stretch of audio.
        double at = 49.5;
        auto say = [&](double seconds, float loudness) {
            // Rounded, because 0.3 / 0.02 may come out just under 15 and truncation would lose a
            // buffer.
            for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02)); ++i, at += 0.02) {
                follow->append(recognizerAudio(0.02, at, loudness));
            }
        };
        say(0.5, 0);
        say(13 * 0.25, 0.3f);
        for (const auto& [seconds, loudness] : c.after) say(seconds, loudness);
        std::vector<RecognizedSegment> words;
        std::istringstream in(heard);
        // Segment times count from the start of the stream: the thirteenth word runs from 0.5 + 12
        // * 0.25 = 3.5 to 3.75 s, about where the row's own audio begins.
        for (std::string w; in >> w;) words.push_back({w, 0.5 + 0.25 * double(words.size()), 0.25});
        current().partial(heard, words);
        const int count = static_cast<int>(follow->aligner().tokens().size());
        ASSERT_EQ(follow->aligner().position(), count - 1) << c.what;
        world.advance(PrompterVoiceFollow::silenceBeforeFinish * 1.1);
        EXPECT_EQ(follow->aligner().position() == count, c.reachesTheEnd) << c.what;
        // The rows share one follower, and setting the same script keeps the place, so it takes
        // rewind to bring the next row back to the start.
        follow->stop();
        follow->rewind();
    }
}

TEST_F(PrompterVoiceFollowTest, TheRecognizerListensForNumbersInWords) {
    follow->setScript("The laptop costs $649. It ships in 5 days.");
    ASSERT_TRUE(follow->start());
    EXPECT_EQ(current().options.modelText, "The laptop costs six hundred forty nine dollars. It ships in five days.");
    EXPECT_THAT(current().options.modelVariants, ::testing::Contains(std::string("laptop costs dollar six hundred forty nine it ships")));
    hear();
    // The extra "and" is in neither text above, and the aligner still reaches the end.
    current().partial("the laptop costs six hundred and forty nine dollars it ships in five days");
    EXPECT_EQ(follow->aligner().position(), static_cast<int>(follow->aligner().tokens().size()));
}

TEST_F(PrompterVoiceFollowTest, NewScriptRestartsRecognitionAndTheSameScriptKeepsThePlace) {
    ASSERT_TRUE(follow->start());
    hear();
    current().partial("welcome to vantory a recorder built for people");
    const int position = follow->aligner().position();
    ScriptAligner* aligner = &follow->aligner();
    follow->setScript(script);
    EXPECT_EQ(&follow->aligner(), aligner);
    EXPECT_EQ(follow->aligner().position(), position);
    EXPECT_EQ(world.speech->streamCount(), 1u);

    follow->setScript("大家好，欢迎来到这一期的节目。今天我们来聊一聊一气呵成的录制方式。");
    EXPECT_EQ(follow->aligner().position(), 0);
    EXPECT_EQ(follow->language(), ScriptLanguage::chinese);
    // The language is worked out again from the new text and picks the locale of the new stream;
    // no second start is needed.
    EXPECT_EQ(world.speech->last->locale(), "zh-CN");
    EXPECT_EQ(follow->status(), Status::listening());

    follow->rewind();
    follow->reposition(3);
    EXPECT_EQ(progress, 3);
}

}  // namespace
}  // namespace vantory
