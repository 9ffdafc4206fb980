// The speech decoder process: one pocketsphinx decoder, driven over standard input and output
// by the recogniser. pocketsphinx can stop its process on an internal assertion; in a process
// of its own that ends a decoder the recogniser restarts, never the application.
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/speech/NoiseGate.h"
#include "platform/speech/SpeechDecoderProtocol.h"

namespace {

namespace P = vantory::SpeechDecoderProtocol;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Cleans 10 ms frames of noise before the decoder hears them; the recording never passes here.
class Suppressor {
public:
    static constexpr int frame = vantory::NoiseGate::frameLength;
    explicit Suppressor(const std::string& kind) {
        if (kind == P::speexSuppressor) {
            speex_ = speex_preprocess_state_init(frame, 16000);
            int on = 1, off = 0, depth = -30;
            speex_preprocess_ctl(speex_, SPEEX_PREPROCESS_SET_DENOISE, &on);
            speex_preprocess_ctl(speex_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &depth);
            speex_preprocess_ctl(speex_, SPEEX_PREPROCESS_SET_AGC, &off);
            speex_preprocess_ctl(speex_, SPEEX_PREPROCESS_SET_VAD, &off);
            speex_preprocess_ctl(speex_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
        } else if (kind == P::webrtcSuppressor) {
            webrtc_.reset(webrtc::AudioProcessing::Create());
            webrtc_->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
            webrtc_->noise_suppression()->Enable(true);
        }
    }
    ~Suppressor() {
        if (speex_) speex_preprocess_state_destroy(speex_);
    }
    bool active() const { return speex_ || webrtc_; }

    // Cleans what it can of `in` (whole frames) into `out`; the rest waits for the next call.
    // Only what the gate finds worth cleaning is cleaned.
    void process(const int16_t* in, size_t count, std::vector<int16_t>& out) {
        pending_.insert(pending_.end(), in, in + count);
        size_t at = 0;
        for (; at + frame <= pending_.size(); at += frame) {
            int16_t* f = pending_.data() + at;
            const bool noisy = gate_.suppress(f);
            if (speex_) {
                if (noisy) speex_preprocess_run(speex_, f);
                else speex_preprocess_estimate_update(speex_, f);
            } else if (!noisy) {
                webrtc::AudioFrame a;
                a.sample_rate_hz_ = 16000;
                a.num_channels_ = 1;
                a.samples_per_channel_ = frame;
                std::memcpy(a.data_, f, frame * sizeof(int16_t));
                webrtc_->ProcessStream(&a);
            } else {
                webrtc::AudioFrame a;
                a.sample_rate_hz_ = 16000;
                a.num_channels_ = 1;
                a.samples_per_channel_ = frame;
                std::memcpy(a.data_, f, frame * sizeof(int16_t));
                if (webrtc_->ProcessStream(&a) == 0) std::memcpy(f, a.data_, frame * sizeof(int16_t));
            }
            out.insert(out.end(), f, f + frame);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    }

private:
    vantory::NoiseGate gate_;
    SpeexPreprocessState* speex_ = nullptr;
    std::unique_ptr<webrtc::AudioProcessing> webrtc_;
    std::vector<int16_t> pending_;
};

struct Decoder {
    ps_decoder_t* decoder = nullptr;
    std::unique_ptr<Suppressor> suppressor;
    // The model's built-in cepstral mean only gives way after eight seconds of speech, so the
    // first sentences from a microphone whose level or colour differs from the model's are
    // misheard. Here it counts as one second of speech, and the mean follows the speech after
    // every chunk until the library's own window takes over.
    static constexpr int32 priorFrames = 100;
    cmn_t* cepstralMean = nullptr;
    int32 followedFrames = 0;

    ~Decoder() {
        if (decoder) ps_free(decoder);
    }

    std::string prepare(const std::string& hmm, const std::string& lm, const std::string& dict, const std::string& suppress) {
        if (decoder) ps_free(decoder);
        decoder = nullptr;
        earlierFrames = 0;
        // The decoder's own silence removal shifts every word time of an utterance by the length
        // of the speech before a long pause; silence costs little to decode. No second passes at
        // the end of an utterance: over a minute of audio they take over a second, in which the
        // next stream's audio waits, and they revise words the partial results already gave.
        // Live mean normalisation, as the audio comes in. A language weight well above the
        // default: the words come from the script, and the last ones of a sentence, which the
        // follower waits for, are the ones a weak weight loses. Not much higher, though: with
        // other voices in the room a heavier weight writes their sounds as runs of script words
        // and loses the reader's own. Sixteen of each codebook's Gaussians rather than four score
        // a frame: two thirds of the words lost at four are kept, for about three hundredths of a
        // core more. A back-pointer table that a minute of speech does not fill: the library
        // trips over its own assertion when the table is full to the last entry at a frame
        // without word ends, so it should rarely grow at all.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                                       "-samprate", "16000", "-remove_silence", "no", "-cmn", "live", "-fwdflat", "no",
                                       "-bestpath", "no", "-lw", "10", "-topn", "16", "-latsize", "100000", "-logfn",
                                       "/dev/null", nullptr);
        if (!config) return "Speech recognition could not read its settings.";
        decoder = ps_init(config);
        cmd_ln_free_r(config);
        if (!decoder) return "Speech recognition could not load the model in " + hmm + ".";
        // The noise estimate carries over from one script's decoder to the next.
        if (!suppressor || suppressKind != suppress) suppressor = std::make_unique<Suppressor>(suppress);
        suppressKind = suppress;
        softenCepstralPrior();
        return {};
    }
    std::string suppressKind;
    // The search numbers its frames on from one utterance to the next, while a stream's word
    // times count from that stream's own start: the frames of the decoder's earlier utterances.
    int32 earlierFrames = 0;

    bool startUtterance() { return decoder && ps_start_utt(decoder) >= 0; }
    std::string endUtterance() {
        ps_end_utt(decoder);
        std::string r = result();
        earlierFrames += ps_get_n_frames(decoder);
        return r;
    }

    void softenCepstralPrior() {
        feat_t* feat = ps_get_feat(decoder);
        cepstralMean = feat ? feat->cmn_struct : nullptr;
        if (!cepstralMean) return;
        for (int32 i = 0; i < cepstralMean->veclen; ++i) cepstralMean->sum[i] = cepstralMean->cmn_mean[i] * priorFrames;
        cepstralMean->nframe = priorFrames;
        followedFrames = priorFrames;
    }
    void followCepstralMean() {
        if (!cepstralMean) return;
        // The library's own update shrinks the count: from then on it keeps the mean itself.
        if (cepstralMean->nframe < followedFrames) {
            cepstralMean = nullptr;
            return;
        }
        followedFrames = cepstralMean->nframe;
        cmn_live_update(cepstralMean);
    }

    std::string result() {
        const char* hyp = ps_get_hyp(decoder, nullptr);
        std::string out = hyp ? hyp : "";
        out += '\0';
        std::string words;
        uint32_t count = 0;
        for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
            const char* word = ps_seg_word(seg);
            if (!word) continue;
            int sf = 0, ef = 0;
            ps_seg_frames(seg, &sf, &ef);
            words += word;
            words += '\0';
            P::putU32(words, static_cast<uint32_t>(std::max(0, sf - earlierFrames)));
            P::putU32(words, static_cast<uint32_t>(std::max(0, ef - earlierFrames)));
            ++count;
        }
        P::putU32(out, count);
        return out + words;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A decoder never outlives the program that started it, even one that was killed while the
    // decoder was busy or stuck: the kernel ends it with that program's thread. The program
    // gives its process id, in case it ended before this line.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 1 && std::strtol(argv[1], nullptr, 10) != getppid()) return 0;
    std::signal(SIGPIPE, SIG_IGN);
    err_set_logfp(nullptr);
    Decoder d;
    std::vector<int16_t> cleaned;
    for (;;) {
        char header[5];
        if (!P::readAll(0, header, sizeof header)) return 0;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(header[1 + i])) << (8 * i);
        if (length > P::maximumPayload) return 1;
        std::string payload(length, '\0');
        if (length && !P::readAll(0, payload.data(), length)) return 0;
        const double started = threadCpuSeconds();
        bool sent = true;
        switch (header[0]) {
            case P::prepare: {
                size_t at = 0;
                const std::string hmm = P::getText(payload, at), lm = P::getText(payload, at), dict = P::getText(payload, at),
                                  suppress = P::getText(payload, at);
                const std::string error = d.prepare(hmm, lm, dict, suppress);
                sent = error.empty() ? P::send(1, P::ok, {}) : P::send(1, P::failure, error);
                break;
            }
            case P::startUtterance:
                sent = d.startUtterance() ? P::send(1, P::ok, {}) : P::send(1, P::failure, "Speech recognition could not start.");
                break;
            case P::audio: {
                if (!d.decoder) return 1;
                const auto* samples = reinterpret_cast<const int16_t*>(payload.data());
                const size_t count = payload.size() / sizeof(int16_t);
                if (d.suppressor && d.suppressor->active()) {
                    cleaned.clear();
                    d.suppressor->process(samples, count, cleaned);
                    if (!cleaned.empty()) ps_process_raw(d.decoder, cleaned.data(), cleaned.size(), FALSE, FALSE);
                } else {
                    ps_process_raw(d.decoder, samples, count, FALSE, FALSE);
                }
                d.followCepstralMean();
                const double spent = threadCpuSeconds() - started;
                std::string reply(sizeof spent, '\0');
                std::memcpy(reply.data(), &spent, sizeof spent);
                sent = P::send(1, P::cpu, reply);
                break;
            }
            case P::hypothesis:
                if (!d.decoder) return 1;
                sent = P::send(1, P::result, d.result());
                break;
            case P::endUtterance:
                if (!d.decoder) return 1;
                sent = P::send(1, P::result, d.endUtterance());
                break;
            case P::abortForTesting:
                std::abort();
            default:
                return 1;
        }
        if (!sent) return 0;
    }
}
