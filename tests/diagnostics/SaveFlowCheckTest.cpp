/*
 * Runs the save-flow check inside this process against a temporary home folder and reads the
 * single result line it prints. One test follows a complete successful run and looks at what is
 * left on disk and in the settings. Another examines the movie clip that the check writes. The
 * last replaces one service function at a time with a faulty one and expects the matching failure
 * sentence, exit status 1 and no files left behind. Environment variables carry the private
 * folders, so a home has to be set up before the check runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/SaveFlowCheck.h"
#include "platform/media/MovieReader.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

// Private home, settings and Trash for one run of the check.
struct PrivateHome {
    // root has to stay the first member: the others read its path while they are being
    // constructed. Members are destroyed in reverse order, so the folder also outlives the
    // variables that point into it.
    test::TempFolder root;
    test::ScopedEnv home{"HOME", root.path.c_str()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (root.path + "/.config").c_str()};
    test::ScopedEnv data{"XDG_DATA_HOME", (root.path + "/.local/share").c_str()};
    test::ScopedEnv sandbox{"APP_SANDBOX_CONTAINER_ID", nullptr};
};

// The check prints its line instead of returning it, so the capture must enclose the run.
// GoogleTest allows one capture of standard output at a time; GetCapturedStdout ends it, which
// lets a loop call this again.
std::pair<int, std::string> runCheck(const SaveFlowCheck::Services& services) {
    ::testing::internal::CaptureStdout();
    const int status = SaveFlowCheck::run(services);
    return {status, ::testing::internal::GetCapturedStdout()};
}

TEST(SaveFlowCheck, WalksATakeThroughTheFolderAndLeavesOnlyTheTrashedTake) {
    PrivateHome h;
    auto services = SaveFlowCheck::Services::standard();
    // A suite name of its own keeps these settings apart from the failure cases, and the same name
    // is used at the end to see that the suite was emptied.
    services.suiteName = "save-flow-test-ok";
    auto [status, line] = runCheck(services);
    EXPECT_EQ(status, 0) << line;
    // The check runs in this process, so getpid() here gives the same number that it puts into its
    // file names.
    const std::string stem = "save-flow-check-" + std::to_string(::getpid());
    // The comparison stops at take_bytes= because the size of the encoded clip is not fixed here.
    // The next expectation picks the line up again at the collision field.
    EXPECT_EQ(line.rfind("SAVE_FLOW_OK sandboxed=false default=~/Videos/Vantory take_bytes=", 0), 0u) << line;
    EXPECT_NE(line.find(" collision=Vantory-" + stem + "-2.mov bookmark=reopened rename=ok refused=4 "
                        "trash=files/Vantory save-flow check.mov\n"),
              std::string::npos)
        << line;
    const std::string videos = h.root / "Videos/Vantory";
    EXPECT_TRUE(fs::is_directory(videos));
    EXPECT_TRUE(fs::is_empty(videos)) << "the first take and the chosen folder are gone";
    EXPECT_TRUE(fs::exists(h.root / ".local/share/Trash/files/Vantory save-flow check.mov"));
    auto suite = UserDefaults::suite(services.suiteName);
    // Has to be fatal, because the lines after it dereference the result.
    ASSERT_TRUE(suite.ok());
    (*suite)->reload();
    EXPECT_TRUE((*suite)->keys().empty()) << "the scratch suite is emptied";
}

TEST(SaveFlowCheck, TheClipHasThirtyFramesOfRisingGrey) {
    test::TempFolder folder;
    ASSERT_TRUE(SaveFlowCheck::writeClip(folder / "clip.mov").ok());
    auto reader = MovieReader::open(folder / "clip.mov");
    ASSERT_TRUE(reader.ok());
    ASSERT_TRUE((*reader)->videoTrack().has_value());
    // 30 frames in a duration of 1.0 s means the clip plays at 30 frames a second.
    EXPECT_EQ((*reader)->videoTrack()->frameCount, 30);
    EXPECT_EQ((*reader)->videoTrack()->width, 320);
    EXPECT_NEAR((*reader)->videoTrack()->durationSeconds, 1.0, 0.01);
    EXPECT_TRUE(SaveFlowCheck::posterFrameLoads(folder / "clip.mov"));
    // A file that does not exist has to give a plain false.
    EXPECT_FALSE(SaveFlowCheck::posterFrameLoads(folder / "missing.mov"));
    // The writer never replaces a file: its own error comes back.
    EXPECT_FALSE(SaveFlowCheck::writeClip(folder / "clip.mov").ok());
}

TEST(SaveFlowCheck, EveryFailureSentenceIsReported) {
    using S = SaveFlowCheck::Services;
    // sentence is only the beginning of the expected failure text. sabotage receives a complete
    // standard set of services and overwrites one function, so the steps before the fault run as
    // usual.
    struct Case {
        const char* sentence;
        std::function<void(S&, const std::string& home)> sabotage;
    };
    const std::vector<Case> cases = {
        {"fresh suite did not start at the default folder",
         [](S& s, const std::string& home) {
             // This function is called after sabotage has returned, so home is captured by value.
             s.openFolder = [home](UserDefaults& d) {
                 // The bookmark is stored before the RecordingsFolder is constructed, so the
                 // folder starts from a saved choice in a suite that should have been fresh.
                 fs::create_directories(home + "/elsewhere");
                 (void)d.setData(RecordingsFolder::kBookmarkKey, *makeFolderBookmark(home + "/elsewhere"));
                 return std::make_unique<RecordingsFolder>(d, true);
             };
         }},
        {"written take is empty",
         [](S& s, const std::string&) { s.writeClip = [](const std::string& p) { std::ofstream{p}; return Status::success(); }; }},
        {"same-second take was named Vantory-other.mov",
         [](S& s, const std::string&) {
             // The counter is shared because std::function may copy the lambda, and copies must go
             // on with the same count. A pointer also lets a lambda that is not mutable change it.
             auto calls = std::make_shared<int>(0);
             s.nextDestination = [calls](RecordingsFolder& f, const std::string& stem) -> Result<RecordingsFolder::Destination> {
                 // Call 1 keeps the requested stem. Call 2, for the take made in the same second,
                 // gets "other" instead, so the name lacks the expected -2 ending.
                 auto d = f.nextDestination(++*calls == 2 ? "other" : stem);
                 return d;
             };
         }},
        {"poster frame did not load", [](S& s, const std::string&) { s.posterFrameLoads = [](const std::string&) { return false; }; }},
        {"bookmark reopened ",
         [](S& s, const std::string&) {
             auto calls = std::make_shared<int>(0);
             s.openFolder = [calls](UserDefaults& d) {
                 auto f = std::make_unique<RecordingsFolder>(d, true);
                 // The first folder opened is left as it is. The second one, the reopening, is put
                 // back to the default and so no longer shows the chosen folder. The case sentence
                 // ends in a space because the text after it is not compared.
                 if (++*calls == 2) f->resetToDefault();
                 return f;
             };
         }},
        {"rename did not move the file",
         [](S& s, const std::string&) { s.rename = [](const std::string& from, const std::string&) -> Result<std::string> { return from; }; }},
        {"invalid names were accepted",
         [](S& s, const std::string&) {
             s.rename = [](const std::string& from, const std::string& to) -> Result<std::string> {
                 // The one good name gets a real rename, which carries the check past its rename
                 // step. Other names are reported as successful, so names that should be refused
                 // look accepted.
                 if (to != "Vantory save-flow check") return from;
                 return RecordingsFolder::rename(from, to);
             };
         }},
        {"trash reported no destination",
         [](S& s, const std::string&) {
             s.moveToTrash = [](const std::string& p) -> Result<std::optional<std::string>> {
                 // The file really goes away, so the empty destination is the only thing wrong.
                 // The next case is the reverse: a destination is returned and the file stays.
                 fs::remove(p);
                 return std::optional<std::string>();
             };
         }},
        {"trashed take is still in place",
         [](S& s, const std::string&) {
             s.moveToTrash = [](const std::string&) -> Result<std::optional<std::string>> { return std::optional<std::string>("/x/y"); };
         }},
        {"trashing a missing take did not count as discarded",
         [](S& s, const std::string&) {
             s.moveToTrash = [](const std::string& p) -> Result<std::optional<std::string>> {
                 // fs::remove does not throw when the file is already gone, so a second call for
                 // the same path again answers with a destination instead of an empty value.
                 fs::remove(p);
                 return std::optional<std::string>("/Trash/files/x.mov");
             };
         }},
        {"disk full",
         [](S& s, const std::string&) { s.writeClip = [](const std::string&) { return Status(Error("disk full")); }; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Constructed inside the loop so that nothing a failed case leaves behind can reach the
        // next one. The counter in the suite name does the same for the settings.
        PrivateHome h;
        S services = S::standard();
        services.suiteName = "save-flow-test-" + std::to_string(n++);
        c.sabotage(services, h.root.path);
        auto [status, line] = runCheck(services);
        EXPECT_EQ(status, 1) << c.sentence;
        // Position 0 makes this a prefix test, so details after the sentence may vary.
        EXPECT_EQ(line.rfind(std::string("SAVE_FLOW_FAILED sandboxed=false ") + c.sentence, 0), 0u) << line;
        // Whatever failed, the check's own files are cleaned up.
        std::error_code ec;
        // With an error code the iterator does not throw when the folder was never created. It is
        // then equal to the end iterator and the loop body is skipped.
        for (const auto& e : fs::directory_iterator(h.root / "Videos/Vantory", ec)) {
            ADD_FAILURE() << c.sentence << " left " << e.path();
        }
    }
}

}  // namespace
}  // namespace vantory
