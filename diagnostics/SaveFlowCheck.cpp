/*
 * Walks a recording through naming, writing, renaming and trashing, and reports the first thing
 * that goes wrong. run() empties a scratch settings suite, lets check() do the steps through the
 * functions in Services, prints one result line, then deletes the listed paths and empties the
 * suite again. check() notes paths for deletion as it goes, so an early return still leaves run()
 * a usable list. writeClip() and posterFrameLoads() are the standard ways to make a small movie
 * and to prove that it can be read.
 */
#include "diagnostics/SaveFlowCheck.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/VideoEncoding.h"
#include "platform/core/ResultLine.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

namespace vantory {
namespace SaveFlowCheck {

namespace fs = std::filesystem;

namespace {
Error failed(const std::string& sentence) { return Error(sentence); }

// Lets two spellings of one folder compare equal: "/a/./b/" and "/a/b" both give "/a/b". The disk
// is not consulted, so symbolic links are not resolved.
std::string standardized(const std::string& path) {
    std::string s = fs::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// Values for the success line, collected as the steps pass. They reach run() only when the last
// step has passed too.
struct Outcome {
    std::string defaultPath;
    uintmax_t takeBytes = 0;
    std::string collision;
    int refused = 0;
    std::string trash;
};

// The steps build on one another and must stay in this order: the collision needs the first take
// on disk, the reopened folder needs the selection, and the refused names and the Trash work on
// the renamed file.
Result<Outcome> check(UserDefaults& suite, const Services& s, std::vector<std::string>& cleanup) {
    Outcome out;
    // The process id keeps two runs at the same time from using the same names.
    const std::string stem = "save-flow-check-" + std::to_string(::getpid());

    // Relies on run() having emptied the suite; a folder remembered from an earlier run would fail
    // the next line.
    auto first = s.openFolder(suite);
    if (!first->isDefault()) return failed("fresh suite did not start at the default folder");

    auto take = s.nextDestination(*first, stem);
    if (!take) return take.error();
    // Noted before the clip is written, so that a half-written file is deleted as well.
    cleanup.push_back(take->url);
    if (Status w = s.writeClip(take->url); !w) return w.error();
    std::error_code ec;
    const uintmax_t size = fs::file_size(take->url, ec);
    // On an error file_size returns the largest value of its type, which would pass for a huge
    // take; the error code turns it into 0.
    out.takeBytes = ec ? 0 : size;
    if (out.takeBytes < 1) return failed("written take is empty");

    // The same stem is asked for while the first take exists, so a suffix is due: for process 4711
    // the name must be "Vantory-save-flow-check-4711-2.mov". Nothing is written there, so there is
    // nothing to delete.
    auto second = s.nextDestination(*first, stem);
    if (!second) return second.error();
    out.collision = fileName(second->url);
    if (out.collision != "Vantory-" + stem + "-2.mov") return failed("same-second take was named " + out.collision);

    if (!s.posterFrameLoads(take->url)) return failed("poster frame did not load");

    const std::string chosen = RecordingsFolder::defaultFolder() + "/" + stem;
    if (Status made = makeFolders(chosen); !made) return made.error();
    // Put in front because run() deletes from the back: the first take goes first and this folder
    // last, along with whatever is still inside it.
    cleanup.insert(cleanup.begin(), chosen);
    if (Status selected = first->select(chosen); !selected) return selected.error();

    // A second object on the same suite must find the chosen folder from the stored settings, as
    // after a restart.
    auto reopened = s.openFolder(suite);
    if (reopened->isDefault() || reopened->unavailableFolderName() ||
        standardized(reopened->current()->url()) != standardized(chosen)) {
        return failed("bookmark reopened " + reopened->current()->url());
    }

    auto third = s.nextDestination(*reopened, stem);
    if (!third) return third.error();
    if (Status w = s.writeClip(third->url); !w) return w.error();

    auto renamed = s.rename(third->url, "Vantory save-flow check");
    if (!renamed) return renamed.error();
    // The new name was given without an extension, so ".mov" must have been kept. Checking both
    // paths tells a move from a copy.
    if (fileName(*renamed) != "Vantory save-flow check.mov" || !fs::exists(*renamed) || fs::exists(third->url)) {
        return failed("rename did not move the file");
    }

    const std::vector<std::string> refusedNames = {"a/b", "a:b", ".hidden", "  "};
    for (const auto& name : refusedNames) {
        // A refusal is what counts here. If one of the four names is accepted, the count stays at
        // 3 or less and the check fails.
        if (!s.rename(*renamed, name)) ++out.refused;
    }
    if (out.refused < static_cast<int>(refusedNames.size())) return failed("invalid names were accepted");

    auto trashed = s.moveToTrash(*renamed);
    if (!trashed) return trashed.error();
    if (!*trashed) return failed("trash reported no destination");
    // symlink_status does not follow links, so even a dangling link left at the old path counts as
    // still in place.
    if (fs::exists(fs::symlink_status(*renamed, ec))) return failed("trashed take is still in place");
    const fs::path inTrash(**trashed);
    // Keeps just the last folder and the file name: "/x/files/a.mov" is reported as "files/a.mov".
    out.trash = inTrash.parent_path().filename().string() + "/" + inTrash.filename().string();

    // The file is gone by now. The expected answer is a success without a destination; an error
    // fails the check, and so does a destination.
    auto again = s.moveToTrash(*renamed);
    if (!again) return again.error();
    if (*again) return failed("trashing a missing take did not count as discarded");

    reopened->resetToDefault();
    out.defaultPath = RecordingsFolder::displayPath(RecordingsFolder::defaultFolder());
    return out;
}
}  // namespace

Services Services::standard() {
    Services s;
    s.openFolder = [](UserDefaults& d) { return std::make_unique<RecordingsFolder>(d, true); };
    s.nextDestination = [](RecordingsFolder& f, const std::string& stem) { return f.nextDestination(stem); };
    s.writeClip = SaveFlowCheck::writeClip;
    s.posterFrameLoads = SaveFlowCheck::posterFrameLoads;
    s.rename = RecordingsFolder::rename;
    s.moveToTrash = RecordingsFolder::moveToTrash;
    return s;
}

int32_t run() { return run(Services::standard()); }

int32_t run(const Services& services) {
    // Goes into the result line only; the steps are the same either way.
    const bool sandboxed = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
    auto suite = UserDefaults::suite(services.suiteName);
    if (!suite) return 1;
    UserDefaults& defaults = **suite;
    (void)defaults.removePersistentDomain();

    std::vector<std::string> cleanup;
    Result<Outcome> outcome = check(defaults, services, cleanup);
    if (outcome) {
        ResultLine("SAVE_FLOW_OK")
            .field("sandboxed", sandboxed)
            .field("default", outcome->defaultPath)
            .field("take_bytes", static_cast<uint64_t>(outcome->takeBytes))
            .field("collision", outcome->collision)
            .field("bookmark", "reopened")
            .field("rename", "ok")
            .field("refused", outcome->refused)
            .field("trash", outcome->trash)
            .printOut();
    } else {
        ResultLine("SAVE_FLOW_FAILED").field("sandboxed", sandboxed).text(outcome.error().message).printOut();
    }
    // The non-throwing overload lets the loop go on past a path that cannot be deleted, and a path
    // that no longer exists is no error.
    for (auto it = cleanup.rbegin(); it != cleanup.rend(); ++it) {
        std::error_code ec;
        fs::remove_all(*it, ec);
    }
    (void)defaults.removePersistentDomain();
    return outcome ? 0 : 1;
}

Status writeClip(const std::string& path) {
    auto made = MovieWriter::create(path);
    if (!made) return made.error();
    MovieWriter& writer = **made;
    if (Status added = writer.addVideoInput(VideoEncoding::writerSettings(320, 240, VideoRecordingFormat::h264)); !added) {
        return added.error();
    }
    if (!writer.startWriting()) return writer.error().value_or(failed("writer did not start"));
    writer.startSession(MediaTime::zero());
    using Clock = std::chrono::steady_clock;
    // Frame i is stamped i/30 s and lasts 1/30 s, so the last one, 29, ends at exactly one second.
    // Its fill byte is 29 × 8 = 232, which still fits in a byte.
    for (int i = 0; i < 30; ++i) {
        // The five seconds start anew with each frame. A writer that has left the writing state
        // ends the wait at once, so a failed append does not use them up.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!writer.isReadyForMoreVideo()) {
            if (Clock::now() >= deadline || writer.status() != MovieWriterStatus::writing) {
                return writer.error().value_or(failed("writer stalled"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        PixelBufferRef pixels = PixelBuffer::create(320, 240);
        if (!pixels) return failed("pixel buffer");
        std::memset(pixels->data(), static_cast<uint8_t>(i * 8), pixels->byteCount());
        // A refused append leaves the writer failed, which the wait or the final status reports.
        (void)writer.appendVideo(SampleBuffer::makeVideo(pixels, MediaTime(i, 30), MediaTime(1, 30)));
    }
    writer.markVideoFinished();
    MovieWriterFinish finish = writer.finishWritingAndWait();
    if (finish.status != MovieWriterStatus::completed) return finish.error.value_or(failed("writer did not finish"));
    return Status::success();
}

// Reading happens on a thread of its own so that a reader that hangs costs ten seconds and not the
// whole check. The state is shared by pointer, because the thread may still need the mutex after
// this function has returned false.
bool posterFrameLoads(const std::string& path) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool loaded = false;
    };
    auto shared = std::make_shared<Shared>();
    // Detached: after a time-out the late answer only writes the flag nobody reads any more.
    std::thread([shared, path] {
        bool loaded = false;
        // Done before the lock is taken: a timed-out wait must get the mutex back before it can
        // return, and a slow read under the lock would hold it up.
        if (auto reader = MovieReader::open(path)) loaded = (*reader)->posterFrame().has_value();
        std::lock_guard<std::mutex> g(shared->m);
        shared->loaded = loaded;
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->m);
    // Testing the flag covers an answer that came before the wait began, as well as a wake-up
    // without a cause.
    if (!shared->cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared->done; })) return false;
    return shared->loaded;
}

}  // namespace SaveFlowCheck
}  // namespace vantory
