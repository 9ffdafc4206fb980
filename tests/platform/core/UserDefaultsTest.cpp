/*
 * Exercises a typed key-value store that keeps each suite in one JSON file, mostly by setting
 * values through one store and reading them back through a second one, decode() or the raw text.
 * Changes gather in memory and reach the disk after a short delay, on synchronize(), or when the
 * process ends through guardedExit(). Tests that need a kill, another user or an abrupt exit fork
 * a child and inspect the folder from the parent. Each test has its own temporary folder, so no
 * real settings are touched.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sys/inotify.h>
#include <thread>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/ResultLine.h"
#include "platform/core/UserDefaults.h"
#include "tests/platform/core/TempFolder.h"

using namespace vantory;

TEST(UserDefaults, KeepsEachValuesTypeThroughTheFile) {
    test::TempFolder folder;
    const int64_t big = (int64_t{1} << 62) + 1;  // beyond a double's exact range
    {
        UserDefaults d(folder.path);
        ASSERT_TRUE(d.setBool("a.flag", true));
        ASSERT_TRUE(d.setInteger("a.count", 1));
        // A whole number stored as a real: the file has to keep it apart from the integer 1 above,
        // or its type would change on reading.
        ASSERT_TRUE(d.setReal("a.ratio", 1.0));
        ASSERT_TRUE(d.setInteger("a.big", big));
        ASSERT_TRUE(d.setReal("a.third", 1.0 / 3));
        ASSERT_TRUE(d.setString("a.name", "Grüße \"quoted\""));
        ASSERT_TRUE(d.setDate("a.when", DefaultsDate{1767225600.25}));
        ASSERT_TRUE(d.setData("a.blob", Bytes{0, 255, 10, 13}));
    }
    // The first store is gone by now, so everything below comes from the file.
    UserDefaults d(folder.path);
    EXPECT_EQ(d.type("a.flag"), UserDefaults::Type::boolean);
    EXPECT_EQ(d.type("a.count"), UserDefaults::Type::integer);
    EXPECT_EQ(d.type("a.ratio"), UserDefaults::Type::real);
    EXPECT_EQ(d.number("a.flag"), std::nullopt);  // a Bool is not a number
    EXPECT_EQ(d.number("a.count"), 1.0);
    EXPECT_TRUE(d.boolean("a.flag"));
    // Passing through a double would round 2^62 + 1 to 2^62 and lose the last digit.
    EXPECT_EQ(std::get<int64_t>(*d.object("a.big")), big);
    EXPECT_EQ(d.real("a.third"), 1.0 / 3);
    EXPECT_EQ(d.string("a.name"), "Grüße \"quoted\"");
    EXPECT_EQ(d.date("a.when"), DefaultsDate{1767225600.25});
    EXPECT_EQ(d.data("a.blob"), (Bytes{0, 255, 10, 13}));
    EXPECT_FALSE(d.hasObject("a.missing"));
    // The typed readers do not convert: an integer asked for as a string gives nothing, not "1".
    EXPECT_EQ(d.string("a.count"), std::nullopt);
}

TEST(UserDefaults, TextThatIsNotUtf8IsRefusedAndLosesNothing) {
    test::TempFolder folder;
    UserDefaults d(folder.path);
    ASSERT_TRUE(d.setString("folder", "/home/me/Takes"));
    // 0xE9 opens a three-byte UTF-8 sequence, but the text ends right after it.
    auto refused = d.setString("folder", "/home/me/caf\xE9");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EILSEQ);
    // Keys are held to the same rule as values.
    EXPECT_FALSE(d.setBool("caf\xE9", true));
    // No synchronize() comes before this: a second store on the same folder has to see the first
    // one's value all the same.
    UserDefaults reread(folder.path);
    EXPECT_EQ(reread.string("folder"), "/home/me/Takes");
    EXPECT_FALSE(reread.hasObject("caf\xE9"));
}

TEST(UserDefaults, LenientReadersConvertBetweenBoolsAndNumbers) {
    test::TempFolder folder;
    UserDefaults d(folder.path);
    d.setInteger("n.two", 2);
    d.setReal("n.half", 0.5);
    d.setBool("n.on", true);
    d.setString("n.text", "words");
    EXPECT_TRUE(d.boolean("n.two"));
    EXPECT_TRUE(d.boolean("n.half"));
    // The fraction is cut off, so 0.5 reads as integer 0 and yet as true above: the boolean has to
    // come from the real value, not from the integer.
    EXPECT_EQ(d.integer("n.half"), 0);
    EXPECT_EQ(d.real("n.on"), 1.0);
    // Text is not parsed as a number; it reads as zero or false, just like a missing key.
    EXPECT_EQ(d.real("n.text"), 0.0);
    EXPECT_FALSE(d.boolean("n.text"));
    EXPECT_FALSE(d.boolean("n.missing"));
}

TEST(UserDefaults, RemovingASuiteForgetsItWholeAndLeavesTheStandardStore) {
    test::TempFolder folder;
    UserDefaults standard(folder.path);
    standard.setString("kept.value", "here");
    UserDefaults suite(folder.path, "org.example.checks");
    suite.setInteger("x.one", 1);
    suite.setBool("x.two", false);
    // Forces the delayed write, so that there is a file for the removal to delete.
    ASSERT_TRUE(suite.synchronize());
    ASSERT_NE(suite.filePath(), standard.filePath());
    ASSERT_TRUE(std::filesystem::exists(suite.filePath()));

    ASSERT_TRUE(suite.removePersistentDomain());
    EXPECT_TRUE(suite.keys().empty());
    EXPECT_FALSE(std::filesystem::exists(suite.filePath()));
    // A fresh store proves that the values are gone from disk too, not just from the first store's
    // memory.
    EXPECT_TRUE(UserDefaults(folder.path, "org.example.checks").keys().empty());
    EXPECT_EQ(UserDefaults(folder.path).string("kept.value"), "here");
    // Removing a suite that has no file is fine.
    EXPECT_TRUE(suite.removePersistentDomain());
}

TEST(UserDefaults, NamedSuitesAreSharedPerNameAndNeedFileNames) {
    test::TempFolder folder;
    // Declared after the folder, so the variable is restored before the folder it points to is
    // removed.
    test::ScopedEnv config("XDG_CONFIG_HOME", folder.path.c_str());
    auto a = UserDefaults::suite("org.example.one");
    auto b = UserDefaults::suite("org.example.one");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // The same object, not two stores on one file that could overwrite each other's changes.
    EXPECT_EQ(a->get(), b->get());
    // rfind with position 0 matches only at the start, so this asks whether the path begins with
    // the folder.
    EXPECT_EQ((*a)->filePath().rfind(folder.path + "/vantory/", 0), 0u);
    for (const char* bad : {"", "../escape", "a/b", ".hidden"}) EXPECT_FALSE(UserDefaults::suite(bad)) << bad;
}

TEST(UserDefaults, ADamagedFileIsKeptAsideNotOverwritten) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder.path);
    test::writeText(folder / "standard.json", "{ not json");
    UserDefaults d(folder.path);
    EXPECT_TRUE(d.keys().empty());
    // Saving is what could destroy the unreadable text, so the copy is checked after a change.
    ASSERT_TRUE(d.setBool("a.b", true));
    EXPECT_EQ(test::readText(folder / "standard.json.damaged"), "{ not json");
    EXPECT_EQ(UserDefaults(folder.path).boolean("a.b"), true);

    // A second damaged file leaves the first copy alone.
    test::writeText(folder / "standard.json", "{ damaged again");
    UserDefaults again(folder.path);
    EXPECT_TRUE(again.keys().empty());
    EXPECT_EQ(test::readText(folder / "standard.json.damaged"), "{ not json");
    // The name .damaged is taken, so the next copy gets a number, starting at 2.
    EXPECT_EQ(test::readText(folder / "standard.json.damaged-2"), "{ damaged again");
}

TEST(UserDefaults, AFileThatCannotBeReadIsKeptAsideNotOverwritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file its user cannot read";
    test::TempFolder folder;
    std::filesystem::create_directories(folder.path);
    const std::string path = folder / "standard.json";
    test::writeText(path, "{\"version\":1,\"values\":{}}");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Gives the folder, but not the file, to the user the child becomes: it may create and rename
    // entries there, yet cannot open the file, which stays with root at mode 0600.
    ASSERT_EQ(::chown(folder.path.c_str(), 65534, 65534), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed first, since after setuid() the child would no longer be allowed to. It
    // leaves by _exit(), so that the destructors it inherited, such as the folder's, do not run
    // twice. Status 2 means the switch of user failed, 3 that the store did.
    if (child == 0) {
        // As an ordinary user the root-owned file cannot be opened; a save must not replace it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        UserDefaults d(folder.path);
        ::_exit(d.keys().empty() && d.setBool("a.b", true) && d.synchronize() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Moving a file aside takes write permission on its folder, not on the file, so the content
    // survives although the child could not read it.
    EXPECT_EQ(test::readText(folder / "standard.json.damaged"), "{\"version\":1,\"values\":{}}");
    EXPECT_EQ(UserDefaults(folder.path).boolean("a.b"), true);
}

TEST(UserDefaults, OnlyARegularFileOfSaneSizeIsRead) {
    test::TempFolder folder;
    const std::string path = folder / "standard.json";
    // A named pipe with no writer would block a plain open for ever.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    {
        // Has to return at once and start empty; a hang here means that the pipe was opened as if
        // it were a file.
        UserDefaults piped(folder.path);
        EXPECT_TRUE(piped.keys().empty());
        ASSERT_TRUE(piped.setBool("a.b", true)) << "a save replaces the pipe";
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_TRUE(UserDefaults(folder.path).boolean("a.b"));

    // Past the limit the file is damaged, without being read into memory.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(UserDefaults::kMaxFileBytes) + 1), 0);
    UserDefaults huge(folder.path);
    EXPECT_TRUE(huge.keys().empty());
    // The length shows that the oversized file was kept whole, not cut to the limit.
    EXPECT_EQ(std::filesystem::file_size(folder / "standard.json.damaged"), UserDefaults::kMaxFileBytes + 1);
}

TEST(UserDefaults, ASaveReplacesTheFileInOneStep) {
    test::TempFolder folder;
    UserDefaults d(folder.path);
    d.setInteger("v.n", 1);
    // The file has to exist before it can be given a second name.
    ASSERT_TRUE(d.synchronize());
    // A second name for the old file: an in-place rewrite would change it too.
    std::string old = folder / "old.json";
    ASSERT_EQ(::link(d.filePath().c_str(), old.c_str()), 0);
    d.setInteger("v.n", 2);
    EXPECT_EQ(UserDefaults::decode(test::readText(old))->at("v.n"), UserDefaults::Value(int64_t{1}));
    EXPECT_EQ(UserDefaults(folder.path).integer("v.n"), 2);
}

TEST(UserDefaults, AKilledSaveLeavesTheOldFileWhole) {
    test::TempFolder folder;
    // 1,048,576 bytes make each save long enough for a kill to land inside it.
    const std::string payload(1 << 20, 'p');
    {
        UserDefaults d(folder.path);
        d.setString("big.payload", payload);
        d.setInteger("big.version", 0);
    }
    // Kills land at different points of a save: while encoding, writing, syncing or renaming.
    for (int round = 0; round < 24; ++round) {
        // The child sends one byte after each finished save, so the parent knows that at least one
        // is complete before it kills.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            UserDefaults d(folder.path);
            // Each change written at once, so that the kills land inside writes.
            for (int64_t i = 1;; ++i) {
                if (!d.setInteger("big.version", i) || !d.synchronize()) ::_exit(3);
                char c = 1;
                if (::write(ready[1], &c, 1) != 1) ::_exit(4);
            }
        }
        ::close(ready[1]);
        char c;
        // Waits for round % 3 + 1 saves, then sleeps for up to 5,955 microseconds to vary the
        // point of the kill. Round 16 waits for 2 saves and then 6352 % 6000 = 352 microseconds.
        for (int i = 0; i <= round % 3; ++i) ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::usleep(static_cast<useconds_t>(round * 397 % 6000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        // Makes sure the kill ended the child, and not one of its own error exits.
        ASSERT_TRUE(WIFSIGNALED(status));

        auto decoded = UserDefaults::decode(test::readText(folder / "standard.json"));
        ASSERT_TRUE(decoded) << "round " << round;
        EXPECT_EQ(std::get<std::string>(decoded->at("big.payload")).size(), payload.size());
        // The first save of the round writes 1 and was reported before the kill, so 0 would mean
        // that a finished save was lost. The exact number depends on timing.
        EXPECT_GE(std::get<int64_t>(decoded->at("big.version")), 1);
    }
    // Each child opened the file the kill before it had left, so a torn one would have been moved
    // aside on the way.
    EXPECT_FALSE(std::filesystem::exists(folder / "standard.json.damaged"));
}

namespace {
// How many times a file was written in `folder`: an atomic save first makes a temporary file of
// its own name beside it. (Renames onto one name can reach inotify as a single event.)
struct WriteCounter {
    int fd;
    std::string prefix;
    // Non-blocking, so that count() can read until nothing is left and return. Only files created
    // after this point are seen.
    WriteCounter(const std::string& folder, const std::string& fileName) : fd(::inotify_init1(IN_NONBLOCK)), prefix("." + fileName + ".tmp-") {
        ::inotify_add_watch(fd, folder.c_str(), IN_CREATE);
    }
    ~WriteCounter() { ::close(fd); }
    // Counts the events that have come in since the last call and uses them up; a second call
    // starts from zero.
    int count() {
        int n = 0;
        // The events are read in place, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + got;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len && std::string(e->name).rfind(prefix, 0) == 0) ++n;
                // Events vary in size: a fixed header, then `len` bytes of padded name. Stepping
                // by the header alone would land inside the name.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return n;
    }
};
}  // namespace

TEST(UserDefaults, AFastRunOfChangesIsWrittenOnceSoonAfterAndHoldsTheLastValues) {
    test::TempFolder folder;
    UserDefaults d(folder.path);
    d.setBool("drag.enabled", false);
    // Written before the counter starts, so that this first save is not counted.
    ASSERT_TRUE(d.synchronize());
    WriteCounter writes(folder.path, "standard.json");
    // A slider drag: four values a step, 200 steps.
    for (int step = 1; step <= 200; ++step) {
        d.setBool("drag.enabled", true);
        d.setReal("drag.light", step / 200.0);
        d.setReal("drag.warmth", -step / 200.0);
        d.setInteger("drag.step", step);
    }
    // Polls the file itself, without synchronize(), because the store would answer from memory
    // whether or not it had written anything.
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::map<std::string, UserDefaults::Value>> onDisk;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        onDisk = UserDefaults::decode(test::readText(folder / "standard.json"));
        // drag.step is set last in each step, so 200 on disk means that the whole run is there.
        if (onDisk && onDisk->count("drag.step") && std::get<int64_t>(onDisk->at("drag.step")) == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "written soon after, unasked";
    ASSERT_TRUE(onDisk && onDisk->count("drag.step"));
    EXPECT_EQ(std::get<int64_t>(onDisk->at("drag.step")), 200);
    // The last step stores 200 / 200.0, which is exactly 1.
    EXPECT_EQ(std::get<double>(onDisk->at("drag.light")), 1.0);
    EXPECT_EQ(std::get<bool>(onDisk->at("drag.enabled")), true);
    EXPECT_LE(writes.count(), 2) << "800 changes, one write (two if the run straddled one)";
}

TEST(UserDefaults, AKillLosesAtMostTheLastRunOfChanges) {
    test::TempFolder folder;
    for (int round = 0; round < 6; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            UserDefaults d(folder.path);
            // Differs in each round, so a value left over from the round before cannot pass for
            // this one.
            d.setInteger("run.settled", round);
            // Past the run's delay the value is on disk without being asked for.
            std::this_thread::sleep_for(std::chrono::duration<double>(UserDefaults::kWriteDelaySeconds + 0.3));
            char c = 1;
            if (::write(ready[1], &c, 1) != 1) ::_exit(4);
            for (int64_t i = 0;; ++i) d.setInteger("run.latest", i);  // killed somewhere in here
        }
        ::close(ready[1]);
        char c;
        // The byte comes once the settled value has had its delay and 0.3 seconds more. The kill
        // then follows after 0 to 350 milliseconds, in steps of 70.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::usleep(static_cast<useconds_t>(round * 70'000));  // before, during and after later writes
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);
        auto decoded = UserDefaults::decode(test::readText(folder / "standard.json"));
        ASSERT_TRUE(decoded) << "round " << round << ": the file is whole";
        // Only the settled value is checked; how much of run.latest reached the disk depends on
        // when the kill fell.
        EXPECT_EQ(std::get<int64_t>(decoded->at("run.settled")), round);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "standard.json.damaged"));
}

TEST(UserDefaults, AnExitThatSkipsDestructorsStillWritesWhatEveryStoreHasPending) {
    // Diagnostics and reports end through guardedExit(), which runs no destructor: the last run
    // of changes of every store must reach its file first.
    test::TempFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Never deleted, so no destructor can do the writing. Two stores show that the exit takes
        // care of more than one.
        auto* standard = new UserDefaults(folder.path);
        auto* suite = new UserDefaults(folder.path, "org.example.exit");
        standard->setInteger("exit.last", 7);
        suite->setString("exit.name", "kept");
        guardedExit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(UserDefaults(folder.path).integer("exit.last"), 7);
    EXPECT_EQ(UserDefaults(folder.path, "org.example.exit").string("exit.name"), "kept");
}

TEST(UserDefaults, AFolderThatCannotBeWrittenIsToldOnceWithTheReasonAndKeepsTheValues) {
    test::TempFolder folder;
    // A plain file in the place of the folder makes creating it fail, even for root.
    test::writeText(folder / "settings", "a file where the settings folder should be");
    UserDefaults d(folder / "settings");
    std::mutex m;
    std::vector<std::string> told;
    // The handler and the checks share one lock, so the test does not depend on which thread
    // reports the failure.
    d.setWriteFailureHandler([&](const Error& e) {
        std::lock_guard<std::mutex> g(m);
        told.push_back(e.message);
    });
    EXPECT_TRUE(d.setReal("a.light", 0.5)) << "nothing was tried yet";
    EXPECT_FALSE(d.synchronize());
    // Returns false because the last write failed, not because the value was refused: it is still
    // taken, and the last one, 19 / 20.0, is read back below.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(d.setReal("a.light", i / 20.0)) << "every later change hears of it";
    EXPECT_FALSE(d.synchronize());
    {
        std::lock_guard<std::mutex> g(m);
        // Two failed synchronize() calls and 20 changes that returned false add up to a single
        // report.
        ASSERT_EQ(told.size(), 1u);
        // Compares only the beginning, since the system's reason that follows may be worded
        // differently.
        EXPECT_EQ(told[0].rfind("Could not create the folder \u201C" + folder / "settings" + "\u201D", 0), 0u) << told[0];
    }
    EXPECT_EQ(d.real("a.light"), 19 / 20.0) << "the value lives on in memory";
    // Writable again: saved, and a later failure is told again.
    std::filesystem::remove(folder / "settings");
    // Still false, as nothing has been written since the failure; the synchronize() below does the
    // write and clears it.
    EXPECT_FALSE(d.setReal("a.light", 0.75)) << "the last write failed";
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(folder / "settings").real("a.light"), 0.75);
    std::filesystem::remove_all(folder / "settings");
    test::writeText(folder / "settings", "in the way again");
    d.setReal("a.light", 1);
    EXPECT_FALSE(d.synchronize());
    std::lock_guard<std::mutex> g(m);
    // The successful save in between ended the first failure, so the new one is reported again:
    // two reports in all.
    EXPECT_EQ(told.size(), 2u);
}
