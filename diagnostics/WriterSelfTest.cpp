/*
 * Proves the picture and sound pipeline on synthetic input, ending with a three-second movie that
 * reaches the requested path once it has been read back. Control runs straight down one function:
 * output path, picture and geometry checks, encoder, touch-up and mixer checks, then the movie. A
 * check reports trouble by throwing, and a single handler turns the exception into a failure line
 * and status 1. Some checks return a text with their measurements, which is joined into the
 * success line. The recipes given by the caller supply both the composition checks and the frames
 * of the movie.
 */
#include "diagnostics/WriterSelfTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "diagnostics/TouchUpSelfTest.h"
#include "diagnostics/WriterSelfTestSupport.h"
#include "engine/VideoEncoding.h"
#include "platform/core/Files.h"
#include "platform/core/ResultLine.h"

namespace vantory {

using namespace WriterSelfTestSupport;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
constexpr int kFrames = 90;
// 48000 samples a second over 30 frames a second gives 1600, so each frame is paired with exactly
// the sound that plays during it; change this together with either rate.
constexpr int kAudioFramesPerVideoFrame = 1600;
// Finishing a 3-second movie takes well under a second; this only guards against a hang.
constexpr double kFinishSeconds = 120;

// Works on the text of the path, so the file need not exist: "a/../out.mov" becomes "out.mov"
// under the current directory. If the absolute form cannot be made, the path is used as given.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// Only a regular file (or nothing) at the output path may be replaced.
void checkOutputPath(const std::string& path) {
    struct stat st {};
    // lstat judges a symbolic link itself, so a link is refused even when it points to a regular
    // file. Any lstat error counts as nothing being there.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISREG(st.st_mode)) raise(SelfTestError::outputPathNotAFile);
}

// The movie is written beside the output path under a name of its own and replaces the file
// there only once it has been checked, so a failure leaves an older movie as it was.
struct ScratchMovie {
    std::string path;
    explicit ScratchMovie(const std::string& target) {
        const std::filesystem::path t(target);
        // The scratch file sits in the target's own directory because rename cannot cross file
        // systems. The UUID keeps two runs with the same target apart.
        path = (t.parent_path() / ("." + t.filename().string() + ".self-test-" + makeUuidString())).string();
    }
    // Also runs when the file was never created, so the result of unlink is ignored.
    ~ScratchMovie() {
        if (!path.empty()) (void)::unlink(path.c_str());
    }
    void replace(const std::string& target) {
        if (::rename(path.c_str(), target.c_str()) != 0) {
            throw Failure("could not replace " + target + ": " + std::strerror(errno));
        }
        // An empty path tells the destructor that there is nothing left to delete.
        path.clear();
    }
};

// Adds both inputs before writing starts, then appends one frame and its 1600 samples per pass, so
// the two tracks grow side by side. Both end at 3 seconds: 90 / 30 for the picture and 144000 /
// 48000 for the sound.
void writeTestMovie(const std::string& path, VideoRecordingFormat format, const WriterSelfTest::Recipes& recipes) {
    Result<std::unique_ptr<MovieWriter>> created = MovieWriter::create(path);
    if (!created) raise(created.error(), SelfTestError::writerStartFailed);
    std::unique_ptr<MovieWriter> writer = std::move(created.value());
    MovieVideoSettings video = VideoEncoding::writerSettings(kWidth, kHeight, format);
    if (!MovieWriter::canApply(video) || !writer->addVideoInput(video)) raise(SelfTestError::writerStartFailed);
    if (!writer->addAudioInput(MovieAudioSettings{48000, 1, 128000})) raise(SelfTestError::audioWriterInputFailed);
    if (!writer->startWriting()) raise(writer->error(), SelfTestError::writerStartFailed);
    writer->startSession(MediaTime::zero());

    int64_t audioFrame = 0;
    for (int i = 0; i < kFrames; ++i) {
        waitForInput(WriterInput::video, *writer);
        // A landscape picture standing for a camera frame, its colour drifting over the movie.
        Color color{0.15 + 0.7 * i / 90.0, 0.25, 0.8 - 0.55 * i / 90.0, 1};
        Image source = Image::constant(color).cropped({0, 0, 1920, 1080});
        // The zoom changes at frame 45, halfway through, so one movie takes both the plain and the
        // zoomed path of the recipe.
        double zoom = i < 45 ? 1 : 2;
        PixelBufferRef frame = renderedBuffer(recipes.cameraOnlyCanvas(source, kWidth, kHeight, zoom), kWidth, kHeight);
        frame->attachments = VideoEncoding::colorAttachments();
        if (!writer->appendVideo(SampleBuffer::makeVideo(frame, MediaTime(i, 30), MediaTime(1, 30))))
            raise(refusalOf(*writer), SelfTestError::appendFailed);
        waitForInput(WriterInput::audio, *writer);
        if (!writer->appendAudio(syntheticAudioSampleBuffer(audioFrame, kAudioFramesPerVideoFrame, 48000)))
            raise(refusalOf(*writer), SelfTestError::audioAppendFailed);
        audioFrame += kAudioFramesPerVideoFrame;
    }
    writer->markVideoFinished();
    writer->markAudioFinished();
    finishWriting(writer, kFinishSeconds);
}

}  // namespace

int WriterSelfTest::run(const std::string& outputPath, VideoRecordingFormat format) { return run(outputPath, format, Recipes{}); }

int WriterSelfTest::run(const std::string& outputPath, VideoRecordingFormat format, const Recipes& recipes) {
    const std::string path = absolutePath(outputPath);
    try {
        // Comes first so that an unusable path is refused before the long run of checks.
        checkOutputPath(path);
        verifySoftwareZoomCrop(recipes);
        verifyScreenCameraComposition(recipes);
        verifyCameraFrameStyles(recipes);
        verifyCameraPlacement(recipes);
        verifyScreenLayoutModes(recipes);
        verifyTransparentSourceCorners(recipes);
        verifyScreenStreamGeometry();
        const std::string cameraFormat = verifyCameraFormatSelection();
        const std::string colorRoundTrip = verifyVideoColorRoundTrip(format);
        verifyCameraOutputLimit();
        verifyLanczosUpscaling(recipes);
        const std::string touchUp = TouchUpSelfTest::run();
        const std::string pauseResume = verifyPausedRecording(format);
        const std::string audioMix = verifyAudioMixing();

        // Lives inside the try block, so when a later step throws, the scratch movie is deleted
        // before the handler prints.
        ScratchMovie scratch(path);
        writeTestMovie(scratch.path, format, recipes);
        const double luma = decodedAverageLuma(scratch.path);
        // Written as a negated comparison so that a NaN average fails as well.
        if (!(luma > 0.05)) raise(SelfTestError::blackFrame);
        if (!assetContainsAudio(scratch.path)) raise(SelfTestError::audioTrackMissing);
        // Looked at again because the path may have changed while the checks ran, and rename would
        // replace a link that had appeared there.
        checkOutputPath(path);
        scratch.replace(path);

        // The fixed "verified" words need no test here, because a failed check would have thrown
        // before this line. Width, height and frame count are literals too, so edit them along
        // with the constants above.
        std::string line = "SELF_TEST_OK path=" + path + " width=1080 height=1920 frames=90 codec=" + std::string(rawValue(format)) +
                           " audio=aac software_zoom_crop=verified software_zoom_clamped=verified screen_camera_pip=verified"
                           " camera_frames=rect_circle_cutout_hidden cutout_placement=mask_anchored_uncropped"
                           " camera_placement=drag_size_pan_verified screen_layouts=fit_fill_blur canvas_backdrop=verified"
                           " transparent_corners=flattened tall_window_ratio=verified camera_format=[" +
                           cameraFormat + "] camera_output_limit=verified lanczos_upscale=verified color_roundtrip=" +
                           colorRoundTrip + " pause_resume=" + pauseResume + " audio_mix=" + audioMix + " " + touchUp +
                           " average_luma=" + formatDouble(luma) + "\n";
        writeAll(STDOUT_FILENO, line);
        return 0;
    } catch (const std::exception& e) {
        ResultLine("SELF_TEST_FAILED").text(e.what()).printErr();
        return 1;
    }
}

}  // namespace vantory
