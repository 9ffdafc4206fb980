// Voice-follow lag at real time: espeak-ng reads a script (sentence by sentence, so each
// sentence's end in the audio is known) along a reading plan, optionally under noise at a set
// signal-to-noise ratio, and the audio goes to the voice-follow driver in 20 ms buffers on the
// real-time clock. Several readings run side by side (each with its own recogniser); every
// reading prints one VOICE_LAG line, and a summary prints each goal beside its figure.
// Not part of ctest; needs espeak-ng, sox and pocketsphinx-en-us. scripts/voice-lag-bench.sh
// runs the suites in slices.
//
// Usage:
//   bench_voice_follow_lag --suite clean|noise|plans|heldout [--only TEXT] [--slice I/N] [--parallel P]
//   bench_voice_follow_lag (--text NAME | --script FILE) [--voice V] [--wpm N] [--plan PLAN]
//                          [--noise white|babble --snr DB]
//   bench_voice_follow_lag --summarize FILE...
// A plan is a comma-separated list: "A-B" reads sentences A to B ("end" is the last), "N" one
// sentence (again, if it was read: a re-read), "aside" and "adlib" say off-script speech,
// "pause:S" is S seconds of silence. Sentences that a plan passes over are skipped.
// VOICE_LAG_TRACE=1 prints every position change and transcript; VOICE_LAG_AUDIO=FOLDER writes
// each reading's audio there (raw 16 kHz float samples).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VoiceBenchTexts.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SampleBuffer.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "platform/text/UnicodeText.h"
#include "prompter/PrompterVoiceFollow.h"

using namespace vantory;

namespace {

// Samples per second for the whole bench. The literal 16000 in synthesize() and feed(), and the
// 320-frame buffer that stands for 20 ms, must change together with it.
constexpr double rate = 16000;
// prepare() appends this much silence only after it has set audioSeconds, so audioSeconds leaves
// it out, and noise, when asked for, covers it. measure() uses the same value as the deadline for
// reaching the last token.
constexpr double tailSeconds = 4.0;  // the microphone goes on after the reader stops

// ---------------------------------------------------------------------------------------------
// Texts and sentences

// Sentence ends as a reader hears them: at . ! ? followed by a space and a capital (or the end),
// and at line breaks; not after a title ("Dr.") nor after a list number at a line's start.
std::vector<std::pair<size_t, size_t>> splitSentences(const std::string& s) {
    // Compared with the lowercased word before a full stop, so entries must be lower case and
    // carry no stop themselves.
    static const char* const titles[] = {"dr", "mr", "mrs", "ms", "prof", "st", "no", "sept", "fri", "approx", "incl", "vs"};
    std::vector<std::pair<size_t, size_t>> out;
    size_t start = 0;
    // Closes the range from start to end: trims white space at both sides and drops a range
    // without a letter or digit, such as an empty line or a row of dashes. start moves on even
    // when the range is dropped, so no text is taken twice.
    auto push = [&](size_t end) {
        size_t a = start, b = end;
        while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
        bool words = false;
        for (size_t i = a; i < b; ++i) words = words || std::isalnum(static_cast<unsigned char>(s[i]));
        if (words) out.emplace_back(a, b);
        start = end;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n') {
            push(i + 1);
            continue;
        }
        if (c != '.' && c != '!' && c != '?') continue;
        const bool atEnd = i + 1 >= s.size();
        // A mark followed directly by another character ends nothing: "3.5" stays whole, in
        // "What?!" only the last mark counts, and a full stop before a closing quote does not
        // split.
        if (!atEnd && !std::isspace(static_cast<unsigned char>(s[i + 1]))) continue;
        size_t next = i + 1;
        while (next < s.size() && s[next] == ' ') ++next;
        // After the spaces a capital must follow, unless the line or the text ends there. "approx.
        // 5 cups" therefore stays one sentence even without the title list.
        if (next < s.size() && s[next] != '\n' && !std::isupper(static_cast<unsigned char>(s[next]))) continue;
        if (c == '.') {
            // Walks back over the letters and digits before the full stop. In "Ask Dr. Hall" the
            // word is "dr", a title, so the sentence goes on.
            size_t w = i;
            while (w > start && std::isalnum(static_cast<unsigned char>(s[w - 1]))) --w;
            std::string word = s.substr(w, i - w);
            for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            bool title = false;
            for (const char* t : titles) title = title || word == t;
            bool lineNumber = !word.empty() && std::all_of(word.begin(), word.end(), ::isdigit);
            // A number is a list number only when nothing but white space lies between the
            // sentence's start and it. "2. Mix well" is kept whole, while "in 2020. Then" is split
            // because "in" comes first.
            for (size_t k = start; k < w && lineNumber; ++k) lineNumber = std::isspace(static_cast<unsigned char>(s[k]));
            if (title || lineNumber) continue;
        }
        push(i + 1);
    }
    // Takes in a last sentence without a closing mark. If the text ended with one, the range is
    // empty and push drops it.
    push(s.size());
    return out;
}

// Counts unbroken runs of letters and digits, so "don't" and "3.5" count as two words each. The
// result only weighs speech for wordsBetween(), where a rough count is enough.
int wordCount(const std::string& s) {
    int n = 0;
    bool in = false;
    for (char c : s) {
        const bool w = std::isalnum(static_cast<unsigned char>(c)) != 0;
        n += w && !in;
        in = w;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// One reading

struct ReadingSpec {
    // Together with the noise condition this names the pool that summarize() puts the reading in;
    // the suite name plays no part there.
    std::string set;  // tuning, heldout, file
    std::string suite;
    std::string textName;
    std::string script;
    std::string voice = "en-us";
    int wpm = 180;
    std::string plan = "0-end";
    std::string noise = "none";
    // Has an effect only when noise is not "none", but is printed in each result line.
    double snr = 99;
    uint64_t seed = 1000;  // of the noise: the reading's place in its suite, whatever the slice
};

// One step of the plan as it will sound. It is filled in two stages: parsePlan() sets the kind,
// the sentence and, for a pause, its length in end; prepare() then replaces start and end with
// real audio times and sets the rest.
struct Segment {
    enum Kind { read, offScript, pause } kind = read;
    // Index into sentences_ for read speech. For off-script speech 0 picks the aside and 1 the
    // ad-lib; a pause keeps -1.
    int sentence = -1;
    // The same sentence was read earlier in the plan. measure() then expects a step back and takes
    // no sentence-end lag from it.
    bool reread = false;
    // First reading of a sentence that does not directly follow the last one read. Asides and
    // pauses in between do not matter.
    bool afterSkip = false;
    // Sentences passed over: with the plan "3-4,9" sentence 9 has 9 - 4 - 1 = 4.
    int skipped = 0;
    double start = 0, end = 0;  // audio seconds (end: last sound)
    int words = 0;
};

// A point in the history of the aligner's position. Times count from the first audio sample, so
// they compare directly with the segments' start and end.
struct Event {
    double at;  // audio seconds
    int position;
};

struct Result {
    ReadingSpec spec;
    std::string error;
    // Length of the reading without the silent tail; also the weight of its CPU figure in the
    // summary.
    double audioSeconds = 0;
    int tokens = 0;
    int endPosition = 0;
    // Furthest position at any time. Divided by tokens, it gives the share of the script reached
    // that the 0 dB goal is judged by.
    int maxPosition = 0;
    // True only if the plan's last step reads the script's last sentence. A closing aside or pause
    // makes it false, and the reading then stays out of the last-token goal.
    bool endsAtEnd = false;
    bool lastReached = false;
    // Seconds from the last sound to the last token. It can be negative when the position gets
    // there first, so lastReached, not the sign, tells whether it was reached.
    double lastReachedLag = -1;
    // One lag for each reached sentence that was neither a re-read nor the first after a skip, in
    // plan order; negative if the position got to the end before the last sound did.
    std::vector<double> lags;
    int unreached = 0;
    int backSteps = 0;
    std::vector<double> rereadFollow;   // seconds; -1 when never
    std::vector<double> skipFoundWords; // words; -1 when never
    std::vector<int> skipSizes;
    // Tokens the position moved forward during each off-script segment; the summary counts up to 2
    // as held.
    std::vector<int> asideDrift;
    double cpuPerSecond = 0;
    double appendP99Microseconds = 0;
    int restarts = 0;  // of the recogniser, after it first listened
};

// The name of a reading in output, in audio file names, for --only and for --replay. Replay finds
// a reading's transcripts by this exact string, so changing the format cuts off traces saved
// before.
std::string readingLabel(const ReadingSpec& spec) {
    std::string l = spec.textName + "/" + spec.voice + "/" + std::to_string(spec.wpm);
    if (spec.noise != "none") l += "/" + spec.noise + std::to_string(static_cast<int>(spec.snr));
    // A plan of several steps may read the same text, voice and speed as a plain reading.
    if (spec.plan.find(',') != std::string::npos) l += "/plan";
    return l;
}

// Returns the samples at 16 kHz. On failure it returns none and puts the reason in error; on
// success it leaves error as it was. prepare() calls it from several threads at once.
std::vector<float> synthesize(const std::string& text, const std::string& voice, int wpm, std::string& error) {
    auto speech = synthesizeSpeechWithVoice(text, voice, 30, 16000, wpm);
    if (!speech) {
        error = speech.error().message;
        return {};
    }
    return std::move(speech->samples);
}

// Time just after the last sample of at least 0.01 in size, or 0 if there is none. Without it, the
// quiet at the end of synthesised speech would count as speech, and each lag would look shorter
// than a listener finds it.
double lastSound(const std::vector<float>& s) {
    size_t last = s.size();
    while (last > 0 && std::fabs(s[last - 1]) < 0.01f) --last;
    return static_cast<double>(last) / rate;
}

// Mixes four voices that talk without a break. Their speech is synthesised once and shared by all
// readings; the lock keeps readings prepared side by side from building it twice, and once voices
// holds anything it is not changed again.
std::vector<float> babble(size_t length, uint64_t seed, std::string& error) {
    static std::mutex m;
    static std::vector<std::vector<float>> voices;
    {
        std::lock_guard<std::mutex> g(m);
        if (voices.empty()) {
            const char* const names[] = {"en-us", "en-gb", "en-us+m3", "en-us+f2"};
            for (int v = 0; v < 4; ++v) {
                std::vector<float> all;
                for (int k = 0; k < 6; ++k) {
                    // Each voice starts one text further on in the same ring of six and speaks 10
                    // words a minute faster than the one before, from 165 to 195.
                    auto s = synthesize(VoiceBench::babbleTexts[(k + v) % 6], names[v], 165 + 10 * v, error);
                    all.insert(all.end(), s.begin(), s.end());
                }
                if (all.empty()) return {};
                voices.push_back(std::move(all));
            }
        }
    }
    // Same seed and length, same babble: a reading can be repeated with identical noise.
    std::mt19937_64 random(seed);
    std::vector<float> out(length, 0.0f);
    for (const auto& v : voices) {
        // Each voice enters its loop at a random sample and wraps round at the end, so the noise
        // can be longer than the speech it is made from.
        size_t at = random() % v.size();
        for (size_t i = 0; i < length; ++i) {
            out[i] += v[at];
            at = (at + 1) % v.size();
        }
    }
    return out;
}

// Scales the noise against the speech alone, then adds it over the whole audio, pauses and tail
// included. Measuring the level over everything would let a plan with long pauses look quieter and
// get weaker noise for the same ratio.
void addNoise(std::vector<float>& audio, const std::vector<Segment>& segments, const std::string& kind, double snr,
              uint64_t seed, std::string& error) {
    double speech = 0;
    size_t count = 0;
    for (const auto& s : segments) {
        if (s.kind == Segment::pause) continue;
        for (size_t i = static_cast<size_t>(s.start * rate); i < static_cast<size_t>(s.end * rate) && i < audio.size(); ++i) {
            speech += double(audio[i]) * audio[i];
            ++count;
        }
    }
    // With nothing but pauses there is no level to measure against, and the audio stays as it is.
    if (count == 0) return;
    const double speechRms = std::sqrt(speech / double(count));
    std::vector<float> noise;
    if (kind == "white") {
        std::mt19937_64 random(seed);
        std::normal_distribution<float> n(0.0f, 1.0f);
        noise.resize(audio.size());
        for (float& x : noise) x = n(random);
    } else {
        noise = babble(audio.size(), seed, error);
        if (noise.empty()) return;
    }
    double power = 0;
    for (float x : noise) power += double(x) * x;
    const double noiseRms = std::sqrt(power / double(noise.size()));
    // Decibels of amplitude: 20 dB makes the noise a tenth of the speech level, 0 dB makes it
    // equal. With speech at 0.1, noise at 0.2 and 10 dB, the target is 0.1 / 3.16 = 0.0316 and the
    // gain 0.158. The lower bound avoids a division by zero for silent noise.
    const double gain = speechRms / std::pow(10.0, snr / 20.0) / std::max(noiseRms, 1e-9);
    // Speech and noise together can pass full scale; the sum is clipped to -1..1.
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = std::clamp(audio[i] + static_cast<float>(gain * noise[i]), -1.0f, 1.0f);
}

// The recognisers the driver makes, so that the bench can read their decoding statistics.
class CountingService final : public SpeechRecognitionService {
public:
    SpeechAuthorization authorizationStatus() override { return SpeechAuthorization::authorized; }
    // The answer goes through the main queue instead of being called from inside the request, so
    // it arrives only while main() is running that queue.
    void requestAuthorization(std::function<void(SpeechAuthorization)> completion) override {
        MainQueue::shared()->async([completion] { completion(SpeechAuthorization::authorized); });
    }
    // Keeps the newest recogniser in last. Reading::start() picks it up right after starting its
    // driver, which ties a recogniser to its reading only because readings are started one after
    // another.
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const std::string& locale) override {
        auto r = std::make_shared<PocketsphinxRecognizer>(locale, findSpeechModel(locale, speechModelFolders()));
        last = r;
        return r;
    }
    std::shared_ptr<PocketsphinxRecognizer> last;
};

// Takes one spec through its life: prepare(), start(), feeding on a thread of its own, then
// finish(); or prepare(), replay(), finish() without a recogniser. A failure is kept in
// result_.error, which later steps look at and print() reports. Once start() has succeeded,
// finish() must run before the object goes, as it joins the feeder thread.
class Reading {
public:
    Reading(ReadingSpec spec, uint64_t seed) : seed_(seed) { result_.spec = std::move(spec); }

    // Synthesis and plan; any thread.
    bool prepare() {
        const std::string& script = result_.spec.script;
        sentences_ = splitSentences(script);
        if (sentences_.empty()) return fail("the script has no sentences");
        aligner_ = std::make_unique<ScriptAligner>(script);
        const auto& tokens = aligner_->tokens();
        result_.tokens = static_cast<int>(tokens.size());
        // Token boundaries of the bench's sentences: the tokens that start before a sentence's end.
        for (const auto& [a, b] : sentences_) {
            // Token ranges count UTF-16 units while splitSentences() gives byte offsets, so the
            // text up to each offset is converted and measured. With "é" before it, a sentence
            // starts one unit earlier than its byte offset.
            const int endOffset = static_cast<int>(UnicodeText::toUtf16(script.substr(0, b)).size());
            const int startOffset = static_cast<int>(UnicodeText::toUtf16(script.substr(0, a)).size());
            int first = 0, last = 0;
            for (const auto& t : tokens) {
                // Counting the tokens that start before an offset gives an index. For tokens at 0,
                // 4 and 10 and a sentence from 4 to 12, first is 1 and last is 3: its tokens are 1
                // and 2, and a position of 3 means it has been read.
                first += t.range.location < startOffset;
                last += t.range.location < endOffset;
            }
            tokenStart_.push_back(first);
            tokenEnd_.push_back(last);
        }
        // Needs sentences_, since "end" and the limits of sentence numbers come from their count.
        if (!parsePlan()) return false;
        // Half a second of silence before the reader begins, so the first segment starts at 0.5 s.
        audio_.assign(static_cast<size_t>(0.5 * rate), 0.0f);
        std::vector<bool> readBefore(sentences_.size(), false);
        int previous = -1;
        for (auto& seg : segments_) {
            std::vector<float> sound;
            if (seg.kind == Segment::pause) {
                // At this point end still holds the pause's length from the plan; it becomes an
                // audio time further down.
                sound.assign(static_cast<size_t>(seg.end * rate), 0.0f);
            } else {
                std::string text;
                if (seg.kind == Segment::read) {
                    const auto [a, b] = sentences_[static_cast<size_t>(seg.sentence)];
                    text = script.substr(a, b - a);
                    // Must be looked up before the sentence is marked as read below, or each
                    // sentence would count as its own re-read.
                    seg.reread = readBefore[static_cast<size_t>(seg.sentence)];
                    seg.afterSkip = !seg.reread && previous >= 0 && seg.sentence > previous + 1;
                    seg.skipped = seg.afterSkip ? seg.sentence - previous - 1 : 0;
                    readBefore[static_cast<size_t>(seg.sentence)] = true;
                    previous = seg.sentence;
                } else {
                    text = seg.sentence == 0 ? VoiceBench::asideText : VoiceBench::adLibText;
                }
                seg.words = wordCount(text);
                sound = synthesize(text, result_.spec.voice, result_.spec.wpm, result_.error);
                if (sound.empty()) return fail("synthesis failed: " + result_.error);
            }
            const double begin = double(audio_.size()) / rate;
            seg.start = begin;
            // Speech ends at its last sound, the moment that lags are measured from. A pause has
            // no sound and ends with its full length. The next segment starts after all samples,
            // so quiet at the end of one sentence lies between the two.
            seg.end = seg.kind == Segment::pause ? begin + double(sound.size()) / rate : begin + lastSound(sound);
            audio_.insert(audio_.end(), sound.begin(), sound.end());
        }
        result_.endsAtEnd = !segments_.empty() && segments_.back().kind == Segment::read &&
                            segments_.back().sentence == static_cast<int>(sentences_.size()) - 1;
        result_.audioSeconds = double(audio_.size()) / rate;
        audio_.resize(audio_.size() + static_cast<size_t>(tailSeconds * rate), 0.0f);
        if (result_.spec.noise != "none") {
            addNoise(audio_, segments_, result_.spec.noise, result_.spec.snr, seed_, result_.error);
            if (!result_.error.empty()) return fail("noise: " + result_.error);
        }
        if (const char* folder = std::getenv("VOICE_LAG_AUDIO")) {
            // The audio as the microphone gives it, as raw 16 kHz float samples, for study.
            std::string name = label();
            // A slash in the file name would be taken for a folder.
            std::replace(name.begin(), name.end(), '/', '_');
            std::ofstream out(std::string(folder) + "/" + name + ".f32", std::ios::binary);
            out.write(reinterpret_cast<const char*>(audio_.data()), static_cast<std::streamsize>(audio_.size() * sizeof(float)));
        }
        return true;
    }

    // Main thread.
    bool start(CountingService& service) {
        // A reading whose preparation failed is not started. fed() reports it as done, so the rest
        // of the batch does not wait for it.
        if (!result_.error.empty()) return false;
        follow_ = PrompterVoiceFollow::create();
        follow_->setScript(result_.spec.script);
        const int first = firstReadSentence();
        // When the plan begins further down, the driver is put at that sentence first. Otherwise
        // the time to find the starting place would count as lag.
        if (first > 0) follow_->reposition(aligner_->tokens()[static_cast<size_t>(tokenStart_[static_cast<size_t>(first)])].range.location);
        follow_->onProgress = [this] { progress_.push_back({since(), follow_->aligner().position()}); };
        // A recogniser that stops and starts again, or gives up, is part of the reading's result:
        // a reading that heard nothing must not pass for one that followed nothing.
        follow_->onStatusChange = [this](const PrompterVoiceFollow::Status& status) {
            using Kind = PrompterVoiceFollow::Status::Kind;
            // The first start is normal; only a start after the recogniser has once listened is a
            // restart.
            if (status.kind == Kind::starting && listened_) ++result_.restarts;
            if (status.kind == Kind::listening) listened_ = true;
            // Keeps the first reason. Setting the error also makes fed() true, so the main loop
            // stops waiting for this reading; finish() still joins the feeder.
            if (status.kind == Kind::unavailable && result_.error.empty()) result_.error = "recogniser: " + status.message;
        };
        // The bench puts its own handler in front of the driver's and passes each update on;
        // without that call the driver would get no transcripts. The trace line is printed first,
        // so its pos is the position before this transcript was taken in.
        auto driverUpdate = follow_->transcriber().onUpdate;
        follow_->transcriber().onUpdate = [this, driverUpdate](const TranscriptUpdate& u) {
            if (const char* trace = std::getenv("VOICE_LAG_TRACE")) {
                // VOICE_LAG_TRACE=full keeps the whole transcript, for replaying it into an aligner.
                const bool full = std::string(trace) == "full";
                std::printf("  [%s] %.2fs stream=%d pos=%d [%s]\n", label().c_str(), since(), u.streamID,
                            follow_->aligner().position(),
                            u.text.substr(!full && u.text.size() > 70 ? u.text.size() - 70 : 0).c_str());
            }
            if (driverUpdate) driverUpdate(u);
        };
        if (!follow_->start()) return fail("could not start: " + follow_->status().message);
        recognizer_ = service.last;
        // The starting position at time 0, so that the first change has something to be compared
        // with.
        progress_.push_back({0, follow_->aligner().position()});
        // Taken after the driver has started, so the start-up is not part of any lag, and before
        // the thread is made, because feed() reads it for its timing.
        t0_ = HostClock::shared().now();
        feeder_ = std::thread([this] { feed(); });
        return true;
    }

    // Done, for the main loop's purposes: all audio handed over, or an error that makes waiting
    // pointless.
    bool fed() const { return fed_.load() || !result_.error.empty(); }

    struct Heard {
        double at;
        int stream;
        std::string text;
    };
    // Replays the transcripts of a traced reading into an aligner, with voice follow's pause
    // checks at their times: tuning without the recogniser's minutes.
    void replay(const std::vector<Heard>& heard) {
        // After a failed preparation replayed_ stays false, and finish() returns the error without
        // measuring.
        if (!result_.error.empty()) return;
        ScriptAligner a(result_.spec.script);
        const int first = firstReadSentence();
        if (first > 0) a.reposition(a.tokens()[static_cast<size_t>(tokenStart_[static_cast<size_t>(first)])].range.location);
        progress_.push_back({0, a.position()});
        // Only changes go into the history, however many transcripts leave the position where it
        // is.
        auto note = [&](double at) {
            if (a.position() != progress_.back().position) progress_.push_back({at, a.position()});
        };
        double last = -1;
        // Stands in for the driver's timers in the gap between the last transcript and the time
        // until. A step made by a pause is noted at the moment its wait would have run out, not at
        // the next transcript: with the last one at 10 s, it is noted at 10 s plus the wait.
        // Before the first transcript there is no gap to judge.
        auto pauses = [&](double until) {
            if (last < 0) return;
            if (until - last >= PrompterVoiceFollow::pauseBeforeSentenceEnd && a.finishSentenceAtPause()) {
                note(last + PrompterVoiceFollow::pauseBeforeSentenceEnd);
            }
            if (until - last >= PrompterVoiceFollow::silenceBeforeFinish && a.finishAtSilence()) {
                note(last + PrompterVoiceFollow::silenceBeforeFinish);
            }
        };
        const bool trace = std::getenv("VOICE_LAG_TRACE") != nullptr;
        for (const auto& h : heard) {
            // The pause comes before the transcript that ends it, so its checks must run before
            // that transcript is taken in.
            pauses(h.at);
            const auto step = a.ingest(h.stream, h.text);
            if (trace) {
                std::printf("  [%s] %.2fs replay stream=%d %s pos=%d [%s]\n", label().c_str(), h.at, h.stream,
                            outcomeName(step.outcome), a.position(),
                            h.text.substr(h.text.size() > 70 ? h.text.size() - 70 : 0).c_str());
            }
            note(h.at);
            last = h.at;
        }
        // A time far beyond any reading: after the last transcript both pause checks get their
        // turn.
        pauses(1e9);
        replayed_ = true;
    }

    // Main thread, after feeding.
    Result finish() {
        if (feeder_.joinable()) feeder_.join();
        if (replayed_) measure();
        if (follow_) {
            if (recognizer_) {
                const auto st = recognizer_->statistics();
                result_.cpuPerSecond = st.decodedSeconds > 0 ? st.decodingCpuSeconds / st.decodedSeconds : 0;
                // A recogniser that fell far behind or stopped would give poor figures that say
                // nothing about following. With 60 s of audio, less than 30 s decoded turns the
                // reading into an error.
                if (result_.error.empty() && st.decodedSeconds < 0.5 * result_.audioSeconds) {
                    char why[160];
                    std::snprintf(why, sizeof why, "the recogniser decoded %.1f s of %.1f s (%d restarts)", st.decodedSeconds,
                                  result_.audioSeconds, result_.restarts);
                    result_.error = why;
                }
            }
            follow_->stop();
            measure();
        }
        return result_;
    }

    std::string label() const { return readingLabel(result_.spec); }

private:
    // Returns false so that a caller can store the reason and leave in a single statement.
    bool fail(std::string why) {
        result_.error = std::move(why);
        return false;
    }

    // The sentence where the reader begins, whatever asides or pauses come before it; 0 if the
    // plan reads none.
    int firstReadSentence() const {
        for (const auto& s : segments_) {
            if (s.kind == Segment::read) return s.sentence;
        }
        return 0;
    }

    // Turns the plan into segments without times. "0-2,aside,4" gives three read sentences, one
    // off-script step and one more read sentence. Empty steps are passed over, and a range that
    // runs backwards, such as "5-2", adds nothing.
    bool parsePlan() {
        const int last = static_cast<int>(sentences_.size()) - 1;
        // Numbers are held within the script: with 12 sentences, "0-99" reads 0 to 11.
        auto number = [&](const std::string& s) { return s == "end" ? last : std::clamp(std::atoi(s.c_str()), 0, last); };
        std::stringstream in(result_.spec.plan);
        for (std::string step; std::getline(in, step, ',');) {
            if (step.empty()) continue;
            if (step == "aside" || step == "adlib") {
                Segment s;
                s.kind = Segment::offScript;
                s.sentence = step == "aside" ? 0 : 1;
                segments_.push_back(s);
            } else if (step.rfind("pause:", 0) == 0) {
                Segment s;
                s.kind = Segment::pause;
                // Skips the six characters of "pause:". A negative length becomes 0, since
                // prepare() turns it into a sample count without a sign.
                s.end = std::max(0.0, std::atof(step.c_str() + 6));
                segments_.push_back(s);
            } else {
                const size_t dash = step.find('-');
                const int a = number(step.substr(0, dash));
                // Without a dash, the step is a single sentence and the range has equal ends.
                const int b = dash == std::string::npos ? a : number(step.substr(dash + 1));
                for (int k = a; k <= b; ++k) {
                    Segment s;
                    s.sentence = k;
                    segments_.push_back(s);
                }
            }
        }
        if (segments_.empty()) return fail("empty plan");
        return true;
    }

    // Seconds since the first sample was due. Because feed() keeps to the same clock, this is also
    // the place in the audio that is being heard.
    double since() const { return HostClock::shared().now() - t0_; }

    // Runs on its own thread and plays the microphone: each buffer is handed over when its first
    // sample is due.
    void feed() {
        const size_t frames = 320;  // 20 ms
        std::vector<double> costs;
        for (size_t at = 0; at < audio_.size(); at += frames) {
            // Worked out from t0_ each time rather than by adding 20 ms, so a late buffer does not
            // push back the ones after it; those already due go out at once until it has caught
            // up.
            const double due = t0_ + double(at) / rate;
            while (HostClock::shared().now() < due) std::this_thread::sleep_for(std::chrono::microseconds(500));
            AudioPayload p;
            p.format = AudioFormat::float32(16000, 1);
            // The last buffer holds whatever samples are left, which may be fewer than 320.
            p.frameCount = static_cast<int64_t>(std::min(frames, audio_.size() - at));
            const auto* begin = reinterpret_cast<const uint8_t*>(audio_.data() + at);
            p.planes.emplace_back(begin, begin + p.frameCount * static_cast<int64_t>(sizeof(float)));
            const MediaTime pts = MediaTime::fromSeconds(t0_ + double(at) / rate, 16000);
            auto buffer = SampleBuffer::makeAudio(p, pts)->withTiming({{MediaTime(1, 16000), pts, MediaTime::invalid()}});
            // Times only the append call, without the wait or the making of the buffer: it is what
            // the driver costs the thread that delivers audio.
            const double before = HostClock::shared().now();
            follow_->append(buffer);
            costs.push_back(HostClock::shared().now() - before);
        }
        std::sort(costs.begin(), costs.end());
        // Of 1000 sorted costs this takes index 990, leaving nine above it. The factor turns
        // seconds into microseconds.
        if (!costs.empty()) result_.appendP99Microseconds = costs[costs.size() * 99 / 100] * 1e6;
        // Set last, when the cost figure is already in place.
        fed_ = true;
    }

    // Words of read speech between two audio times, each sentence's words spread evenly over it.
    double wordsBetween(double from, double to) const {
        double words = 0;
        for (const auto& s : segments_) {
            if (s.kind != Segment::read || s.end <= from || s.start >= to) continue;
            const double a = std::max(from, s.start), b = std::min(to, s.end);
            words += s.words * (b - a) / std::max(1e-3, s.end - s.start);
        }
        return words;
    }

    // Turns the position history and the segments' times into the figures of the result. Both use
    // audio seconds, which is why a live reading and a replayed one can be measured by the same
    // code.
    void measure() {
        if (std::getenv("VOICE_LAG_TRACE")) {
            for (const auto& e : progress_) std::printf("  [%s] %.2fs position=%d\n", label().c_str(), e.at, e.position);
            for (const auto& s : segments_) {
                std::printf("  [%s] segment kind=%d sentence=%d %.2f-%.2fs tokens=%d-%d\n", label().c_str(), int(s.kind),
                            s.sentence, s.start, s.end, s.kind == Segment::read ? tokenStart_[size_t(s.sentence)] : -1,
                            s.kind == Segment::read ? tokenEnd_[size_t(s.sentence)] : -1);
            }
        }
        const int tokenCount = result_.tokens;
        for (const auto& e : progress_) result_.maxPosition = std::max(result_.maxPosition, e.position);
        result_.endPosition = progress_.back().position;
        // Windows in which a step back is expected: a re-read and the 2 s after it.
        std::vector<std::pair<double, double>> backAllowed;
        for (size_t i = 0; i < segments_.size(); ++i) {
            const Segment& s = segments_[i];
            if (s.kind == Segment::read && s.reread) backAllowed.emplace_back(s.start, s.end + 2.0);
        }
        for (size_t i = 1; i < progress_.size(); ++i) {
            // Only a drop in position is of interest here. It counts as a backward step unless its
            // time falls in one of the windows above.
            if (progress_[i].position >= progress_[i - 1].position) continue;
            bool allowed = false;
            for (const auto& [a, b] : backAllowed) allowed = allowed || (progress_[i].at >= a && progress_[i].at <= b);
            result_.backSteps += !allowed;
        }
        for (size_t i = 0; i < segments_.size(); ++i) {
            const Segment& s = segments_[i];
            if (s.kind == Segment::offScript) {
                // at is the position when the off-script speech begins, most the highest during it
                // and for 0.3 s after, as transcripts come late. From 40 to 43 the drift is 3;
                // with no change in that time most stays -1 and the drift is 0.
                int at = -1, most = -1;
                for (const auto& e : progress_) {
                    if (e.at <= s.start) at = e.position;
                    if (e.at > s.start && e.at <= s.end + 0.3) most = std::max(most, e.position);
                }
                result_.asideDrift.push_back(std::max(0, most - at));
                continue;
            }
            if (s.kind != Segment::read) continue;
            const int end = tokenEnd_[static_cast<size_t>(s.sentence)];
            const int start = tokenStart_[static_cast<size_t>(s.sentence)];
            if (s.reread) {
                // Where the position stood as the re-read began; following back means getting
                // below this.
                int before = 0;
                for (const auto& e : progress_) {
                    if (e.at <= s.start) before = e.position;
                }
                double found = -1;
                for (const auto& e : progress_) {
                    // Landing up to two tokens before the sentence still counts as having found
                    // it. A drop to some other part of the script does not.
                    if (e.at > s.start && e.position < before && e.position >= start - 2 && e.position < end) {
                        found = e.at - s.start;
                        break;
                    }
                }
                result_.rereadFollow.push_back(found);
                // A re-read gives no lag and cannot be unreached: the position has usually passed
                // its end already.
                continue;
            }
            if (s.afterSkip) {
                double words = -1;
                for (const auto& e : progress_) {
                    // The passage is found when the position is inside the sentence or at most 40
                    // tokens past it; a jump further ahead is not taken for a find. The cost is
                    // counted in words spoken since the sentence began, so it does not depend on
                    // the reading speed.
                    if (e.at > s.start && e.position > start && e.position <= end + 40) {
                        words = wordsBetween(s.start, e.at);
                        break;
                    }
                }
                result_.skipFoundWords.push_back(words);
                result_.skipSizes.push_back(s.skipped);
            }
            // The first change after the sentence began that puts the position at or past its end.
            // If the last sound is at 12.4 s and this comes at 12.9 s, the lag is 0.5 s.
            auto reached = std::find_if(progress_.begin(), progress_.end(),
                                        [&](const Event& e) { return e.at > s.start && e.position >= end; });
            if (reached == progress_.end()) {
                ++result_.unreached;
            } else if (!s.afterSkip) {
                result_.lags.push_back(reached->at - s.end);
            }
        }
        if (result_.endsAtEnd) {
            const double lastEnd = segments_.back().end;
            for (const auto& e : progress_) {
                // The position counts tokens passed, so it equals tokenCount once the last one is
                // done. Reaching it after the tail has run out does not count.
                if (e.position >= tokenCount && e.at <= lastEnd + tailSeconds) {
                    result_.lastReached = true;
                    result_.lastReachedLag = e.at - lastEnd;
                    break;
                }
            }
        }
    }

    uint64_t seed_;
    Result result_;
    std::vector<std::pair<size_t, size_t>> sentences_;
    // For each sentence its first token and one past its last, as positions in the aligner's token
    // list.
    std::vector<int> tokenStart_, tokenEnd_;
    std::unique_ptr<ScriptAligner> aligner_;
    std::vector<Segment> segments_;
    // Complete after prepare() and not changed again, so the feeder thread reads it without a
    // lock.
    std::vector<float> audio_;
    std::shared_ptr<PrompterVoiceFollow> follow_;
    std::shared_ptr<PocketsphinxRecognizer> recognizer_;
    // Position history, oldest first. The driver's progress calls or replay() add to it, and
    // measure() reads it.
    std::vector<Event> progress_;
    double t0_ = 0;
    std::thread feeder_;
    // Atomic because the feeder thread sets it while the main thread polls it.
    std::atomic<bool> fed_{false};
    bool replayed_ = false;
    bool listened_ = false;
};

// ---------------------------------------------------------------------------------------------
// Result lines

std::string joinNumbers(const std::vector<double>& v, int decimals) {
    std::string s;
    char b[32];
    for (double x : v) {
        std::snprintf(b, sizeof b, "%.*f", decimals, x);
        s += (s.empty() ? "" : ":") + std::string(b);
    }
    return s.empty() ? "-" : s;
}

// The inverse of joinNumbers(), up to the decimals lost in printing.
std::vector<double> splitNumbers(const std::string& s) {
    std::vector<double> v;
    if (s == "-") return v;
    std::stringstream in(s);
    for (std::string x; std::getline(in, x, ':');) v.push_back(std::strtod(x.c_str(), nullptr));
    return v;
}

// Interpolates between neighbours: for 1, 2, 3, 4 and p = 0.9 the rank is 2.7 and the result 3 +
// 0.7 = 3.7. It takes its own copy to sort, so the caller's order is kept; an empty list gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double rank = p * double(v.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(rank)), hi = static_cast<size_t>(std::ceil(rank));
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

// Writes the line that summarize() later reads by field name, so a renamed field must change in
// both places, and no value may contain a space. A reading with an error prints that instead of
// figures. The flush keeps finished lines if the run ends early.
void print(const Result& r) {
    if (!r.error.empty()) {
        std::printf("VOICE_LAG_ERROR reading=%s: %s\n", readingLabel(r.spec).c_str(), r.error.c_str());
        std::fflush(stdout);
        return;
    }
    std::vector<double> sizes(r.skipSizes.begin(), r.skipSizes.end()), drift(r.asideDrift.begin(), r.asideDrift.end());
    std::printf("VOICE_LAG set=%s suite=%s text=%s voice=%s wpm=%d plan=%s noise=%s snr=%.0f audio=%.1f tokens=%d end=%d "
                "max=%d ends_at_end=%d last_reached=%d last_lag=%.2f lag_p50=%.2f lag_p90=%.2f lag_max=%.2f "
                "unreached=%d back_steps=%d reread=%s skip_words=%s skip_sizes=%s aside_drift=%s cpu=%.3f "
                "append_p99_us=%.0f restarts=%d lags=%s\n",
                r.spec.set.c_str(), r.spec.suite.c_str(), r.spec.textName.c_str(), r.spec.voice.c_str(), r.spec.wpm,
                r.spec.plan.c_str(), r.spec.noise.c_str(), r.spec.snr, r.audioSeconds, r.tokens, r.endPosition, r.maxPosition,
                r.endsAtEnd, r.lastReached, r.lastReachedLag, percentile(r.lags, 0.5), percentile(r.lags, 0.9),
                r.lags.empty() ? 0.0 : *std::max_element(r.lags.begin(), r.lags.end()), r.unreached, r.backSteps,
                joinNumbers(r.rereadFollow, 2).c_str(), joinNumbers(r.skipFoundWords, 1).c_str(),
                joinNumbers(sizes, 0).c_str(), joinNumbers(drift, 0).c_str(), r.cpuPerSecond, r.appendP99Microseconds,
                r.restarts, joinNumbers(r.lags, 2).c_str());
    std::fflush(stdout);
}

// Drops the first word, the line's tag, and splits the others at their first equals sign. Words
// without one are ignored.
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> f;
    std::stringstream in(line);
    std::string word;
    in >> word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

// Gathers the result lines of any number of runs into pools by set and condition, then prints each
// pool's figures and goals. The goals are reported, not enforced: the exit status is 0 either way.
int summarize(const std::vector<std::string>& files) {
    struct Pool {
        std::vector<double> lags, reread, skip, cpu, fraction;
        int readings = 0, ending = 0, reached = 0, back = 0, asides = 0, asidesHeld = 0, unreached = 0;
        std::map<std::string, std::pair<int, int>> reachedByVoice;
        double audio = 0, cpuSeconds = 0;
    };
    std::map<std::string, Pool> pools;  // "<set> <condition>"
    // owed adds up what the runs announced, reported what they printed as results or errors; the
    // difference shows readings that vanished without a word.
    int errors = 0, owed = 0, reported = 0;
    std::vector<std::string> failedRuns;
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("VOICE_LAG_SLICE_FAILED ", 0) == 0) failedRuns.push_back(line.substr(23));
            if (line.rfind("VOICE_LAG_RUN ", 0) == 0) owed += std::atoi(fields(line)["readings"].c_str());
            if (line.rfind("VOICE_LAG_ERROR", 0) == 0) {
                ++errors;
                ++reported;
            }
            // The space after the tag matters: it keeps out lines such as VOICE_LAG_RUN, which
            // start with the same letters.
            if (line.rfind("VOICE_LAG ", 0) != 0) continue;
            ++reported;
            auto f = fields(line);
            std::string condition = f["noise"] == "none" ? "clean" : f["noise"] + "_" + f["snr"] + "dB";
            // A plan of several steps (asides, skips, re-reads) is measured by its own goals.
            if (f["plan"].find(',') != std::string::npos) condition = "plans";
            Pool& p = pools[f["set"] + " " + condition];
            p.readings += 1;
            for (double l : splitNumbers(f["lags"])) p.lags.push_back(l);
            p.unreached += std::atoi(f["unreached"].c_str());
            if (f["ends_at_end"] == "1") {
                p.ending += 1;
                p.reached += f["last_reached"] == "1";
                // Readings that reached the last token, and all that should have, for this voice.
                auto& v = p.reachedByVoice[f["voice"]];
                v.first += f["last_reached"] == "1";
                v.second += 1;
            }
            p.back += std::atoi(f["back_steps"].c_str());
            for (double x : splitNumbers(f["reread"])) p.reread.push_back(x);
            for (double x : splitNumbers(f["skip_words"])) p.skip.push_back(x);
            for (double x : splitNumbers(f["aside_drift"])) {
                p.asides += 1;
                p.asidesHeld += x <= 2;
            }
            const double audio = std::atof(f["audio"].c_str());
            p.audio += audio;
            // Weighted by length: 60 s at 0.1 and 20 s at 0.2 use 10 s of CPU for 80 s of audio,
            // which is 0.125 and not the plain mean of 0.15.
            p.cpuSeconds += std::atof(f["cpu"].c_str()) * audio;
            p.cpu.push_back(std::atof(f["cpu"].c_str()));
            const double tokens = std::max(1.0, std::atof(f["tokens"].c_str()));
            p.fraction.push_back(std::atof(f["max"].c_str()) / tokens);
        }
    }
    auto verdict = [](bool ok) { return ok ? "met" : "NOT MET"; };
    for (const auto& [key, p] : pools) {
        const std::string condition = key.substr(key.find(' ') + 1);
        const double p90 = percentile(p.lags, 0.9);
        std::string voices;
        for (const auto& [v, c] : p.reachedByVoice) voices += " " + v + ":" + std::to_string(c.first) + "/" + std::to_string(c.second);
        std::printf("VOICE_LAG_POOL %s readings=%d lag_p50=%.2f lag_p90=%.2f lag_max=%.2f unreached_sentences=%d "
                    "last_reached=%d/%d%s back_steps=%d cpu_per_audio_s=%.3f\n",
                    key.c_str(), p.readings, percentile(p.lags, 0.5), p90,
                    p.lags.empty() ? 0.0 : *std::max_element(p.lags.begin(), p.lags.end()), p.unreached, p.reached, p.ending,
                    voices.c_str(), p.back, p.audio > 0 ? p.cpuSeconds / p.audio : 0);
        // Each condition has goals of its own. One that matches none of these, such as noise at 5
        // dB, gets only the pool line and the CPU goal.
        if (condition == "clean") {
            std::printf("VOICE_LAG_GOAL %s: sentence-end lag p90 %.2f s (goal <= 0.80): %s\n", key.c_str(), p90, verdict(p90 <= 0.8));
            std::printf("VOICE_LAG_GOAL %s: last token reached %d/%d (goal all, every voice): %s\n", key.c_str(), p.reached,
                        p.ending, verdict(p.reached == p.ending));
            std::printf("VOICE_LAG_GOAL %s: backward steps %d (goal 0): %s\n", key.c_str(), p.back, verdict(p.back == 0));
        } else if (condition.find("_10dB") != std::string::npos) {
            std::printf("VOICE_LAG_GOAL %s: sentence-end lag p90 %.2f s (goal <= 1.00): %s\n", key.c_str(), p90, verdict(p90 <= 1.0));
            std::printf("VOICE_LAG_GOAL %s: last token reached %d/%d (goal all): %s\n", key.c_str(), p.reached, p.ending,
                        verdict(p.reached == p.ending));
        } else if (condition.find("_0dB") != std::string::npos) {
            const double least = p.fraction.empty() ? 0 : *std::min_element(p.fraction.begin(), p.fraction.end());
            double mean = 0;
            for (double x : p.fraction) mean += x / double(p.fraction.size());
            // Judged by the worst reading, so a good mean cannot hide one that got lost.
            std::printf("VOICE_LAG_GOAL %s: script reached, least %.2f, mean %.2f (goal >= 0.80): %s\n", key.c_str(), least, mean,
                        verdict(least >= 0.8));
        } else if (condition == "plans") {
            int found = 0, refollowed = 0;
            // The lower bound rejects the -1 of a passage that was never found; the same holds for
            // re-reads below.
            for (double w : p.skip) found += w >= 0 && w <= 5;
            for (double s : p.reread) refollowed += s >= 0 && s <= 2;
            std::printf("VOICE_LAG_GOAL %s: skipped passages found within 5 words %d/%zu (words %s): %s\n", key.c_str(), found,
                        p.skip.size(), joinNumbers(p.skip, 1).c_str(), verdict(found == static_cast<int>(p.skip.size())));
            std::printf("VOICE_LAG_GOAL %s: asides held %d/%d: %s\n", key.c_str(), p.asidesHeld, p.asides,
                        verdict(p.asidesHeld == p.asides));
            std::printf("VOICE_LAG_GOAL %s: re-read followed back within 2 s %d/%zu (s %s): %s\n", key.c_str(), refollowed,
                        p.reread.size(), joinNumbers(p.reread, 2).c_str(), verdict(refollowed == static_cast<int>(p.reread.size())));
            std::printf("VOICE_LAG_GOAL %s: backward steps outside re-reads %d (goal 0): %s\n", key.c_str(), p.back,
                        verdict(p.back == 0));
        }
        const double cpu = p.audio > 0 ? p.cpuSeconds / p.audio : 0;
        std::printf("VOICE_LAG_GOAL %s: decoder CPU %.3f s per audio second (goal <= 0.15): %s\n", key.c_str(), cpu,
                    verdict(cpu <= 0.15));
    }
    if (errors) std::printf("VOICE_LAG_GOAL readings that failed to run: %d\n", errors);
    if (owed > reported) std::printf("VOICE_LAG_GOAL readings missing (a run ended early): %d of %d\n", owed - reported, owed);
    for (const auto& run : failedRuns) std::printf("VOICE_LAG_GOAL a run failed: %s\n", run.c_str());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Suites

const VoiceBench::Text* findText(const std::string& name) {
    for (const auto* list : {&VoiceBench::tuningTexts(), &VoiceBench::heldOutTexts()}) {
        for (const auto& t : *list) {
            if (name == t.name) return &t;
        }
    }
    return nullptr;
}

// Builds a suite's readings in a fixed order, which --slice and the noise seeds rely on. An
// unknown name gives an empty list, which main() reports.
std::vector<ReadingSpec> suite(const std::string& name) {
    const char* const voices[] = {"en-us", "en-gb", "en-us+f3"};
    const int speeds[] = {140, 180, 220};
    std::vector<ReadingSpec> out;
    auto add = [&](const std::string& set, const VoiceBench::Text& t, const char* voice, int wpm, std::string plan,
                   std::string noise = "none", double snr = 99) {
        // The seed is 1000 plus the number of readings added before, so adding one in the middle
        // of a suite changes the noise of those after it.
        out.push_back({set, name, t.name, t.script, voice, wpm, std::move(plan), std::move(noise), snr, 1000 + out.size()});
    };
    if (name == "clean" || name == "heldout") {
        const auto& texts = name == "clean" ? VoiceBench::tuningTexts() : VoiceBench::heldOutTexts();
        const std::string set = name == "clean" ? "tuning" : "heldout";
        for (const auto& t : texts) {
            int combo = 0;
            for (const char* v : voices) {
                for (int s : speeds) {
                    // The long course is read a third at a time; each third by three voices and speeds.
                    std::string plan = "0-end";
                    // combo % 3 follows the inner loop over speeds: 140 words a minute reads 0-36,
                    // 180 reads 37-72 and 220 reads from 73 on, each in all three voices.
                    if (std::string(t.name) == "course") plan = combo % 3 == 0 ? "0-36" : combo % 3 == 1 ? "37-72" : "73-end";
                    add(set, t, v, s, plan);
                    ++combo;
                }
            }
        }
        if (name == "heldout") {
            for (const char* text : {"lighthouse", "recipe"}) {
                // Passes over sentences 5 to 8 and reads 10 twice, so a single reading holds an
                // aside, a skip and a re-read.
                for (const char* v : voices) add("heldout", *findText(text), v, 180, "0-2,aside,3-4,9-10,10,11-end");
            }
            for (const char* text : {"lighthouse", "specs"}) {
                for (const char* noise : {"babble", "white"}) {
                    for (double snr : {10.0, 0.0}) add("heldout", *findText(text), "en-us", 180, "0-end", noise, snr);
                }
            }
        }
    } else if (name == "noise") {
        for (const char* text : {"garden", "prices", "dialogue", "workshop"}) {
            for (const char* v : voices) {
                for (const char* noise : {"babble", "white"}) {
                    for (double snr : {10.0, 0.0}) add("tuning", *findText(text), v, 180, "0-end", noise, snr);
                }
            }
        }
    } else if (name == "plans") {
        // Aside, a skip of three, a re-read, an on-topic ad-lib and a skip of five.
        for (const char* v : voices) {
            add("tuning", *findText("garden"), v, 180, "0-2,aside,3-4,8-9,9,10,adlib,11-end");
            add("tuning", *findText("harbour"), v, 180, "0-1,aside,2-3,7-9,9,10,adlib,11-end");
            add("tuning", *findText("workshop"), v, 180, "0-2,adlib,3-5,11-12,12,13-end");
            // The course resumes at sentences of their own: a repeated one could be anywhere.
            add("tuning", *findText("course"), v, 180, "20-24,aside,25-26,32-34,34,35-36,adlib,37-38,46-49");
            add("tuning", *findText("prices"), v, 180, "0-1,aside,2-3,7-8,8,9-end");
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The word after the first occurrence of a flag, or the fallback when the flag is absent or
    // stands last.
    auto value = [&](const char* flag, const std::string& fallback) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == flag) return args[i + 1];
        }
        return fallback;
    };
    if (!args.empty() && args[0] == "--summarize") return summarize(std::vector<std::string>(args.begin() + 1, args.end()));

    std::vector<ReadingSpec> specs;
    const std::string suiteName = value("--suite", "");
    if (!suiteName.empty()) {
        specs = suite(suiteName);
        if (specs.empty()) {
            std::fprintf(stderr, "No suite %s (clean, noise, plans, heldout).\n", suiteName.c_str());
            return 2;
        }
        // --only TEXT keeps the readings whose label ("garden/en-gb/180/babble10") holds TEXT.
        const std::string only = value("--only", "");
        // Filtering comes before slicing, so the slices share out only the readings that are kept.
        if (!only.empty()) {
            std::vector<ReadingSpec> kept;
            for (const auto& spec : specs) {
                if (readingLabel(spec).find(only) != std::string::npos) kept.push_back(spec);
            }
            specs = std::move(kept);
        }
        const std::string slice = value("--slice", "1/1");
        // For "2/3" the first atoi stops at the slash and gives 2, the second starts after it and
        // gives 3. A count of 0 becomes 1, which keeps the remainder below defined.
        const int index = std::atoi(slice.c_str()), count = std::max(1, std::atoi(slice.c_str() + slice.find('/') + 1));
        std::vector<ReadingSpec> mine;
        for (size_t i = 0; i < specs.size(); ++i) {
            // Deals the readings out in turn, counting slices from 1: of seven readings, slice 2/3
            // gets those at index 1 and 4. Neighbours, often the same text, are spread over the
            // slices.
            if (static_cast<int>(i % static_cast<size_t>(count)) == index - 1) mine.push_back(specs[i]);
        }
        specs = std::move(mine);
    } else {
        ReadingSpec spec;
        spec.set = "file";
        spec.suite = "single";
        const std::string file = value("--script", "");
        if (!file.empty()) {
            std::ifstream in(file);
            if (!in) {
                std::fprintf(stderr, "Cannot read %s.\n", file.c_str());
                return 2;
            }
            spec.script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            spec.textName = file.substr(file.find_last_of('/') + 1);
        } else {
            const auto* t = findText(value("--text", "garden"));
            if (!t) {
                std::fprintf(stderr, "No such text.\n");
                return 2;
            }
            spec.script = t->script;
            spec.textName = t->name;
            spec.set = "named";
        }
        spec.voice = value("--voice", "en-us");
        spec.wpm = std::atoi(value("--wpm", "180").c_str());
        spec.plan = value("--plan", "0-end");
        spec.noise = value("--noise", "none");
        spec.snr = std::atof(value("--snr", "10").c_str());
        specs.push_back(spec);
    }
    // At least 1, or the batch loop below would never move on.
    const int parallel = std::max(1, std::atoi(value("--parallel", "10").c_str()));
    // Takes a saved full trace and measures the selected readings from it without listening again.
    // The suite or text options must select the same readings, as they are matched by label.
    const std::string replayFile = value("--replay", "");

    // The main thread works through this queue itself in the runUntil calls below. It and the
    // service are installed before any reading starts, since the drivers use them.
    auto mainQueue = std::make_shared<ManualMainQueue>();
    MainQueue::install(mainQueue);
    auto service = std::make_shared<CountingService>();
    SpeechRecognitionService::installForTesting(service);

    if (!replayFile.empty()) {
        // "  [name/voice/wpm] 1.23s stream=2 pos=7 [text]" lines of a VOICE_LAG_TRACE=full run.
        std::map<std::string, std::vector<Reading::Heard>> traced;
        std::ifstream in(replayFile);
        for (std::string line; std::getline(in, line);) {
            const size_t open = line.find("  ["), close = line.find("] ");
            const size_t stream = line.find(" stream="), text = line.find(" [", close + 1);
            // Keeps only transcript lines; the trace's position and segment lines have no stream
            // field.
            if (open != 0 || close == std::string::npos || stream == std::string::npos || text == std::string::npos) continue;
            const std::string label = line.substr(3, close - 3);
            const double at = std::atof(line.c_str() + close + 2);
            const int id = std::atoi(line.c_str() + stream + 8);
            // Cuts off the opening space and bracket and the closing bracket, so an empty
            // transcript stays an empty string.
            traced[label].push_back({at, id, line.substr(text + 2, line.size() - text - 3)});
        }
        std::vector<std::unique_ptr<Reading>> readings;
        for (size_t i = 0; i < specs.size(); ++i) readings.push_back(std::make_unique<Reading>(specs[i], specs[i].seed));
        std::vector<std::thread> preparing;
        // The speech is synthesised here too, because the segments' times come from the audio.
        for (auto& r : readings) preparing.emplace_back([&r] { r->prepare(); });
        for (auto& t : preparing) t.join();
        for (auto& r : readings) {
            auto it = traced.find(r->label());
            // A reading without lines in the trace is left out and prints nothing.
            if (it == traced.end()) continue;
            r->replay(it->second);
            print(r->finish());
        }
        std::fflush(stdout);
        std::_Exit(0);
    }
    // The readings this run owes: a run that ends early (a crash, a kill) shows as missing ones.
    std::printf("VOICE_LAG_RUN readings=%zu\n", specs.size());
    std::fflush(stdout);
    for (size_t batch = 0; batch < specs.size(); batch += static_cast<size_t>(parallel)) {
        std::vector<std::unique_ptr<Reading>> readings;
        for (size_t i = batch; i < std::min(specs.size(), batch + static_cast<size_t>(parallel)); ++i) {
            readings.push_back(std::make_unique<Reading>(specs[i], specs[i].seed));
        }
        {
            std::vector<std::thread> preparing;
            for (auto& r : readings) preparing.emplace_back([&r] { r->prepare(); });
            // All synthesis ends before the first reading starts, so it takes no processor time
            // from recognisers working against the clock.
            for (auto& t : preparing) t.join();
        }
        // One at a time on this thread, because each reading takes its recogniser from the
        // service's last.
        for (auto& r : readings) r->start(*service);
        mainQueue->runUntil(
            [&] {
                return std::all_of(readings.begin(), readings.end(), [](const auto& r) { return r->fed(); });
            },
            3600);
        // The condition is never true, so the queue runs for the full half second and late updates
        // still get into the history before finish() closes it.
        mainQueue->runUntil([] { return false; }, 0.5);
        for (auto& r : readings) print(r->finish());
        // Clears what is still queued while the readings exist, as their handlers hold plain
        // pointers to them and the batch is destroyed at the end of this pass.
        mainQueue->runUntilIdle();
    }
    // The recognisers' threads may still be finishing; exit handlers would wait on them.
    std::fflush(stdout);
    std::_Exit(0);
}
