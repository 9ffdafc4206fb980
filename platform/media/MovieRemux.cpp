/*
 * Copies the packets of a fragmented movie into a new QuickTime file without re-encoding,
 * correcting durations and sound priming on the way. The file's own tracks go first, then any late
 * sound, then the trailer, and the result is synced to disk. `rc` carries the first write failure
 * through these steps, and later writes are skipped once it is negative. replaceWithOrdinary()
 * runs this into a temporary file and renames it over the take after success.
 */
#include "platform/media/MovieRemux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/media/FFmpegHandles.h"
#include "platform/media/FFmpegSupport.h"

namespace vantory {

// A failure can leave a partly written target behind; removing it is up to the caller.
Status remuxToOrdinary(const std::string& source, const std::string& target, const RemuxTracks& tracks) {
    AVFormatContext* opened = nullptr;
    int rc = avformat_open_input(&opened, source.c_str(), nullptr, nullptr);
    if (rc < 0) return Error("Cannot read the recorded movie: " + ffmpeg::errorText(rc));
    ffmpeg::InputFormat in(opened);
    AVFormatContext* made = nullptr;
    rc = avformat_alloc_output_context2(&made, nullptr, "mov", target.c_str());
    if (rc < 0 || !made) return Error("Cannot make the movie: " + ffmpeg::errorText(rc));
    ffmpeg::OutputFormat out(made);
    // Output streams are made in input order, so one index serves both sides in writeHeld. The
    // late track comes after them and has no input stream.
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(out.get(), nullptr);
        avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar);
        st->time_base = in->streams[i]->time_base;
    }
    AVStream* late = nullptr;
    if (tracks.lateAudioCodec && !tracks.lateAudio.empty()) {
        late = avformat_new_stream(out.get(), nullptr);
        avcodec_parameters_from_context(late->codecpar, tracks.lateAudioCodec);
        late->time_base = tracks.lateAudioCodec->time_base;
    }
    rc = avio_open(&out->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (rc >= 0) {
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "movflags", "write_colr", 0);
        // The writer may replace the time bases asked for above, which is why packets are rescaled
        // to the output stream's own base later.
        rc = avformat_write_header(out.get(), &opts);
        av_dict_free(&opts);
    }
    // Each packet waits for the next one of its track: the gap between them is its duration. A
    // track's last packet keeps the duration the file gives it, else the one the writer gave it.
    std::vector<ffmpeg::Packet> held(in->nb_streams);
    // Writes the packet waiting in slot idx, if there is one. With a held dts of 3000 and a next
    // of 6000, the duration is 3000. Without a usable gap, a missing duration comes from
    // lastDurations: 33333 microseconds at 1/90000 gives 3000.
    auto writeHeld = [&](unsigned idx, int64_t nextDts) {
        ffmpeg::Packet p = std::move(held[idx]);
        if (!p) return;
        if (nextDts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && nextDts > p->dts) {
            p->duration = nextDts - p->dts;
        } else if (p->duration <= 0 && idx < tracks.lastDurations.size() && tracks.lastDurations[idx] > 0) {
            p->duration = av_rescale_q(tracks.lastDurations[idx], AVRational{1, 1'000'000}, in->streams[idx]->time_base);
        }
        av_packet_rescale_ts(p.get(), in->streams[idx]->time_base, out->streams[idx]->time_base);
        // The byte position belongs to the source file and means nothing in the target.
        p->pos = -1;
        if (rc >= 0) rc = av_interleaved_write_frame(out.get(), p.get());
    };
    while (rc >= 0) {
        ffmpeg::Packet pkt = ffmpeg::makePacket();
        // An error ends the movie: a cut-off last fragment leaves what came before whole.
        if (av_read_frame(in.get(), pkt.get()) < 0) break;
        const unsigned idx = static_cast<unsigned>(pkt->stream_index);
        // Cut off by the end of the file: the write that failed.
        if (pkt->flags & AV_PKT_FLAG_CORRUPT) continue;
        // For 1024 priming samples at 48000 Hz and a 1/48000 time base, the first packet moves
        // from 0 to -1024. The whole track shifts equally, so the gaps used as durations stay the
        // same.
        if (static_cast<int>(idx) == tracks.audioIndex && tracks.primingSamples > 0) {
            const int64_t shift = av_rescale_q(tracks.primingSamples, AVRational{1, in->streams[idx]->codecpar->sample_rate},
                                               in->streams[idx]->time_base);
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= shift;
        }
        // The waiting packet has to leave before its slot is refilled, and the dts has to be read
        // before pkt is moved away.
        writeHeld(idx, pkt->dts);
        held[idx] = std::move(pkt);
    }
    // No packet follows these, which AV_NOPTS_VALUE tells writeHeld.
    for (unsigned i = 0; i < held.size(); ++i) writeHeld(i, AV_NOPTS_VALUE);
    if (late) {
        // Its packets still carry the priming at zero: it moves before zero here too.
        const int64_t shift = tracks.primingSamples;
        for (const AVPacket* source : tracks.lateAudio) {
            if (rc < 0) break;
            // The clone has its own timestamps and stream index, so the caller's packets stay
            // unchanged.
            ffmpeg::Packet p(av_packet_clone(source));
            if (!p) break;
            // The shift is subtracted unconverted, so the encoder's time base must count samples,
            // as 1/48000 does at 48000 Hz. Rescaling comes afterwards.
            if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
            if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
            p->stream_index = late->index;
            av_packet_rescale_ts(p.get(), tracks.lateAudioCodec->time_base, late->time_base);
            rc = av_interleaved_write_frame(out.get(), p.get());
        }
    }
    // The trailer writes the moov with the sample index, without which the media cannot be played.
    if (rc >= 0) rc = av_write_trailer(out.get());
    // Buffered output can fail after the calls above have returned; flushing first brings such an
    // error into pb->error.
    if (rc >= 0 && out->pb) {
        avio_flush(out->pb);
        rc = out->pb->error;
    }
    if (rc >= 0) {
        // fsync works on the file, not on the descriptor that wrote it, so a fresh one will do. It
        // comes before the caller's rename, so that a power loss does not leave the take's name on
        // unwritten data.
        int fd = ::open(target.c_str(), O_RDONLY);
        if (fd >= 0) {
            if (fsync(fd) != 0) rc = AVERROR(errno);
            ::close(fd);
        }
    }
    if (rc < 0) return Error("Cannot finish the movie: " + ffmpeg::errorText(rc));
    return Status::success();
}

bool replaceWithOrdinary(const std::string& path, const RemuxTracks& tracks) {
    std::string dir = ".", name = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        dir = path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    // Same directory, hence same file system, which rename needs to replace in one step:
    // "/a/take.mov" gives "/a/.take.mov.finishing-XXXXXX".
    std::string tmpl = dir + "/." + name + ".finishing-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int tfd = mkstemp(buf.data());
    if (tfd < 0) return false;
    // mkstemp makes the file private; the take keeps the mode it was created with (the umask's).
    struct stat st;
    // The mask drops the file type bits: 0100644 becomes 0644. The remux writes into this existing
    // file, so the mode lasts through the rename.
    const bool moded = stat(path.c_str(), &st) == 0 && fchmod(tfd, st.st_mode & 07777) == 0;
    ::close(tfd);
    if (!moded) {
        ::unlink(buf.data());
        return false;
    }
    const std::string tmp(buf.data());
    if (remuxToOrdinary(path, tmp, tracks).ok() && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace vantory
