#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "prompter/OnDeviceTranscriber.h"
#include "tests/prompter/FakeSpeech.h"

namespace vantory {
namespace {

using testing::recognizerAudio;

class OnDeviceTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        transcriber->onUpdate = [this](const TranscriptUpdate& u) { updates.push_back(u); };
        transcriber->onProblem = [this](const TranscriberProblem& p) { problems.push_back(p); };
    }
    void startEnglish() { ASSERT_EQ(transcriber->start("en-US", {"Vantory"}, "Welcome to Vantory."), std::nullopt); }
    size_t streams() const { return world.speech->streamCount(); }
    testing::FakeStream& stream(size_t i) { return world.speech->stream(i); }
    // Appends `seconds` of audio in 0.5 s buffers, with a result from the current stream after
    // every buffer when `talking`.
    void feed(double seconds, bool talking) {
        for (double t = 0; t < seconds - 1e-9; t += 0.5) {
            transcriber->append(recognizerAudio(0.5, 100 + t));
            world.advance(0.5);
            if (talking) stream(streams() - 1).partial("words");
        }
    }

    testing::SpeechWorld world;
    std::shared_ptr<OnDeviceTranscriber> transcriber = std::make_shared<OnDeviceTranscriber>();
    std::vector<TranscriptUpdate> updates;
    std::vector<TranscriberProblem> problems;
};

TEST_F(OnDeviceTranscriberTest, ReadinessProblemsInOrder) {
    struct Case {
        SpeechAuthorization status;
        bool knowsLanguage, onDevice, available;
        std::optional<TranscriberProblem> problem;
    };
    const std::string name = "English (United States)";
    const Case cases[] = {
        {SpeechAuthorization::notDetermined, true, true, true, TranscriberProblem::notDetermined()},
        {SpeechAuthorization::denied, true, true, true, TranscriberProblem::denied()},
        {SpeechAuthorization::restricted, false, true, true, TranscriberProblem::restricted()},
        {SpeechAuthorization::authorized, false, true, true, TranscriberProblem::unsupportedLanguage(name)},
        {SpeechAuthorization::authorized, true, false, true, TranscriberProblem::onDeviceModelMissing(name)},
        {SpeechAuthorization::authorized, true, true, false, TranscriberProblem::unavailable()},
        {SpeechAuthorization::authorized, true, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        world.speech->status = c.status;
        world.speech->knowsLanguage = c.knowsLanguage;
        world.speech->onDevice = c.onDevice;
        world.speech->available = c.available;
        EXPECT_EQ(OnDeviceTranscriber::problem("en-US"), c.problem);
        EXPECT_EQ(transcriber->start("en-US", {}), c.problem);
        EXPECT_EQ(transcriber->isRunning(), !c.problem);
    }
}

TEST_F(OnDeviceTranscriberTest, ProblemSentences) {
    const std::pair<TranscriberProblem, const char*> cases[] = {
        {TranscriberProblem::unsupportedLanguage("Klingon"), "This computer cannot recognize Klingon."},
        {TranscriberProblem::onDeviceModelMissing("Chinese (China)"),
         "On-device recognition for Chinese (China) is not installed. Install a speech model for Chinese (China), "
         "then try again. Vantory never sends audio off this computer."},
        {TranscriberProblem::failed("the decoder broke"), "Speech recognition stopped: the decoder broke"},
        {TranscriberProblem::notDetermined(), "Speech recognition permission has not been granted yet."},
        {TranscriberProblem::denied(),
         "Speech recognition is off for Vantory. Turn it on in Settings → Privacy → Speech Recognition."},
        {TranscriberProblem::restricted(), "Speech recognition is restricted on this computer."},
        {TranscriberProblem::unavailable(), "Speech recognition is unavailable right now. Try again in a moment."},
    };
    for (const auto& [problem, sentence] : cases) EXPECT_EQ(problem.message(), sentence);
}

TEST_F(OnDeviceTranscriberTest, KeepsTheFirstHundredPhrasesAndPassesTheScript) {
    std::vector<std::string> phrases;
    for (int i = 0; i < 150; ++i) phrases.push_back("phrase" + std::to_string(i));
    ASSERT_EQ(transcriber->start("en-US", phrases, "The script."), std::nullopt);
    ASSERT_EQ(streams(), 1u);
    const auto& sent = stream(0).options.contextualStrings;
    ASSERT_EQ(sent.size(), 100u);
    EXPECT_EQ(sent.front(), "phrase0");
    EXPECT_EQ(sent.back(), "phrase99");
    EXPECT_EQ(stream(0).options.modelText, "The script.");
    EXPECT_EQ(transcriber->streamID(), 1);
}

TEST_F(OnDeviceTranscriberTest, RollsOverAtTheHardLimitWhileResultsKeepComing) {
    startEnglish();
    feed(57.5, true);
    EXPECT_EQ(streams(), 1u) << "45 s with results arriving is no reason to roll over";
    feed(0.5, true);
    ASSERT_EQ(streams(), 2u);
    EXPECT_TRUE(stream(0).ended);
    EXPECT_EQ(transcriber->streamID(), 2);
    feed(5, true);
    EXPECT_EQ(streams(), 2u);
}

TEST_F(OnDeviceTranscriberTest, RollsOverOnceAfterTheSoftLimitAndAQuietSpell) {
    startEnglish();
    feed(45, true);
    EXPECT_EQ(streams(), 1u);
    // Results stop: within 0.8 s of the last one the stream goes on.
    transcriber->append(recognizerAudio(0.5, 145));
    world.clock->advance(0.75);
    transcriber->append(recognizerAudio(0.5, 145.5));
    world.queue->runUntilIdle();
    EXPECT_EQ(streams(), 1u);
    world.clock->advance(0.0625);
    transcriber->append(recognizerAudio(0.5, 145.5));
    transcriber->append(recognizerAudio(0.5, 146));  // only one roll-over is asked for
    world.queue->runUntilIdle();
    EXPECT_EQ(streams(), 2u);
}

// A recogniser slow to write a hard word is quiet too: while the audio still holds speech the
// stream goes on, and it rolls over once the reader pauses.
TEST_F(OnDeviceTranscriberTest, NoSoftRollOverWhileTheAudioStillHoldsSpeech) {
    startEnglish();
    double at = 100;
    // Words of 0.26 s with 0.04 s between them.
    auto say = [&](double seconds, float loudness, bool talking) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02)); ++i, at += 0.02) {
            transcriber->append(recognizerAudio(0.02, at, i % 15 < 13 ? loudness : 0));
            world.advance(0.02);
            if (talking && i % 10 == 0) stream(streams() - 1).partial("words");
        }
    };
    say(0.5, 0, false);
    say(45, 0.3f, true);
    ASSERT_EQ(streams(), 1u);
    say(2, 0.3f, false);  // speech the recogniser writes nothing for
    EXPECT_EQ(streams(), 1u);
    say(OnDeviceTranscriber::quietSpell * 0.8, 0, false);
    EXPECT_EQ(streams(), 1u) << "a breath is no pause";
    say(OnDeviceTranscriber::quietSpell * 0.4, 0, false);
    EXPECT_EQ(streams(), 2u);
    EXPECT_TRUE(stream(0).ended);
}

// Results that keep coming are no reason to cut a sentence in two at the hard limit: past the
// soft limit the stream rolls over in the first pause between sentences.
TEST_F(OnDeviceTranscriberTest, PastTheSoftLimitAStreamRollsOverBetweenSentences) {
    startEnglish();
    double at = 100;
    auto say = [&](double seconds, float loudness) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02)); ++i, at += 0.02) {
            transcriber->append(recognizerAudio(0.02, at, i % 15 < 13 ? loudness : 0));
            world.advance(0.02);
            if (i % 5 == 0) stream(streams() - 1).partial("words");
        }
    };
    say(0.5, 0);
    say(44, 0.3f);
    say(0.3, 0);  // a pause before the soft limit
    say(2, 0.3f);
    ASSERT_EQ(streams(), 1u);
    say(OnDeviceTranscriber::quietSpell * 0.8, 0);
    EXPECT_EQ(streams(), 1u);
    say(OnDeviceTranscriber::quietSpell * 0.4, 0);
    EXPECT_EQ(streams(), 2u) << "the pause after the sentence, though results still came";
}

// A recogniser can lose its way inside a stream: its result stops changing for the rest of the
// stream although the reader goes on. A new stream hears the reader again; a reader who pauses,
// or a recogniser that keeps writing, is no reason for one.
TEST_F(OnDeviceTranscriberTest, AStreamWhoseResultStopsChangingWhileTheReaderTalksStartsAgain) {
    struct Case {
        const char* name;
        float loudness;       // of the audio while the result stands still
        bool writing;         // results keep coming
        double seconds;
        size_t streams;
        double burst = 0;     // seconds of speech first
    };
    const Case cases[] = {
        {"talking, nothing new", 0.3f, false, OnDeviceTranscriber::stalledResults + 0.3, 2},
        {"talking, nothing new for a little less", 0.3f, false, OnDeviceTranscriber::stalledResults - 0.3, 1},
        {"talking and written", 0.3f, true, 3 * OnDeviceTranscriber::stalledResults, 1},
        {"a long pause", 0.0f, false, 3 * OnDeviceTranscriber::stalledResults, 1},
        {"a cough in a long pause", 0.0f, false, 3 * OnDeviceTranscriber::stalledResults, 1,
         OnDeviceTranscriber::stalledSpeech * 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SpeechWorld w;
        auto t = std::make_shared<OnDeviceTranscriber>();
        ASSERT_EQ(t->start("en-US", {"Vantory"}, "Welcome to Vantory."), std::nullopt);
        auto streams = [&] { return w.speech->streamCount(); };
        double at = 100;
        // Words of 0.26 s with 0.04 s between them.
        auto say = [&](double seconds, float loudness, bool writing) {
            for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.02)); ++i, at += 0.02) {
                t->append(recognizerAudio(0.02, at, i % 15 < 13 ? loudness : 0));
                w.advance(0.02);
                if (writing && i % 10 == 0) w.speech->stream(streams() - 1).partial("words " + std::to_string(i));
            }
        };
        say(0.5, 0, false);
        say(5, 0.3f, true);
        ASSERT_EQ(streams(), 1u);
        say(c.burst, 0.3f, false);
        say(c.seconds - c.burst, c.loudness, c.writing);
        EXPECT_EQ(streams(), c.streams);
        if (c.streams == 2) {
            EXPECT_TRUE(w.speech->stream(0).ended);
            say(OnDeviceTranscriber::stalledResults - 0.5, c.loudness, false);
            EXPECT_EQ(streams(), 2u) << "the new stream gets its own time to write";
        }
    }
}

// A recogniser holds the last words open until more audio or the end of the stream: when the
// audio stops (no buffers, not silence), the stream is ended so its final result gives them.
TEST_F(OnDeviceTranscriberTest, AudioThatStopsEndsTheStreamSoItsLastWordsComeOut) {
    startEnglish();
    feed(3, true);
    transcriber->append(recognizerAudio(0.5, 103));
    world.advance(OnDeviceTranscriber::audioEndFlush * 0.9);
    EXPECT_EQ(streams(), 1u) << "a short wait is not the end";
    world.advance(OnDeviceTranscriber::audioEndFlush * 0.2);
    ASSERT_EQ(streams(), 2u);
    EXPECT_TRUE(stream(0).ended);
    stream(0).final("welcome to vantory");
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().streamID, 1);
    EXPECT_TRUE(updates.back().isFinal);
    EXPECT_EQ(streams(), 2u) << "the final result of an ended stream starts nothing";
    // Nothing more to end until audio comes again; then it goes to the new stream.
    world.advance(5);
    EXPECT_EQ(streams(), 2u);
    feed(1, false);
    EXPECT_GT(stream(1).samples, 0u);
    EXPECT_FALSE(stream(1).ended);
}

// The speech the reader said after a word, measured in the audio itself: one run that begins
// soon after the word and is followed by quiet, above the noise floor whatever it is, and
// whatever lengths the source cuts its buffers in (a sound server sends pieces shorter than
// it was asked for, and a frame of the measure then spans buffers).
TEST_F(OnDeviceTranscriberTest, SpeechAfterAWordIsOneRunOfLoudAudioFollowedByQuiet) {
    struct Piece {
        double seconds;
        float amplitude;
    };
    const struct Case {
        const char* what;
        float floor;  // a steady hum under everything
        std::vector<Piece> pieces;  // from 100 s on the capture clock, after half a second of quiet
        double after;               // the word's end
        double speech;
    } cases[] = {
        {"words right after", 0, {{1, 0.3f}, {0.4, 0.3f}, {0.5, 0}}, 101, 0.4},
        {"words after a short breath", 0, {{1, 0.3f}, {0.2, 0}, {0.4, 0.3f}, {0.5, 0}}, 101, 0.4},
        {"over a hum", 0.01f, {{1, 0.3f}, {0.4, 0.3f}, {0.5, 0}}, 101, 0.4},
        {"nothing said", 0, {{1, 0.3f}, {0.8, 0}}, 101, 0},
        {"nothing but the hum", 0.01f, {{1, 0.3f}, {0.8, 0}}, 101, 0},
        {"words long after", 0, {{1, 0.3f}, {0.6, 0}, {0.3, 0.3f}, {0.5, 0}}, 101, 0},
        {"still talking", 0, {{1, 0.3f}, {1.5, 0.3f}}, 101, 0},
        {"talking again after a spell", 0, {{1, 0.3f}, {0.3, 0.3f}, {0.3, 0}, {0.3, 0.3f}, {0.3, 0}}, 101, 0},
        {"not yet quiet for a spell", 0, {{1, 0.3f}, {0.4, 0.3f}, {0.1, 0}}, 101, 0},
    };
    for (const double bufferSeconds : {0.02, 0.005, 0.025}) {
        for (const auto& c : cases) {
            startEnglish();
            double at = 99.5;
            std::vector<Piece> pieces = {{0.5, 0}};
            pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
            for (const auto& piece : pieces) {
                const int buffers = static_cast<int>(std::lround(piece.seconds / bufferSeconds));
                for (int i = 0; i < buffers; ++i, at += bufferSeconds) {
                    transcriber->append(recognizerAudio(bufferSeconds, at, std::max(piece.amplitude, c.floor)));
                }
            }
            EXPECT_NEAR(transcriber->speechAfter(c.after), c.speech, 0.03) << c.what << ", buffers of " << bufferSeconds << " s";
            transcriber->stop();
        }
    }
}

TEST_F(OnDeviceTranscriberTest, LateResultsKeepTheirStreamAndWordsUseTheCaptureClock) {
    startEnglish();
    transcriber->append(recognizerAudio(0.5, 100.0));
    transcriber->append(recognizerAudio(0.5, 100.5));
    stream(0).partial("welcome to", {{"welcome", 1.5, 0.4}, {"to", 2.0, 0.2}});
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].streamID, 1);
    EXPECT_EQ(updates[0].words, (std::vector<TranscribedWord>{{"welcome", 101.5, 0.4}, {"to", 102.0, 0.2}}));

    // The final result rolls over at once; a late partial of stream 1 still says stream 1.
    stream(0).final("welcome to vantory");
    ASSERT_EQ(streams(), 2u);
    EXPECT_TRUE(updates.back().isFinal);
    transcriber->append(recognizerAudio(0.5, 200.0));
    stream(1).partial("there", {{"there", 0.25, 0.3}});
    EXPECT_EQ(updates.back().streamID, 2);
    EXPECT_EQ(updates.back().words.front().start, 200.25);

    // A roll-over by length, then the old stream's late partial.
    feed(58, false);
    ASSERT_EQ(streams(), 3u);
    stream(1).partial("there is no");
    EXPECT_EQ(updates.back().streamID, 2);
    EXPECT_EQ(updates.back().text, "there is no");
    EXPECT_EQ(transcriber->streamID(), 3);
    // An error on that old stream starts nothing.
    stream(1).fail("late failure");
    world.advance(OnDeviceTranscriber::retryDelay + 0.1);  // past a retry, short of the audio-end flush
    EXPECT_EQ(streams(), 3u);
    EXPECT_TRUE(problems.empty());
}

TEST_F(OnDeviceTranscriberTest, RetriesFourErrorsAndStopsAtTheFifthWithinFifteenSeconds) {
    startEnglish();
    for (int i = 0; i < 4; ++i) {
        stream(streams() - 1).fail("no speech");
        world.advance(0.2);
        EXPECT_EQ(streams(), static_cast<size_t>(i + 1)) << "the retry waits 0.3 s";
        world.advance(0.1);
        EXPECT_EQ(streams(), static_cast<size_t>(i + 2));
    }
    EXPECT_TRUE(problems.empty());
    stream(streams() - 1).fail("no speech");
    ASSERT_EQ(problems, std::vector<TranscriberProblem>{TranscriberProblem::failed("no speech")});
    EXPECT_FALSE(transcriber->isRunning());
    world.advance(1);
    EXPECT_EQ(streams(), 5u);
    EXPECT_TRUE(stream(4).ended);
}

TEST_F(OnDeviceTranscriberTest, FailuresAgeOutAndTextClearsTheCount) {
    startEnglish();
    for (int i = 0; i < 4; ++i) {
        stream(streams() - 1).fail("e");
        world.advance(0.3);
    }
    world.advance(15);  // the four are now 15 s old
    stream(streams() - 1).fail("e");
    world.advance(0.3);
    EXPECT_TRUE(problems.empty());
    for (int i = 0; i < 3; ++i) {
        stream(streams() - 1).fail("e");
        world.advance(0.3);
    }
    stream(streams() - 1).partial("something heard");
    for (int i = 0; i < 4; ++i) {
        stream(streams() - 1).fail("e");
        world.advance(0.3);
    }
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(transcriber->isRunning());
}

TEST_F(OnDeviceTranscriberTest, StoppedBuffersAndFailedConversionsAreNotAudio) {
    transcriber->append(recognizerAudio(0.5, 1));
    EXPECT_EQ(transcriber->secondsSinceLastAudio(), std::nullopt);
    startEnglish();
    AudioPayload broken;  // planes shorter than the frame count
    broken.format = AudioFormat::float32(48000, 2);
    broken.frameCount = 480;
    broken.planes.emplace_back(16, 0);
    transcriber->append(SampleBuffer::makeAudio(std::move(broken), MediaTime::fromSeconds(1, 48000)));
    EXPECT_EQ(transcriber->secondsSinceLastAudio(), std::nullopt);
    EXPECT_EQ(stream(0).samples, 0u);

    transcriber->append(recognizerAudio(0.25));
    world.clock->advance(1.5);
    EXPECT_EQ(transcriber->secondsSinceLastAudio(), 1.5);
    EXPECT_EQ(stream(0).samples, 4000u);

    transcriber->stop();
    EXPECT_TRUE(stream(0).ended);
    EXPECT_TRUE(stream(0).cancelled);
    const size_t before = stream(0).samples;
    transcriber->append(recognizerAudio(0.25));
    EXPECT_EQ(stream(0).samples, before);
    stream(0).partial("after stop");
    EXPECT_TRUE(updates.empty());
    // Ids stay unique for the transcriber's life.
    startEnglish();
    EXPECT_EQ(transcriber->streamID(), 2);
}

TEST_F(OnDeviceTranscriberTest, AppendsFromAnotherThreadWhileTheMainThreadRollsOver) {
    startEnglish();
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (int i = 0; i < 400; ++i) transcriber->append(recognizerAudio(0.5, 100 + 0.5 * i));
        done = true;
    });
    while (!done) world.queue->runUntilIdle();
    capture.join();
    world.queue->runUntilIdle();
    // 200 s of audio without results: a roll-over every 45 s.
    EXPECT_GE(streams(), 2u);
    size_t total = 0;
    for (size_t i = 0; i < streams(); ++i) total += stream(i).samples;
    EXPECT_EQ(total, 400u * 8000u);
}

}  // namespace
}  // namespace vantory
