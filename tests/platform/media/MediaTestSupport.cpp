/*
 * Drives external media tools through the shell and turns their text output into values a test can
 * compare, and also builds synthetic video and audio buffers as input. The probe, decode and
 * GStreamer helpers all go through commandOutput, and the ffprobe ones then pass its text to
 * parseFlat. The box listing reads the movie's bytes directly and needs no tool.
 */
#include "MediaTestSupport.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantory::testing {

TempFolder::TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantory-media-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy of
    // the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
}

TempFolder::~TempFolder() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // A failed popen gives the same empty string as a command that prints nothing.
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // The exit status is dropped here; a caller that needs it has the shell print it, as
    // gstreamerVideoFrames does with echo.
    pclose(p);
    return out;
}

int gstreamerVideoFrames(const std::string& movie) {
    const std::string out = commandOutput("gst-launch-1.0 -v filesrc location='" + movie +
                                          "' ! qtdemux name=d d.video_0 ! queue ! decodebin ! fakesink name=v silent=false 2>&1; echo \"exit=$?\"");
    if (out.find("exit=0") == std::string::npos || out.find("ERROR") != std::string::npos) return -1;
    int frames = 0;
    // Counts the sink's chain messages, one per buffer it receives. The match depends on the sink
    // being named v and on silent=false in the command.
    for (size_t at = out.find("chain   ******* (v:sink)"); at != std::string::npos; at = out.find("chain   ******* (v:sink)", at + 1)) ++frames;
    return frames;
}

GstreamerDiscovery gstreamerDiscovery(const std::string& movie) {
    const std::string out = commandOutput("gst-discoverer-1.0 '" + movie + "' 2>&1");
    GstreamerDiscovery d;
    d.hasAudio = out.find("audio #") != std::string::npos;
    const size_t at = out.find("Duration: ");
    int h = 0, m = 0;
    double s = 0;
    // All three parts must parse, or seconds stays at -1. "0:01:02.5" gives 0 + 60 + 2.5 = 62.5.
    if (at != std::string::npos && std::sscanf(out.c_str() + at, "Duration: %d:%d:%lf", &h, &m, &s) == 3) d.seconds = h * 3600 + m * 60 + s;
    return d;
}

namespace {
std::map<std::string, std::string> parseFlat(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so a value may itself contain one. A repeated key keeps its
        // last value.
        fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}
}  // namespace

std::map<std::string, std::string> probeStream(const std::string& movie, const std::string& stream) {
    return parseFlat(commandOutput("ffprobe -v error -select_streams " + stream +
                                   " -count_packets -show_streams -of default=noprint_wrappers=1 '" + movie + "' 2>/dev/null"));
}

std::map<std::string, std::string> probeFirstFrame(const std::string& movie) {
    return parseFlat(commandOutput("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_frames "
                                   "-of default=noprint_wrappers=1 '" + movie + "' 2>/dev/null"));
}

std::string decodeErrors(const std::string& movie) {
    return commandOutput("ffmpeg -nostdin -v error -i '" + movie + "' -f null - 2>&1");
}

SampleBufferRef solidFrame(int width, int height, uint8_t r, uint8_t g, uint8_t b, MediaTime pts) {
    PixelBufferRef px = PixelBuffer::create(width, height);
    // The channels go in as blue, green, red, alpha, the reverse of this function's colour
    // parameters.
    px->fill(b, g, r, 255);
    px->attachments = ColorAttachments::bt709();
    return SampleBuffer::makeVideo(px, pts, MediaTime(1, 30));
}

SampleBufferRef sineBuffer(int64_t startFrame, int frames, float amplitude, MediaTime pts) {
    AudioPayload a;
    a.format = AudioFormat::float32(48000, 2);
    a.frameCount = frames;
    // One interleaved plane: two 4-byte floats per frame, so 480 frames take 3840 bytes.
    a.planes.emplace_back(static_cast<size_t>(frames) * 8);
    auto* f = reinterpret_cast<float*>(a.planes[0].data());
    for (int i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame number, so consecutive buffers join without a
        // jump. A period is 48 frames, with the peak at frame 12.
        float v = amplitude * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(startFrame + i) / 48000.0));
        f[2 * i] = v;
        f[2 * i + 1] = v;
    }
    return SampleBuffer::makeAudio(std::move(a), pts);
}

std::vector<std::pair<std::string, uint64_t>> topLevelBoxes(const std::string& movie) {
    std::vector<std::pair<std::string, uint64_t>> boxes;
    std::ifstream in(movie, std::ios::binary);
    uint64_t at = 0;
    unsigned char head[16];
    while (in.seekg(static_cast<std::streamoff>(at)) && in.read(reinterpret_cast<char*>(head), 8)) {
        auto be = [&](int from, int bytes) {
            uint64_t v = 0;
            for (int i = 0; i < bytes; ++i) v = v << 8 | head[from + i];
            return v;
        };
        uint64_t size = be(0, 4);
        // A 32-bit size of 1 means the real size follows the type as 64 bits. If that read fails,
        // size stays 1 and the next check ends the walk.
        if (size == 1 && in.read(reinterpret_cast<char*>(head + 8), 8)) size = be(8, 8);
        // A size below the 8-byte header can't lead to a next box; 0 would reread the same one
        // forever. Such a box is not listed.
        if (size < 8) break;
        boxes.emplace_back(std::string(reinterpret_cast<char*>(head + 4), 4), size);
        // The size includes the header, so adding it lands on the next box.
        at += size;
    }
    return boxes;
}

std::string topLevelTypes(const std::string& movie) {
    std::string types;
    for (const auto& [type, size] : topLevelBoxes(movie)) types += (types.empty() ? "" : " ") + type;
    return types;
}

}  // namespace vantory::testing
