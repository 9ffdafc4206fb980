/*
 * Queues audio from many streams and decodes it on one detached thread, a stream at a time.
 * startStream puts a StreamState in the Engine's deque and returns a handle, whose calls change
 * that state under the engine's mutex and wake the thread. Engine::run takes the front stream,
 * lets prepare build a model if the options have changed, feeds the chunks to the decoder and
 * posts results through deliver. The decoder, decoderKey and gaps belong to the thread alone; the
 * queue, flags and statistics need the mutex.
 */
#include "platform/speech/PocketsphinxRecognizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "platform/core/Files.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/speech/SpeechDecoderProcess.h"

namespace vantory {

namespace {

constexpr int sampleRate = 16000;
constexpr double frameSeconds = 0.01;  // pocketsphinx frames
// Look at the hypothesis after this much new audio, or sooner when the queue runs dry.
constexpr int64_t hypothesisEverySamples = sampleRate / 20;

// An utterance never runs longer than this; the transcriber rolls streams over well before.
constexpr int64_t maximumUtteranceSamples = 75 * sampleRate;

const char* suppressorSetting() {
    const char* env = std::getenv("VANTORY_SPEECH_SUPPRESSOR");
    return env && *env ? env : PocketsphinxRecognizer::defaultSuppressor;
}

// Silence and noise come back as words of their own, such as <s>, <sil> or [NOISE]; they are not
// speech and must not become segments.
bool isFiller(const char* word) {
    return word[0] == '<' || word[0] == '[' || word[0] == '+' || std::string_view(word) == "<sil>";
}

// Alternative pronunciations carry a number in brackets: "read(2)" has its bracket at 4 and
// becomes "read". A word that starts with the bracket, or does not end with one, is kept whole.
std::string baseWord(const char* word) {
    std::string w = word;
    if (size_t paren = w.find('('); paren != std::string::npos && paren > 0 && w.back() == ')') w.erase(paren);
    return w;
}

struct Chunk {
    std::vector<int16_t> samples;
    int64_t streamOffset = 0;  // samples from the stream's first appended sample
};

}  // namespace

struct StreamState {
    RecognitionOptions options;
    RecognitionStream::Handler handler;
    // Atomic because the work that deliver posts reads it without the mutex.
    std::atomic<bool> cancelled{false};
    // Guarded by the engine's mutex:
    std::deque<Chunk> chunks;
    // Counts all accepted audio, even if it is dropped later, so a chunk's streamOffset still
    // tells its true place after earlier chunks have gone.
    int64_t appendedSamples = 0;
    bool ended = false;
};

struct PocketsphinxRecognizer::Engine {
    explicit Engine(SpeechModelPaths paths) : model(std::move(paths)) {}
    // The thread holds the engine until it has finished, so that shutting down never waits for a
    // decoder step (or a stalled one) on the caller's thread.
    static std::shared_ptr<Engine> launch(SpeechModelPaths paths) {
        auto engine = std::make_shared<Engine>(std::move(paths));
        std::thread([engine] {
            engine->run();
            // Ends the process on the thread that used it; a stream handle can keep the engine
            // itself alive after run has returned.
            engine->decoder.reset();
        }).detach();
        return engine;
    }
    void shutdown() {
        {
            // The flag changes under the mutex so that the thread cannot test it, miss the change
            // and then sleep through the notification.
            std::lock_guard<std::mutex> g(mutex);
            stopping = true;
        }
        cv.notify_all();
    }
    bool isStopping() {
        std::lock_guard<std::mutex> g(mutex);
        return stopping;
    }

    void add(const std::shared_ptr<StreamState>& s) {
        {
            std::lock_guard<std::mutex> g(mutex);
            streams.push_back(s);
        }
        cv.notify_all();
    }

    // Converts before taking the mutex, to hold it only briefly. Samples are clamped to -1..1 and
    // scaled by 32767: 0.5 gives 16383.5, rounded to 16384, and 2.0 gives 32767 instead of
    // overflowing. Audio for an ended or cancelled stream is discarded uncounted.
    void append(StreamState& s, const float* samples, size_t count) {
        if (count == 0) return;
        Chunk chunk;
        chunk.samples.resize(count);
        for (size_t i = 0; i < count; ++i) {
            float v = std::clamp(samples[i], -1.0f, 1.0f);
            chunk.samples[i] = static_cast<int16_t>(std::lround(v * 32767.0f));
        }
        {
            std::lock_guard<std::mutex> g(mutex);
            if (s.ended || s.cancelled) return;
            chunk.streamOffset = s.appendedSamples;
            s.appendedSamples += static_cast<int64_t>(count);
            s.chunks.push_back(std::move(chunk));
            queuedSamples += static_cast<int64_t>(count);
            dropOverflowLocked();
        }
        cv.notify_all();
    }

    void end(StreamState& s) {
        {
            std::lock_guard<std::mutex> g(mutex);
            s.ended = true;
        }
        cv.notify_all();
    }

    void cancel(StreamState& s) {
        // Set before waiting for the mutex, so that results already posted but not yet run are
        // suppressed at once.
        s.cancelled = true;
        {
            std::lock_guard<std::mutex> g(mutex);
            // The cleared chunks must leave the shared total, or other streams would lose audio
            // too early. The stream stays in the deque until run reaches it, since only that
            // thread may close its utterance.
            for (const auto& c : s.chunks) queuedSamples -= static_cast<int64_t>(c.samples.size());
            s.chunks.clear();
            s.ended = true;
        }
        cv.notify_all();
    }

    // The oldest audio goes first, whichever stream holds it.
    void dropOverflowLocked() {
        // At 8 seconds the limit is 128000 samples. With 127000 queued, a new chunk of 1600 makes
        // 128600, so the first stream that has audio loses its oldest chunk. Whole chunks go, so
        // the total can end below the limit.
        const auto limit = static_cast<int64_t>(maxQueuedSeconds * sampleRate);
        for (auto& s : streams) {
            while (queuedSamples > limit && !s->chunks.empty()) {
                queuedSamples -= static_cast<int64_t>(s->chunks.front().samples.size());
                stats.droppedSamples += static_cast<int64_t>(s->chunks.front().samples.size());
                s->chunks.pop_front();
            }
            if (queuedSamples <= limit) break;
        }
    }

    // Handlers run on the main queue, not on the decoder thread. The cancelled flag is tested when
    // the work runs, so a cancel also stops a result that was posted before it. The captured
    // pointer keeps the state alive until then.
    static void deliver(const std::shared_ptr<StreamState>& s, std::optional<RecognitionResult> result,
                        std::optional<Error> error) {
        MainQueue::shared()->async([s, result = std::move(result), error = std::move(error)] {
            if (!s->cancelled && s->handler) s->handler(result, error);
        });
    }

    // Builds the decoder for a stream's options unless the current one was built for the same.
    std::optional<Error> prepare(const RecognitionOptions& options) {
        // The separators keep apart lists that would join to the same text, such as "ab", "c" and
        // "a", "bc". The key always holds \x1e and so is never empty, which means a cleared
        // decoderKey matches no options.
        std::string key;
        for (const auto& p : options.contextualStrings) key += p + '\x1f';
        key += '\x1e' + options.modelText;
        for (const auto& v : options.modelVariants) key += '\x1d' + v;
        if (decoder->isRunning() && key == decoderKey) return std::nullopt;
        double started = HostClock::shared().now();
        // Cleared before the build: if a later step fails, the next stream builds anew instead of
        // relying on a model that may be half replaced.
        decoderKey.clear();

        std::vector<std::string> phrases = options.contextualStrings;
        phrases.insert(phrases.end(), options.modelVariants.begin(), options.modelVariants.end());
        auto sentences = readingModelSentences(phrases, options.modelText);
        std::set<std::string> words;
        for (const auto& s : sentences) words.insert(s.begin(), s.end());

        namespace fs = std::filesystem;
        // Must stay in scope until the decoder has answered, because the script's model and
        // dictionary lie in this folder.
        auto temporary = TemporaryFolder::make("vantory-speech");
        if (!temporary) return Error("Speech recognition could not create its temporary folder.");
        fs::path folder(temporary->path());

        std::string lmPath;
        std::string dictPath;
        if (words.empty()) {
            // Nothing to expect: the language's general model and its whole dictionary.
            if (model.languageModel.empty()) return Error("There is no text to listen for.");
            lmPath = model.languageModel;
            dictPath = model.dictionary;
        } else {
            auto cut = cutDictionary(model.dictionary, std::vector<std::string>(words.begin(), words.end()));
            if (!cut) return cut.error();
            // The model must not name a word that has no pronunciation. If "zyx" is omitted, "the
            // zyx end" becomes "the end", and a sentence of "zyx" alone disappears.
            std::set<std::string> omitted(cut->omitted.begin(), cut->omitted.end());
            if (!omitted.empty()) {
                for (auto& s : sentences) {
                    s.erase(std::remove_if(s.begin(), s.end(), [&](const std::string& w) { return omitted.count(w) > 0; }),
                            s.end());
                }
                sentences.erase(std::remove_if(sentences.begin(), sentences.end(), [](const auto& s) { return s.empty(); }),
                                sentences.end());
            }
            if (sentences.empty()) return Error("None of the words to listen for can be pronounced.");
            lmPath = (folder / "script.lm").string();
            dictPath = (folder / "script.dict").string();
            // Both files close at the end of this block, which flushes them before the decoder is
            // told to read them.
            std::ofstream lm(lmPath);
            lm << buildArpaModel(sentences);
            std::ofstream dict(dictPath);
            dict << cut->text;
            if (!lm.good() || !dict.good()) return Error("Speech recognition could not write its language model.");
        }

        if (auto error = decoder->prepare(model.acousticModel, lmPath, dictPath, suppressorSetting())) return error;
        decoderKey = key;
        std::lock_guard<std::mutex> g(mutex);
        stats.modelBuildSeconds = HostClock::shared().now() - started;
        stats.decoderStarts = decoder->started();
        return std::nullopt;
    }

    // Stream seconds of a decoder frame, with the audio that was dropped before it.
    double streamSeconds(int frame) const {
        // A frame is 160 samples. The gaps are in rising order, so the last one at or before the
        // frame applies. With the single gap (4800, 3200), frame 29 starts at 4640 and gives 0.29
        // s; frame 30 starts at 4800, becomes 8000 and gives 0.5 s.
        int64_t decoderSample = static_cast<int64_t>(frame) * (sampleRate / 100);
        int64_t offset = 0;
        for (const auto& [at, gap] : gaps) {
            if (at <= decoderSample) offset = gap;
        }
        return static_cast<double>(decoderSample + offset) / sampleRate;
    }

    RecognitionResult currentResult(const SpeechDecoderProcess::Hypothesis& hyp, bool isFinal) {
        RecognitionResult r;
        r.text = hyp.text;
        r.isFinal = isFinal;
        for (const auto& w : hyp.words) {
            if (w.text.empty() || isFiller(w.text.c_str())) continue;
            const int sf = w.firstFrame, ef = w.lastFrame;
            // First and last frame both count: a word from frame 120 to 149 lasts 30 frames, 0.3
            // s. The max keeps the length from going negative when the last frame lies before the
            // first.
            r.segments.push_back({baseWord(w.text.c_str()), streamSeconds(sf), std::max(0.0, (ef - sf + 1) * frameSeconds)});
        }
        return r;
    }

    // The decoder process ended (an abort inside the library) or stopped answering: the stream
    // ends with an error, which the transcriber answers with a new stream, and the next one
    // starts a new process.
    void decoderLost(const std::shared_ptr<StreamState>& stream,
                     const Error& error = Error(PocketsphinxRecognizer::decoderLostMessage, 0, PocketsphinxRecognizer::errorDomain)) {
        decoderKey.clear();
        {
            std::lock_guard<std::mutex> g(mutex);
            // Takes the mutex, which is not recursive, so the caller must have released it.
            // Setting ended makes append refuse further audio.
            if (!streams.empty() && streams.front() == stream) streams.pop_front();
            stream->ended = true;
            for (const auto& c : stream->chunks) queuedSamples -= static_cast<int64_t>(c.samples.size());
            stream->chunks.clear();
            stats.decoderLosses += 1;
        }
        deliver(stream, std::nullopt, error);
    }

    // Each pass does one thing for the front stream (discard, begin, decode a chunk or finish) and
    // starts over, so a cancel or shutdown is seen between steps. The lock is released around
    // decoder calls that wait for a reply, so append does not block on them.
    void run() {
        std::shared_ptr<StreamState> current;  // the stream in its utterance
        std::string lastHypothesis;
        int64_t sinceHypothesis = 0;
        int64_t decodedInUtterance = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            // A cancelled stream needs no test of its own here, because cancel also sets ended.
            cv.wait(lock, [&] {
                if (stopping) return true;
                if (streams.empty()) return false;
                const auto& f = streams.front();
                return f != current || !f->chunks.empty() || f->ended || (current && sinceHypothesis > 0);
            });
            if (stopping) break;
            std::shared_ptr<StreamState> front = streams.front();
            if (front->cancelled) {
                streams.pop_front();
                lock.unlock();
                // An open utterance must be closed before another can start, and its hypothesis is
                // thrown away. A stream cancelled before its turn has none.
                if (front == current) {
                    decoder->endUtterance();
                    current.reset();
                }
                continue;
            }
            if (front != current) {
                lock.unlock();
                auto error = prepare(front->options);
                if (!error && !decoder->startUtterance()) error = Error("Speech recognition could not start.");
                if (error) {
                    // If no process is running, decoderLost cleans up and counts a loss. If it
                    // still runs, only this stream is given up and the process is kept for the
                    // next one.
                    if (!decoder->isRunning()) {
                        if (isStopping()) break;
                        // Its own words: a decoder that could not start says which and why.
                        decoderLost(front, *error);
                        continue;
                    }
                    if (isStopping()) break;
                    lock.lock();
                    // The lock was released meanwhile, so the front is checked again before it is
                    // removed.
                    if (!streams.empty() && streams.front() == front) streams.pop_front();
                    // The stream is over: later audio for it must neither queue nor count.
                    front->ended = true;
                    for (const auto& c : front->chunks) queuedSamples -= static_cast<int64_t>(c.samples.size());
                    front->chunks.clear();
                    lock.unlock();
                    deliver(front, std::nullopt, *error);
                    continue;
                }
                current = front;
                lastHypothesis.clear();
                sinceHypothesis = 0;
                decodedInUtterance = 0;
                gaps.clear();
                continue;
            }
            if (!front->chunks.empty()) {
                if (std::exchange(abortRequested, false)) decoder->abortForTesting();
                Chunk chunk = std::move(front->chunks.front());
                front->chunks.pop_front();
                queuedSamples -= static_cast<int64_t>(chunk.samples.size());
                // An empty queue means the decoder has caught up, so the hypothesis is fetched now
                // instead of after 800 samples (50 ms).
                bool more = !front->chunks.empty();
                lock.unlock();
                // A chunk that does not continue where the last one stopped follows dropped audio.
                // After 4800 decoded samples and two dropped chunks of 1600, the next has
                // streamOffset 8000 and adds the gap (4800, 3200). The one after it, at 9600,
                // equals 6400 + 3200 and adds none. Each gap holds the whole offset so far, not
                // the increase.
                if (chunk.streamOffset != decodedInUtterance + (gaps.empty() ? 0 : gaps.back().second)) {
                    gaps.emplace_back(decodedInUtterance, chunk.streamOffset - decodedInUtterance);
                }
                // Audio that would take the utterance past 1200000 samples is discarded; the
                // utterance stays open and is still closed with a final result when the stream
                // ends.
                if (decodedInUtterance + static_cast<int64_t>(chunk.samples.size()) > maximumUtteranceSamples) continue;
                const auto spent = decoder->process(chunk.samples.data(), chunk.samples.size());
                if (!spent) {
                    decoderLost(current);
                    current.reset();
                    continue;
                }
                decodedInUtterance += static_cast<int64_t>(chunk.samples.size());
                sinceHypothesis += static_cast<int64_t>(chunk.samples.size());
                {
                    std::lock_guard<std::mutex> g(mutex);
                    stats.decodedSeconds += static_cast<double>(chunk.samples.size()) / sampleRate;
                    stats.decodingCpuSeconds += *spent;
                }
                if (sinceHypothesis >= hypothesisEverySamples || !more) {
                    sinceHypothesis = 0;
                    const auto hyp = decoder->hypothesis();
                    if (!hyp) {
                        decoderLost(current);
                        current.reset();
                        continue;
                    }
                    if (hyp->text != lastHypothesis) {
                        lastHypothesis = hyp->text;
                        deliver(current, currentResult(*hyp, false), std::nullopt);
                    }
                }
                continue;
            }
            // Tested after the chunks, so that queued audio is decoded before the utterance
            // closes. The stream stays at the front until the reply is in, which holds back the
            // next one.
            if (front->ended) {
                lock.unlock();
                const auto hyp = decoder->endUtterance();
                if (!hyp) {
                    decoderLost(current);
                    current.reset();
                    continue;
                }
                lock.lock();
                if (!streams.empty() && streams.front() == front) streams.pop_front();
                lock.unlock();
                deliver(current, currentResult(*hyp, true), std::nullopt);
                current.reset();
                continue;
            }
            // Reached with no audio, no end and a count left over, for instance when the waiting
            // chunks were dropped as overflow. Without the reset the wait would return at once,
            // again and again.
            sinceHypothesis = 0;
        }
        if (current) decoder->endUtterance();
    }

    SpeechModelPaths model;
    std::unique_ptr<SpeechDecoderProcess> decoder = std::make_unique<SpeechDecoderProcess>();  // the decoder thread's alone
    std::string decoderKey;
    std::vector<std::pair<int64_t, int64_t>> gaps;  // (decoded samples, stream offset added from there)

    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<StreamState>> streams;  // in start order; the front is decoded
    // The sum over the chunks of all streams. Whatever queues, takes or clears chunks must adjust
    // it under the mutex, or the limit would drift.
    int64_t queuedSamples = 0;
    bool stopping = false;
    bool abortRequested = false;
    Statistics stats;
};

namespace {

class PocketsphinxStream final : public RecognitionStream {
public:
    PocketsphinxStream(std::shared_ptr<PocketsphinxRecognizer::Engine> engine, std::shared_ptr<StreamState> state)
        : engine_(std::move(engine)), state_(std::move(state)) {}
    // Ends rather than cancels: audio already queued is still decoded and the handler can still
    // get its final result.
    ~PocketsphinxStream() override {
        // A stream nobody ends would hold up every later one.
        if (engine_) engine_->end(*state_);
    }
    void append(const float* samples, size_t count) override {
        if (engine_) engine_->append(*state_, samples, count);
    }
    void endAudio() override {
        if (engine_) engine_->end(*state_);
    }
    void cancel() override {
        if (engine_) engine_->cancel(*state_);
    }

private:
    std::shared_ptr<PocketsphinxRecognizer::Engine> engine_;
    std::shared_ptr<StreamState> state_;
};

// A stream that only reports why it cannot run.
class FailedStream final : public RecognitionStream {
public:
    void append(const float*, size_t) override {}
    void endAudio() override {}
    void cancel() override {}
};

}  // namespace

PocketsphinxRecognizer::PocketsphinxRecognizer(std::string locale, std::optional<SpeechModelPaths> model)
    : locale_(std::move(locale)), model_(std::move(model)) {}

PocketsphinxRecognizer::~PocketsphinxRecognizer() {
    // Only asks the thread to stop, without waiting. A stream whose turn has not come gets neither
    // a result nor an error.
    if (engine_) engine_->shutdown();
}

bool PocketsphinxRecognizer::isAvailable() const {
    if (!model_) return false;
    std::error_code ec;
    // The error_code overloads turn a file system error into false instead of an exception. The
    // general language model is not checked, as only streams without expected text need it.
    return std::filesystem::exists(model_->acousticModel + "/mdef", ec) && std::filesystem::exists(model_->dictionary, ec);
}

std::shared_ptr<RecognitionStream> PocketsphinxRecognizer::startStream(const RecognitionOptions& options,
                                                                       RecognitionStream::Handler handler) {
    auto state = std::make_shared<StreamState>();
    state->options = options;
    state->handler = std::move(handler);
    if (!model_) {
        Engine::deliver(state, std::nullopt, Error("No speech model for " + locale_ + " is installed."));
        return std::make_shared<FailedStream>();
    }
    // Launched with the first stream, so an unused recogniser costs no thread. engine_ itself has
    // no lock, so calls on the recogniser must not overlap.
    if (!engine_) engine_ = Engine::launch(*model_);
    engine_->add(state);
    return std::make_shared<PocketsphinxStream>(engine_, state);
}

void PocketsphinxRecognizer::abortDecoderForTesting() {
    if (!engine_) return;
    std::lock_guard<std::mutex> g(engine_->mutex);
    // Only sets a flag; run takes it back when it reaches the next chunk, so the socket stays in
    // the hands of the decoder thread.
    engine_->abortRequested = true;
}

PocketsphinxRecognizer::Statistics PocketsphinxRecognizer::statistics() const {
    if (!engine_) return {};
    std::lock_guard<std::mutex> g(engine_->mutex);
    return engine_->stats;
}

}  // namespace vantory
