/*
 * Carries samples from an appending thread to a writer thread that encodes them into one movie
 * file, then finishes that file and reports where it ended up. The path is create, add inputs,
 * startWriting (which opens the encoder and starts the thread), startSession, appends,
 * finishWriting. Both threads share one Impl: its mutex guards the queue, the finishing flags and
 * the outcome, while status and the queue counts are atomics. Finishing sets a flag, and run()
 * empties the queue before it acts on it. If the file has lost its name by then, its content is
 * copied out through the descriptor that is still open.
 */
#include "platform/media/MovieWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/core/Files.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/MovieEncoder.h"
#include "platform/media/MovieFinish.h"

namespace vantory {

namespace {

constexpr int kVideoTimescale = MovieEncoder::kVideoTimescale;

const char* kKeptFragmentedSentence =
    "The take was kept as it was written while recording, because it could not be finished as an ordinary movie.";

// The kernel shows each open descriptor as a link under this folder. That reaches the open file
// even when no folder lists it, which both currentPath and the linkat in copyIntoFolder depend on.
std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where the open file `fd` is now; nothing when it has no name.
std::optional<std::string> currentPath(int fd) {
    // readlink writes no terminating zero, so the string is built from the returned length. The 16
    // extra bytes leave room for the ten characters of " (deleted)" after a path of full length.
    char buf[PATH_MAX + 16];
    const ssize_t n = readlink(fdPath(fd).c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buf, static_cast<size_t>(n));
    // Linux appends " (deleted)" to the link of a file whose name was removed, so such a result is
    // no usable path.
    if (path.empty() || path.front() != '/' || path.ends_with(" (deleted)")) return std::nullopt;
    return path;
}

// Copies the whole of `from` into the new file `to`; the errno of a failure.
int copyInto(int from, int to) {
    // Both loops share this offset: when copy_file_range gives up part way, pread goes on from the
    // same byte. `from` is read by offset, so its own file position is neither used nor moved;
    // `to` is written at its own position, which both ways of copying advance.
    off_t at = 0;
    while (true) {
        const ssize_t n = copy_file_range(from, &at, to, nullptr, 64 << 20, 0);
        if (n == 0) return 0;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // These four say that the call does not serve this pair of files, for instance across file
        // systems, so plain reads and writes take over. Another error, such as a full disk, ends
        // the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
        break;
    }
    std::vector<char> buf(1 << 20);
    while (true) {
        const ssize_t n = pread(from, buf.data(), buf.size(), at);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write may take fewer bytes than it was given, so the rest is offered again until the
        // block is out. A result of 0 sets no errno and is reported as EIO, so it cannot loop
        // forever.
        for (ssize_t done = 0; done < n;) {
            const ssize_t put = write(to, buf.data() + done, static_cast<size_t>(n - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return put < 0 ? errno : EIO;
            done += put;
        }
        at += n;
    }
}

// Copies the movie open in `fd` into `folder` as `stem`+`ext` or the next free name ("-2",
// "-3"…): the path it got. Where the file system allows it the copy has no name until it is
// whole, so that a copy cut short (a kill, a quit that could not wait for it) leaves nothing.
Result<std::string> copyIntoFolder(int fd, const std::string& folder, const std::string& stem, const std::string& ext) {
    // named(1) is the plain name and named(2) adds "-2": for "take" and ".mov" they give take.mov
    // and take-2.mov.
    auto named = [&](int n) { return folder + "/" + (n == 1 ? stem : stem + "-" + std::to_string(n)) + ext; };
    constexpr int kMostNames = 1000;
    int n = 1;
    int out = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = out >= 0;
    // The way for file systems without O_TMPFILE. O_EXCL makes testing and claiming a name one
    // step, and only EEXIST moves on to the next number. Names 1 to 999 are tried; when all are
    // taken, `out` is still negative and errno still EEXIST.
    for (; !unnamed && n < kMostNames; ++n) {
        out = ::open(named(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out >= 0 || errno != EEXIST) break;
    }
    if (out < 0) return Error(std::strerror(errno), errno);
    int err = copyInto(fd, out);
    // Content is forced to the disk before the name is given, so that a crash cannot leave a
    // finished-looking name on a partial movie.
    if (!err && fsync(out) != 0) err = errno;
    for (int tried = 1; !err && unnamed; ++tried) {
        // AT_SYMLINK_FOLLOW makes linkat link the file behind the /proc entry and not the entry
        // itself. linkat does not replace an existing name, so a name taken meanwhile gives EEXIST
        // and the next number is tried.
        if (linkat(AT_FDCWD, fdPath(out).c_str(), AT_FDCWD, named(tried).c_str(), AT_SYMLINK_FOLLOW) == 0) {
            n = tried;
            break;
        }
        if (errno != EEXIST || tried + 1 == kMostNames) err = errno;
    }
    // close can report a write error that came late. An earlier error is kept, since it is the
    // cause.
    if (::close(out) != 0 && !err) err = errno;
    if (err) {
        // A copy begun under a name has to be removed by that name. An unnamed one that was not
        // linked disappears with its descriptor.
        if (!unnamed) ::unlink(named(n).c_str());
        return Error(std::strerror(err), err);
    }
    // The new name on the disk too: the movie has no other.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)fsync(dir);
        ::close(dir);
    }
    return named(n);
}

// Gives the movie open in `fd`, whose name went with its folder, a name again: in its folder if
// that is a folder again, else in `rescue`, under its own name or the next free one. Linux links
// a file whose last name is gone back only when it was made without one (O_TMPFILE) and never
// named since (linkat from /proc/self/fd answers ENOENT), so its content is copied out.
Result<std::string> keepUnnamed(int fd, const std::string& path, const std::string& rescue) {
    const std::filesystem::path original(path);
    std::vector<std::string> folders;
    std::error_code ec;
    if (std::filesystem::is_directory(original.parent_path(), ec)) folders.push_back(original.parent_path().string());
    // The rescue folder comes second, and is left out when it is the original folder, so that the
    // same folder is not tried twice.
    if (!rescue.empty() && (folders.empty() || std::filesystem::path(rescue) != original.parent_path())) folders.push_back(rescue);
    // This answer stands when both folders are ruled out. Otherwise it is replaced by the latest
    // failure, so the caller hears why the last folder tried did not work.
    Error why("there is no folder for it", ENOENT);
    for (const std::string& folder : folders) {
        if (Status made = makeFolders(folder); !made) {
            why = made.error();
            continue;
        }
        Result<std::string> kept = copyIntoFolder(fd, folder, original.stem().string(), original.extension().string());
        if (kept) return kept;
        why = kept.error();
    }
    return why;
}

}  // namespace

// The queue between the appending thread and the writer's thread, and the take's outcome.
struct MovieWriter::Impl {
    std::string path;
    std::unique_ptr<MovieEncoder> encoder;
    std::optional<MovieVideoSettings> videoSettings;
    std::optional<MovieAudioSettings> audioSettings;
    std::function<void(const Error&)> onWriteFailure;
    std::function<void(FinishStep)> onFinishStep;
    std::string rescueFolder;
    // finishFile compares its device and inode with those of the folder the movie was kept in. A
    // new folder at the same path therefore does not pass for the old one by its path alone.
    struct stat folderAtStart {};  // the take's folder when the file was made
    // Set once the encoder has opened. While it is false the file holds no take, and both the
    // destructor and finishWriting may unlink it.
    bool headerWritten = false;

    struct Item {
        SampleBufferRef sample;  // none: write what is held back
        bool video;
        int64_t position;  // video: pts in 1/90000; audio: first sample at the encoder's rate
        int64_t duration;  // video: ticks, 0 when unknown
    };

    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable finishedCv;
    std::deque<Item> queue;
    // Raised before a sample is queued and lowered after it is encoded, so the sample in the
    // encoder's hands still counts against the capacity. Markers from writeHeldBack are not
    // counted.
    std::atomic<int> queuedVideo{0};
    std::atomic<int> queuedAudio{0};
    // `finishing` lets the queue drain first, while `aborting` leaves what is queued unencoded.
    // The destructor sets `aborting` only when no finish was asked for.
    bool finishing = false;
    bool aborting = false;
    bool finishDone = false;
    std::function<void(MovieWriterFinish)> completion;
    MovieWriterFinish finishResult;

    std::atomic<MovieWriterStatus> status{MovieWriterStatus::unknown};
    std::optional<Error> error;  // under mutex
    std::optional<std::string> warning;
    std::optional<Error> writeFailure;  // under mutex

    // Appending thread state.
    bool sessionStarted = false;
    MediaTime sessionStart;
    // The lowest value there is, so that a first frame at position 0 counts as later than the one
    // before.
    int64_t lastVideoPosition = INT64_MIN;
    bool videoFinished = false;
    bool audioFinished = false;
    std::atomic<int64_t> notReadyVideo{0};
    std::atomic<int64_t> notReadyAudio{0};

    // The first error is kept, since those that follow are often its consequences.
    void setError(Error e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::move(e);
    }

    // A failed write closes the door here while status still says writing, because finishing must
    // still run to keep what reached the file.
    bool accepting() const { return status.load() == MovieWriterStatus::writing && !encoder->writeFailed(); }

    void noteWriteFailure(int err) {
        Error e(writeFailureSentence(err), err);
        {
            std::lock_guard<std::mutex> lock(mutex);
            warning = e.message;
            writeFailure = e;
        }
        // Called after the lock is released: the callback may ask for error() or writeFailure(),
        // which take the same mutex and would otherwise deadlock.
        if (onWriteFailure) onWriteFailure(e);
    }

    // Body of the writer's thread. With three items queued when finishWriting is called, the wait
    // returns at once three times, each item is encoded, and only then does the empty queue end
    // the loop. An abort is checked first and ends it with items still queued.
    void run() {
        while (true) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return !queue.empty() || finishing || aborting; });
                if (aborting) break;
                if (queue.empty()) break;  // finishing with nothing left
                item = std::move(queue.front());
                queue.pop_front();
            }
            // A marker carries no sample and was not counted, so it must skip the fetch_sub below,
            // which would otherwise make queuedVideo negative.
            if (!item.sample) {
                encoder->writeHeldBack();
                continue;
            }
            if (item.video) {
                encoder->encodeVideo(*item.sample->pixelBuffer(), item.position, item.duration);
            } else {
                encoder->encodeAudio(*item.sample->audio(), item.position);
            }
            // The sample is let go before the count drops, so its buffer is no longer held here
            // when the appending thread sees room.
            item.sample.reset();
            (item.video ? queuedVideo : queuedAudio).fetch_sub(1);
        }
        bool finish;
        {
            std::lock_guard<std::mutex> lock(mutex);
            finish = finishing && !aborting;
        }
        // The order matters: flush brings out what the encoders still hold, close ends the movie,
        // and finishFile then works on the descriptor and the loss counts. closeFile comes last
        // because finishFile still needs that descriptor.
        encoder->flush();
        // Finishing forces what it writes to the disk, the fragments' last part included.
        encoder->close(!finish);
        if (finish) finishFile();
        encoder->closeFile();
    }

    // Runs on the writer's thread after the encoder has been closed. It settles in turn whether
    // there is a movie at all, what is missing from it, whether it can be finished in place, and
    // where its file is now. Each way out stores the final status before it delivers, so a
    // completion that reads status() sees the outcome.
    void finishFile() {
        MovieWriterFinish result;
        std::optional<std::string> note;
        {
            std::lock_guard<std::mutex> lock(mutex);
            note = warning;
        }
        if (!encoder->hasMovie()) {
            // Not even the movie's start reached the disk: there is no take to keep.
            ::unlink(path.c_str());
            std::optional<Error> why;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The failed write explains an empty movie best, then the first recorded error;
                // the general sentence below is for when there is neither.
                why = writeFailure ? Error(nothingWrittenSentence(writeFailure->code), writeFailure->code) : error;
            }
            result.status = MovieWriterStatus::failed;
            result.error = why ? why : std::optional<Error>(Error("The movie could not be written."));
            status.store(MovieWriterStatus::failed);
            deliver(std::move(result));
            return;
        }
        // Joins the sentences with a space, so that a write failure, lost frames and a fragmented
        // file can all be told in one warning.
        auto add = [&](const std::string& sentence) { note = note ? *note + " " + sentence : sentence; };
        // A movie with holes is kept, but never passes for a clean take.
        if (const int64_t lost = encoder->missingVideoFrames(); lost > 0) {
            add(lost == 1 ? std::string("1 frame of the picture could not be encoded and is missing from the take.")
                          : std::to_string(lost) + " frames of the picture could not be encoded and are missing from the take.");
        }
        if (encoder->soundMissing()) add("Part of the sound could not be encoded and is missing from the take.");
        // A failure here does not fail the take: the fragmented movie is kept, and the result is
        // still `completed`, with a warning.
        if (!finishInPlace(encoder->fd(), encoder->finishTracks(), onFinishStep).ok()) {
            add(kKeptFragmentedSentence);
            // What finishing would have forced to the disk.
            (void)fdatasync(encoder->fd());
        }
        result.path = path;
        // The open file outlives its name: a folder deleted, replaced or moved while recording
        // takes only the name with it.
        struct stat st;
        // A link count of 0 means that no folder lists the file any more. A file that was moved or
        // whose folder was renamed still has its link and is handled by the branch with
        // currentPath.
        if (fstat(encoder->fd(), &st) == 0 && st.st_nlink == 0) {
            Result<std::string> kept = keepUnnamed(encoder->fd(), path, rescueFolder);
            if (!kept) {
                result.status = MovieWriterStatus::failed;
                result.error = Error("The movie was lost: its folder was deleted while recording, and it could not be kept anywhere else (" +
                                         kept.error().message + ").",
                                     kept.error().code);
                status.store(MovieWriterStatus::failed);
                deliver(std::move(result));
                return;
            }
            result.path = *kept;
            struct stat folder;
            const bool sameFolder = stat(std::filesystem::path(*kept).parent_path().c_str(), &folder) == 0 &&
                                    folder.st_dev == folderAtStart.st_dev && folder.st_ino == folderAtStart.st_ino;
            result.place = sameFolder ? MovieWriterPlace::keptAgain : MovieWriterPlace::keptElsewhere;
        } else if (std::optional<std::string> now = currentPath(encoder->fd()); now && *now != path) {
            result.path = *now;
            result.place = MovieWriterPlace::moved;
        }
        result.status = MovieWriterStatus::completed;
        result.warning = note;
        result.missingVideoFrames = encoder->missingVideoFrames();
        result.soundMissing = encoder->soundMissing();
        status.store(MovieWriterStatus::completed);
        deliver(std::move(result));
    }

    void deliver(MovieWriterFinish result) {
        std::function<void(MovieWriterFinish)> done;
        {
            std::lock_guard<std::mutex> lock(mutex);
            finishResult = result;
            finishDone = true;
            // Moving the completion out under the lock means it runs at most once, and lets it run
            // with the mutex free. Waiters in finishWritingAndWait are woken before it is called.
            done = std::move(completion);
        }
        finishedCv.notify_all();
        if (done) done(result);
    }
};

MovieWriter::MovieWriter() : impl_(std::make_shared<Impl>()) {}

MovieWriter::~MovieWriter() {
    // No thread means that startWriting did not succeed. When finishWriting has been called, it
    // has already dealt with the empty file.
    if (!impl_->thread.joinable()) {
        // Nothing was ever written: the empty file made at creation goes.
        if (!impl_->headerWritten && !impl_->finishing && impl_->encoder) ::unlink(impl_->path.c_str());
        return;
    }
    {
        // The flag is set under the mutex so that it cannot fall between the thread's check and
        // its sleep and be missed. When a finish is already under way it is left to complete, and
        // the join below waits for it.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->finishing) impl_->aborting = true;
    }
    impl_->cv.notify_all();
    // A thread cannot join itself, and destroying a std::thread that is still joinable ends the
    // program, so detaching is the way out here.
    if (impl_->thread.get_id() == std::this_thread::get_id()) {
        impl_->thread.detach();  // destroyed from its own completion; the thread holds the state
    } else {
        impl_->thread.join();
    }
}

Result<std::unique_ptr<MovieWriter>> MovieWriter::create(const std::string& path) {
    ffmpeg::quietLogging();
    // Opened for reading too, because keepUnnamed may later copy the movie out through this same
    // descriptor. O_EXCL makes the call fail when anything is at the path, so an existing file is
    // not overwritten.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int err = errno;
        if (err == EEXIST) return Error("A file already exists at " + path + ".", err);
        return Error("Cannot create the movie " + path + ": " + std::strerror(err) + ".", err);
    }
    // Held while the take is written: a launch that tidies the folder (another copy, a test
    // beside this one) leaves a locked take alone, however empty it still is.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    std::unique_ptr<MovieWriter> w(new MovieWriter());
    w->impl_->path = path;
    (void)stat(std::filesystem::path(path).parent_path().c_str(), &w->impl_->folderAtStart);
    w->impl_->encoder = std::make_unique<MovieEncoder>(fd);
    return w;
}

const std::string& MovieWriter::path() const { return impl_->path; }

// Width and height must be even and lie between 2 and 8192: 1920 by 1080 passes, 1921 by 1080 does
// not. The bit rate matters for H.264 alone, so ProRes settings may leave it at 0.
bool MovieWriter::canApply(const MovieVideoSettings& s) {
    if (s.width < 2 || s.height < 2 || s.width > 8192 || s.height > 8192) return false;
    if (s.width % 2 != 0 || s.height % 2 != 0) return false;
    if (s.codec == MovieVideoCodec::h264 && s.averageBitRate <= 0) return false;
    return MovieEncoder::isAvailable(s.codec);
}

Status MovieWriter::addVideoInput(const MovieVideoSettings& settings) {
    if (impl_->status.load() != MovieWriterStatus::unknown) return Error("Inputs are added before writing starts.");
    if (impl_->videoSettings) return Error("The movie already has a video input.");
    if (!canApply(settings)) return Error("These video settings cannot be applied.");
    impl_->videoSettings = settings;
    return Status::success();
}

Status MovieWriter::addAudioInput(const MovieAudioSettings& settings) {
    if (impl_->status.load() != MovieWriterStatus::unknown) return Error("Inputs are added before writing starts.");
    if (impl_->audioSettings) return Error("The movie already has an audio input.");
    if (settings.sampleRate < 8000 || settings.sampleRate > 96000 || settings.channels < 1 || settings.channels > 8 ||
        settings.bitRate <= 0) {
        return Error("These audio settings cannot be applied.");
    }
    impl_->audioSettings = settings;
    return Status::success();
}

bool MovieWriter::hasAudioInput() const { return impl_->audioSettings.has_value(); }

// Works once: success moves the status to writing and failure to failed, and either makes a later
// call return false.
bool MovieWriter::startWriting() {
    Impl& d = *impl_;
    if (d.status.load() != MovieWriterStatus::unknown) return false;
    auto fail = [&](Error e) {
        d.setError(std::move(e));
        d.status.store(MovieWriterStatus::failed);
        return false;
    };
    if (!d.videoSettings && !d.audioSettings) return fail(Error("The movie has no inputs."));
    // Copied before the thread exists, so the writer's thread reads its own copy and later changes
    // to the public member have no effect.
    d.onWriteFailure = onWriteFailure;
    Impl* raw = &d;
    // A plain pointer is enough, as the encoder is owned by Impl. A shared_ptr here would make
    // Impl hold itself through its encoder, and it would not be freed.
    d.encoder->onWriteFailure = [raw](int err) { raw->noteWriteFailure(err); };
    d.encoder->onEncodeError = [raw](const Error& e) { raw->setError(e); };
    if (Status s = d.encoder->open(d.videoSettings, d.audioSettings); !s) return fail(s.error());
    d.headerWritten = true;
    d.status.store(MovieWriterStatus::writing);
    // The thread's own share of the state keeps Impl alive after a detach, when the MovieWriter
    // itself is already gone.
    std::shared_ptr<Impl> keep = impl_;
    d.thread = std::thread([keep] { keep->run(); });
    return true;
}

// The first valid time stays; later calls change nothing. Until it is set, both appends refuse
// their samples.
void MovieWriter::startSession(MediaTime sourceTime) {
    if (impl_->sessionStarted || !sourceTime.isValid()) return;
    impl_->sessionStart = sourceTime;
    impl_->sessionStarted = true;
}

MovieWriterStatus MovieWriter::status() const { return impl_->status.load(); }

std::optional<Error> MovieWriter::error() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->error;
}

bool MovieWriter::isReadyForMoreVideo() const {
    return impl_->videoSettings && !impl_->videoFinished && impl_->accepting() && impl_->queuedVideo.load() < kVideoQueueCapacity;
}

bool MovieWriter::isReadyForMoreAudio() const {
    return impl_->audioSettings && !impl_->audioFinished && impl_->accepting() && impl_->queuedAudio.load() < kAudioQueueCapacity;
}

bool MovieWriter::appendVideo(const SampleBufferRef& frame) {
    Impl& d = *impl_;
    if (!frame || !frame->isVideo() || !d.videoSettings || d.videoFinished || !d.accepting() || !d.sessionStarted) return false;
    const PixelBufferRef& px = frame->pixelBuffer();
    if (px->width() != d.videoSettings->width || px->height() != d.videoSettings->height) return false;
    MediaTime pts = frame->presentationTime();
    if (!pts.isValid() || pts < d.sessionStart) return false;
    // Ticks of 1/90000 s since the session began: with a start at 10 s, a frame at 10.5 s gets
    // 45000.
    const int64_t position = (pts - d.sessionStart).convertScale(kVideoTimescale).value;
    // Compared after conversion, so two different times that land on the same tick count as equal
    // and the second is refused.
    if (position <= d.lastVideoPosition) return false;
    // Tested after the other checks, so the drop count holds just the frames refused for lack of
    // room. lastVideoPosition is not yet changed, and a dropped frame does not affect the next
    // one.
    if (d.queuedVideo.load() >= kVideoQueueCapacity) {
        d.notReadyVideo.fetch_add(1);
        return false;
    }
    MediaTime dur = frame->timing().front().duration;
    const int64_t duration = dur.isValid() && dur > MediaTime::zero() ? dur.convertScale(kVideoTimescale).value : 0;
    d.lastVideoPosition = position;
    // Counted before it is queued: the writer's thread could otherwise encode the frame and lower
    // the count before it was raised.
    d.queuedVideo.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.queue.push_back(Impl::Item{frame, true, position, duration});
    }
    // Reports where the captured picture ends. A frame of unknown length counts as 1/30 s, which
    // is 3000 ticks.
    d.encoder->noteCaptured(position + (duration > 0 ? duration : kVideoTimescale / 30));
    d.cv.notify_one();
    return true;
}

bool MovieWriter::appendAudio(const SampleBufferRef& audio) {
    Impl& d = *impl_;
    if (!audio || !audio->isAudio() || !d.audioSettings || d.audioFinished || !d.accepting() || !d.sessionStarted) return false;
    const AudioPayload* payload = audio->audio();
    if (payload->frameCount <= 0 || !AudioConverter::isConvertible(payload->format)) return false;
    if (static_cast<int>(payload->planes.size()) != payload->format.planeCount()) return false;
    // Each plane must hold all the frames the buffer claims: 1024 frames of 4 bytes need 4096
    // bytes. A shorter plane is refused here, before the encoder thread reads it.
    const size_t planeBytes = static_cast<size_t>(payload->frameCount) * static_cast<size_t>(payload->format.bytesPerFrame());
    for (const auto& plane : payload->planes) {
        if (plane.size() < planeBytes) return false;
    }
    MediaTime pts = audio->presentationTime();
    // Unlike video, sound from before the session start is not refused here: at 48000 Hz, a buffer
    // 10 ms early is queued at position -480.
    if (!pts.isValid()) return false;
    if (d.queuedAudio.load() >= kAudioQueueCapacity) {
        d.notReadyAudio.fetch_add(1);
        return false;
    }
    // Counted at the rate of the movie's track and not of the buffer: half a second into a 48000
    // Hz track is 24000, even for sound that arrives at 44100 Hz.
    const int64_t position = (pts - d.sessionStart).convertScale(d.audioSettings->sampleRate).value;
    d.queuedAudio.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.queue.push_back(Impl::Item{audio, false, position, 0});
    }
    // Video frames report the captured time when there is a video track, so sound does so only in
    // a movie without one. 1024 frames at 48000 Hz starting at 0.5 s end at tick 45000 + 1920 =
    // 46920.
    if (!d.videoSettings) {
        const MediaTime end = pts - d.sessionStart + MediaTime(payload->frameCount, static_cast<int32_t>(std::lround(payload->format.sampleRate)));
        d.encoder->noteCaptured(end.convertScale(kVideoTimescale).value);
    }
    d.cv.notify_one();
    return true;
}

void MovieWriter::writeHeldBack() {
    Impl& d = *impl_;
    if (!d.accepting()) return;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // The marker travels through the queue, so samples appended before it are encoded first.
        // It is not held to the capacity, so a full queue does not refuse it.
        d.queue.push_back(Impl::Item{nullptr, true, 0, 0});
    }
    d.cv.notify_one();
}

// These stop further appends of their kind and nothing more; samples already queued are still
// encoded.
void MovieWriter::markVideoFinished() { impl_->videoFinished = true; }
void MovieWriter::markAudioFinished() { impl_->audioFinished = true; }

void MovieWriter::finishWriting(std::function<void(MovieWriterFinish)> completion) {
    Impl& d = *impl_;
    // There is no running writer thread on this path, so the result is made here and the
    // completion runs on the caller's thread before this returns.
    if (d.status.load() != MovieWriterStatus::writing) {
        // Never started (or failed to start): nothing to finish; the empty file goes.
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            if (d.finishing) return;
            d.finishing = true;
        }
        MovieWriterFinish result;
        result.status = MovieWriterStatus::failed;
        result.error = d.error ? d.error : std::optional<Error>(Error("The movie writer was never started."));
        if (d.status.load() == MovieWriterStatus::unknown) d.status.store(MovieWriterStatus::failed);
        if (!d.headerWritten) ::unlink(d.path.c_str());
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            d.finishResult = result;
            d.finishDone = true;
        }
        d.finishedCv.notify_all();
        if (completion) completion(result);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // A second call returns here, and its completion is dropped without being called.
        if (d.finishing) return;
        d.finishing = true;
        d.completion = std::move(completion);
        // Both are handed over under the lock that also publishes `finishing`, so the writer's
        // thread sees them complete once it begins to finish.
        d.onFinishStep = onFinishStep;
        d.rescueFolder = rescueFolder;
    }
    d.videoFinished = true;
    d.audioFinished = true;
    d.cv.notify_all();
}

// When a finish is already under way or done, the call inside has no effect and this waits for
// that first result. It must not be called from onWriteFailure or onFinishStep on the writer's
// thread, which would then wait for itself.
MovieWriterFinish MovieWriter::finishWritingAndWait() {
    finishWriting(nullptr);
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->finishedCv.wait(lock, [&] { return impl_->finishDone; });
    return impl_->finishResult;
}

std::optional<Error> MovieWriter::writeFailure() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->writeFailure;
}

int64_t MovieWriter::notReadyVideoDrops() const { return impl_->notReadyVideo.load(); }
int64_t MovieWriter::notReadyAudioDrops() const { return impl_->notReadyAudio.load(); }
int64_t MovieWriter::writtenVideoFrames() const { return impl_->encoder->writtenVideoFrames(); }

}  // namespace vantory
