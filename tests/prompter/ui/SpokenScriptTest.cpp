/*
 * Plays a synthesised reading of a script through a private sound sink, records it from the sink's
 * monitor and feeds it to the panel's voice follow as timestamped buffers. While the event loop
 * runs, the scroll offset is sampled repeatedly; afterwards the test judges how far the aligner
 * came, how much was dimmed and whether the text moved back. The recorder starts before the
 * player, so the first words are not missed. The test skips where the sound server, tools, speech
 * model or voice is absent.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "PanelTestSupport.h"
#include "platform/core/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/speech/SpeechModel.h"
#include "platform/speech/SpeechSynthesizer.h"

namespace vantory {
namespace {

// Serves as panel text, as synthesiser input and as the length that the dimming is measured
// against. It is plain ASCII, so its byte count equals its character count.
const char* const script =
    "Welcome to Vantory, a recorder built for people who would rather speak than edit.\n\n"
    "Everything you see in the preview is exactly what ends up in the file.\n\n"
    "There is no timeline, no export step, and no second pass.\n\n"
    "Today I want to show you how the teleprompter keeps up with your voice.";

// espeak-ng reads the script into the test sound server's sink; the sink's monitor is the
// microphone. The real recogniser, the aligner and the follow scroller carry the panel along.
TEST(SpokenScriptTest, TheVoiceCarriesThePanelToNearTheEndWithoutAStepBack) {
    // These conditions describe the machine and not the code under test, so an absent one skips
    // instead of failing.
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test environment's sound server";
    for (const char* tool : {"pacat", "parec", "pactl"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << "needs " << tool;
    if (!findSpeechModel("en-US", speechModelFolders())) GTEST_SKIP() << "no English speech model installed";
    if (!synthesizerVoice("en-US")) GTEST_SKIP() << "espeak-ng has no English voice";

    testing::ensureApplication();
    MainQueue::install(std::make_shared<QtMainQueue>());
    auto folder = TemporaryFolder::make("prompter-spoken");
    UserDefaults defaults(folder->path());
    defaults.setBool("teleprompter.followVoice", true);
    testing::HostWindow host(900, 420);
    TeleprompterController t(false, false, &defaults);
    t.attach(&host.window, host.stage);
    t.script = script;
    t.show();
    QCoreApplication::processEvents();
    t.startScrolling();
    ASSERT_TRUE(t.isPlaying());
    // In fallback the text scrolls at the set speed without hearing anything, and the distance
    // checks below could then pass for the wrong reason.
    ASSERT_FALSE(t.followFallback) << t.voiceFollow->status().message;

    auto speech = synthesizeSpeech(script, "en-US", 30);
    ASSERT_TRUE(speech) << speech.error().message;
    const std::string raw = folder->path() + "/speech.raw";
    {
        // The inner scope closes and flushes the file before pacat opens it. It holds bare floats
        // with no header, which is why the player is told format, rate and channels.
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(speech->samples.data()),
                static_cast<std::streamsize>(speech->samples.size() * sizeof(float)));
    }

    // A sink of its own: other tests play into the shared one.
    const QString sink = QString("vantory_prompter_%1").arg(QCoreApplication::applicationPid());
    // The process id in the sink's name keeps parallel runs apart. On success pactl prints the
    // module's index, which is needed to unload it.
    QProcess load;
    load.start("pactl", {"load-module", "module-null-sink", "sink_name=" + sink});
    ASSERT_TRUE(load.waitForFinished(10000) && load.exitCode() == 0) << load.readAllStandardError().toStdString();
    const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    // Removes the sink on every return, a failed assertion included. It is declared before the two
    // processes and so destroyed after them, once they have let go of the sink.
    struct Unload {
        QString module;
        ~Unload() { QProcess::execute("pactl", {"unload-module", module}); }
    } unload{module};

    QProcess recorder;
    recorder.start("parec", {"--device=" + sink + ".monitor", "--format=float32le", "--rate=16000", "--channels=1",
                             "--latency-msec=50", "--raw"});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    // Time is counted in samples and not by arrival, so buffers join without gaps however unevenly
    // they are delivered: 1600 frames move it on by 0.1 s.
    double pts = 100;
    QObject::connect(&recorder, &QProcess::readyReadStandardOutput, [&] {
        QByteArray bytes = recorder.readAllStandardOutput();
        const auto frames = bytes.size() / 4;
        if (frames == 0) return;
        AudioPayload p;
        p.format = AudioFormat::float32(16000, 1);
        p.frameCount = frames;
        p.planes.emplace_back(reinterpret_cast<const uint8_t*>(bytes.constData()),
                              reinterpret_cast<const uint8_t*>(bytes.constData()) + frames * 4);
        t.voiceFollow->append(SampleBuffer::makeAudio(std::move(p), MediaTime::fromSeconds(pts, 16000)));
        pts += frames / 16000.0;
    });
    QProcess player;
    player.start("pacat", {"--playback", "--device=" + sink, "--format=float32le",
                           "--rate=" + QString::number(static_cast<int>(speech->sampleRate)), "--channels=1",
                           "--latency-msec=300",
                           QString::fromStdString(raw)});
    ASSERT_TRUE(player.waitForStarted(5000));

    // Until the reading has ended and the place has not moved for 3 s (a busy machine delivers
    // the last words late), within a deadline.
    std::vector<int> offsets;
    QElapsedTimer clock, still;
    clock.start();
    still.start();
    int lastPosition = -1;
    // The length of the reading plus 20 s: a 15 s reading gives 35000 ms.
    const qint64 limit = static_cast<qint64>(speech->seconds() * 1000) + 20000;
    while (clock.elapsed() < limit) {
        // Waiting runs the event loop, which delivers the recorder's output. A plain sleep would
        // leave the aligner without sound.
        QTest::qWait(20);
        offsets.push_back(t.textView->verticalScrollBar()->value());
        const int position = t.voiceFollow->aligner().position();
        if (position != lastPosition) {
            lastPosition = position;
            still.restart();
        }
        // Stillness alone is not enough, since the voice may pause while the player is still
        // running.
        if (player.state() == QProcess::NotRunning && still.elapsed() > 3000) break;
    }
    recorder.terminate();
    recorder.waitForFinished(3000);
    player.waitForFinished(3000);

    const int n = static_cast<int>(t.voiceFollow->aligner().tokens().size());
    const int reached = t.voiceFollow->aligner().position();
    std::printf("spoken: reached %d of %d tokens, dimmed to %d of %zu, offset %d of %.0f, %zu samples of the offset\n", reached, n,
                t.followScroller.dimmedUpTo, std::string(script).size(), offsets.back(), t.geometry()->largestOffset(),
                offsets.size());
    // Integer arithmetic, with room for misheard words: of 50 tokens, 40 must be reached.
    EXPECT_GE(reached, n * 8 / 10) << "of " << n << "; status " << t.voiceFollow->status().message;
    EXPECT_GT(t.followScroller.dimmedUpTo, static_cast<int>(std::string(script).size()) * 7 / 10);
    int backward = 0;
    // One pixel back is tolerated: 120 after 121 does not count, 119 does.
    for (size_t i = 1; i < offsets.size(); ++i) backward += offsets[i] < offsets[i - 1] - 1;
    EXPECT_EQ(backward, 0);
    EXPECT_GT(offsets.back(), t.geometry()->largestOffset() * 0.6) << "of " << t.geometry()->largestOffset();
    t.stopScrolling();
}

}  // namespace
}  // namespace vantory
