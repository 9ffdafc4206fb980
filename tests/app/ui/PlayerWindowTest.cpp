/*
 * Plays short clips, which ffmpeg generates into a temporary folder, in a real PlayerWindow and
 * compares what the window shows with the state of the QMediaPlayer behind it. Playback advances
 * on the Qt event loop, so the tests wait with qWaitFor and a time limit for a state before the
 * next step relies on it. The playback tests end with closeAndRelease(), which has to let go of
 * the file. The last test borrows the fixture only for its QApplication and checks how
 * ElidingLabel keeps styled runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/ui/PlayerWindow.h"
#include "platform/core/Files.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vantory {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so no clip is shared between tests. As a member,
// the folder also outlives the PlayerWindow that a test body declares.
class PlayerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt allows one application object per process, and another suite in the same binary may
        // have created it already.
        if (!QApplication::instance()) {
            // QApplication keeps references to argc and argv, so they have to live as long as it
            // does, which is why they are static.
            static int argc = 1;
            static char name[] = "test_app_ui";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    TemporaryFolder temp = std::move(TemporaryFolder::make("player").value());
};

TEST_F(PlayerWindowTest, PlaysPausesFollowsARenameAndLetsGoBeforeADiscard) {
    const std::string movie = temp.path() + "/Take.mov";
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=30 -t 3 -c:v libx264 "
                                "-pix_fmt yuv420p -y '" + movie + "'";
    // A nonzero exit, for instance when ffmpeg is not installed, ends the test here, before the
    // player is given a file that does not exist.
    ASSERT_EQ(std::system(command.c_str()), 0);
    PlayerWindow player;
    player.open(QString::fromStdString(movie));
    EXPECT_TRUE(player.isVisible());
    EXPECT_EQ(player.windowTitle(), "Take.mov");
    // The duration is 0 until the media is loaded, so this also waits for loading. A three-second
    // clip gives about 3000 ms, and 2500 leaves some slack.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.player()->duration() > 2500; }, 10000));
    // Nothing has clicked Play yet: a moving position shows that open() starts playback by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.player()->position() > 200; }, 10000));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.playButton()->text(), "Pause");
    // The slider counts in the player's milliseconds, so positions need no conversion between the
    // two.
    EXPECT_EQ(player.positionSlider()->maximum(), player.player()->duration());
    EXPECT_TRUE(player.timeText().endsWith("/ 0:03")) << player.timeText().toStdString();

    player.playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 5000));
    EXPECT_EQ(player.playButton()->text(), "Play");
    player.playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }, 5000));

    const std::string renamed = temp.path() + "/Intro.mov";
    // The file moves on disk first and the window is told afterwards, so followRename() is given a
    // path that already exists.
    fs::rename(movie, renamed);
    player.followRename(QString::fromStdString(renamed));
    EXPECT_EQ(player.path().toStdString(), renamed);
    EXPECT_EQ(player.windowTitle(), "Intro.mov");
    EXPECT_EQ(player.player()->source().toLocalFile().toStdString(), renamed);
    // The new source is in place as soon as followRename() returns, but playing is waited for
    // because the player may have to load it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPlaying(); }, 5000));

    player.closeAndRelease();
    EXPECT_FALSE(player.isVisible());
    // An empty source means that the player no longer refers to the file, which a discard depends
    // on.
    EXPECT_TRUE(player.player()->source().isEmpty());
    EXPECT_TRUE(player.path().isEmpty());
}

// The window's shown title is its QWindow's: "[*]" in a file name stays as it stands there, and
// the slider's keys seek as its drag does.
TEST_F(PlayerWindowTest, AFileNameWithTheModifiedMarkShowsWholeAndTheSliderKeysSeek) {
    const std::string movie = temp.path() + "/Take[*] 2.mov";
    // The single quotes keep the shell from treating the brackets, the star and the space in the
    // path as its own syntax.
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=30 -t 12 -c:v libx264 "
                                "-pix_fmt yuv420p -y '" + movie + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    PlayerWindow player;
    player.open(QString::fromStdString(movie));
    // A widget has a QWindow only once its native window exists, so this must come after open()
    // has shown it.
    ASSERT_NE(player.windowHandle(), nullptr);
    EXPECT_EQ(player.windowHandle()->title(), "Take[*] 2.mov");
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.player()->duration() > 11000; }, 10000));
    // Playback is paused so that from here on only seeks move the position, and the limits below
    // measure the keys alone.
    player.playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 5000));
    player.player()->setPosition(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.player()->position() < 100; }, 5000));

    // Starting below 100 ms, one press has to reach 4500 ms. A slider left at Qt's default step of
    // 1 would move by a single millisecond and fail.
    QTest::keyClick(player.positionSlider(), Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.player()->position() >= 4500; }, 5000))
        << player.player()->position();
    // The clip lasts 12 seconds. The limit is 11000 rather than the exact duration, because the
    // last frame starts before the end.
    QTest::keyClick(player.positionSlider(), Qt::Key_End);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.player()->position() >= 11000; }, 5000))
        << player.player()->position();
    QTest::keyClick(player.positionSlider(), Qt::Key_Home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.player()->position() < 500; }, 5000))
        << player.player()->position();
    player.closeAndRelease();
}

// ProRes decodes to 4:2:2 frames. Qt 6.4 paints those through the display's renderer, but its
// software conversion of them (the offscreen platform's only way) crashes, so here the frames go
// to a sink that only counts them: what is checked is that the pipeline decodes and plays them.
TEST_F(PlayerWindowTest, ProResTakesPlayToo) {
    const std::string movie = temp.path() + "/ProRes.mov";
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=30 -t 2 -c:v prores_aw "
                                "-pix_fmt yuv422p10le -y '" + movie + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    PlayerWindow player;
    QVideoSink sink;
    int frames = 0;
    // isValid() adds 1 for a real frame and 0 for an empty one, such as a sink may receive when
    // playback stops.
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& f) { frames += f.isValid(); });
    // The sink is swapped before open(), so that no frame of this clip goes to the window's own
    // video output.
    player.player()->setVideoSink(&sink);
    player.open(QString::fromStdString(movie));
    // Both conditions are needed: the frame count shows that pictures are decoded, the position
    // that the clock runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames > 3 && player.player()->position() > 100; }, 30000))
        << "frames=" << frames << " position=" << player.player()->position();
    EXPECT_EQ(player.player()->error(), QMediaPlayer::NoError) << player.player()->errorString().toStdString();
    player.closeAndRelease();
}

// The sanitizer build forgives the video window what it loses itself, never what our handlers of
// the player's signals lose (these tests run with full stacks, which reach back into Qt Multimedia).
TEST_F(PlayerWindowTest, MemoryLostInAHandlerOfThePlayersSignalsIsALeak) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "leaks are looked for in the AddressSanitizer build";
#else
    const std::string movie = temp.path() + "/Take.mov";
    const std::string command = "ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=30 -t 2 -c:v libx264 "
                                "-pix_fmt yuv420p -y '" + movie + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Masked, so that nothing left in memory points at the lost blocks.
    constexpr uintptr_t kMask = 0x5a5a5a5a5a5a5a5aull;
    std::vector<uintptr_t> lost;
    PlayerWindow player;
    QObject::connect(player.player(), &QMediaPlayer::positionChanged, [&](qint64) {
        // The address is kept only in masked form, so the leak checker finds no pointer to the
        // block. The limit of ten keeps the loss at 10 blocks of 1000 bytes, however often the
        // signal fires.
        if (lost.size() < 10) lost.push_back(reinterpret_cast<uintptr_t>(new char[1000]) ^ kMask);
    });
    player.open(QString::fromStdString(movie));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost.size() >= 10; }, 10000)) << lost.size();
    player.closeAndRelease();
    // The check has to run while the blocks are still allocated. It returns nonzero when it finds
    // leaks and lets the process go on.
    const int found = __lsan_do_recoverable_leak_check();
    // A second XOR with the same mask gives back the address. Freeing the blocks keeps the check
    // at process exit from reporting them again.
    for (uintptr_t p : lost) delete[] reinterpret_cast<char*>(p ^ kMask);
    EXPECT_EQ(found, 1) << "blocks lost in a handler of the player were not reported";
#endif
}

}  // namespace
}  // namespace vantory

#include "app/ui/Controls.h"

namespace vantory {
namespace {

TEST_F(PlayerWindowTest, TheStatusLineDrawsRunsAndKeepsTheirTextUntilPlainTextReplacesThem) {
    ElidingLabel label("Starting\u2026");
    // The full text is the runs joined in order with nothing added: the gap after 00:05 is the
    // three spaces that begin the second run.
    label.setRuns({{"\u25cf Recording 00:05", true, 0, QFont::Normal},
                   {"   Press ", false, 1, QFont::Medium},
                   {"Space", false, 1, QFont::Bold},
                   {" to pause", false, 1, QFont::Medium}});
    EXPECT_EQ(label.fullText(), QString::fromUtf8("\u25cf Recording 00:05   Press Space to pause"));
    EXPECT_EQ(label.runs().size(), 4u);
    label.resize(400, 20);
    // grab() makes the label paint itself, so the drawing of the runs is exercised without a
    // visible window.
    EXPECT_FALSE(label.grab().isNull());
    label.setFullText("Saved with audio");
    // Plain text has to clear the runs, or the label would hold two different texts at once.
    EXPECT_TRUE(label.runs().empty());
}

}  // namespace
}  // namespace vantory
