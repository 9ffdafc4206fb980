#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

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
    EXPECT_EQ(PrompterScript::normalizedLineEnds("a\rb\n"), "a\rb\n");
}

class PrompterScriptStoreTest : public ::testing::Test {
protected:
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
    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    if (::geteuid() == 0) {
        ::chmod(folder.path().c_str(), 0700);
        GTEST_SKIP() << "root writes into read-only folders";
    }
    Status saved = store.save("new");
    ::chmod(folder.path().c_str(), 0700);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("Could not save"), std::string::npos) << saved.error().message;
    EXPECT_EQ(read(store.path()), "old");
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
    EXPECT_EQ(PrompterSettings::fontSize(d), 34);
    EXPECT_EQ(PrompterSettings::wordsPerMinute(d), 900) << "stored values are used as they are";
    EXPECT_FALSE(PrompterSettings::storedFollowVoice(d, true));
    EXPECT_TRUE(PrompterSettings::followVoiceSwitchedOff(d));
    d.setInteger("teleprompter.followVoice", 1);
    EXPECT_FALSE(PrompterSettings::storedFollowVoice(d, false)) << "only a Bool counts";
}

}  // namespace
}  // namespace vantory
