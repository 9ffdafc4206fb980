// Real-time factor on one core, delay from a word's end to its partial result on the main
// thread, language-model building for a 5,000-word script, and the recogniser's memory.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/DemoScripts.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/ResultLine.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechSynthesizer.h"

using namespace vantory;

namespace {

const char* const script = kEnglishDemoScript;

// Resident memory of this process alone. The kernel gives the figure in kB and stod stops at the
// unit, so a line with 204800 kB yields 200. Returns 0 if the line is not found.
double residentMegabytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

struct Heard {
    double at;  // seconds since the stream's first sample was appended
    RecognitionResult result;
};

struct Run {
    std::vector<Heard> heard;
    bool done = false;
};

// The callback keeps references to run and t0, so both must live as long as reports can arrive.
// Holding t0 by reference also lets the caller restart the clock after the stream has been
// started.
std::shared_ptr<RecognitionStream> start(PocketsphinxRecognizer& r, const std::string& text, Run& run, double& t0) {
    RecognitionOptions options;
    options.modelText = text;
    return r.startStream(options, [&run, &t0](const auto& result, const auto& error) {
        if (result) run.heard.push_back({HostClock::shared().now() - t0, *result});
        // An error counts as the end too, so a failed stream does not keep the caller waiting
        // until its time limit.
        if (error || (result && result->isFinal)) run.done = true;
    });
}

// Takes the nearest existing value, without interpolation. With ten values, 0.9 gives 0.9 * 9 +
// 0.5 = 8.6, so index 8, the ninth smallest. The vector is a copy, so sorting leaves the caller's
// order alone.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main() {
    // One core for the whole process: the decoder thread shares it with the feeding.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    // Threads and child processes inherit the mask from the thread that creates them, so this has
    // to come before any recogniser exists.
    sched_setaffinity(0, sizeof one, &one);

    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    auto model = findSpeechModel("en-US", speechModelFolders());
    if (!model) {
        std::fprintf(stderr, "no English speech model installed\n");
        return 1;
    }
    auto speech = synthesizeSpeech(script, "en-US", 60, 16000);
    if (!speech) {
        std::fprintf(stderr, "%s\n", speech.error().message.c_str());
        return 1;
    }
    // Read after the synthesis, so that the speech samples belong to the baseline and not to the
    // recogniser's share.
    const double rssBefore = residentMegabytes();

    // 1. Real-time factor: all audio as fast as the decoder takes it.
    double rtfWall = 0;
    double rtfCpu = 0;
    {
        PocketsphinxRecognizer recognizer("en-US", model);
        Run run;
        double t0 = HostClock::shared().now();
        auto stream = start(recognizer, script, run, t0);
        // Waits until the language model is built, so that building it does not count towards the
        // real-time factor.
        queue->runUntil([&] { return recognizer.statistics().modelBuildSeconds > 0; }, 30);
        const double startDecoded = recognizer.statistics().decodedSeconds;
        t0 = HostClock::shared().now();
        const auto& s = speech->samples;
        for (size_t at = 0; at < s.size(); at += 320) {
            stream->append(s.data() + at, std::min<size_t>(320, s.size() - at));
            // Stays about 4 s ahead of the decoder at most. The condition given to runUntil is
            // never true, so each turn runs the queue for 2 ms and results are delivered while
            // feeding waits.
            while (static_cast<double>(at) / 16000 - (recognizer.statistics().decodedSeconds - startDecoded) > 4) {
                queue->runUntil([] { return false; }, 0.002);
            }
        }
        stream->endAudio();
        queue->runUntil([&] { return run.done; }, 120);
        const double wall = HostClock::shared().now() - t0;
        auto st = recognizer.statistics();
        // Wall time runs until the final result is in, so work left after the last sample counts.
        // 30 s of speech done in 6 s gives 0.2.
        rtfWall = wall / speech->seconds();
        rtfCpu = st.decodingCpuSeconds / st.decodedSeconds;
    }

    // 2. Word end to partial on the main thread, audio arriving in real time in 20 ms buffers.
    std::vector<double> delays;
    int missed = 0;
    double rssDecoding = 0;
    {
        PocketsphinxRecognizer recognizer("en-US", model);
        Run run;
        double t0 = HostClock::shared().now();
        auto stream = start(recognizer, script, run, t0);
        queue->runUntil([&] { return recognizer.statistics().modelBuildSeconds > 0; }, 30);
        const auto& s = speech->samples;
        // Restarted right before the first sample, so arrival times and word offsets share one
        // zero and can be subtracted.
        t0 = HostClock::shared().now();
        for (size_t at = 0; at < s.size(); at += 320) {
            stream->append(s.data() + at, std::min<size_t>(320, s.size() - at));
            // Due times are counted from t0 and not from the previous buffer, so small delays do
            // not add up: the third buffer, at 640, is due at 0.06 s.
            const double due = static_cast<double>(at + 320) / 16000;
            queue->runUntil([&] { return HostClock::shared().now() - t0 >= due; }, 1);
        }
        stream->endAudio();
        queue->runUntil([&] { return run.done; }, 60);
        rssDecoding = residentMegabytes();
        // A word counts as heard at the first partial that holds it at about its final place, so a
        // word the decoder first took for another one counts from its correction.
        const auto& final = run.heard.back().result.segments;
        for (const auto& word : final) {
            const double end = word.offset + word.duration;
            bool found = false;
            for (const auto& h : run.heard) {
                // The final result does not count as a partial, so a word that shows up only there
                // is missed.
                if (h.result.isFinal) continue;
                for (const auto& seg : h.result.segments) {
                    // The time window keeps repeated words apart: a "no" at 2.0 s is not taken for
                    // one at 3.1 s.
                    if (seg.text == word.text && std::abs(seg.offset - word.offset) <= 0.15) found = true;
                }
                if (found) {
                    // A word that ends at 2.40 s and is first reported at 2.65 s has a delay of
                    // 0.25 s. The value is negative if a partial holds the word before its final
                    // end.
                    delays.push_back(h.at - end);
                    break;
                }
            }
            missed += !found;
        }
    }

    // 3. Model and dictionary for a 5,000-word script (a tenth of the words made up).
    double build5000 = 0;
    double rssBuilt = 0;
    {
        auto words = modelWords(script);
        // A fixed seed gives the same script on every run, so build times can be compared.
        std::mt19937 random(7);
        std::string big;
        for (int i = 0; i < 5000; ++i) {
            if (random() % 10 == 0) {
                std::string made;
                for (int k = 0; k < 7; ++k) made += static_cast<char>('a' + random() % 26);
                big += made;
            } else {
                big += words[random() % words.size()];
            }
            // Ends a sentence after every twelfth word, at i = 11, 23 and so on.
            big += (i % 12 == 11) ? ". " : " ";
        }
        PocketsphinxRecognizer recognizer("en-US", model);
        Run run;
        double t0 = HostClock::shared().now();
        auto stream = start(recognizer, big, run, t0);
        queue->runUntil([&] { return recognizer.statistics().modelBuildSeconds > 0; }, 60);
        build5000 = recognizer.statistics().modelBuildSeconds;
        // Takes the first 80000 samples, so the speech must be at least 5 s long.
        stream->append(speech->samples.data(), 16000 * 5);
        stream->endAudio();
        queue->runUntil([&] { return run.done; }, 60);
        // Read while the recogniser still exists, so its model is part of the figure.
        rssBuilt = residentMegabytes();
    }

    // Each figure beside its limit.
    ResultLine("SPEECH_BENCH")
        .fixed("audio_s", speech->seconds(), 1)
        .fixed("rtf_one_core", rtfWall, 3)
        .fixed("rtf_decoder_cpu", rtfCpu, 3)
        .fixed("rtf_limit", 0.3, 1)
        .printOut();
    ResultLine("SPEECH_BENCH")
        .field("words", static_cast<int>(delays.size()))
        .field("missed", missed)
        .fixed("partial_delay_median_ms", percentile(delays, 0.5) * 1000, 0)
        .fixed("partial_delay_p90_ms", percentile(delays, 0.9) * 1000, 0)
        .fixed("partial_delay_max_ms", percentile(delays, 1.0) * 1000, 0)
        .field("partial_delay_limit_ms", 400)
        .field("words_over_limit", static_cast<int>(std::count_if(delays.begin(), delays.end(), [](double d) { return d > 0.4; })))
        .printOut();
    ResultLine("SPEECH_BENCH")
        .fixed("model_build_5000_words_ms", build5000 * 1000, 0)
        .fixed("rss_before_mb", rssBefore, 1)
        .fixed("rss_decoding_mb", rssDecoding, 1)
        .fixed("rss_recognizer_mb", rssDecoding - rssBefore, 1)
        .fixed("rss_5000_word_model_mb", rssBuilt, 1)
        .field("rss_limit_mb", 300)
        .printOut();
    // The limits are printed for comparison only and do not change the exit code, which is 1 just
    // when the model or the speech could not be had.
    return 0;
}
