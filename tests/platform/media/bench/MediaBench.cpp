// Real-time writer benchmark: run under `taskset -c 0-7`.
//   media_bench [seconds] [1080|1440|long|capacity]      (default 60 s, everything)
//   media_bench --write-frames W H COUNT FILE            (raw BGRA noise for the side-by-side)
//   media_bench --feed h264|proRes422 W H FILE COUNT OUT (the file's frames, looped, as fast as
//                                                         the writer takes them; no sound)
//   media_bench --kill-loss [kills]                      (1080p H.264 takes with sound at 30 fps,
//                                                         each killed at a random moment: what
//                                                         the kept movie lost of what was fed)
// scripts/writer-bench.sh runs the last two beside the ffmpeg command line.
// Feeds a synthetic canvas of moving noise at 30 fps on the wall clock with 48 kHz audio, as a
// take does, and counts the frames the writer was not ready for. Then simulates a 10-minute
// take on one clock (not in real time) and compares the written audio and video durations, and
// measures the writer's frame rate when fed as fast as it takes frames, against the 30 fps budget.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/ResultLine.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

using namespace vantory;

namespace {

std::string tempMovie(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vantory-bench-" + std::to_string(getpid()) + "-" + name + ".mov")).string();
}

// Fresh noise every frame over a moving gradient: the hardest honest content for an encoder.
void paintNoise(PixelBuffer& px, int frame, uint64_t& state) {
    for (int y = 0; y < px.height(); ++y) {
        auto* row = reinterpret_cast<uint64_t*>(px.row(y));
        const uint64_t base = static_cast<uint64_t>((y + 3 * frame) & 0xff) * 0x0000000100010001ull;
        for (int x = 0; x < px.width() / 2; ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            row[x] = ((state & 0x003f003f003f003full) + base) | 0xff000000ff000000ull;
        }
    }
}

SampleBufferRef silence(int64_t startFrame, int frames) {
    AudioPayload a;
    a.format = AudioFormat::float32(48000, 2);
    a.frameCount = frames;
    a.planes.emplace_back(static_cast<size_t>(frames) * 8, 0);
    return SampleBuffer::makeAudio(std::move(a), MediaTime(startFrame, 48000));
}

MovieVideoSettings settings(MovieVideoCodec codec, int w, int h) {
    MovieVideoSettings s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    s.averageBitRate = std::llround(w * static_cast<double>(h) * 30.0 * 0.15);
    return s;
}

void realTime(MovieVideoCodec codec, int w, int h, int seconds) {
    const std::string path = tempMovie(std::to_string(h));
    std::filesystem::remove(path);
    auto w_ = MovieWriter::create(path);
    if (!w_.ok()) {
        std::fprintf(stderr, "%s\n", w_.error().message.c_str());
        std::exit(1);
    }
    MovieWriter& writer = *w_.value();
    writer.addVideoInput(settings(codec, w, h));
    writer.addAudioInput(MovieAudioSettings{});
    if (!writer.startWriting()) {
        std::fprintf(stderr, "%s\n", writer.error()->message.c_str());
        std::exit(1);
    }
    writer.startSession(MediaTime::zero());
    PixelBufferPool pool(w, h, 12);
    uint64_t state = 0x9e3779b97f4a7c15ull;
    const int frames = seconds * 30;
    int64_t notReady = 0, poolEmpty = 0;
    double lateSum = 0, lateMax = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto due = start + std::chrono::microseconds(static_cast<int64_t>(i * 1e6 / 30));
        std::this_thread::sleep_until(due);
        const double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count();
        lateSum += late;
        lateMax = std::max(lateMax, late);
        if (writer.isReadyForMoreAudio()) writer.appendAudio(silence(i * 1600LL, 1600));
        // As the recorder: a frame the input is not ready for is dropped, never retried.
        if (!writer.isReadyForMoreVideo()) {
            ++notReady;
            continue;
        }
        PixelBufferRef px = pool.create();
        if (!px) {
            ++poolEmpty;
            continue;
        }
        paintNoise(*px, i, state);
        writer.appendVideo(SampleBuffer::makeVideo(px, MediaTime(i, 30), MediaTime(1, 30)));
    }
    const auto fed = std::chrono::steady_clock::now();
    MovieWriterFinish done = writer.finishWritingAndWait();
    const double finishSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fed).count();
    const auto size = std::filesystem::file_size(path);
    ResultLine("MEDIA_BENCH_REALTIME")
        .field("codec", codec == MovieVideoCodec::h264 ? "h264" : "proRes422")
        .field("width", w)
        .field("height", h)
        .field("seconds", seconds)
        .field("frames", frames)
        .field("not_ready_drops", notReady)
        .fixed("drop_percent", 100.0 * static_cast<double>(notReady) / frames, 2)
        .field("pool_empty", poolEmpty)
        .field("written", writer.writtenVideoFrames())
        .fixed("mbit_per_s", static_cast<double>(size) * 8 / 1e6 / seconds, 1)
        .fixed("feeder_late_mean_ms", 1000 * lateSum / frames, 2)
        .fixed("feeder_late_max_ms", 1000 * lateMax, 2)
        .fixed("finish_s", finishSeconds, 3)
        .field("completed", done.status == MovieWriterStatus::completed)
        .printOut();
    std::filesystem::remove(path);
}

// How many frames a second the writer takes when fed as fast as it has room, against the 30 fps
// a take needs: the headroom behind the real-time figures.
void capacity(MovieVideoCodec codec, int w, int h) {
    const std::string path = tempMovie("capacity-" + std::to_string(h));
    std::filesystem::remove(path);
    auto w_ = MovieWriter::create(path);
    MovieWriter& writer = *w_.value();
    writer.addVideoInput(settings(codec, w, h));
    writer.startWriting();
    writer.startSession(MediaTime::zero());
    // A few distinct noise frames, reused: painting is not what is measured here.
    std::vector<PixelBufferRef> frames;
    uint64_t state = 0x2545f4914f6cdd1dull;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(PixelBuffer::create(w, h));
        paintNoise(*frames.back(), i, state);
    }
    // Timed from the moment the queue is full to the last frame it takes: the steady rate, without
    // the encoder's start or the finishing copy.
    const int fill = MovieWriter::kVideoQueueCapacity;
    const int count = 300;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        while (!writer.isReadyForMoreVideo()) usleep(100);
        writer.appendVideo(SampleBuffer::makeVideo(frames[static_cast<size_t>(i) % frames.size()], MediaTime(i, 30), MediaTime(1, 30)));
        if (i == fill - 1) start = std::chrono::steady_clock::now();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.finishWritingAndWait();
    const double fps = (count - fill) / seconds;
    ResultLine("MEDIA_BENCH_CAPACITY")
        .field("codec", codec == MovieVideoCodec::h264 ? "h264" : "proRes422")
        .field("width", w)
        .field("height", h)
        .field("frames", count)
        .fixed("fps", fps, 1)
        .fixed("budget_ratio", fps / 30.0, 2)
        .printOut();
    std::filesystem::remove(path);
}

// Ten minutes of 30 fps video and 48 kHz audio in 1024-frame buffers, all stamped from one
// clock with a little jitter, as fast as the writer takes them.
void longTake(int minutes) {
    const std::string path = tempMovie("long");
    std::filesystem::remove(path);
    auto w_ = MovieWriter::create(path);
    MovieWriter& writer = *w_.value();
    writer.addVideoInput(settings(MovieVideoCodec::h264, 320, 240));
    writer.addAudioInput(MovieAudioSettings{});
    writer.startWriting();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitterUs(-2000, 2000);
    const MediaTime base(123456, 1);  // the host clock at the take's start
    writer.startSession(base);
    PixelBufferRef px = PixelBuffer::create(320, 240);
    px->fill(40, 90, 160, 255);
    const int64_t frames = minutes * 60LL * 30;
    int64_t audioFrame = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const MediaTime t = base + MediaTime(i, 30);
        while (!writer.isReadyForMoreVideo()) usleep(200);
        writer.appendVideo(SampleBuffer::makeVideo(px, t + MediaTime(jitterUs(rng) / 10 + 200, 1'000'000), MediaTime(1, 30)));
        // Audio up to the same instant.
        while (MediaTime(audioFrame + 1024, 48000) <= MediaTime(i + 1, 30)) {
            AudioPayload a;
            a.format = AudioFormat::float32(48000, 2);
            a.frameCount = 1024;
            a.planes.emplace_back(1024 * 8, 0);
            SampleBufferRef s = SampleBuffer::makeAudio(std::move(a), base + MediaTime(audioFrame, 48000) + MediaTime(jitterUs(rng), 1'000'000) +
                                                                       MediaTime(2000, 1'000'000));
            while (!writer.isReadyForMoreAudio()) usleep(200);
            writer.appendAudio(s);
            audioFrame += 1024;
        }
    }
    writer.finishWritingAndWait();
    auto reader = MovieReader::open(path);
    const double v = (*reader)->videoTrack()->durationSeconds;
    const double a = (*reader)->audioTrack()->durationSeconds;
    ResultLine("MEDIA_BENCH_LONG_TAKE")
        .field("minutes", minutes)
        .field("frames", (*reader)->videoTrack()->frameCount)
        .fixed("video_s", v, 4)
        .fixed("audio_s", a, 4)
        .fixed("difference_ms", 1000 * std::fabs(v - a), 2)
        .field("within_one_frame", std::fabs(v - a) < 1.0 / 30)
        .printOut();
    std::filesystem::remove(path);
}

// Frames of noise written one after another as raw BGRA, the side-by-side's common input.
int writeFrames(int w, int h, int count, const std::string& file) {
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 1;
    PixelBufferRef px = PixelBuffer::create(w, h);
    uint64_t state = 0x2545f4914f6cdd1dull;
    for (int i = 0; i < count; ++i) {
        paintNoise(*px, i, state);
        for (int y = 0; y < h; ++y) std::fwrite(px->row(y), 4, static_cast<size_t>(w), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

// Reads the file's frames in turn (looping) into pooled buffers, as the command line's raw
// video input does, and appends each as soon as the writer has room. The script times the
// whole process from outside, the same way as the command line.
int feed(MovieVideoCodec codec, int w, int h, const std::string& file, int count, const std::string& out) {
    int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return 1;
    const size_t frameBytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    const auto inFile = static_cast<int64_t>(std::filesystem::file_size(file) / frameBytes);
    if (inFile < 1) return 1;
    std::filesystem::remove(out);
    auto made = MovieWriter::create(out);
    if (!made.ok()) return 1;
    MovieWriter& writer = *made.value();
    writer.addVideoInput(settings(codec, w, h));
    if (!writer.startWriting()) return 1;
    writer.startSession(MediaTime::zero());
    // The frame being converted, one queued and the one being read: the writer always has the
    // next frame waiting, and converts a frame read just before, still in the cache, as the
    // command line does (a full queue would hand it frames read six frames earlier). Like the
    // command line's input, it lets go of its frames once the input ends, before finishing.
    std::optional<PixelBufferPool> pool(std::in_place, w, h, 3);
    // The writer has no call that blocks until it has room, so the feeder looks again after a
    // while: 2 ms is well under what a full queue holds of work, and wakes the feeder (taking a
    // core from the encoder's threads) a few hundred times a second rather than thousands.
    constexpr useconds_t kLookAgainUs = 2000;
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        PixelBufferRef px;
        while (!(px = pool->create())) usleep(kLookAgainUs);
        const off_t at = static_cast<off_t>(i % inFile) * static_cast<off_t>(frameBytes);
        if (px->bytesPerRow() == row.size()) {
            if (pread(fd, px->data(), frameBytes, at) != static_cast<ssize_t>(frameBytes)) return 1;
        } else {
            for (int y = 0; y < h; ++y) {
                if (pread(fd, px->row(y), row.size(), at + static_cast<off_t>(y) * static_cast<off_t>(row.size())) !=
                    static_cast<ssize_t>(row.size())) {
                    return 1;
                }
            }
        }
        while (!writer.isReadyForMoreVideo()) usleep(kLookAgainUs);
        writer.appendVideo(SampleBuffer::makeVideo(px, MediaTime(i, 30), MediaTime(1, 30)));
    }
    ::close(fd);
    pool.reset();
    const auto fed = std::chrono::steady_clock::now();
    MovieWriterFinish done = writer.finishWritingAndWait();
    const auto end = std::chrono::steady_clock::now();
    ResultLine("MEDIA_BENCH_FEED")
        .field("codec", codec == MovieVideoCodec::h264 ? "h264" : "proRes422")
        .field("frames", count)
        .field("written", writer.writtenVideoFrames())
        .fixed("feed_s", std::chrono::duration<double>(fed - start).count(), 3)
        .fixed("finish_s", std::chrono::duration<double>(end - fed).count(), 3)
        .field("completed", done.status == MovieWriterStatus::completed && !done.warning)
        .printOut();
    return done.status == MovieWriterStatus::completed ? 0 : 1;
}

// Packets of the movie's first video stream, as ffprobe reads them (0 when it reads none).
int keptVideoPackets(const std::string& path) {
    const std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return read ? std::atoi(line) : 0;
}

// Takes as the camera gives them: 1080p H.264 and 48 kHz sound on the wall clock, killed with
// SIGKILL at a random moment between 0.6 s and 6 s. The loss is what was handed to the writer
// and is not in the kept movie; the promise is at most a second, the first fragment included.
int killLoss(int kills) {
    constexpr int w = 1920, h = 1080;
    std::vector<PixelBufferRef> frames;
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(PixelBuffer::create(w, h));
        paintNoise(*frames.back(), i, state);
    }
    auto* fed = static_cast<std::atomic<int64_t>*>(mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (fed == MAP_FAILED) return 1;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> when(0.6, 6.0);
    std::vector<double> losses;
    for (int k = 0; k < kills; ++k) {
        const std::string path = tempMovie("kill-" + std::to_string(k));
        std::filesystem::remove(path);
        fed->store(0);
        const double at = when(rng);
        pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            auto made = MovieWriter::create(path);
            if (!made.ok()) _exit(2);
            MovieWriter& writer = *made.value();
            writer.addVideoInput(settings(MovieVideoCodec::h264, w, h));
            writer.addAudioInput(MovieAudioSettings{});
            if (!writer.startWriting()) _exit(3);
            writer.startSession(MediaTime::zero());
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0;; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(i * 1e6 / 30)));
                if (writer.isReadyForMoreAudio()) writer.appendAudio(silence(i * 1600LL, 1600));
                if (writer.isReadyForMoreVideo() &&
                    writer.appendVideo(SampleBuffer::makeVideo(frames[static_cast<size_t>(i) % frames.size()], MediaTime(i, 30), MediaTime(1, 30)))) {
                    fed->store(i + 1);
                }
            }
        }
        usleep(static_cast<useconds_t>(at * 1e6));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const int64_t handed = fed->load();
        const int kept = keptVideoPackets(path);
        const double lost = static_cast<double>(handed - kept) / 30.0;
        losses.push_back(lost);
        ResultLine("MEDIA_BENCH_KILL")
            .fixed("killed_at_s", at, 2)
            .field("fed_frames", handed)
            .field("kept_frames", kept)
            .fixed("lost_s", lost, 3)
            .printOut();
        std::filesystem::remove(path);
    }
    std::sort(losses.begin(), losses.end());
    ResultLine("MEDIA_BENCH_KILL_LOSS")
        .field("kills", kills)
        .fixed("median_lost_s", losses[losses.size() / 2], 3)
        .fixed("max_lost_s", losses.back(), 3)
        .field("within_one_second", losses.back() <= 1.0)
        .printOut();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--kill-loss") return killLoss(argc > 2 ? std::atoi(argv[2]) : 10);
    if (argc == 6 && std::string(argv[1]) == "--write-frames") {
        return writeFrames(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    }
    if (argc == 8 && std::string(argv[1]) == "--feed") {
        const MovieVideoCodec codec = std::string(argv[2]) == "h264" ? MovieVideoCodec::h264 : MovieVideoCodec::proRes422;
        return feed(codec, std::atoi(argv[3]), std::atoi(argv[4]), argv[5], std::atoi(argv[6]), argv[7]);
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool only = argc > 2;
    const std::string which = only ? argv[2] : "";
    if (!only || which == "1080") {
        realTime(MovieVideoCodec::h264, 1920, 1080, seconds);
        realTime(MovieVideoCodec::proRes422, 1920, 1080, seconds);
    }
    if (!only || which == "1440") {
        realTime(MovieVideoCodec::h264, 2560, 1440, seconds);
        realTime(MovieVideoCodec::proRes422, 2560, 1440, seconds);
    }
    if (!only || which == "long") longTake(10);
    if (!only || which == "capacity") {
        capacity(MovieVideoCodec::h264, 1920, 1080);
        capacity(MovieVideoCodec::proRes422, 1920, 1080);
        capacity(MovieVideoCodec::h264, 2560, 1440);
        capacity(MovieVideoCodec::proRes422, 2560, 1440);
    }
    return 0;
}
