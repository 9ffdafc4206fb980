/*
 * Checks the file helpers against the real file system: folder lookup, atomic writes, renames that
 * refuse to replace, the trash, folder bookmarks and UUID strings. The tests that need files work
 * inside a TempFolder of their own and steer the folder lookup through HOME and the XDG variables.
 * Environment, umask and working directory belong to the whole process, so these tests must not
 * run beside threads that depend on them. ASSERT is used where later lines need the result, EXPECT
 * where the test can go on.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Files.h"
#include "tests/platform/core/TempFolder.h"

using namespace vantory;
namespace fs = std::filesystem;

TEST(Files, HomeIsHomeWhenSetElseTheUserDatabase) {
    test::TempFolder folder;
    {
        test::ScopedEnv home("HOME", folder.path.c_str());
        EXPECT_EQ(realHomeFolder(), folder.path);
        test::ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(configFolder(), folder.path + "/.config");  // relative XDG values are ignored
        // Unlike the relative value above, an absolute one is used exactly as given.
        test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").c_str());
        EXPECT_EQ(dataFolder(), folder / "data");
    }
    // An unset HOME and an empty one must behave alike. The cast is needed because a bare nullptr
    // and a string literal would give the list no common element type.
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        test::ScopedEnv noHome("HOME", home);
        test::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
        std::string fromDatabase = realHomeFolder();
        // Stops here because with an empty home the prefix check below would look for a lone "/"
        // and accept any absolute path.
        ASSERT_FALSE(fromDatabase.empty());
        EXPECT_EQ(fromDatabase[0], '/');
        // Every folder below the home follows it, never the file-system root.
        EXPECT_EQ(videosFolder().rfind(fromDatabase + "/", 0), 0u) << videosFolder();
        EXPECT_EQ(configFolder(), fromDatabase + "/.config");
    }
}

TEST(Files, VideosFolderFollowsTheUserDirsFile) {
    test::TempFolder folder;
    test::ScopedEnv home("HOME", folder.path.c_str());
    test::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").c_str());
    // The config folder does not exist yet, so this covers the default when there is no user-dirs
    // file at all.
    EXPECT_EQ(videosFolder(), folder / "Videos");
    fs::create_directories(folder / "config");
    // The rows cover expanding $HOME, dropping a trailing slash, a value that is just the home
    // folder, and a commented-out line, which counts as no setting.
    const struct {
        const char* line;
        std::string expected;
    } cases[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Filme\"", folder / "Filme"},
        {"XDG_VIDEOS_DIR=\"/media/films/\"", "/media/films"},
        {"XDG_VIDEOS_DIR=\"$HOME/\"", folder / "Videos"},  // switched off: the plain default
        {"# XDG_VIDEOS_DIR=\"/elsewhere\"", folder / "Videos"},
    };
    for (const auto& c : cases) {
        // The music entry comes first, so the lookup has to pass over another key to reach the
        // videos one.
        test::writeText(folder / "config/user-dirs.dirs", std::string("XDG_MUSIC_DIR=\"$HOME/Music\"\n") + c.line + "\n");
        EXPECT_EQ(videosFolder(), c.expected) << c.line;
    }
}

TEST(Files, AtomicWriteReplacesContentsAndKeepsTheMode) {
    test::TempFolder folder;
    std::string path = folder / "notes.txt";
    // A new file asks for 0666, and 0666 without the bits of 027 is 0640, which the two mode
    // checks below expect.
    const mode_t old = ::umask(027);
    EXPECT_EQ(ordinaryFileMode(), 0640);
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    ::umask(old);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a new file gets the umask's mode";
    // 0600 is narrower than a common umask would give, so finding it after the second write shows
    // that the mode was carried over and not made afresh.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(writeFileAtomically(path, "second, longer"));
    EXPECT_EQ(test::readText(path), "second, longer");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);  // no temporary left
    // A missing parent folder is a failure; the write does not create it.
    EXPECT_FALSE(writeFileAtomically(folder / "missing/notes.txt", "x"));

    // A mode that shuts the owner out is not copied: the next reader would be shut out too.
    const struct {
        mode_t old, written;
    } modes[] = {{0640, 0640}, {0600, 0600}, {0000, 0644}, {0400, 0644}, {0200, 0644}};
    // Fixes the fallback at 0666 without 022, which is 0644. A mode is kept only if the owner can
    // both read and write: 0600 stays, while 0400 and 0200 each lack one half and become 0644.
    const mode_t mask = ::umask(022);
    for (const auto& m : modes) {
        ASSERT_EQ(::chmod(path.c_str(), m.old), 0);
        ASSERT_TRUE(writeFileAtomically(path, "again"));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 07777, m.written) << std::oct << m.old;
    }
    ::umask(mask);
}

TEST(Files, RenameNeverReplacesAnExistingFile) {
    test::TempFolder folder;
    struct Case {
        const char* what;
        void (*makeTarget)(const std::string& path);
    };
    const Case cases[] = {
        {"file", [](const std::string& p) { test::writeText(p, "target"); }},
        {"empty folder", [](const std::string& p) { fs::create_directory(p); }},
        {"dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/elsewhere", p); }},
    };
    for (const Case& c : cases) {
        // The names differ only in case, so this also checks that they are treated as two files
        // and the occupied one is refused.
        std::string from = folder / "take.mov", to = folder / "Take.mov";
        test::writeText(from, "source");
        c.makeTarget(to);
        Status s = renameWithoutReplacing(from, to);
        ASSERT_FALSE(s) << c.what;
        EXPECT_EQ(s.error().code, EEXIST) << c.what;
        EXPECT_EQ(test::readText(from), "source") << c.what;
        // symlink_status looks at the link itself. A plain exists would follow the dangling link
        // and report nothing there, although the name is taken.
        EXPECT_TRUE(fs::exists(fs::symlink_status(to))) << c.what;
        if (fs::is_regular_file(fs::symlink_status(to))) {
            EXPECT_EQ(test::readText(to), "target");
        }
        // Both names must be free again before the next case creates its own target; remove_all
        // handles a file, a folder and a link alike.
        fs::remove_all(from);
        fs::remove_all(to);
    }
}

TEST(Files, RenameMovesFilesAndFoldersToFreeNames) {
    test::TempFolder folder;
    test::writeText(folder / "a.mov", "a");
    ASSERT_TRUE(renameWithoutReplacing(folder / "a.mov", folder / "b.mov"));
    EXPECT_EQ(test::readText(folder / "b.mov"), "a");
    EXPECT_FALSE(fs::exists(folder / "a.mov"));

    fs::create_directory(folder / "dir");
    ASSERT_TRUE(renameWithoutReplacing(folder / "dir", folder / "moved"));
    EXPECT_TRUE(fs::is_directory(folder / "moved"));

    Status missing = renameWithoutReplacing(folder / "gone.mov", folder / "c.mov");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    // The message has to name the source, so that whoever reads it can tell which file was
    // missing.
    EXPECT_NE(missing.error().message.find("gone.mov"), std::string::npos);
}

TEST(Files, TrashWorksWhenTheDataFolderDoesNotExistYet) {
    test::TempFolder folder;
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "cwd");
    test::ScopedEnv home("HOME", (folder / "home").c_str());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "home/.local/share").c_str());
    std::string oldCwd = fs::current_path();
    // An empty working directory acts as a trap: if the trash were created at a relative path, it
    // would turn up here and fail the is_empty check below.
    fs::current_path(folder / "cwd");
    // Restores the directory even when an ASSERT returns early. Being declared after the
    // TempFolder, it is destroyed first, so the process has left the folder before that object
    // goes.
    struct RestoreCwd {
        std::string path;
        ~RestoreCwd() { fs::current_path(path); }
    } restore{oldCwd};

    std::set<std::string> trashed;
    // Both rounds trash the same name, so the second has to be given another name inside the
    // trash.
    for (int i = 0; i < 2; ++i) {
        std::string take = folder / "home/take.mov";
        test::writeText(take, "take " + std::to_string(i));
        auto where = moveToTrash(take);
        ASSERT_TRUE(where) << where.error().message;
        // rfind with position 0 can match only at the start, which makes this a "starts with"
        // test.
        EXPECT_EQ(where->rfind(folder / "home/.local/share/Trash/files/", 0), 0u) << *where;
        EXPECT_EQ(test::readText(*where), "take " + std::to_string(i));
        EXPECT_FALSE(fs::exists(take));
        trashed.insert(*where);
    }
    EXPECT_EQ(trashed.size(), 2u);  // the second take did not replace the first
    EXPECT_TRUE(fs::exists(folder / "home/.local/share/Trash/info/take.mov.trashinfo"));
    EXPECT_TRUE(fs::is_empty(folder / "cwd"));

    EXPECT_FALSE(moveToTrash(folder / "home/never.mov"));
}

TEST(Files, FolderBookmarksResolveAndNoticeAReplacedFolder) {
    test::TempFolder folder;
    std::string takes = folder / "Takes";
    fs::create_directory(takes);
    // The trailing slash must not leak into the bookmark: the name is still "Takes" and the path
    // resolves without it.
    auto bookmark = makeFolderBookmark(takes + "/");
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmarkFolderName(*bookmark), "Takes");

    auto resolved = resolveFolderBookmark(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, takes);
    EXPECT_FALSE(resolved->stale);

    // The path exists again but is a different folder, which is reported as stale and not as an
    // error. Renaming the old one keeps it alive, so the new folder cannot be given its inode
    // number.
    fs::rename(takes, folder / "Old takes");
    fs::create_directory(takes);
    auto replaced = resolveFolderBookmark(*bookmark);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->stale);

    // With nothing at the path, resolving fails, even though the original folder lives on as "Old
    // takes": a bookmark does not follow a move.
    fs::remove(takes);
    EXPECT_FALSE(resolveFolderBookmark(*bookmark));
    // Bytes that are no bookmark must give an ordinary failure, here and in the name lookup below.
    EXPECT_FALSE(resolveFolderBookmark(Bytes{'{', 'x'}));
    EXPECT_EQ(bookmarkFolderName(Bytes{1, 2, 3}), std::nullopt);
    test::writeText(folder / "file", "");
    EXPECT_FALSE(makeFolderBookmark(folder / "file"));
}

TEST(Files, ABookmarkKeepsAFolderNameThatIsNotUtf8) {
    test::TempFolder folder;
    // A lone 0xE9 is not valid UTF-8, yet Linux allows it in a file name. The bookmark must return
    // the same bytes, neither rejected nor substituted.
    std::string latin1 = folder / "caf\xE9";
    fs::create_directory(latin1);
    auto bookmark = makeFolderBookmark(latin1);
    ASSERT_TRUE(bookmark);
    auto resolved = resolveFolderBookmark(*bookmark);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->path, latin1);
}

TEST(Files, UuidsAreRandomVersionFour) {
    // The fixed 4 is the version. The digit after the next dash holds the variant, whose top bits
    // are 10, leaving only 8, 9, A or B. Lower-case digits do not match.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string u = makeUuidString();
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    // Version 4 leaves 122 random bits, so a repeat among 50 would point to a broken generator and
    // not to chance.
    EXPECT_EQ(seen.size(), 50u);
}
