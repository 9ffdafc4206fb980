#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/Result.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

// Where takes go: names the next take, keeps the chosen folder as a bookmark across launches,
// falls back to the default folder, renames takes and moves them to the Trash.
class RecordingsFolder {
public:
    static constexpr const char* kBookmarkKey = "recordings.folderBookmark";

    // A folder in use. Shared by everyone who writes into or shows something from it; this
    // platform has no sandbox scope to open, so `scoped` only records how it was made.
    class Access {
    public:
        Access(std::string url, bool scoped) : url_(std::move(url)), scoped_(scoped) {}
        const std::string& url() const { return url_; }
        bool isScoped() const { return scoped_; }

    private:
        std::string url_;
        bool scoped_;
    };
    using AccessRef = std::shared_ptr<Access>;

    struct Destination {
        std::string url;   // the new take file
        AccessRef folder;  // the folder it goes into
    };

    // The two refusals of a rename, as their user-facing sentences.
    struct TakeFileError {
        enum class Kind { invalidName, nameTaken };
        Kind kind;
        std::string text;  // the name as typed, or the existing file's name
        std::string description() const;
        Error error() const { return Error(description()); }
    };

    RecordingsFolder(UserDefaults& defaults, bool readsStoredFolder);

    // "Vantory" in the videos folder of the real home.
    static std::string defaultFolder();
    bool isDefault() const;
    std::string displayPath() const { return displayPath(current_->url()); }
    // The path with the real home shown as "~".
    static std::string displayPath(const std::string& path);

    const AccessRef& current() const { return current_; }
    const std::optional<std::string>& unavailableFolderName() const { return unavailableFolderName_; }
    // The note for the status line, once: it is cleared as it is read.
    std::optional<std::string> takeUnavailableFolderName();

    void resetToDefault();
    Status select(const std::string& folder);
    Result<Destination> nextDestination(const std::string& timestamp);

    // The first free take name in `folder`. Only the default folder is created when missing.
    static Result<std::string> nextRecordingURL(const std::string& folder, const std::string& timestamp);
    static Result<std::string> rename(const std::string& url, const std::string& typed);
    // The item's place in the Trash when known; a file already gone counts as trashed.
    static Result<std::optional<std::string>> moveToTrash(const std::string& url);
    static Result<AccessRef> open(const Bytes& bookmark, UserDefaults* refreshingIn);

    // What the launch found in a recordings folder: our own leftovers and empty takes (a take
    // killed before its first second reached the disk) it removed, and the newest take a crash
    // or a kill kept as it was written, still fragmented because it was never finished.
    struct LaunchTidying {
        std::vector<std::string> removed;
        std::optional<std::string> interruptedTake;
    };
    // Touches only files named as ours; any thread.
    static LaunchTidying tidyAtLaunch(const std::string& folder);
    // The status line's sentence about `found`'s interrupted take, said once for each take:
    // nothing when there is none or it was said at an earlier launch.
    std::optional<std::string> interruptedTakeNote(const LaunchTidying& found);
    static constexpr const char* kReportedInterruptedTakeKey = "recordings.reportedInterruptedTake";
    static std::optional<std::string> storedFolderName(const Bytes& bookmark);

private:
    static AccessRef defaultAccess();

    UserDefaults& defaults_;
    AccessRef current_;
    std::optional<std::string> unavailableFolderName_;
};

}  // namespace vantory
