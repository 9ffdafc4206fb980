/*
 * Checks where recordings go: how takes are named, renamed, trashed and tidied at launch, and
 * which folder is used when the chosen one cannot be reached. Each test first builds a Home, which
 * points the environment at a temporary root, so the default folder and the defaults store land
 * there and not in the user's own home. A launch is played by constructing another
 * RecordingsFolder over the same defaults store. The launch tidying needs real movies, so
 * startTake and keptTake drive a MovieWriter and leave takes finished, cut off or still open.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "engine/RecordingsFolder.h"
#include "platform/media/MovieWriter.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// The four bytes matter: tidyAtLaunch removes takes that are empty, so a file made here does not
// count as one. An existing file is overwritten, and a missing parent folder means that no file
// appears and no error is raised.
void touch(const std::string& path) { std::ofstream(path) << "take"; }

// A private home with its own videos and data folders, and a defaults store in it.
struct Home {
    // Must stay the first member: members are built in declaration order, and the ones below read
    // its path. They are destroyed in reverse, so the folder outlives them.
    TempFolder root;
    ScopedEnv home{"HOME", root.path.c_str()};
    ScopedEnv data{"XDG_DATA_HOME", (root.path + "/.local/share").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root.path + "/.config").c_str()};
    UserDefaults defaults{root.path + "/defaults"};
};

TEST(RecordingsFolder, NamesTakesOfOneSecondAndCreatesOnlyTheDefaultFolder) {
    Home h;
    const std::string folder = RecordingsFolder::defaultFolder();
    ASSERT_EQ(folder, h.root / "Videos/Vantory");
    ASSERT_FALSE(fs::exists(folder));
    auto first = RecordingsFolder::nextRecordingURL(folder, "20260101-120000");
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(*first, folder + "/Vantory-20260101-120000.mov");
    // Occupies the plain name, so that asking again for the same second has to move on to a
    // suffix. Counting starts at 2: plain, then -2, then -3.
    touch(*first);
    auto second = RecordingsFolder::nextRecordingURL(folder, "20260101-120000");
    EXPECT_EQ(*second, folder + "/Vantory-20260101-120000-2.mov");
    touch(*second);
    EXPECT_EQ(*RecordingsFolder::nextRecordingURL(folder, "20260101-120000"), folder + "/Vantory-20260101-120000-3.mov");

    // A regular file in the parent position makes it impossible to create the folder, so the call
    // has to report an error.
    touch(h.root / "blocker");
    EXPECT_FALSE(RecordingsFolder::nextRecordingURL(h.root / "blocker/sub", "T").ok());
    // Any other folder must already be there.
    auto vanished = RecordingsFolder::nextRecordingURL(h.root / "Drive/Takes", "T");
    ASSERT_FALSE(vanished.ok());
    EXPECT_EQ(vanished.error().code, ENOENT);
    // Not even the parent may appear. Creating it would put takes on the wrong disk whenever a
    // drive is not mounted.
    EXPECT_FALSE(fs::exists(h.root / "Drive"));
}

TEST(RecordingsFolder, RenameRefusesBadNamesAndNeverReplacesAnotherTake) {
    Home h;
    const std::string intro = h.root / "Intro.mov";
    touch(intro);
    // Separators, a leading dot, and names with nothing left once blanks and the extension are
    // taken off. The last two show that Unicode blanks count as nothing too.
    for (const char* typed : {"a/b", "a:b", ".hidden", "  ", ".mov", "\u00a0\u2003\u3000", "\u3000.mov"}) {
        auto r = RecordingsFolder::rename(intro, typed);
        ASSERT_FALSE(r.ok()) << typed;
        EXPECT_EQ(r.error().message, "\u201c" + std::string(typed) + "\u201d can't be used as a file name");
    }
    touch(h.root / "Other.mov");
    // Asks the volume itself whether it ignores letter case, since the right outcome of the next
    // rename depends on it.
    const bool caseBlind = fs::exists(h.root / "other.mov");
    auto taken = RecordingsFolder::rename(intro, "other.MOV ");
    if (caseBlind) {
        ASSERT_FALSE(taken.ok());  // a case-blind volume: Other.mov is the same name
    } else {
        ASSERT_TRUE(taken.ok());
        EXPECT_TRUE(fs::exists(h.root / "Other.mov")) << "the other take is untouched";
        // Moves the take back, because the steps below start from intro again.
        ASSERT_TRUE(RecordingsFolder::rename(*taken, "Intro").ok());
    }
    // The blanks on both sides of the name go, also the one before the extension, which leaves
    // Other.mov, a name already taken.
    auto onto = RecordingsFolder::rename(intro, " Other .mov");
    ASSERT_FALSE(onto.ok());
    EXPECT_EQ(onto.error().message, "Other.mov already exists in that folder");
    EXPECT_EQ(test::readText(h.root / "Other.mov"), "take");

    // Any Unicode blank is trimmed at the ends: no-break, em and ideographic spaces too.
    auto wide = RecordingsFolder::rename(intro, "\u00a0\u3000Wide\u2003.mov\u3000");
    ASSERT_TRUE(wide.ok()) << wide.error().message;
    // Trimming the ends leaves the em space before .mov, so the part before the extension has to
    // be trimmed as well to arrive at plain Wide.
    EXPECT_EQ(*wide, h.root / "Wide.mov");
    ASSERT_TRUE(RecordingsFolder::rename(*wide, "Intro").ok());

    auto spaced = RecordingsFolder::rename(intro, "Take 2.mov");
    ASSERT_TRUE(spaced.ok()) << spaced.error().message;
    EXPECT_EQ(*spaced, h.root / "Take 2.mov");
    // On a case-blind volume the new name already exists, as this very file. A bare existence
    // check would refuse it, so the source has to be told apart from another take.
    auto lower = RecordingsFolder::rename(*spaced, "take 2");
    ASSERT_TRUE(lower.ok()) << "a change of letter case only is allowed";
    EXPECT_TRUE(fs::exists(h.root / "take 2.mov"));
    EXPECT_FALSE(RecordingsFolder::rename(h.root / "missing.mov", "Fresh").ok());
}

TEST(RecordingsFolder, TrashTakesTheFileAndAGoneFileCountsAsTrashed) {
    Home h;
    const std::string take = h.root / "Vantory-T.mov";
    touch(take);
    auto trashed = RecordingsFolder::moveToTrash(take);
    ASSERT_TRUE(trashed.ok()) << trashed.error().message;
    EXPECT_FALSE(fs::exists(take));
    ASSERT_TRUE(trashed->has_value());
    // rfind with position 0 can match only at the very start, so a result of 0 means the path
    // begins with the temporary root.
    EXPECT_EQ((*trashed)->rfind(h.root.path, 0), 0u) << "the private Trash: " << **trashed;
    auto again = RecordingsFolder::moveToTrash(take);
    ASSERT_TRUE(again.ok());
    // Success with an empty optional: the file was already gone, so there is no place in the Trash
    // to give back.
    EXPECT_FALSE(again->has_value());
}

TEST(RecordingsFolder, UnreachableChosenFolderFallsBackForOneTake) {
    Home h;
    // With true, the instance opens the stored choice. Nothing is stored yet, so it starts at the
    // default folder.
    RecordingsFolder folder(h.defaults, true);
    EXPECT_TRUE(folder.isDefault());
    const std::string chosen = h.root / "Chosen";
    fs::create_directory(chosen);
    ASSERT_TRUE(folder.select(chosen).ok());
    EXPECT_FALSE(folder.isDefault());
    EXPECT_TRUE(h.defaults.data(RecordingsFolder::kBookmarkKey).has_value());

    auto inChosen = folder.nextDestination("T1");
    ASSERT_TRUE(inChosen.ok());
    EXPECT_EQ(inChosen->url, chosen + "/Vantory-T1.mov");
    // The destination carries the folder it was made for, so a caller can tell which one the take
    // uses.
    EXPECT_EQ(inChosen->folder, folder.current());

    // A file where the folder was: it cannot be created again.
    fs::remove_all(chosen);
    touch(chosen);
    auto fallback = folder.nextDestination("T2");
    ASSERT_TRUE(fallback.ok()) << fallback.error().message;
    EXPECT_EQ(fallback->url, RecordingsFolder::defaultFolder() + "/Vantory-T2.mov");
    EXPECT_EQ(folder.unavailableFolderName(), std::optional<std::string>("Chosen"));
    EXPECT_FALSE(folder.isDefault()) << "the choice is kept";

    // Reading the name with unavailableFolderName above left it in place; this call hands it over
    // and clears it.
    EXPECT_EQ(folder.takeUnavailableFolderName(), std::optional<std::string>("Chosen"));
    EXPECT_FALSE(folder.takeUnavailableFolderName().has_value()) << "the note is shown once";

    // The folder gone altogether (an unmounted drive): never made again, the take falls back.
    fs::remove(chosen);
    auto gone = folder.nextDestination("T3");
    ASSERT_TRUE(gone.ok()) << gone.error().message;
    EXPECT_EQ(gone->url, RecordingsFolder::defaultFolder() + "/Vantory-T3.mov");
    EXPECT_FALSE(fs::exists(chosen));
    // The note was cleared after T2, so this one was raised anew by the fallback for T3.
    EXPECT_EQ(folder.takeUnavailableFolderName(), std::optional<std::string>("Chosen"));

    // The choice survived both fallbacks, so the folder is used again as soon as it is back,
    // without another select.
    fs::create_directory(chosen);
    auto back = folder.nextDestination("T4");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->url, chosen + "/Vantory-T4.mov");
    EXPECT_FALSE(folder.unavailableFolderName().has_value());

    folder.resetToDefault();
    EXPECT_TRUE(folder.isDefault());
    // The stored bookmark has to go too, or the next launch would return to the old choice.
    EXPECT_FALSE(h.defaults.hasObject(RecordingsFolder::kBookmarkKey));
    EXPECT_FALSE(folder.unavailableFolderName().has_value());
}

TEST(RecordingsFolder, LaunchOpensTheStoredFolderRefreshesStaleOnesAndReportsLostOnes) {
    Home h;
    const std::string chosen = h.root / "Kept";
    fs::create_directory(chosen);
    {
        // The scope ends this instance before the next one starts, so only the defaults store
        // carries the choice over.
        RecordingsFolder first(h.defaults, true);
        ASSERT_TRUE(first.select(chosen).ok());
    }
    {
        RecordingsFolder relaunch(h.defaults, true);
        EXPECT_EQ(relaunch.current()->url(), chosen);
        EXPECT_TRUE(relaunch.current()->isScoped());
        // With false, the stored bookmark is left unopened and the default folder is used,
        // although a choice exists.
        RecordingsFolder layoutOnly(h.defaults, false);
        EXPECT_TRUE(layoutOnly.isDefault());
    }
    // Another folder at the same path: the bookmark is stale and is replaced at launch.
    const Bytes before = *h.defaults.data(RecordingsFolder::kBookmarkKey);
    fs::rename(chosen, h.root / "Kept.old");  // the old folder keeps its inode, so the new one differs
    fs::create_directory(chosen);
    {
        RecordingsFolder relaunch(h.defaults, true);
        EXPECT_EQ(relaunch.current()->url(), chosen);
        EXPECT_NE(*h.defaults.data(RecordingsFolder::kBookmarkKey), before);
    }
    // Gone: the default folder, the lost one named, the bookmark kept for the next launch.
    fs::remove(chosen);
    RecordingsFolder lost(h.defaults, true);
    EXPECT_TRUE(lost.isDefault());
    // The directory is gone and this instance never saw it, so the name has to come from the
    // stored data.
    EXPECT_EQ(lost.unavailableFolderName(), std::optional<std::string>("Kept"));
    EXPECT_TRUE(h.defaults.hasObject(RecordingsFolder::kBookmarkKey));

    // Three bytes that cannot be read as a bookmark hold no folder name, so a general phrase takes
    // its place.
    ASSERT_TRUE(h.defaults.setData(RecordingsFolder::kBookmarkKey, Bytes{1, 2, 3}).ok());
    RecordingsFolder damaged(h.defaults, true);
    EXPECT_EQ(damaged.unavailableFolderName(), std::optional<std::string>("The chosen folder"));
}

TEST(RecordingsFolder, DefaultFolderAndDisplayPathsUseTheRealHome) {
    Home h;
    EXPECT_EQ(RecordingsFolder::defaultFolder(), h.root / "Videos/Vantory");
    EXPECT_EQ(RecordingsFolder::displayPath(h.root.path), "~");
    EXPECT_EQ(RecordingsFolder::displayPath(RecordingsFolder::defaultFolder()), "~/Videos/Vantory");
    EXPECT_EQ(RecordingsFolder::displayPath("/media/disk/Takes"), "/media/disk/Takes");
    // The sibling shares the home's leading characters but is not inside it. A plain prefix test
    // would show it as ~-other/x, so the match has to end at a path separator.
    EXPECT_EQ(RecordingsFolder::displayPath(h.root.path + "-other/x"), h.root.path + "-other/x");
    RecordingsFolder folder(h.defaults, true);
    EXPECT_EQ(folder.displayPath(), "~/Videos/Vantory");
    EXPECT_FALSE(folder.current()->isScoped());
}


// A take written but never finished (the process was killed): a fragmented movie.
// A take being written: 40 frames handed to its writer, which is still open.
void startTake(const std::string& path, std::unique_ptr<MovieWriter>* out) {
    auto made = MovieWriter::create(path);
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<MovieWriter> w = std::move(made.value());
    MovieVideoSettings v;
    v.width = 64;
    v.height = 48;
    v.averageBitRate = 100000;
    ASSERT_TRUE(w->addVideoInput(v).ok());
    ASSERT_TRUE(w->startWriting());
    w->startSession(MediaTime::zero());
    PixelBufferRef px = PixelBuffer::create(64, 48);
    px->fill(10, 20, 30, 255);
    // At 30 frames a second the last frame starts at 39/30 and ends at 40/30, about 1.33 seconds
    // of movie.
    for (int i = 0; i < 40; ++i) {
        while (!w->isReadyForMoreVideo()) usleep(1000);
        ASSERT_TRUE(w->appendVideo(SampleBuffer::makeVideo(px, MediaTime(i, 30), MediaTime(1, 30))));
    }
    while (w->writtenVideoFrames() < 10) usleep(1000);
    *out = std::move(w);
}

// With finished false the writer is simply destroyed at the end of the scope, which leaves the
// file without its final step, as a kill would.
void keptTake(const std::string& path, bool finished) {
    std::unique_ptr<MovieWriter> w;
    startTake(path, &w);
    // A failed ASSERT inside startTake returns only from startTake, so the writer can still be
    // null here.
    ASSERT_TRUE(w);
    if (finished) {
        ASSERT_EQ(w->finishWritingAndWait().status, MovieWriterStatus::completed);
    }
}

// At launch: our finishing leftovers and empty takes go, everything else stays, and the newest
// take a kill left fragmented is named once, at the first launch that finds it.
TEST(RecordingsFolder, TheLaunchTidiesOurLeftoversAndNamesAnInterruptedTakeOnce) {
    Home h;
    const std::string folder = h.root / "Takes";
    fs::create_directories(folder);
    auto at = [&](const char* name) { return folder + "/" + name; };
    touch(at(".Vantory-20270101-100000.mov.finishing-Ab3dE9"));  // a copy cut off by a kill
    std::ofstream(at("Vantory-20270101-100500.mov"));            // killed before its first second
    std::ofstream(at("Holiday.mov"));                              // empty, but not ours
    touch(at(".notes.finishing-abcdef"));                         // not a take's leftover
    touch(at(".Vantory-20270101-100000.mov.finishing-Ab3"));      // not mkstemp's name
    // The name fits a leftover in full, but it is a symlink, and those are left alone.
    fs::create_symlink(at("Holiday.mov"), at(".Vantory-x.mov.finishing-zzzzzz"));
    keptTake(at("Vantory-20270101-090000.mov"), false);  // an older interrupted take
    keptTake(at("Vantory-20270101-110000.mov"), false);
    keptTake(at("Vantory-20270101-120000.mov"), true);   // the newest, finished
    // The movies are written moments apart, so their times are set by hand: 09:00 becomes two
    // hours old, 11:00 one hour, and 12:00 stays fresh. Names and times then agree on the order.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(at("Vantory-20270101-090000.mov"), old);
    fs::last_write_time(at("Vantory-20270101-110000.mov"), old + std::chrono::hours(1));

    const RecordingsFolder::LaunchTidying found = RecordingsFolder::tidyAtLaunch(folder);
    std::vector<std::string> removed = found.removed;
    // The order of the removed list is not part of what is checked. After sorting, the dot file
    // comes first, since a dot sorts before V.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{at(".Vantory-20270101-100000.mov.finishing-Ab3dE9"), at("Vantory-20270101-100500.mov")}));
    for (const char* kept : {"Holiday.mov", ".notes.finishing-abcdef", ".Vantory-20270101-100000.mov.finishing-Ab3",
                             ".Vantory-x.mov.finishing-zzzzzz", "Vantory-20270101-090000.mov", "Vantory-20270101-120000.mov"}) {
        // symlink_status looks at the link itself; a plain exists would follow it to Holiday.mov.
        EXPECT_TRUE(fs::exists(fs::symlink_status(at(kept)))) << kept;
    }
    // 12:00 is newer but finished, and 09:00 is interrupted but older, which leaves 11:00.
    EXPECT_EQ(found.interruptedTake, at("Vantory-20270101-110000.mov"));
    // A take started after the launch looked is still empty for its first second: it stays.
    std::ofstream(at("Vantory-20270101-130000.mov"));
    // Five seconds ahead puts the file after the start of the next tidying, however coarse the
    // file times are.
    fs::last_write_time(at("Vantory-20270101-130000.mov"), fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(RecordingsFolder::tidyAtLaunch(folder).removed.empty());
    EXPECT_TRUE(fs::exists(at("Vantory-20270101-130000.mov")));

    // A take another copy is recording right now, empty or fragmented so far, is neither removed
    // nor called interrupted.
    {
        auto empty = MovieWriter::create(at("Vantory-20270101-140000.mov"));
        ASSERT_TRUE(empty.ok()) << empty.error().message;
        // An old time rules out age as the reason it stays: what protects this empty take is the
        // writer still holding it open.
        fs::last_write_time(at("Vantory-20270101-140000.mov"), old);
        std::unique_ptr<MovieWriter> recording;
        startTake(at("Vantory-20270101-150000.mov"), &recording);
        ASSERT_TRUE(recording);
        const RecordingsFolder::LaunchTidying meanwhile = RecordingsFolder::tidyAtLaunch(folder);
        EXPECT_TRUE(meanwhile.removed.empty());
        EXPECT_TRUE(fs::exists(at("Vantory-20270101-140000.mov")));
        // The 15:00 take is newer and still fragmented, so it would be named here if its open
        // writer went unnoticed.
        EXPECT_EQ(meanwhile.interruptedTake, at("Vantory-20270101-110000.mov"));
        // Finished before the scope ends, so that it does not become the newest interrupted take
        // for the tidying below.
        ASSERT_EQ(recording->finishWritingAndWait().status, MovieWriterStatus::completed);
    }

    RecordingsFolder recordings(h.defaults, true);
    EXPECT_EQ(recordings.interruptedTakeNote(found), "The last take was interrupted and kept: Vantory-20270101-110000.mov");
    // The 11:00 take is still on disk and is found again; the silence comes from the instance
    // remembering that it was named.
    EXPECT_EQ(recordings.interruptedTakeNote(RecordingsFolder::tidyAtLaunch(folder)), std::nullopt) << "said once";
    EXPECT_EQ(recordings.interruptedTakeNote(RecordingsFolder::LaunchTidying{}), std::nullopt);
}

}  // namespace
}  // namespace vantory
