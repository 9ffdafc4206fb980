/*
 * Keeps track of the folder takes are saved in and handles the take files in it: where the next
 * one goes, its renaming, its trashing and the tidying after an interrupted run. A chosen folder
 * is stored in the user defaults as a bookmark, and open() turns that back into a usable folder at
 * construction and checks a new one in select(). When the chosen folder cannot be used, takes go
 * to the default folder and its name is held until takeUnavailableFolderName() collects it.
 * tidyAtLaunch() relies on file locks to leave running takes alone, and interruptedTakeNote()
 * turns its finding into a message.
 */
#include "engine/RecordingsFolder.h"

#include "platform/media/MovieFinish.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace vantory {

namespace fs = std::filesystem;

namespace {
// Works on the text alone, so links are not resolved and the path need not exist: "/a/b/../c/"
// becomes "/a/c". Folder comparisons here depend on both sides having gone through it.
std::string standardized(const std::string& path) {
    std::string s = fs::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A path ending in a slash has an empty filename, so the slash has to go first: "/a/b/" gives "b".
std::string lastComponent(const std::string& path) { return fs::path(standardized(path)).filename().string(); }

// Looks at the entry itself rather than a link's target, so a dangling link still counts as a
// taken name. A check that fails with an error reads as absent.
bool existsAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Unicode's White_Space property: what a user sees as blank, NBSP and ideographic space included.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The scalar of the well-formed UTF-8 sequence at s[i], and its length; length 0 when ill-formed.
std::pair<char32_t, size_t> scalarAt(const std::string& s, size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and spoil
    // the comparisons and shifts.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    // The lead byte's high bits give the length. A continuation byte in lead position matches no
    // pattern and yields 0.
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return {0, 0};
    // The mask keeps the lead's payload bits, and each further byte adds six. For E3 80 80, n is
    // 3, the lead gives 0x3, and two shifts make 0x3000, the ideographic space.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    return {c, n};
}

// Strips white space from both ends by whole characters, never cutting inside a sequence. An
// ill-formed byte ends the trimming on its side and is kept.
std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e) {
        auto [c, n] = scalarAt(s, b);
        if (n == 0 || !isWhiteSpace(c)) break;
        b += n;
    }
    while (e > b) {
        // Steps back over at most three continuation bytes to reach the last character's lead
        // byte.
        size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
        auto [c, n] = scalarAt(s, start);
        // The decoded length must reach exactly to e; otherwise stray bytes follow the character
        // and nothing more is cut.
        if (n != e - start || !isWhiteSpace(c)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// Goes byte by byte; the cast matters because tolower is undefined for negative values other than
// EOF.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

std::string RecordingsFolder::TakeFileError::description() const {
    if (kind == Kind::invalidName) return "\u201c" + text + "\u201d can't be used as a file name";
    return text + " already exists in that folder";
}

RecordingsFolder::RecordingsFolder(UserDefaults& defaults, bool readsStoredFolder)
    : defaults_(defaults), current_(defaultAccess()) {
    if (!readsStoredFolder) return;
    auto stored = defaults_.data(kBookmarkKey);
    if (!stored) return;
    // Passing the defaults lets open() rewrite a stale bookmark. On failure current_ stays the
    // default folder set above.
    auto opened = open(*stored, &defaults_);
    if (opened.ok()) {
        current_ = *opened;
    } else {
        // Kept in the defaults: the next launch tries again.
        unavailableFolderName_ = storedFolderName(*stored).value_or("The chosen folder");
    }
}

std::string RecordingsFolder::defaultFolder() { return standardized(videosFolder() + "/Vantory"); }

RecordingsFolder::AccessRef RecordingsFolder::defaultAccess() { return std::make_shared<Access>(defaultFolder(), false); }

// Compares paths, so a folder picked by hand that happens to be the default one counts as default
// too.
bool RecordingsFolder::isDefault() const { return standardized(current_->url()) == defaultFolder(); }

std::string RecordingsFolder::displayPath(const std::string& path) {
    const std::string home = standardized(realHomeFolder());
    if (path == home) return "~";
    // The slash check keeps siblings apart: with home "/home/u", the path "/home/u2/x" is left
    // whole.
    if (home != "/" && path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/') {
        return "~" + path.substr(home.size());
    }
    return path;
}

std::optional<std::string> RecordingsFolder::takeUnavailableFolderName() {
    // Hands the name out once; later calls get nothing until another fallback sets it.
    return std::exchange(unavailableFolderName_, std::nullopt);
}

void RecordingsFolder::resetToDefault() {
    (void)defaults_.remove(kBookmarkKey);
    current_ = defaultAccess();
    unavailableFolderName_.reset();
}

// current_ changes only after the bookmark was made, opened and stored, so a failure at any step
// leaves the previous folder in use. No defaults go to open(), as this bookmark is not stored yet.
Status RecordingsFolder::select(const std::string& folder) {
    auto bookmark = makeFolderBookmark(folder);
    if (!bookmark) return bookmark.error();
    auto access = open(*bookmark, nullptr);
    if (!access) return access.error();
    Status stored = defaults_.setData(kBookmarkKey, *bookmark);
    if (!stored) return stored;
    current_ = *access;
    unavailableFolderName_.reset();
    return Status::success();
}

Result<RecordingsFolder::Destination> RecordingsFolder::nextDestination(const std::string& timestamp) {
    auto url = nextRecordingURL(current_->url(), timestamp);
    // The access goes along with the path, so a later select() or resetToDefault(), which replaces
    // current_, does not alter this destination.
    if (url) return Destination{*url, current_};
    // With the default folder itself failing there is nothing left to fall back to.
    if (isDefault()) return url.error();
    // The chosen folder stays chosen: only this take goes to the default folder.
    unavailableFolderName_ = lastComponent(current_->url());
    AccessRef fallback = defaultAccess();
    auto second = nextRecordingURL(fallback->url(), timestamp);
    if (!second) return second.error();
    return Destination{*second, fallback};
}

Result<std::string> RecordingsFolder::nextRecordingURL(const std::string& folder, const std::string& timestamp) {
    // Only the default folder is made on demand: a chosen one that has vanished (an unmounted
    // drive) would otherwise come back empty on the root file system under its old path.
    if (standardized(folder) == defaultFolder()) {
        Status made = makeFolders(folder);
        if (!made) return made.error();
    } else {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            return Error("The folder \u201c" + lastComponent(folder) + "\u201d couldn\u2019t be opened because there is no such file.",
                         ENOENT);
        }
    }
    const std::string base = standardized(folder) + "/Vantory-" + timestamp;
    std::string candidate = base + ".mov";
    // Counts from 2 until a name is free: "Vantory-T.mov", then "Vantory-T-2.mov", then
    // "Vantory-T-3.mov". No file is created here.
    for (long n = 2; existsAt(candidate); ++n) candidate = base + "-" + std::to_string(n) + ".mov";
    return candidate;
}

Result<std::string> RecordingsFolder::rename(const std::string& url, const std::string& typed) {
    std::string name = trimmed(typed);
    // Drops a typed extension in any letter case, then trims again: "Demo .MOV" becomes "Demo". A
    // bare ".mov" ends up empty and is refused below.
    if (name.size() >= 4 && lowered(name.substr(name.size() - 4)) == ".mov") name = trimmed(name.substr(0, name.size() - 4));
    // A leading dot would hide the file, and a slash would point into another folder.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos || name.find(':') != std::string::npos) {
        return TakeFileError{TakeFileError::Kind::invalidName, typed}.error();
    }
    const std::string destination = (fs::path(url).parent_path() / (name + ".mov")).string();
    // Another file at the destination is never replaced; the same file under another spelling
    // (letter case on a case-blind volume) is just renamed.
    if (existsAt(destination) && !isSameFile(destination, url)) {
        return TakeFileError{TakeFileError::Kind::nameTaken, lastComponent(destination)}.error();
    }
    Status moved = renameWithoutReplacing(url, destination);
    if (!moved) {
        // A file can appear between the check above and the rename, so EEXIST is reported as the
        // same taken name.
        if (moved.error().code == EEXIST) return TakeFileError{TakeFileError::Kind::nameTaken, lastComponent(destination)}.error();
        return moved.error();
    }
    return destination;
}

Result<std::optional<std::string>> RecordingsFolder::moveToTrash(const std::string& url) {
    // Qualified because the member of the same name hides the free function.
    auto trashed = vantory::moveToTrash(url);
    if (trashed) {
        if (trashed->empty()) return std::optional<std::string>();
        return std::optional<std::string>(*trashed);
    }
    // A file that is already gone counts as success without a trash path; the error is returned
    // only while something is still there.
    if (!existsAt(url)) return std::optional<std::string>();
    return trashed.error();
}

Result<RecordingsFolder::AccessRef> RecordingsFolder::open(const Bytes& bookmark, UserDefaults* refreshingIn) {
    auto resolved = resolveFolderBookmark(bookmark);
    if (!resolved) return resolved.error();
    const std::string& path = resolved->path;
    const std::string name = lastComponent(path);
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::exists(status)) {
        return Error("The folder \u201c" + name + "\u201d couldn\u2019t be opened because there is no such file.", ENOENT);
    }
    // Takes need all three rights: listing the folder, creating files in it and entering it.
    if (::access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
        return Error("The folder \u201c" + name + "\u201d couldn\u2019t be opened because you don\u2019t have permission to view it.",
                     EACCES);
    }
    auto access = std::make_shared<Access>(path, true);
    if (!fs::is_directory(status)) {
        return Error("The folder \u201c" + name + "\u201d couldn\u2019t be opened because there is no such file.", ENOENT);
    }
    // Refreshed only once the folder has passed every check. A failed refresh is ignored, since
    // the folder is usable anyway.
    if (resolved->stale && refreshingIn) {
        if (auto fresh = makeFolderBookmark(path)) (void)refreshingIn->setData(kBookmarkKey, *fresh);
    }
    return access;
}

std::optional<std::string> RecordingsFolder::storedFolderName(const Bytes& bookmark) { return bookmarkFolderName(bookmark); }

namespace {
// "Vantory-….mov", as takes are named.
bool isTakeName(const std::string& name) {
    // Prefix and extension make 12 characters, so at least one must stand between them. A take
    // renamed without the prefix no longer matches, and tidying passes it by.
    return name.size() > 12 && name.rfind("Vantory-", 0) == 0 && name.compare(name.size() - 4, 4, ".mov") == 0;
}

// ".<take>.finishing-XXXXXX": where an earlier version copied a take into an ordinary movie.
bool isFinishingLeftover(const std::string& name) {
    const std::string mark = ".mov.finishing-";
    const size_t at = name.rfind(mark);
    // ".Vantory-1.mov.finishing-a1B2c3" fits: the mark starts at 10, is 15 long, and six
    // characters follow, 31 in all.
    return name.size() > 1 && name[0] == '.' && at != std::string::npos && at > 1 && name.size() == at + mark.size() + 6;
}
}  // namespace

namespace {

// A take's writer holds a lock on its file: a locked take is being written by a running copy.
// The returned descriptor keeps this side's lock until it is closed (-1: in use or unreadable).
int lockIdleTake(const std::string& path) {
    // O_NOFOLLOW refuses a link put in the file's place, and O_NONBLOCK keeps the open from
    // hanging on a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    // LOCK_NB makes a held lock fail at once instead of stalling the launch until the take ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

RecordingsFolder::LaunchTidying RecordingsFolder::tidyAtLaunch(const std::string& folder) {
    // Bounds for a folder that holds far more than takes: what is looked at, and how many
    // of the newest takes have their header read.
    constexpr int kMostEntries = 20000;
    constexpr size_t kMostHeadersRead = 32;
    LaunchTidying found;
    std::error_code ec;
    // A take started since (Record pressed at once) is empty for its first second: never ours to remove.
    const fs::file_time_type startedAt = fs::file_time_type::clock::now();
    std::vector<std::pair<fs::file_time_type, std::string>> takes;
    int seen = 0;
    // A missing or unreadable folder ends the loop through ec, and whatever was found so far is
    // still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && seen < kMostEntries; it.increment(ec), ++seen) {
        const std::string name = it->path().filename().string();
        const bool leftover = isFinishingLeftover(name), take = isTakeName(name);
        if (!leftover && !take) continue;
        std::error_code sec;
        // Only regular files of ours: never what a link points to.
        if (!fs::is_regular_file(it->symlink_status(sec))) continue;
        const uintmax_t size = fs::file_size(it->path(), sec);
        const fs::file_time_type modified = fs::last_write_time(it->path(), sec);
        if (sec || modified > startedAt) continue;
        if (leftover || size == 0) {
            // The lock is held across the removal, so a writer that honours it cannot claim the
            // file in between.
            const int idle = lockIdleTake(it->path().string());
            if (idle < 0) continue;
            if (fs::remove(it->path(), sec)) found.removed.push_back(it->path().string());
            ::close(idle);
            continue;
        }
        takes.emplace_back(modified, it->path().string());
    }
    // Pairs compare by time first, so this puts the newest first and the cut below drops the
    // oldest.
    std::sort(takes.begin(), takes.end(), std::greater<>());
    if (takes.size() > kMostHeadersRead) takes.resize(kMostHeadersRead);
    for (const auto& [when, path] : takes) {
        const int idle = lockIdleTake(path);
        if (idle < 0) continue;  // still being recorded
        const bool fragmented = isFragmentedMovie(path);
        ::close(idle);
        if (!fragmented) continue;
        // Only the newest interrupted take is reported; the search stops there.
        found.interruptedTake = path;
        break;
    }
    return found;
}

std::optional<std::string> RecordingsFolder::interruptedTakeNote(const LaunchTidying& found) {
    if (!found.interruptedTake) return std::nullopt;
    // Each launch may find the same kept file again, so the last reported path is remembered and
    // not announced twice in a row.
    if (defaults_.string(kReportedInterruptedTakeKey) == *found.interruptedTake) return std::nullopt;
    (void)defaults_.setString(kReportedInterruptedTakeKey, *found.interruptedTake);
    return "The last take was interrupted and kept: " + lastComponent(*found.interruptedTake);
}

}  // namespace vantory
