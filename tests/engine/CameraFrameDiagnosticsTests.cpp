/*
 * Feeds timed pairs of source and pre-encode frames to CameraFrameDiagnostics and checks the PNG
 * files, the frames.json records and the errors it leaves behind. Data goes from create, which
 * prepares the folder, through repeated inspect calls, which take a pair once the 2, 4 and 6
 * second marks are passed, to finish, which reports the count or a failure. Time is counted from
 * the first frame inspected, so the tests control it entirely through the timestamps they make up.
 * The last test runs the same sequence in a forked child whose file size is limited.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <future>

#include "engine/CameraFrameDiagnostics.h"
#include "platform/capture/SyntheticDevices.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

// The returned folder does not exist yet and neither does its parent, so create has to make both
// levels. Removing the old tree first keeps files of an earlier run from satisfying a check.
std::string freshFolder(const std::string& name) {
    fs::path p = fs::path(::testing::TempDir()) / ("diag-" + name);
    fs::remove_all(p);
    return (p / "nested").string();
}

// A uniform grey frame, so that any one pixel identifies it. In units of 1/600 s a step of 0.1 s
// is exactly 60 ticks, which keeps the timestamps free of rounding, and the duration of 20 ticks
// is 1/30 s. The colour attachments are set so that the records have something to report.
SampleBufferRef frame(int w, int h, double seconds, uint8_t shade) {
    auto pixels = PixelBuffer::create(w, h);
    pixels->fill(shade, shade, shade, 255);
    pixels->attachments = ColorAttachments::bt709();
    return SampleBuffer::makeVideo(pixels, MediaTime::fromSeconds(seconds, 600), MediaTime(20, 600));
}

// A file that cannot be opened gives an empty string, not an error.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns the callback into a blocking call. The lambda refers to the local promise, so the wait on
// the future must stay in this function; a callback that does not come would hang the test.
Result<int> finish(CameraFrameDiagnostics& d) {
    std::promise<Result<int>> done;
    d.finish([&](Result<int> r) { done.set_value(std::move(r)); });
    return done.get_future().get();
}

TEST(CameraFrameDiagnostics, SnapshotsAtTwoFourAndSixSecondsWithSortedRecords) {
    const std::string dir = freshFolder("full");
    auto made = CameraFrameDiagnostics::create(dir);
    ASSERT_TRUE(made.ok());
    auto& d = **made;
    auto camera = SyntheticCamera::create();
    const MediaTime sessionStart = MediaTime::fromSeconds(100.0, 600);
    const std::map<std::string, std::string> settings{{"PixelFormatType", "BGRA"}};
    // Frames at 10 fps from 100.5 s, with a 1 s hole across the 4 s mark.
    for (int k = 0; k <= 70; ++k) {
        // Drops 3.6 to 4.4 s after the first frame. The frame at 3.5 s is before the 4 s mark, so
        // the next one, k = 45 at 4.5 s, takes the second snapshot.
        if (k > 35 && k < 45) continue;
        const double t = 100.5 + k * 0.1;
        // Different sizes and shades for the two pictures make a mix-up of source and pre-encode
        // visible in the files.
        d.inspect(frame(64, 48, t, 40), frame(32, 18, t, 200), sessionStart, camera.get(), "high", settings);
    }
    auto result = finish(d);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, 3);

    for (int i = 0; i < 3; ++i) {
        QImage source(QString::fromStdString(dir + "/frame-" + std::to_string(i) + "-source.png"));
        QImage pre(QString::fromStdString(dir + "/frame-" + std::to_string(i) + "-preencode.png"));
        ASSERT_EQ(source.size(), QSize(64, 48));
        ASSERT_EQ(pre.size(), QSize(32, 18));
        EXPECT_EQ(qRed(source.pixel(3, 3)), 40);
        EXPECT_EQ(qRed(pre.pixel(3, 3)), 200);
        // Marked sRGB (the chunk type right after a chunk length, before the pixels).
        const std::string bytes = readBytes(dir + "/frame-" + std::to_string(i) + "-preencode.png");
        EXPECT_NE(bytes.find("sRGB"), std::string::npos);
        EXPECT_LT(bytes.find("sRGB"), bytes.find("IDAT"));
    }
    QFile json(QString::fromStdString(dir + "/frames.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QByteArray text = json.readAll();
    const QJsonArray records = QJsonDocument::fromJson(text).array();
    ASSERT_EQ(records.size(), 3);
    // Checked on the raw text, since parsing discards the layout.
    EXPECT_TRUE(text.contains("\n    {")) << "pretty-printed";
    const std::vector<double> elapsed = {2.0, 4.5, 6.0};  // the hole moves the second one
    for (int i = 0; i < 3; ++i) {
        QJsonObject r = records[i].toObject();
        EXPECT_EQ(r.size(), 26);
        EXPECT_EQ(r["index"].toInt(), i);
        EXPECT_NEAR(r["elapsed_video_seconds"].toDouble(), elapsed[static_cast<size_t>(i)], 1e-6);
        // The movie clock starts at the session start, 100 s, and the first frame comes at 100.5
        // s: the second snapshot, taken at 105 s, is 4.5 s elapsed but 5 s into the movie.
        EXPECT_NEAR(r["movie_time_seconds"].toDouble(), 0.5 + elapsed[static_cast<size_t>(i)], 1e-6);
        EXPECT_NEAR(r["writer_session_start_seconds"].toDouble(), 100.0, 1e-9);
        EXPECT_EQ(r["clock_reference"].toString(), "writer_session_start");
        EXPECT_EQ(r["source_width"].toInt(), 64);
        EXPECT_EQ(r["output_height"].toInt(), 18);
        EXPECT_EQ(r["active_format_width"].toInt(), camera->activeFormat().width);
        EXPECT_EQ(r["device_name"].toString(), SyntheticCamera::kName);
        EXPECT_EQ(r["session_preset"].toString(), "high");
        EXPECT_EQ(r["video_settings"].toObject()["PixelFormatType"].toString(), "BGRA");
        EXPECT_FALSE(r["portrait_active"].toBool());
        EXPECT_EQ(r["source_pixel_format"].toInteger(), 1111970369) << "\"BGRA\", its first character highest";
        EXPECT_NE(r["output_attachments"].toString(), "none");
    }
    const QStringList keys = records[0].toObject().keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(CameraFrameDiagnostics, JumpsTakeOneSnapshotPerFrameAndShortTakesFail) {
    auto d = CameraFrameDiagnostics::create(freshFolder("short")).value();
    auto camera = SyntheticCamera::create();
    auto audio = SampleBuffer::makeAudio(AudioPayload{AudioFormat::float32(48000, 1), 0, {{}}}, MediaTime(5, 1));
    // This frame starts the clock at 0 s and takes no snapshot, as no mark has been reached.
    d->inspect(frame(8, 8, 0, 1), frame(8, 8, 0, 1), MediaTime::zero(), camera.get(), "high", {});
    // Past two marks at once, but without an image: nothing is taken and the index stays.
    d->inspect(audio, frame(8, 8, 5, 1), MediaTime::zero(), camera.get(), "high", {});
    d->inspect(frame(8, 8, 5, 1), frame(8, 8, 5, 1), MediaTime::zero(), camera.get(), "high", {});
    d->inspect(frame(8, 8, 5.1, 1), frame(8, 8, 5.1, 1), MediaTime::zero(), camera.get(), "high", {});
    // The frames at 5 s and 5.1 s leave two pairs and the 6 s mark is not reached, so finish fails
    // and no frames.json appears.
    auto result = finish(*d);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Expected three paired snapshots; captured 2.");
    EXPECT_EQ(result.error().code, 1);
    EXPECT_EQ(result.error().domain, "Vantory.CameraDiagnostic");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(d->directory() + "/frames.json")));
}

TEST(CameraFrameDiagnostics, APNGFailureIsReportedEvenWhenLaterPairsSucceed) {
    const std::string dir = freshFolder("blocked");
    auto d = CameraFrameDiagnostics::create(dir).value();
    // A folder where the first source PNG should go makes that write fail.
    fs::create_directory(dir + "/frame-0-source.png");
    // A null device and an empty preset are accepted here; the marks fall on k = 20, 40 and 60.
    for (int k = 0; k <= 70; ++k) d->inspect(frame(8, 8, k * 0.1, 9), frame(8, 8, k * 0.1, 9), MediaTime::zero(), nullptr, "", {});
    auto result = finish(*d);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("frame-0-source.png"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/frame-0-preencode.png")) << "the pair stops at its first failure";
    EXPECT_TRUE(fs::exists(dir + "/frame-2-preencode.png"));

    // A file where the folder should be is refused at creation.
    const std::string file = freshFolder("file");
    // freshFolder returns a path whose parent is missing, and the stream on the next line would
    // not create it.
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file) << "x";
    auto refused = CameraFrameDiagnostics::create(file);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find(std::strerror(refused.error().code)), std::string::npos)
        << "the system's reason is kept: " << refused.error().message;
    auto below = CameraFrameDiagnostics::create(file + "/sub");
    ASSERT_FALSE(below.ok());
    // Here a path component is a plain file, which the system reports as ENOTDIR.
    EXPECT_EQ(below.error().code, ENOTDIR) << below.error().message;
}

// Under a file size limit, in a child process: a PNG or a frames.json the disk cannot hold is a
// failure, never a cut file reported as written, and an older frames.json stays whole.
TEST(CameraFrameDiagnostics, AFullDiskFailsAndLeavesNoCutFile) {
    // One way to hit the limit per row: either the first large PNG is too big, or the small PNGs
    // fit and the JSON text does not.
    struct Case {
        const char* name;
        int side;      // frame size: large noisy frames make PNGs past the limit
        rlim_t limit;  // bytes a file may hold
        const char* failedFile;
    };
    const Case cases[] = {{"png", 256, 20000, "-source.png\u201d couldn\u2019t be saved"}, {"json", 8, 2000, "frames.json"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshFolder(std::string("limit-") + c.name);
        fs::create_directories(dir);
        const std::string older(4000, 'o');
        // Written by the parent, before the limit exists, so its 4000 bytes may exceed the 2000
        // allowed later. The temporary stream closes at the end of the statement, so nothing is
        // left in a buffer when fork copies the process.
        std::ofstream(dir + "/frames.json") << older;
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The limit holds for the whole process, hence the child. With SIGXFSZ ignored, a
            // write past the limit fails with EFBIG instead of killing the child. It leaves
            // through _exit so that it does not run the test framework's shutdown a second time.
            struct rlimit rl{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(2);
            auto d = CameraFrameDiagnostics::create(dir);
            if (!d) ::_exit(3);
            // A fixed seed gives the same noise on every run. Noise hardly compresses: 256 x 256
            // pixels with three random bytes each are about 196 KB, far over 20000.
            uint32_t seed = 7;
            for (int k = 0; k <= 70; ++k) {
                auto noisy = frame(c.side, c.side, k * 0.1, 9);
                PixelBuffer& p = *noisy->pixelBuffer();
                for (int y = 0; y < p.height(); ++y)
                    for (int x = 0; x < p.width() * 4; ++x) p.row(y)[x] = (x % 4 == 3) ? 255 : uint8_t((seed = seed * 1103515245 + 12345) >> 24);
                (*d)->inspect(noisy, noisy, MediaTime::zero(), nullptr, "", {});
            }
            auto result = finish(**d);
            if (result.ok()) ::_exit(4);
            const std::string& m = result.error().message;
            ::_exit(m.find(c.failedFile) != std::string::npos && m.find("File too large.") != std::string::npos ? 0 : 5);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal has no exit code to read, so this is checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "4: reported as written; 5: another failure";
        EXPECT_EQ(readBytes(dir + "/frames.json"), older);
        for (const auto& entry : fs::directory_iterator(dir)) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary is left: " << entry.path();
            if (entry.path().extension() == ".png") {
                EXPECT_FALSE(QImage(QString::fromStdString(entry.path().string())).isNull()) << "cut: " << entry.path();
            }
        }
    }
}

}  // namespace
}  // namespace vantory
