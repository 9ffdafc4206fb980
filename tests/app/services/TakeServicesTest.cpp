/*
 * Covers the tray item, the poster frames and the trash. StatusItem is fed models and its menu
 * actions are triggered by hand, so neither a tray nor a visible menu is needed. The poster test
 * makes a real movie with ffmpeg and loads it both directly and through the main queue. The trash
 * test moves a real file and looks for it in the data folder. Each test works in a temporary
 * folder of its own.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/services/FileActions.h"
#include "app/services/PosterFrameLoader.h"
#include "app/services/StatusItem.h"
#include "platform/core/Files.h"
#include "platform/core/MainQueue.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

class TakeServicesTest : public ::testing::Test {
protected:
    // Menus need a QApplication, not just a core application. It keeps references to argc and argv
    // for as long as it lives, so these are static.
    static void SetUpTestSuite() {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_app_services";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    TemporaryFolder temp = std::move(TemporaryFolder::make("take-services").value());
};

TEST_F(TakeServicesTest, TheStatusItemKeepsItsModelWithoutATrayAndItsMenuActs) {
    StatusItem item;
    std::vector<StatusMenuItem::Action> acted;
    int validations = 0;
    item.onAction = [&](StatusMenuItem::Action a) { acted.push_back(a); };
    item.onMenuAboutToShow = [&] { ++validations; };
    item.update(statusItemModel(true, false, "00:07", false));
    EXPECT_FALSE(item.hasTrayIcon());  // offscreen has no tray
    EXPECT_TRUE(item.model().present);
    EXPECT_EQ(item.model().title, " 00:07");
    // The separator counts as an action, so the four entries are pause at 0, record at 1, the
    // separator at 2 and the main window at 3.
    QList<QAction*> actions = item.menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Pause Recording");
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence("Ctrl+Alt+P"));
    EXPECT_TRUE(actions[2]->isSeparator());
    actions[1]->trigger();
    actions[3]->trigger();
    EXPECT_EQ(acted, (std::vector<StatusMenuItem::Action>{StatusMenuItem::Action::toggleRecording,
                                                          StatusMenuItem::Action::showMainWindow}));
    // The signal is emitted directly, so the callback is checked without popping up a menu.
    Q_EMIT item.menu()->aboutToShow();
    EXPECT_EQ(validations, 1);
    item.update(statusItemModel(false, false, "00:00", false));
    EXPECT_FALSE(item.model().present);
    // An absent item loses its menu entries too, not just its present flag.
    EXPECT_TRUE(item.menu()->actions().isEmpty());
}

// Every tick of the clock updates the item; an open menu keeps its items (and its hover), which
// change their titles and enabling in place.
TEST_F(TakeServicesTest, TheStatusItemsMenuIsUpdatedInPlace) {
    StatusItem item;
    std::vector<StatusMenuItem::Action> acted;
    item.onAction = [&](StatusMenuItem::Action a) { acted.push_back(a); };
    item.update(statusItemModel(true, false, "00:01", false));
    const QList<QAction*> first = item.menu()->actions();
    ASSERT_EQ(first.size(), 4);
    // A QPointer turns null when its action is deleted, so an update that rebuilt the menu is
    // reported below instead of leaving a dangling pointer to compare.
    std::vector<QPointer<QAction>> kept(first.begin(), first.end());
    const struct {
        bool paused;
        const char* clock;
        bool qualityCheck;
        const char* pauseTitle;
        bool pauseEnabled;
    } ticks[] = {
        {false, "00:02", false, "Pause Recording", true},
        {true, "00:02", false, "Resume Recording", true},
        {true, "00:03", true, "Resume Recording", false},
        {false, "00:04", false, "Pause Recording", true},
    };
    // The rows switch the pause entry both ways: its title goes to Resume and back, and the
    // quality check at 00:03 disables it before 00:04 enables it again.
    for (const auto& t : ticks) {
        item.update(statusItemModel(true, t.paused, t.clock, t.qualityCheck));
        ASSERT_EQ(item.menu()->actions().size(), 4) << t.clock;
        for (size_t i = 0; i < kept.size(); ++i) {
            ASSERT_TRUE(kept[i]) << "item " << i << " was deleted at " << t.clock;
            // The address and the position are compared, so replacing or reordering the entries
            // fails even when the texts are right.
            EXPECT_EQ(item.menu()->actions()[static_cast<qsizetype>(i)], kept[i].data()) << t.clock;
        }
        EXPECT_EQ(kept[0]->text().toStdString(), t.pauseTitle) << t.clock;
        EXPECT_EQ(kept[0]->isEnabled(), t.pauseEnabled) << t.clock;
        EXPECT_EQ(item.model().title, std::string(" ") + t.clock);
    }
    // The same objects must still report their actions after all the updates.
    kept[0]->trigger();
    kept[3]->trigger();
    EXPECT_EQ(acted, (std::vector<StatusMenuItem::Action>{StatusMenuItem::Action::togglePause,
                                                          StatusMenuItem::Action::showMainWindow}));
}

TEST_F(TakeServicesTest, PosterFramesAreScaledIntoTheBoxAndUnreadableMoviesGiveNothing) {
    const std::string movie = temp.path() + "/take.mov";
    // Makes half a second of 640x360 test picture. The path is quoted for the shell, and a missing
    // ffmpeg or encoder fails the test at the check below.
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=30 -t 0.5 -c:v libx264 "
                                "-pix_fmt yuv420p -y '" + movie + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    QImage poster = PosterFrameLoader::posterFrame(QString::fromStdString(movie));
    // Half of 640x360 in both directions, so the 16:9 shape is kept.
    EXPECT_EQ(poster.size(), QSize(320, 180));

    std::ofstream(temp.path() + "/broken.mov") << "not a movie";
    EXPECT_TRUE(PosterFrameLoader::posterFrame(QString::fromStdString(temp.path() + "/broken.mov")).isNull());

    // The queue is installed before the loader is used, and runUntil then works it on this thread,
    // so the callback can write loaded without a lock.
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    PosterFrameLoader loader;
    std::optional<QImage> loaded;
    loader.load(QString::fromStdString(movie), [&](QImage image) { loaded = image; });
    EXPECT_TRUE(queue->runUntil([&] { return loaded.has_value(); }, 20));
    EXPECT_EQ(loaded->size(), QSize(320, 180));
    // The queue is process-wide, so it is taken out again before other tests run.
    MainQueue::install(nullptr);
}

TEST_F(TakeServicesTest, DiscardMovesTheFileIntoThePrivateTrash) {
    const std::string take = temp.path() + "/Take.mov";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is moved.
    std::ofstream(take) << "movie";
    DesktopFileActions files;
    ASSERT_TRUE(files.moveToTrash(take));
    EXPECT_FALSE(fs::exists(take));
    // The file keeps its name and lands under the application's data folder.
    EXPECT_TRUE(fs::exists(dataFolder() + "/Trash/files/Take.mov"));
    EXPECT_TRUE(files.moveToTrash(take));  // already gone counts as moved
}

}  // namespace
}  // namespace vantory
