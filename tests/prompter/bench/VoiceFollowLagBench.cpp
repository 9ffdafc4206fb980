// Voice-follow lag at real time: espeak-ng reads scripts of this bench's own (sentence by
// sentence, so each sentence's end in the audio is known), the audio is fed to the voice-follow
// driver in 20 ms buffers on the real-time clock, followed by two seconds of silence, and the
// bench prints per script and over all of them: the sentence-end lag (end of a sentence's audio
// until the position reaches its last token), the longest gap between transcript updates around
// each recogniser stream change, backward steps at a change, and whether and when the last
// token was reached. Not part of ctest; needs espeak-ng, sox and pocketsphinx-en-us.
// Usage: bench_voice_follow_lag [script count (1-3) or name] [speed factor, 1 = real time]
// VOICE_LAG_TRACE=1 also prints, per sentence and around each stream change, what was heard.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SampleBuffer.h"
#include "platform/speech/SpeechRecognizer.h"
#include "platform/speech/SpeechSynthesizer.h"
#include "prompter/PrompterVoiceFollow.h"

using namespace vantory;

namespace {

struct Script {
    const char* name;
    double wordsPerMinute;
    std::vector<std::string> sentences;
};

// Plain English readings, long enough that each crosses at least one stream change.
const std::vector<Script>& scripts() {
    static const std::vector<Script> all = {
        {"garden", 165,
         {"Every spring the garden behind our house wakes up slowly.",
          "First the snowdrops push through the cold ground near the fence.",
          "A few weeks later the tulips open in long rows of red and yellow.",
          "My grandmother planted most of them more than thirty years ago.",
          "She believed that a garden should surprise you every single morning.",
          "So she mixed early flowers with late ones and tall plants with short ones.",
          "In the summer the roses climb over the old wooden arch by the gate.",
          "Bees move from flower to flower and the air smells of honey.",
          "We eat dinner outside whenever the evening is warm enough.",
          "The children chase each other around the apple tree until it gets dark.",
          "When autumn comes the leaves turn orange and fall onto the paths.",
          "We rake them into piles and the dog jumps straight into the middle.",
          "Then we cut back the dry stems and cover the beds with straw.",
          "The garden sleeps through the winter under a blanket of snow.",
          "And every spring it wakes up again, just as my grandmother promised.",
          "That is why we still keep it the way she planned it."}},
        {"harbour", 190,
         {"The harbour was quiet when the fishing boats came back at dawn.",
          "Gulls circled above the masts and called to each other loudly.",
          "The captain tied the rope to the post and checked the knot twice.",
          "His crew carried boxes of fresh fish up the wet stone steps.",
          "At the market the traders were already setting up their tables.",
          "A woman in a blue coat bought three silver fish for her family.",
          "Near the lighthouse two old men were playing cards on a bench.",
          "They had played the same game every morning for twenty years.",
          "Nobody remembered who had won the first game long ago.",
          "By noon the sun was high and the water sparkled like glass.",
          "Tourists took pictures of the painted houses along the shore.",
          "A small ferry left for the island with a long blast of its horn.",
          "In the afternoon the wind turned and clouds rolled in from the sea.",
          "The boats rocked gently against the walls of the harbour.",
          "When evening came the lights of the town reflected on the waves.",
          "The captain looked at the sky and decided to sail again tomorrow.",
          "Then he walked home slowly, tired but happy after a long day."}},
        {"workshop", 215,
         {"Welcome to this short workshop about planning a small project.",
          "Start by writing down the one result that matters most to you.",
          "Keep that sentence short enough to remember without notes.",
          "Next, list the steps that lead from today to that result.",
          "Each step should be small enough to finish in a single afternoon.",
          "If a step feels too large, split it into two smaller ones.",
          "Now put the steps in order and mark the ones that depend on others.",
          "Those dependent steps decide how long the whole project really takes.",
          "Share the plan with a friend and ask what they would change.",
          "Fresh eyes often notice a missing step or a risky assumption.",
          "Set a date for the first review and write it in your calendar.",
          "At the review, compare what you planned with what actually happened.",
          "Adjust the remaining steps instead of blaming yourself for delays.",
          "Plans are tools for thinking, not promises carved in stone.",
          "Finally, celebrate when the result is done, however small it is.",
          "Thank you for joining, and good luck with your next project.",
          "Remember to keep your plan short, clear and easy to change.",
          "A simple plan that you follow beats a perfect plan that you forget."}},
    };
    return all;
}

struct Event {
    double at;  // seconds since the audio started
    int position = -1;
    int stream = -1;  // for transcript updates
    std::string text;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double rank = p * double(v.size() - 1);
    const size_t lo = static_cast<size_t>(std::floor(rank)), hi = static_cast<size_t>(std::ceil(rank));
    return v[lo] + (v[hi] - v[lo]) * (rank - double(lo));
}

struct Figures {
    std::vector<double> sentenceLags;
    int unreachedSentences = 0;
    std::vector<double> changeGaps;
    int backStepsAtChange = 0;
    int backSteps = 0;
    bool endReached = false;
};

Figures runScript(const Script& script, double speed, ManualMainQueue& mainQueue) {
    Figures figures;
    // Sentence by sentence, so that each sentence's last sound is known.
    std::vector<float> audio;
    std::vector<double> sentenceEnds;
    std::string text;
    for (const auto& sentence : script.sentences) {
        auto speech = synthesizeSpeech(sentence, "en-US", 30, 16000, script.wordsPerMinute);
        if (!speech) {
            std::printf("VOICE_LAG %s synthesis failed: %s\n", script.name, speech.error().message.c_str());
            return figures;
        }
        size_t last = speech->samples.size();
        while (last > 0 && std::fabs(speech->samples[last - 1]) < 0.01f) --last;
        sentenceEnds.push_back(double(audio.size() + last) / 16000.0);
        audio.insert(audio.end(), speech->samples.begin(), speech->samples.end());
        text += (text.empty() ? "" : " ") + sentence;
    }
    const double audioSeconds = double(audio.size()) / 16000.0;
    audio.resize(audio.size() + 2 * 16000, 0.0f);  // the reader has finished; the microphone goes on

    auto follow = PrompterVoiceFollow::create();
    follow->setScript(text);
    std::mutex m;
    std::vector<Event> progress, updates;
    double t0 = 0;
    auto since = [&] { return HostClock::shared().now() - t0; };
    follow->onProgress = [&] { progress.push_back({since(), follow->aligner().position(), -1}); };
    auto driverUpdate = follow->transcriber().onUpdate;
    follow->transcriber().onUpdate = [&, driverUpdate](const TranscriptUpdate& u) {
        updates.push_back({since(), follow->aligner().position(), u.streamID, u.text});
        if (driverUpdate) driverUpdate(u);
    };
    if (!follow->start()) {
        std::printf("VOICE_LAG %s could not start: %s\n", script.name, follow->status().message.c_str());
        return figures;
    }
    t0 = HostClock::shared().now();
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        const size_t frames = 320;  // 20 ms
        for (size_t at = 0; at < audio.size(); at += frames) {
            const double due = t0 + double(at) / 16000.0 / speed;
            while (HostClock::shared().now() < due) std::this_thread::sleep_for(std::chrono::microseconds(500));
            AudioPayload p;
            p.format = AudioFormat::float32(16000, 1);
            p.frameCount = static_cast<int64_t>(std::min(frames, audio.size() - at));
            const auto* begin = reinterpret_cast<const uint8_t*>(audio.data() + at);
            p.planes.emplace_back(begin, begin + p.frameCount * static_cast<int64_t>(sizeof(float)));
            const MediaTime pts = MediaTime::fromSeconds(t0 + double(at) / 16000.0, 16000);
            auto buffer = SampleBuffer::makeAudio(p, pts)->withTiming({{MediaTime(1, 16000), pts, MediaTime::invalid()}});
            follow->append(buffer);
        }
        fed = true;
    });
    const int tokenCount = static_cast<int>(follow->aligner().tokens().size());
    mainQueue.runUntil([&] { return fed.load(); }, audioSeconds / speed + 60);
    // Two more seconds for the last words, whatever the recogniser does with the silence.
    mainQueue.runUntil([&] { return follow->aligner().position() >= tokenCount; }, 3.0);
    feeder.join();
    follow->stop();
    mainQueue.runUntilIdle();

    const auto& ends = follow->aligner().sentenceEnds();
    for (size_t k = 0; k < ends.size() && k < sentenceEnds.size(); ++k) {
        auto reached = std::find_if(progress.begin(), progress.end(), [&](const Event& e) { return e.position >= ends[k]; });
        if (reached == progress.end()) {
            ++figures.unreachedSentences;
            continue;
        }
        figures.sentenceLags.push_back(reached->at * speed - sentenceEnds[k]);
        if (std::getenv("VOICE_LAG_TRACE")) {
            // The transcript when the sentence's audio ended and when it was reached.
            auto heard = std::find_if(updates.begin(), updates.end(), [&](const Event& e) { return e.at * speed >= sentenceEnds[k]; });
            auto tailOf = [](const std::string& t) { return t.size() > 60 ? t.substr(t.size() - 60) : t; };
            auto with = std::find_if(updates.begin(), updates.end(), [&](const Event& e) { return e.at >= reached->at - 1e-6; });
            std::printf("  sentence %zu end=%.2fs lag=%.2fs at_end=[%s] reached_with=[%s]\n", k, sentenceEnds[k],
                        figures.sentenceLags.back(), heard == updates.end() ? "" : tailOf(heard->text).c_str(),
                        with == updates.end() ? "" : tailOf(with->text).c_str());
        }
    }
    figures.endReached = !progress.empty() && progress.back().position >= tokenCount;
    if (std::getenv("VOICE_LAG_TRACE")) {
        for (size_t i = 0; i < updates.size(); ++i) {
            if (i + 1 < updates.size() && updates[i + 1].stream == updates[i].stream) continue;
            const std::string& t = updates[i].text;
            std::printf("  last update of stream %d at %.2fs: [%s]\n", updates[i].stream, updates[i].at * speed,
                        t.substr(t.size() > 80 ? t.size() - 80 : 0).c_str());
        }
    }
    const double endLag = figures.endReached ? progress.back().at * speed - sentenceEnds.back() : -1;
    // Stream changes: the first update of each later stream. The gap around it is the longest
    // time without an update from 3 s before it to 1 s after.
    std::vector<double> changes;
    for (size_t i = 1; i < updates.size(); ++i) {
        if (updates[i].stream > updates[i - 1].stream) changes.push_back(updates[i].at);
    }
    std::string changeText;
    for (double c : changes) {
        // A change after the reader finished (the audio stopping) is not one a reader notices.
        if (c * speed > audioSeconds) continue;
        double gap = 0;
        for (size_t i = 1; i < updates.size(); ++i) {
            if (updates[i].at >= c - 3 && updates[i - 1].at <= c + 1) gap = std::max(gap, updates[i].at - updates[i - 1].at);
        }
        gap *= speed;
        figures.changeGaps.push_back(gap);
        int back = 0;
        for (size_t i = 1; i < progress.size(); ++i) {
            if (progress[i].position < progress[i - 1].position && std::fabs(progress[i].at - c) <= 3) ++back;
        }
        figures.backStepsAtChange += back;
        if (std::getenv("VOICE_LAG_TRACE")) {
            for (const auto& u : updates) {
                if (std::fabs(u.at - c) <= 3) {
                    std::printf("  near change: %.2fs stream=%d position_before=%d [%s]\n", u.at * speed, u.stream, u.position,
                                u.text.substr(u.text.size() > 50 ? u.text.size() - 50 : 0).c_str());
                }
            }
            for (const auto& p : progress) {
                if (std::fabs(p.at - c) <= 3) std::printf("  progress: %.2fs position=%d\n", p.at * speed, p.position);
            }
        }
        char part[96];
        std::snprintf(part, sizeof part, " change_at=%.1fs gap=%.2fs back_steps=%d", c * speed, gap, back);
        changeText += part;
    }
    for (size_t i = 1; i < progress.size(); ++i) figures.backSteps += progress[i].position < progress[i - 1].position;
    double maxLag = 0;
    for (double l : figures.sentenceLags) maxLag = std::max(maxLag, l);
    std::printf("VOICE_LAG script=%s wpm=%.0f audio=%.1fs sentences=%zu lag_p50=%.2fs lag_p90=%.2fs lag_max=%.2fs "
                "unreached=%d end=%d/%d end_lag=%.2fs updates=%zu back_steps=%d%s\n",
                script.name, script.wordsPerMinute, audioSeconds, sentenceEnds.size(), percentile(figures.sentenceLags, 0.5),
                percentile(figures.sentenceLags, 0.9), maxLag, figures.unreachedSentences,
                progress.empty() ? 0 : progress.back().position, tokenCount, endLag, updates.size(), figures.backSteps,
                changeText.c_str());
    std::fflush(stdout);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    // A number runs the first scripts; a name runs that one alone.
    std::vector<const Script*> chosen;
    for (const auto& s : scripts()) {
        if (argc > 1 && std::string(argv[1]) == s.name) chosen.push_back(&s);
    }
    if (chosen.empty()) {
        const int first = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 3) : 3;
        for (int i = 0; i < first; ++i) chosen.push_back(&scripts()[static_cast<size_t>(i)]);
    }
    const int count = static_cast<int>(chosen.size());
    const double speed = argc > 2 ? std::max(0.25, std::atof(argv[2])) : 1.0;
    auto mainQueue = std::make_shared<ManualMainQueue>();
    MainQueue::install(mainQueue);
    SpeechRecognitionService::overrideAuthorization(SpeechAuthorization::authorized);
    Figures all;
    for (int i = 0; i < count; ++i) {
        Figures f = runScript(*chosen[static_cast<size_t>(i)], speed, *mainQueue);
        all.sentenceLags.insert(all.sentenceLags.end(), f.sentenceLags.begin(), f.sentenceLags.end());
        all.changeGaps.insert(all.changeGaps.end(), f.changeGaps.begin(), f.changeGaps.end());
        all.unreachedSentences += f.unreachedSentences;
        all.backStepsAtChange += f.backStepsAtChange;
        all.endReached = (i == 0 || all.endReached) && f.endReached;
    }
    double maxGap = 0;
    for (double g : all.changeGaps) maxGap = std::max(maxGap, g);
    const double p90 = percentile(all.sentenceLags, 0.9);
    std::printf("VOICE_LAG_SUMMARY scripts=%d sentence_end_lag_p90=%.2fs (goal 0.80) unreached_sentences=%d "
                "stream_changes=%zu max_gap_at_change=%.2fs (goal 1.00) back_steps_at_change=%d (goal 0) "
                "every_end_reached=%s\n",
                count, p90, all.unreachedSentences, all.changeGaps.size(), maxGap, all.backStepsAtChange,
                all.endReached ? "true" : "false");
    return 0;
}
