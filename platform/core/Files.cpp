/*
 * Finds the user's folders, reads and writes files through POSIX calls, and keeps small JSON
 * bookmarks of folders. The folder lookups build on one another: the home folder feeds the XDG
 * folders, and the config folder leads to the videos folder. Lookups fall back to a default, while
 * file operations give an `Error` with an errno-style code that callers can tell apart. Resolving
 * a bookmark and reading its name share one parser, so both refuse the same damaged blobs. Nothing
 * is cached between calls.
 */
#include "platform/core/Files.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantory {

namespace fs = std::filesystem;

namespace {

std::string inQuotes(const std::string& s) { return "\u201C" + s + "\u201D"; }

// Trailing slashes are dropped first, so "/a/b/" gives "b"; the root "/" gives an empty string.
std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A bare file name gives ".", so the result can be opened or prefixed to another name. Unlike
// `lastComponent` it does not skip a trailing slash: "/a/b/" gives "/a/b".
std::string parentOf(const std::string& path) {
    fs::path p = fs::path(path).parent_path();
    return p.empty() ? std::string(".") : p.string();
}

Error systemError(const std::string& what, int err) { return Error(what + ": " + std::strerror(err) + ".", err); }

// An absolute XDG folder from the environment, else the fallback below the home folder.
std::string xdgFolder(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && v[0] == '/') return v;
    return realHomeFolder() + "/" + fallback;
}

// Works on the text alone: "/a/b/../c" becomes "/a/c" without asking whether "b" is a symbolic
// link. A trailing slash survives, so callers trim it themselves.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (ec) p = path;
    return p.lexically_normal().string();
}

}  // namespace

std::string realHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0]) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the 16 KiB start; the loop below
    // doubles the buffer for as long as the entry does not fit.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0]) return found->pw_dir;
    return "/";
}

std::string configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string dataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string applicationSupportFolder() { return dataFolder() + "/vantory"; }

std::string videosFolder() {
    // xdg-user-dirs: XDG_VIDEOS_DIR="$HOME/…" or an absolute path. Read here rather than through
    // Qt, whose home without HOME is the file-system root.
    const std::string home = realHomeFolder();
    if (auto dirs = readRegularFile(configFolder() + "/user-dirs.dirs", 1 << 16)) {
        std::string text(dirs->begin(), dirs->end());
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            const std::string key = "XDG_VIDEOS_DIR=\"";
            // The length check keeps the key's own opening quote from passing as the closing one:
            // the key has 16 characters, so a usable line has at least 17.
            if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
            std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            // Only a leading $HOME is expanded: with the home "/home/u", "$HOME/Clips" becomes
            // "/home/u" plus "/Clips".
            if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            // In xdg-user-dirs an entry that points at the home folder itself means the folder is
            // switched off, so such a value does not count. The first acceptable line wins.
            if (!value.empty() && value[0] == '/' && value != "/" && value != home) return value;
        }
    }
    return home + "/Videos";
}

mode_t ordinaryFileMode() {
    // The umask is read from /proc: umask(2) can only read it by changing it for every thread.
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value) & 0777;
                break;
            }
        }
        std::fclose(f);
    }
    // A umask of 027, for example, gives 0640.
    return 0666 & ~mask;
}

Status makeFolders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return Error("Could not create the folder " + inQuotes(path) + ": " + ec.message() + ".", ec.value());
    if (!fs::is_directory(path, ec)) return Error(inQuotes(path) + " is not a folder.", ENOTDIR);
    return {};
}

Result<Bytes> readFile(const std::string& path) { return readRegularFile(path, SIZE_MAX); }

Result<Bytes> readRegularFile(const std::string& path, size_t maxBytes) {
    // Non-blocking open: a named pipe at the path must not stop the program.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return systemError("Could not open " + inQuotes(path), errno);
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file that was checked is the one that is
    // read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error("Could not read " + inQuotes(path) + ": it is not a regular file.", EINVAL);
    }
    // Checked before the reserve below, so an oversized file costs no memory.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return Error("Could not read " + inQuotes(path) + ": the file is too large.", EFBIG);
    }
    Bytes out;
    out.reserve(static_cast<size_t>(st.st_size));
    uint8_t chunk[65536];
    // Reads to the end of the file rather than to the reported size, as files in /proc report 0
    // and still have contents.
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return systemError("Could not read " + inQuotes(path), err);
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {  // it grew while being read
            ::close(fd);
            return Error("Could not read " + inQuotes(path) + ": the file is too large.", EFBIG);
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return out;
}

Status writeFileAtomically(const std::string& path, std::string_view contents) {
    const std::string folder = parentOf(path);
    // It must lie in the target's own folder, because rename works only within one file system.
    // mkostemp replaces the six X in place, so `temp` then holds the real name.
    std::string temp = folder + "/." + lastComponent(path) + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return systemError("Could not save " + inQuotes(path), errno);
    // Only for use while `fd` is open. Callers pass errno as the argument, so it is read before
    // close and unlink can change it.
    auto fail = [&](int err) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return systemError("Could not save " + inQuotes(path), err);
    };
    // A mode that shuts the owner out (a 0000 file) would make the new file unreadable too.
    struct stat old {};
    // mkostemp creates the file as 0600, so the mode is set either way: an old 0640 is kept, while
    // 0444 lacks the owner's write bit and gives way to the ordinary mode.
    const bool keepsMode = ::stat(path.c_str(), &old) == 0 && (old.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR);
    ::fchmod(fd, keepsMode ? (old.st_mode & 07777) : ordinaryFileMode());
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        // A write may take just part of the data, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Must come before the rename: otherwise a crash could leave the new name on a file whose data
    // never reached the disk.
    if (::fsync(fd) != 0) return fail(errno);
    // Some network file systems report a failed write only here. `fail` is not used, as the
    // descriptor must not be closed a second time.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return systemError("Could not save " + inQuotes(path), err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return systemError("Could not save " + inQuotes(path), err);
    }
    // The rename itself must reach the disk too.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new contents already stand at `path`, so a folder that cannot be opened does not turn
    // the save into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::string> followSymbolicLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing file ends the walk as well, which lets a caller create the file a dangling
        // link points to.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        // One byte more than the link's text, so a completely filled buffer shows that the text
        // may be cut: a 10-byte link gets 11 bytes, and reading 11 means it grew. Links that
        // report no size, as in /proc, get 256.
        std::vector<char> text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
        if (n < 0) return systemError("Could not follow the link " + inQuotes(at), errno);
        if (static_cast<size_t>(n) >= text.size()) continue;  // it changed while being read: again
        const std::string target(text.data(), static_cast<size_t>(n));
        // The link "/a/b/l" with the text "../c" gives "/a/b/../c"; the result is not normalised.
        at = !target.empty() && target[0] == '/' ? target : parentOf(at) + "/" + target;
    }
    return systemError("Could not follow the link " + inQuotes(path), ELOOP);
}

// stat follows symbolic links, so a link and its target count as the same file. If either path
// cannot be examined the answer is false.
bool isSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Status renameWithoutReplacing(const std::string& from, const std::string& to) {
    auto failure = [&](int err) -> Status {
        if (err == EEXIST) return Error(inQuotes(lastComponent(to)) + " already exists in that folder.", EEXIST);
        return systemError("Could not move " + inQuotes(lastComponent(from)) + " to " + inQuotes(to), err);
    };
    // The same file under another spelling (letter case on a case-blind volume) is a plain
    // rename; lstat so a symbolic link at `to` counts as another file.
    struct stat sf {}, sto {};
    if (::lstat(from.c_str(), &sf) == 0 && ::lstat(to.c_str(), &sto) == 0 && sf.st_dev == sto.st_dev &&
        sf.st_ino == sto.st_ino) {
        if (::rename(from.c_str(), to.c_str()) != 0) return failure(errno);
        return {};
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Only errors that can mean the flag is unsupported lead to the fallback; EEXIST and the rest
    // are reported at once.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return failure(err);
    // Volumes without RENAME_NOREPLACE: link() refuses an existing target just as atomically.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return failure(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) return failure(errno);
        // Between link and unlink the file has both names. If the old one cannot be removed, the
        // new one is taken back, so a failed move leaves the file where it was.
        if (::unlink(from.c_str()) != 0) {
            int e = errno;
            ::unlink(to.c_str());
            return failure(e);
        }
        return {};
    }
    // Folders cannot be hard-linked, and a plain rename would replace an empty folder at `to`, so
    // the name is looked up first.
    if (::lstat(to.c_str(), &st) == 0) return failure(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return failure(errno);
    return {};
}

Result<std::string> moveToTrash(const std::string& path) {
    struct stat st {};
    // lstat, so a dangling symbolic link can be put in the Trash too.
    if (::lstat(path.c_str(), &st) != 0) return systemError("Could not move " + inQuotes(lastComponent(path)) + " to the Trash", errno);
    // Without the data folder Qt puts the "Trash" into the current folder and still succeeds.
    if (Status made = makeFolders(dataFolder()); !made) return made.error();
    QString inTrash;
    if (!QFile::moveToTrash(QString::fromStdString(path), &inTrash))
        return Error("Could not move " + inQuotes(lastComponent(path)) + " to the Trash.", EIO);
    std::string trashed = inTrash.toStdString();
    // A freedesktop Trash keeps items in its "files" folder; anything else is not a Trash.
    if (trashed.empty() || trashed[0] != '/' || lastComponent(parentOf(trashed)) != "files") {
        // The item has already moved by now, so it is renamed back before the failure is reported.
        if (!trashed.empty()) ::rename(trashed.c_str(), path.c_str());
        return Error("Could not move " + inQuotes(lastComponent(path)) + " to the Trash.", EIO);
    }
    return trashed;
}

namespace {
// The parser demands both this kind and this version, so changing either makes bookmarks already
// stored unreadable.
constexpr const char* kBookmarkKind = "vantory.folder-bookmark";
constexpr int kBookmarkVersion = 1;

struct BookmarkFields {
    std::string path, name;
    uint64_t device = 0, inode = 0;
};

std::optional<BookmarkFields> parseBookmark(const Bytes& bookmark) {
    QJsonParseError error{};
    auto doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(bookmark.data()),
                                                  static_cast<qsizetype>(bookmark.size())),
                                       &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject o = doc.object();
    if (o.value("kind").toString() != kBookmarkKind || o.value("version").toInt() != kBookmarkVersion) return std::nullopt;
    BookmarkFields f;
    f.path = o.value("path").toString().toStdString();
    // The exact bytes of the path: a Linux name need not be UTF-8.
    if (o.contains("pathBytes")) f.path = QByteArray::fromBase64(o.value("pathBytes").toString().toLatin1()).toStdString();
    f.name = o.value("name").toString().toStdString();
    bool okDevice = false, okInode = false;
    f.device = o.value("device").toString().toULongLong(&okDevice);
    f.inode = o.value("inode").toString().toULongLong(&okInode);
    // A missing device or inode reads as an empty string, which fails the number conversion, so an
    // incomplete blob is refused here.
    if (f.path.empty() || f.path[0] != '/' || !okDevice || !okInode) return std::nullopt;
    return f;
}
}  // namespace

Result<Bytes> makeFolderBookmark(const std::string& folderPath) {
    std::string path = absolutePath(folderPath);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st {};
    // stat follows a symbolic link, so a link to a folder is accepted: the link's own path is
    // recorded with the identity of the folder behind it.
    if (::stat(path.c_str(), &st) != 0) return systemError("Could not remember the folder " + inQuotes(path), errno);
    if (!S_ISDIR(st.st_mode)) return Error(inQuotes(path) + " is not a folder.", ENOTDIR);
    QJsonObject o;
    o["kind"] = kBookmarkKind;
    o["version"] = kBookmarkVersion;
    o["path"] = QString::fromStdString(path);
    o["pathBytes"] = QString::fromLatin1(QByteArray::fromStdString(path).toBase64());
    o["name"] = QString::fromStdString(lastComponent(path));
    // Kept as decimal text because JSON numbers are doubles, exact only up to 2^53, and these
    // values may use 64 bits.
    o["device"] = QString::number(static_cast<qulonglong>(st.st_dev));
    o["inode"] = QString::number(static_cast<qulonglong>(st.st_ino));
    QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return Bytes(json.begin(), json.end());
}

Result<ResolvedBookmark> resolveFolderBookmark(const Bytes& bookmark) {
    auto f = parseBookmark(bookmark);
    if (!f) return Error("The folder's bookmark is damaged.", EINVAL);
    struct stat st {};
    if (::stat(f->path.c_str(), &st) != 0) return systemError("The folder " + inQuotes(f->name) + " cannot be found", errno);
    ResolvedBookmark r;
    r.path = f->path;
    // A folder deleted and made again at the same path normally has a new inode and counts as
    // stale. That is not an error: the path is still returned and the caller decides.
    r.stale = static_cast<uint64_t>(st.st_dev) != f->device || static_cast<uint64_t>(st.st_ino) != f->inode;
    return r;
}

std::optional<std::string> bookmarkFolderName(const Bytes& bookmark) {
    auto f = parseBookmark(bookmark);
    // A bookmark of the root folder is valid but has an empty name, and gives nothing, just like a
    // damaged one.
    if (!f || f->name.empty()) return std::nullopt;
    return f->name;
}

std::string makeUuidString() {
    uint8_t b[16];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got < sizeof b) {
        std::FILE* f = std::fopen("/dev/urandom", "rb");
        if (f) {
            got += std::fread(b + got, 1, sizeof b - got, f);
            std::fclose(f);
        }
    }
    // The top four bits become 4, so 0xA7 turns into 0x47; on the next line the top two bits
    // become 10, so 0xF3 turns into 0xB3.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

Result<TemporaryFolder> TemporaryFolder::make(const std::string& prefix) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the final name into its argument, so it needs a writable buffer ending in a
    // zero byte. The folder it makes is open to its owner alone.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return systemError("Could not create a temporary folder", errno);
    return TemporaryFolder(std::string(name.data()));
}

TemporaryFolder::~TemporaryFolder() {
    // Moving from an object empties its path, so the folder is removed once, by the last holder.
    if (path_.empty()) return;
    std::error_code ec;
    // The form with an error code does not throw on a file that cannot be removed, which matters
    // in a destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vantory
