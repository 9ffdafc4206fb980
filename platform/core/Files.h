#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace vantory {

using Bytes = std::vector<uint8_t>;

// The user's home: $HOME when set and not empty, else the user database's entry. Honouring HOME
// keeps tests and diagnostics inside their private folders; every folder below follows it.
std::string realHomeFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string configFolder();
// $XDG_DATA_HOME, else ~/.local/share.
std::string dataFolder();
// The user's videos folder (xdg-user-dirs' XDG_VIDEOS_DIR), else ~/Videos.
std::string videosFolder();
// Where the application keeps its own files: the data folder's "vantory".
std::string applicationSupportFolder();

// Creates the folder and its parents; an existing folder is fine.
Status makeFolders(const std::string& path);
Result<Bytes> readFile(const std::string& path);
// Reads a regular file of at most `maxBytes`; anything else (a pipe, a device, a folder) fails
// with EINVAL at once, a larger file with EFBIG.
Result<Bytes> readRegularFile(const std::string& path, size_t maxBytes);
// The mode a new file of the user's gets: 0666 without the umask's bits (0644 under 022).
mode_t ordinaryFileMode();
// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so a
// reader (or a crash) sees the old file or the new one, never a part. The new file keeps the old
// one's permissions when they let its owner read and write it, else it gets the ordinary mode.
Status writeFileAtomically(const std::string& path, std::string_view contents);
// The file `path` names once symbolic links in its last part are followed, whether or not that
// file exists: a link's text is read relative to the link's folder. Fails with ELOOP after 40.
Result<std::string> followSymbolicLinks(const std::string& path);

// True when both paths name the same file (device and inode), whatever their spelling.
bool isSameFile(const std::string& a, const std::string& b);
// Moves `from` to `to` and never replaces a file at `to`: fails with EEXIST when another file
// stands there. A change of spelling of the same file (letter case on a case-blind volume,
// a hard link) is a plain rename.
Status renameWithoutReplacing(const std::string& from, const std::string& to);

// Moves the item to the freedesktop Trash; gives the path of the item inside the Trash.
Result<std::string> moveToTrash(const std::string& path);

// A folder's bookmark: a small versioned blob naming the folder's path, name and identity.
Result<Bytes> makeFolderBookmark(const std::string& folderPath);
struct ResolvedBookmark {
    std::string path;
    bool stale = false;  // another file (inode) now stands at the recorded path
};
// Fails when the blob is damaged or nothing exists at the recorded path any more.
Result<ResolvedBookmark> resolveFolderBookmark(const Bytes& bookmark);
// The folder name recorded in the blob, without touching the file system.
std::optional<std::string> bookmarkFolderName(const Bytes& bookmark);

// A random (version 4) UUID in upper-case hex groups, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeUuidString();

// A new private folder in the temporary folder, named "<prefix>-XXXXXX"; removed with what it
// holds when the object goes away.
class TemporaryFolder {
public:
    static Result<TemporaryFolder> make(const std::string& prefix);
    TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    TemporaryFolder(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    const std::string& path() const { return path_; }

private:
    explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace vantory
