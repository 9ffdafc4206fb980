/*
 * Checks the script's reading length and line ends, the store that keeps the script on disk, and
 * the stored settings. The store tests write files behind its back, then load and save through it
 * and compare raw bytes. What they guard is the presenter's file: bytes that are not UTF-8 are set
 * aside under another name, and a file that is too large or could not be read makes save refuse.
 * That refusal can rest on an earlier load by the same store object, so the order of calls
 * matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/UserDefaults.h"
#include "prompter/PrompterScript.h"

namespace vantory {
namespace {

TEST(PrompterScriptTest, ReadingUnits) {
    std::string hundred;
    for (int i = 0; i < 10; ++i) hundred += "this is an english script used to calibrate the pace ";
    std::string zh;
    for (int i = 0; i < 10; ++i) zh += "这是一段中文稿件用来校准语速";
    // A run of letters and digits is one unit, and the apostrophe splits "don't" in two. The
    // Chinese, Japanese and Korean counts fit 1.7 characters to a unit, rounded up: 4 / 1.7 = 2.35
    // gives 3 and 140 / 1.7 = 82.4 gives 83. Empty text still counts 1.
    const struct {
        std::string text;
        int units;
    } cases[] = {
        {"", 1}, {"Hello, world 2024", 3}, {"中文稿件", 3}, {"abc123", 1}, {"don't", 2},
        {hundred, 100}, {zh, 83}, {"Hello 世界", 1 + 2}, {"カタカナ 한국", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(PrompterScript::estimatedWordCount(c.text), c.units) << c.text;
}

TEST(PrompterScriptTest, CarriageReturnLineFeedsBecomeLineFeeds) {
    EXPECT_EQ(PrompterScript::normalizedLineEnds("ab\r\ncd\r\n\r\nef"), "ab\ncd\n\nef");
    // A carriage return without a line feed after it is no pair and stays.
    EXPECT_EQ(PrompterScript::normalizedLineEnds("a\rb\n"), "a\rb\n");
}

class PrompterScriptStoreTest : public ::testing::Test {
protected:
    // Reads bytes untranslated. A missing file gives an empty string, so a match with non-empty
    // text also shows that the file exists.
    std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void write(const std::string& path, const std::string& bytes) {
        std::ofstream f(path, std::ios::binary);
        f << bytes;
    }
    TemporaryFolder folder = std::move(TemporaryFolder::make("prompter-script").value());
};

TEST_F(PrompterScriptStoreTest, SavesAndLoadsExactlyAndMissingIsEmpty) {
    // Nothing in the test makes this subfolder; the store has to create it for the save to
    // succeed.
    PrompterScriptStore store(folder.path() + "/vantory");
    EXPECT_EQ(store.load().text, "");
    EXPECT_FALSE(store.load().problem);
    ASSERT_TRUE(store.save("  Hello\n\n"));
    EXPECT_EQ(read(store.path()), "  Hello\n\n") << "no header, no byte-order mark, nothing added";
    EXPECT_EQ(store.load().text, "  Hello\n\n");
    write(store.path(), "one\r\ntwo");
    EXPECT_EQ(store.load().text, "one\ntwo");
}

TEST_F(PrompterScriptStoreTest, AFileThatIsNotUtf8IsKeptByteForByte) {
    PrompterScriptStore store(folder.path());
    // In UTF-8, e9 and e8 open three-byte sequences, but a space and an m follow, so the text
    // cannot be decoded.
    const std::string latin1 = "Caf\xe9 cr\xe8me\n";
    write(store.path(), latin1);
    auto loaded = store.load();
    EXPECT_EQ(loaded.text, "");
    ASSERT_TRUE(loaded.problem);
    EXPECT_NE(loaded.problem->find("script.txt.unreadable"), std::string::npos) << *loaded.problem;
    EXPECT_EQ(read(folder.path() + "/script.txt.unreadable"), latin1);
    ASSERT_TRUE(store.save("new"));
    EXPECT_EQ(read(folder.path() + "/script.txt.unreadable"), latin1) << "a save never reaches the kept bytes";
    // A second unreadable file does not replace the first one kept.
    write(store.path(), "\xff\xfe");
    EXPECT_TRUE(store.load().problem);
    EXPECT_EQ(read(folder.path() + "/script.txt.unreadable"), latin1);
    EXPECT_EQ(read(folder.path() + "/script.txt.unreadable-2"), "\xff\xfe");
}

TEST_F(PrompterScriptStoreTest, ASaveThatFailsSaysSoAndKeepsTheOldFile) {
    PrompterScriptStore store(folder.path());
    ASSERT_TRUE(store.save("old"));
    // Takes write permission from the folder, not the file. The save fails all the same, as it
    // needs a new entry in the folder rather than writing over the old file in place.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    if (::geteuid() == 0) {
        ::chmod(folder.path().c_str(), 0700);
        GTEST_SKIP() << "root writes into read-only folders";
    }
    // The permissions go back before any assertion can return, or the folder could not be emptied
    // afterwards.
    Status saved = store.save("new");
    ::chmod(folder.path().c_str(), 0700);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("Could not save"), std::string::npos) << saved.error().message;
    EXPECT_EQ(read(store.path()), "old");
}

TEST_F(PrompterScriptStoreTest, AScriptPastTheLimitIsLeftUntouchedAndNeverReplaced) {
    PrompterScriptStore store(folder.path());
    const std::string huge(5 << 20, 'w');  // one 5 MB line
    write(store.path(), huge);
    auto loaded = store.load();
    EXPECT_TRUE(loaded.text.empty()) << loaded.text.size() << " bytes loaded";
    ASSERT_TRUE(loaded.problem);
    EXPECT_EQ(*loaded.problem, "The script file is larger than 2 MB, so it was left as it is and the teleprompter starts empty.");
    // Even three bytes are refused: they would replace 5 MB the presenter was not shown.
    Status saved = store.save("new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "The script file is larger than 2 MB, so it was not replaced.");
    // Compared as a bool so that a failure does not print 5 MB.
    EXPECT_TRUE(read(store.path()) == huge) << "the presenter's file stays as it was";

    // A text past the limit is not written either.
    ::unlink(store.path().c_str());
    // The limit itself is allowed, one byte more is not. The large file had to go first, since it
    // would block both saves.
    EXPECT_FALSE(store.save(std::string(PrompterScriptStore::kMaxScriptBytes + 1, 'x')));
    EXPECT_TRUE(store.save(std::string(PrompterScriptStore::kMaxScriptBytes, 'x')));
    EXPECT_EQ(store.load().text.size(), PrompterScriptStore::kMaxScriptBytes);
}

TEST_F(PrompterScriptStoreTest, AScriptThatCouldNotBeReadIsNeverReplaced) {
    // As an ordinary user who may write the folder but not read the file (root reads anything).
    PrompterScriptStore store(folder.path());
    write(store.path(), "The presenter's words.");
    ASSERT_EQ(::chmod(store.path().c_str(), 0600), 0);
    ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
    // One pipe for each direction: the child reports that it has loaded, then waits for the parent
    // to make the file readable.
    int loaded[2], go[2];
    ASSERT_EQ(::pipe(loaded), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because without root the process could no longer change it. The
        // exit codes tell which step failed, and _exit skips the destructors and test cleanup that
        // belong to the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        auto first = store.load();
        if (!first.problem || first.problem->find("could not be read") == std::string::npos) ::_exit(3);
        if (store.save("typed into the empty panel")) ::_exit(4);  // unreadable: kept
        char c = 1;
        if (::write(loaded[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(5);
        // Readable now, but still the file that was never shown: kept.
        if (store.save("typed into the empty panel")) ::_exit(6);
        ::_exit(0);
    }
    // Only the child holds these ends: its exit ends the wait below.
    ::close(loaded[1]);
    ::close(go[0]);
    char c = 1;
    // A child that quit early closes its end, so this read returns 0 and not 1. The write is then
    // skipped: with no reader left it would raise SIGPIPE.
    const bool childLoaded = ::read(loaded[0], &c, 1) == 1;
    ASSERT_EQ(::chmod(store.path().c_str(), 0644), 0);
    if (childLoaded) EXPECT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(store.path()), "The presenter's words.");
    ::close(loaded[0]);
    ::close(go[1]);
}

TEST_F(PrompterScriptStoreTest, AScriptThatIsALinkIsSavedThroughItBesideItsTarget) {
    ASSERT_TRUE(makeFolders(folder.path() + "/data"));
    ASSERT_TRUE(makeFolders(folder.path() + "/notes"));
    PrompterScriptStore store(folder.path() + "/data");
    write(folder.path() + "/notes/talk.txt", "old words");
    // A relative link to a relative link.
    ASSERT_EQ(::symlink("talk.txt", (folder.path() + "/notes/current.txt").c_str()), 0);
    // Each relative link resolves from its own folder: data to ../notes/current.txt, then to
    // talk.txt in notes. A new file renamed onto the store's path would replace the link instead
    // of talk.txt.
    ASSERT_EQ(::symlink("../notes/current.txt", store.path().c_str()), 0);
    EXPECT_EQ(store.load().text, "old words");
    ASSERT_TRUE(store.save("new words"));
    EXPECT_EQ(read(folder.path() + "/notes/talk.txt"), "new words");
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it.
    ASSERT_EQ(::lstat(store.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::lstat((folder.path() + "/notes/current.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::vector<std::string> notes;
    for (const auto& e : std::filesystem::directory_iterator(folder.path() + "/notes")) notes.push_back(e.path().filename());
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"current.txt", "talk.txt"})) << "no temporary file left";

    // A link to a file not written yet: an empty script, and the first save writes the target.
    ::unlink(store.path().c_str());
    ASSERT_EQ(::symlink((folder.path() + "/notes/later.txt").c_str(), store.path().c_str()), 0);
    auto empty = store.load();
    EXPECT_EQ(empty.text, "");
    EXPECT_FALSE(empty.problem);
    ASSERT_TRUE(store.save("later words"));
    EXPECT_EQ(read(folder.path() + "/notes/later.txt"), "later words");
    ASSERT_EQ(::lstat(store.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(PrompterSettingsTest, StoredValuesAndDefaults) {
    auto folder = TemporaryFolder::make("prompter-settings");
    ASSERT_TRUE(folder);
    UserDefaults d(folder->path());
    EXPECT_EQ(PrompterSettings::fontSize(d), 34);
    EXPECT_EQ(PrompterSettings::wordsPerMinute(d), 130);
    EXPECT_TRUE(PrompterSettings::storedFollowVoice(d, true));
    EXPECT_FALSE(PrompterSettings::storedFollowVoice(d, false));
    EXPECT_FALSE(PrompterSettings::followVoiceSwitchedOff(d));
    d.setReal("teleprompter.fontSize", 0);
    d.setReal("teleprompter.wordsPerMinute", 900);
    d.setBool("teleprompter.followVoice", false);
    // A size of 0 gives way to the default, while 900 words per minute passes through even though
    // the slider ends at 700.
    EXPECT_EQ(PrompterSettings::fontSize(d), 34);
    EXPECT_EQ(PrompterSettings::wordsPerMinute(d), 900) << "stored values are used as they are";
    EXPECT_FALSE(PrompterSettings::storedFollowVoice(d, true));
    EXPECT_TRUE(PrompterSettings::followVoiceSwitchedOff(d));
    // With false as the fallback, a stored 1 read as true would show.
    d.setInteger("teleprompter.followVoice", 1);
    EXPECT_FALSE(PrompterSettings::storedFollowVoice(d, false)) << "only a Bool counts";
}

}  // namespace
}  // namespace vantory
