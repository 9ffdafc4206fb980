/*
 * Drives a PocketsphinxRecognizer from start to end with synthesized speech and checks what its
 * streams report. Audio goes in as 16 kHz float samples in blocks of 320, and results come back
 * through a callback that a test receives by running a manually driven main queue, so nothing is
 * asserted before runUntil or runUntilIdle has run. The fixture collects the reports of all its
 * streams in one list, tagged by stream id, which lets a test check order across streams.
 * Recogniser statistics show what the reports cannot: decoder starts, losses and dropped samples.
 * Tests that need the English model are skipped where it is not installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

#include "platform/core/MainQueue.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace vantory {
namespace {

const char* const script =
    "Welcome to Vantory, a recorder built for people who would rather speak than edit. Everything you see in the "
    "preview is exactly what ends up in the file. There is no timeline, no export step, and no second pass.";

// One callback report. When the callback brought no result, result holds a default-constructed
// one, so error has to be looked at as well.
struct Event {
    int stream;
    RecognitionResult result;
    bool error;
};

class PocketsphinxRecognizerTest : public ::testing::Test {
protected:
    // The queue is installed before the recogniser is built. A skip here keeps the test body from
    // running, so tests may use recognizer_ without a null check.
    void SetUp() override {
        queue_ = std::make_shared<ManualMainQueue>();
        MainQueue::install(queue_);
        auto model = findSpeechModel("en-US", speechModelFolders());
        if (!model) GTEST_SKIP() << "no English speech model installed";
        recognizer_ = std::make_shared<PocketsphinxRecognizer>("en-US", model);
    }

    // Returns an empty vector on failure, because ASSERT macros cannot be used in a function that
    // returns a value; callers that depend on the audio assert that it is not empty. The rate
    // check matters because the tests turn sample counts into seconds by dividing by 16000.
    std::vector<float> speak(const std::string& text) {
        auto speech = synthesizeSpeech(text, "en-US", 30, 16000);
        EXPECT_TRUE(speech) << (speech ? "" : speech.error().message);
        if (!speech) return {};
        EXPECT_EQ(speech->sampleRate, 16000);
        return speech->samples;
    }

    std::shared_ptr<RecognitionStream> start(int id, const std::string& text) {
        RecognitionOptions options;
        options.contextualStrings = {"Vantory"};
        options.modelText = text;
        // The id is captured by value, so reports of streams that run side by side can be told
        // apart in events_.
        return recognizer_->startStream(options, [this, id](const auto& result, const auto& error) {
            events_.push_back({id, result.value_or(RecognitionResult{}), error.has_value()});
        });
    }

    static void feed(RecognitionStream& s, const std::vector<float>& samples) {
        // Blocks of 320 samples are 20 ms; min shortens the last one, so 700 samples go in as 320,
        // 320 and 60.
        for (size_t at = 0; at < samples.size(); at += 320) s.append(samples.data() + at, std::min<size_t>(320, samples.size() - at));
    }
    // Feeds no faster than the decoder keeps up with, so that the queue never overflows.
    void feedPaced(RecognitionStream& s, const std::vector<float>& samples) {
        // decodedSeconds keeps counting from stream to stream, so the pace is measured from its
        // value at the start. If it stands at 5 here and at 6 later, 1 s of this audio is decoded,
        // and feeding pauses once the block just appended began more than 4 s into it.
        const double start = recognizer_->statistics().decodedSeconds;
        for (size_t at = 0; at < samples.size(); at += 320) {
            s.append(samples.data() + at, std::min<size_t>(320, samples.size() - at));
            while (static_cast<double>(at) / 16000 - (recognizer_->statistics().decodedSeconds - start) > 3) usleep(2000);
        }
    }

    // An error ends a stream just as a final result does, and a report that is both counts once.
    // The count runs over every stream in events_, so waiting for a second stream's end takes
    // finals(2), not finals(1).
    bool finals(int n) {
        int count = 0;
        for (const auto& e : events_) count += e.result.isFinal || e.error;
        return count >= n;
    }

    // Counts expected words that were heard anywhere, whatever their order. The heard text is
    // split at white space only, so it must already be in the form modelWords gives. A word that
    // modelWords returns twice counts twice even if it was heard once.
    static int wordsFound(const std::string& heard, const std::string& expected) {
        std::istringstream in(heard);
        std::set<std::string> words;
        for (std::string w; in >> w;) words.insert(w);
        int found = 0;
        for (const auto& w : modelWords(expected)) found += words.count(w) > 0;
        return found;
    }

    std::shared_ptr<ManualMainQueue> queue_;
    std::shared_ptr<PocketsphinxRecognizer> recognizer_;
    // Reports in order of arrival, from all streams of a test.
    std::vector<Event> events_;
};

TEST_F(PocketsphinxRecognizerTest, ReadsScriptSpeechWithPartialsAndTimedWords) {
    const std::string before = "Welcome to Vantory, a recorder built for people who would rather speak than edit.";
    const std::string after = "Everything you see in the preview is exactly what ends up in the file. There is no "
                              "timeline, no export step, and no second pass.";
    auto first = speak(before);
    auto second = speak(after);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Half a second of silence first: word times count from the stream's first sample. A pause
    // between the sentences: later words keep their times after it.
    std::vector<float> padded(8000, 0.0f);
    // The layout is 0.5 s of silence, the first sentence, 1.5 s of silence, then the rest.
    padded.insert(padded.end(), first.begin(), first.end());
    padded.insert(padded.end(), 24000, 0.0f);
    // Taken after the pause and before the second part goes in, so it is the time of that part's
    // first sample.
    const double resumesAt = static_cast<double>(padded.size()) / 16000;
    padded.insert(padded.end(), second.begin(), second.end());
    const double seconds = static_cast<double>(padded.size()) / 16000;
    auto stream = start(1, script);
    feedPaced(*stream, padded);
    stream->endAudio();
    ASSERT_TRUE(queue_->runUntil([&] { return finals(1); }, 60));

    // Two partials and a final are the least that lets the loop below compare one partial with the
    // one before it.
    ASSERT_GE(events_.size(), 3u);
    const Event& last = events_.back();
    ASSERT_TRUE(last.result.isFinal);
    EXPECT_FALSE(last.error);
    for (size_t i = 0; i + 1 < events_.size(); ++i) {
        EXPECT_FALSE(events_[i].result.isFinal);
        if (i > 0) {
            EXPECT_NE(events_[i].result.text, events_[i - 1].result.text) << "a partial repeats";
        }
    }
    auto words = modelWords(script);
    // The product is cut to a whole number: 39 words would ask for 27, since 39 * 0.7 is 27.3.
    EXPECT_GE(wordsFound(last.result.text, script), static_cast<int>(words.size() * 0.7)) << last.result.text;

    const auto& segments = last.result.segments;
    ASSERT_FALSE(segments.empty());
    // Allows a word to begin up to 0.1 s inside the leading silence of 0.5 s.
    EXPECT_GE(segments.front().offset, 0.4);
    EXPECT_GE(segments.back().offset, resumesAt);
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_GT(segments[i].duration, 0);
        EXPECT_LE(segments[i].offset + segments[i].duration, seconds + 0.1) << segments[i].text;
        if (i > 0) {
            // Words may touch but not overlap. The 1e-9 absorbs the rounding of offset plus
            // duration when one word begins where the last one ended.
            EXPECT_GE(segments[i].offset, segments[i - 1].offset + segments[i - 1].duration - 1e-9);
        }
    }
    std::string joined;
    for (const auto& s : segments) joined += (joined.empty() ? "" : " ") + s.text;
    EXPECT_EQ(joined, last.result.text);
}

TEST_F(PocketsphinxRecognizerTest, StreamsEndInOrderAndCancelledOnesStaySilent) {
    auto first = speak("Welcome to Vantory, a recorder built for people.");
    auto second = speak("There is no timeline, no export step.");
    auto one = start(1, script);
    auto two = start(2, script);
    auto three = start(3, script);
    // The second stream's audio arrives before the first stream's end, as after a roll-over.
    feedPaced(*one, first);
    // Fed without pacing: no report of this stream is expected until the first has ended, so
    // waiting here for its audio to be decoded could hold up the test.
    feed(*two, second);
    feed(*three, second);
    // Cancelled after its audio went in, so audio already handed over must not lead to a report
    // either.
    three->cancel();
    one->endAudio();
    two->endAudio();
    ASSERT_TRUE(queue_->runUntil([&] { return finals(2); }, 60));
    // The condition is never true, so the queue runs for the whole 0.3 s and a late report of the
    // cancelled stream has time to show up.
    queue_->runUntil([] { return false; }, 0.3);

    int finalOfOne = -1;
    int firstOfTwo = -1;
    // Finds the index of stream 1's final and of stream 2's first report; -1 means not seen, which
    // the assertions after the loop rule out before the two are compared.
    for (int i = 0; i < static_cast<int>(events_.size()); ++i) {
        EXPECT_NE(events_[i].stream, 3) << "a cancelled stream reported";
        if (events_[i].stream == 1 && events_[i].result.isFinal) finalOfOne = i;
        if (events_[i].stream == 2 && firstOfTwo < 0) firstOfTwo = i;
    }
    ASSERT_GE(finalOfOne, 0);
    ASSERT_GE(firstOfTwo, 0);
    EXPECT_LT(finalOfOne, firstOfTwo);
    EXPECT_GE(wordsFound(events_.back().result.text, "no timeline no export step"), 3) << events_.back().result.text;
}

// One decoder hears stream after stream (a roll-over keeps it): every stream's word times count
// from that stream's own first sample, not from the decoder's first.
TEST_F(PocketsphinxRecognizerTest, WordTimesOfEveryStreamCountFromItsOwnStart) {
    auto first = speak("Welcome to Vantory, a recorder built for people who would rather speak than edit.");
    auto second = speak("There is no timeline, no export step, and no second pass.");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    std::vector<float> later(16000, 0.0f);  // a second of silence, then the words
    later.insert(later.end(), second.begin(), second.end());
    const double seconds = static_cast<double>(later.size()) / 16000;
    for (int id = 1; id <= 3; ++id) {
        auto stream = start(id, script);
        feedPaced(*stream, id == 1 ? first : later);
        stream->endAudio();
        ASSERT_TRUE(queue_->runUntil([&] { return finals(id); }, 60));
        // The first stream is there to put several seconds on the decoder's clock before the
        // streams that are measured.
        if (id == 1) continue;
        const auto& segments = events_.back().result.segments;
        ASSERT_FALSE(segments.empty()) << "stream " << id;
        EXPECT_GE(segments.front().offset, 0.8) << "stream " << id << ": " << segments.front().text;
        // This upper bound catches times counted from the decoder's first sample: they would be
        // late by the length of the streams before.
        EXPECT_LE(segments.back().offset + segments.back().duration, seconds + 0.1)
            << "stream " << id << ": " << segments.back().text;
    }
    // Had each stream got a new decoder, its clock would start at zero anyway and the checks above
    // would show nothing.
    EXPECT_EQ(recognizer_->statistics().decoderStarts, 1);
}

TEST_F(PocketsphinxRecognizerTest, QueueDropsTheOldestAudioAndKeepsWordTimes) {
    // More audio than the queue holds, appended at once: the oldest goes, what is decoded keeps
    // its place in the stream.
    auto audio = speak("Everything you see in the preview is exactly what ends up in the file.");
    // Two seconds longer than the queue, so audio must be dropped, and the oldest part is silence
    // rather than words.
    std::vector<float> silence(static_cast<size_t>(16000 * (PocketsphinxRecognizer::maxQueuedSeconds + 2)), 0.0f);
    auto stream = start(1, script);
    feed(*stream, silence);
    feed(*stream, audio);
    stream->endAudio();
    ASSERT_TRUE(queue_->runUntil([&] { return finals(1); }, 60));
    EXPECT_GT(recognizer_->statistics().droppedSamples, 0);
    const auto& segments = events_.back().result.segments;
    ASSERT_FALSE(segments.empty());
    // If dropped samples were left out of the count, the words would be placed too early by the
    // length of what was lost.
    EXPECT_GE(segments.front().offset, static_cast<double>(silence.size()) / 16000 - 0.3);
}

// A fresh recogniser knows nothing of the microphone: the first sentences are heard whether it
// is quiet or loud, not only once several seconds of speech have set the level.
TEST_F(PocketsphinxRecognizerTest, FirstSentencesAreHeardAtEveryMicrophoneLevel) {
    const std::string reading =
        "The harbour was quiet when the fishing boats came back at dawn. Gulls circled above the masts and called "
        "to each other loudly. The captain tied the rope to the post and checked the knot twice.";
    const auto speech = speak(reading);
    ASSERT_FALSE(speech.empty());
    const int words = static_cast<int>(modelWords(reading).size());
    for (float level : {0.1f, 0.5f, 2.0f}) {
        SCOPED_TRACE(level);
        // A new recogniser for each level, so that nothing learned at the previous level helps
        // this one.
        recognizer_ = std::make_shared<PocketsphinxRecognizer>("en-US", findSpeechModel("en-US", speechModelFolders()));
        // Without this, finals(1) would hold at once through the previous level's final.
        events_.clear();
        std::vector<float> audio(8000, 0.0f);
        // At level 2 loud samples are clipped: 0.7 becomes 1.4 and is cut to 1.
        for (float v : speech) audio.push_back(std::clamp(v * level, -1.0f, 1.0f));
        audio.insert(audio.end(), 8000, 0.0f);
        auto stream = start(1, reading);
        feedPaced(*stream, audio);
        stream->endAudio();
        ASSERT_TRUE(queue_->runUntil([&] { return finals(1); }, 60));
        const std::string heard = events_.back().result.text;
        EXPECT_GE(wordsFound(heard, reading), words - 5) << heard;
        // The end of the first sentence must be there word for word, since the allowance of five
        // words above could hide a lost beginning.
        EXPECT_NE(heard.find("back at dawn"), std::string::npos) << heard;
    }
}

TEST(PocketsphinxRecognizerModelTest, WithoutAModelStreamsFailAtOnce) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    PocketsphinxRecognizer recognizer("zh-CN", std::nullopt);
    EXPECT_FALSE(recognizer.supportsOnDeviceRecognition());
    EXPECT_FALSE(recognizer.isAvailable());
    std::optional<Error> failure;
    auto stream = recognizer.startStream({}, [&](const auto&, const auto& error) { failure = error; });
    // The queue gets no time limit to wait in, so the failure has to be on its way when
    // startStream returns.
    queue->runUntilIdle();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message.find("zh-CN"), std::string::npos);
}

// A stream whose model failed is over: audio its owner still appends must not fill the queue
// that later streams share.
TEST(PocketsphinxRecognizerFailureTest, AudioForAFailedStreamDoesNotCrowdOutTheNextOne) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    auto model = findSpeechModel("en-US", speechModelFolders());
    if (!model) GTEST_SKIP() << "no English speech model";
    PocketsphinxRecognizer recognizer("en-US", model);
    RecognitionOptions unpronounceable;
    unpronounceable.modelText = "\xe4\xbd\xa0\xe5\xa5\xbd";
    bool failed = false;
    // Once set, failed stays set, whatever is reported later.
    auto a = recognizer.startStream(unpronounceable, [&](const auto&, const auto& e) { failed = failed || e.has_value(); });
    ASSERT_TRUE(queue->runUntil([&] { return failed; }, 30));
    std::vector<float> late(16000 * 9, 0.0f);  // more than the queue holds
    a->append(late.data(), late.size());
    a->endAudio();

    RecognitionOptions good;
    good.modelText = "hello world";
    bool final = false;
    auto b = recognizer.startStream(good, [&](const auto& r, const auto&) { final = final || (r && r->isFinal); });
    std::vector<float> second(16000, 0.0f);
    b->append(second.data(), second.size());
    b->endAudio();
    ASSERT_TRUE(queue->runUntil([&] { return final; }, 30));
    EXPECT_EQ(recognizer.statistics().droppedSamples, 0);
    // Just the 16000 samples of the second stream are decoded; any of the failed stream's 9 s
    // would raise the figure above 1.
    EXPECT_NEAR(recognizer.statistics().decodedSeconds, 1.0, 0.01);
}

}  // namespace
}  // namespace vantory

namespace vantory {
namespace {

// The library's own assertions abort the process they run in: the decoder's, not ours.
TEST_F(PocketsphinxRecognizerTest, AnAbortingDecoderEndsItsStreamAndTheNextStreamDecodesAgain) {
    const auto speech = speak("Welcome to Vantory, a recorder built for people who would rather speak than edit.");
    ASSERT_FALSE(speech.empty());
    auto first = start(1, script);
    feedPaced(*first, std::vector<float>(speech.begin(), speech.begin() + static_cast<long>(speech.size() / 2)));
    // A first report proves that the decoder is at work on this stream before it is made to abort.
    ASSERT_TRUE(queue_->runUntil([&] { return !events_.empty(); }, 30));
    recognizer_->abortDecoderForTesting();
    // Not paced, because pacing waits for decodedSeconds to grow and the decoder has just been
    // told to abort.
    feed(*first, std::vector<float>(speech.begin() + static_cast<long>(speech.size() / 2), speech.end()));
    first->endAudio();
    ASSERT_TRUE(queue_->runUntil([&] { return finals(1); }, 30));
    ASSERT_TRUE(events_.back().error) << "the stream of the lost decoder ends with an error";
    EXPECT_EQ(events_.back().stream, 1);
    EXPECT_EQ(recognizer_->statistics().decoderLosses, 1);

    auto second = start(2, script);
    feedPaced(*second, speech);
    second->endAudio();
    ASSERT_TRUE(queue_->runUntil([&] { return finals(2); }, 60));
    const Event& last = events_.back();
    EXPECT_EQ(last.stream, 2);
    EXPECT_FALSE(last.error);
    EXPECT_GE(wordsFound(last.result.text, "welcome to vantory a recorder built for people who would rather speak than edit"), 8)
        << last.result.text;
    // One start for the first stream and one after the loss.
    EXPECT_EQ(recognizer_->statistics().decoderStarts, 2);
}

}  // namespace
}  // namespace vantory
