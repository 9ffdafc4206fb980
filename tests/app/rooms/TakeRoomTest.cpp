/*
 * Drives the take, recording card, quality check and sound loss rooms with fake surroundings and
 * checks the sentences, flags and files they leave. The rooms share one ShellState, through which
 * a starting, stopping or checking take keeps the others off. Time moves only through advance(),
 * which steps a test clock and pumps the main queue, and the recorder answers only when a test
 * completes its start or stop. A usual test therefore presses Record, completes the start, lets
 * time pass, presses again and completes the stop, looking at the view in between.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/rooms/QualityCheckRoom.h"
#include "app/rooms/RecordingCardRoom.h"
#include "app/rooms/SoundLossRoom.h"
#include "app/rooms/TakeRoom.h"
#include "app/ui/RecordingCardView.h"
#include "engine/RecordingsFolder.h"
#include "platform/core/Files.h"
#include "tests/app/rooms/TakeRoomFakes.h"

namespace vantory {
namespace {

using namespace vantory::testing;
namespace fs = std::filesystem;

// Owns the fakes and wires the real rooms to them. HOME points into a temporary folder, so
// "~/Videos/Vantory" in a message is a real folder that goes away with the test.
class TakeRoomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override {
        // Copied to a string, as the setenv() below may invalidate what getenv() returned.
        savedHome = getenv("HOME") ? getenv("HOME") : "";
        fs::create_directories(temp.path() + "/home/Videos");
        // Has to precede the RecordingsFolder, so that the folder it offers lies under the
        // temporary home.
        setenv("HOME", (temp.path() + "/home").c_str(), 1);
        env.view = &view;
        env.flags = &flags;
        env.recorder = &recorder;
        queue = std::make_shared<ManualMainQueue>();
        // Queue and clock are installed before any room is built, so none can pick up the real
        // ones and run on real time.
        MainQueue::install(queue);
        clock = std::make_shared<TestClock>(5000);
        HostClock::installForTesting(clock);
        settings = std::make_unique<UserDefaults>(temp.path() + "/settings");
        folder = std::make_unique<RecordingsFolder>(*settings, false);
        card = std::make_unique<RecordingCardView>();
        cardRoom = std::make_unique<RecordingCardRoom>(*card, *folder, files, [this](const std::string& s) { view.setStatusText(s); },
                                                       nullptr);
        cardRoom->wire();
        // Cleared after wire(), so that the wiring cannot set it again.
        card->onPosterWanted = nullptr;  // no movie to read here
        take = std::make_unique<TakeRoom>(recorder, view, env, prompter, *folder, *cardRoom, flags);
        // A fixed time stamp makes the file names known in advance, and makes two takes in one
        // test compete for the same name.
        take->timestamp = [] { return std::string("20260101-120000"); };
        // Evaluated when the card asks, not now. It covers both a take that is about to start and
        // one being recorded.
        cardRoom->isTakeBusy = [this] { return flags.takeStarting || recorder.recording; };
        check = std::make_unique<QualityCheckRoom>(recorder, view, env, flags);
        check->diagnosticsFolder = [this] { return temp.path() + "/Diagnostics"; };
        // Connects the two rooms: the check asks the take about its countdown, and hands the
        // Record button's state back to the take's rule when it changes.
        check->isTakeBusy = [this] { return take->isCountingDown(); };
        check->updateRecordAvailability = [this] { take->updateRecordAvailability(); };
    }
    void TearDown() override {
        // Rooms go in the reverse order of their making, since later ones hold references to
        // earlier ones: the take uses the card room, which uses the card.
        check.reset();
        take.reset();
        cardRoom.reset();
        card.reset();
        // Work still queued runs now, with the rooms gone but the test clock still installed, and
        // is not left over for a later test.
        queue->runUntilIdle();
        HostClock::installForTesting(nullptr);
        MainQueue::install(nullptr);
        setenv("HOME", savedHome.c_str(), 1);
    }
    // Time passes a second at a time, as the countdown and the clock count it.
    void advance(double seconds) {
        // The small bound keeps a rounding remainder from causing another step. advance(2.5) makes
        // steps of 1, 1 and 0.5 s and pumps the queue after each, so that a tick which schedules
        // the next one is not jumped over.
        while (seconds > 1e-9) {
            double step = std::min(1.0, seconds);
            clock->advance(step);
            queue->runUntilIdle();
            seconds -= step;
        }
    }
    // Record pressed and the recorder started.
    void startTake() {
        // The teleprompter is hidden by default, so there is no countdown and the recorder is
        // asked to start within this press. Tests that set `prompter.visible` have to advance
        // three seconds instead.
        take->toggleRecording();
        ASSERT_EQ(recorder.calls.back(), "start");
        recorder.completeStart();
        queue->runUntilIdle();
    }

    std::string savedHome;
    // Declared ahead of the settings, folder and rooms, so it is destroyed after them and their
    // paths stay valid to the end.
    TemporaryFolder temp = std::move(TemporaryFolder::make("take-room").value());
    std::shared_ptr<ManualMainQueue> queue;
    std::shared_ptr<TestClock> clock;
    FakeTakeRecorder recorder;
    FakeTakeView view;
    FakeEnvironment env;
    FakeTeleprompter prompter;
    FakeFileActions files;
    // Shared by the take, the check and the environment; a flag set by one is seen by the others
    // at once.
    ShellState flags;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<RecordingsFolder> folder;
    std::unique_ptr<RecordingCardView> card;
    std::unique_ptr<RecordingCardRoom> cardRoom;
    std::unique_ptr<TakeRoom> take;
    std::unique_ptr<QualityCheckRoom> check;
};

// Checks both sides of each limit: 3 shows from the press, 2 from one second, 1 from two, and the
// recorder starts at three. At 0.99 s and 2.999 s nothing may have changed yet.
TEST_F(TakeRoomTest, TheCountdownShowsThreeTwoOneAndStartsTheRecorderAtThreeSeconds) {
    prompter.visible = true;
    take->toggleRecording();
    EXPECT_EQ(view.status, "Starting in 3\u2026");
    EXPECT_TRUE(prompter.locked);
    EXPECT_FALSE(view.recordEnabled);
    EXPECT_EQ(view.countdowns, std::vector<int>{3});
    advance(0.99);
    EXPECT_EQ(view.countdowns, std::vector<int>{3});
    advance(0.01);
    EXPECT_EQ(view.countdowns, (std::vector<int>{3, 2}));
    take->toggleRecording();  // a second press during the countdown does nothing
    advance(1);
    EXPECT_EQ(view.countdowns, (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(recorder.calls.empty());
    // Total 2.999 s, a thousandth short of the start.
    advance(0.999);
    EXPECT_TRUE(recorder.calls.empty());
    advance(0.001);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"start"});
    EXPECT_FALSE(view.countdownVisible);
    EXPECT_EQ(fs::path(recorder.startedURL).filename(), "Vantory-20260101-120000.mov");
}

// Undecided permission and a missing device would each hold up a take that uses the microphone.
// With the microphone switched off neither is looked at, and the permission is not asked for.
TEST_F(TakeRoomTest, WithoutAMicrophoneATakeStartsWithoutAnyPermission) {
    env.micDisabled = true;
    env.mic = MicrophoneAuthorization::notDetermined;
    env.micPresent = false;
    take->toggleRecording();
    EXPECT_EQ(view.status, "Starting\u2026");
    EXPECT_EQ(env.microphoneRequests, 0);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"start"});
    // The meter is set by the availability update, so it is run once more to be sure the value
    // comes from the present settings.
    take->updateRecordAvailability();
    EXPECT_FALSE(view.meterInput);
}

// The press ends after asking: no start is kept waiting for the answer, so Record has to be
// pressed again.
TEST_F(TakeRoomTest, AnUndecidedMicrophoneIsAskedForAndNothingStarts) {
    env.mic = MicrophoneAuthorization::notDetermined;
    take->toggleRecording();
    EXPECT_EQ(view.status, TakeSentences::microphoneUndecided);
    EXPECT_EQ(env.microphoneRequests, 1);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(TakeRoomTest, PauseResumeAndStopKeepTheClockAndEndOnTheCard) {
    startTake();
    EXPECT_TRUE(view.recordingLook);
    EXPECT_TRUE(view.recordEnabled);
    EXPECT_TRUE(view.pauseShown);
    EXPECT_EQ(view.pauseTitle, "Pause");
    EXPECT_TRUE(prompter.scrolling);
    EXPECT_EQ(view.status, "\u25cf Recording 00:00   Press Space to pause");
    EXPECT_TRUE(take->statusItem().model().present);

    // Five seconds recorded; the ten that follow are spent paused and must leave the clock at
    // 00:05.
    advance(5);
    EXPECT_EQ(view.status, "\u25cf Recording 00:05   Press Space to pause");
    take->togglePause();
    EXPECT_TRUE(view.badge);
    EXPECT_TRUE(view.pausedLook);
    EXPECT_EQ(view.pauseTitle, "Resume");
    EXPECT_FALSE(prompter.scrolling);
    // The status item offers the same action as the pause button, so its first entry changes with
    // the state too.
    EXPECT_EQ(take->statusItem().model().menu[0].title, "Resume Recording");
    advance(10);
    EXPECT_EQ(view.status, "\u2759\u2759 Paused 00:05   Press Space to resume");
    take->togglePause();
    EXPECT_FALSE(view.badge);
    advance(10);
    EXPECT_EQ(take->recordedClockText(), "00:15");  // 10 s paused within 25 s
    EXPECT_EQ(take->statusItem().model().title, " 00:15");

    take->toggleRecording();
    EXPECT_FALSE(view.recordEnabled);
    EXPECT_FALSE(prompter.locked);
    EXPECT_TRUE(flags.takeStopping);
    // outcome() writes the movie before the stop is answered, so the card finds a file to measure:
    // 12,300 bytes, shown as 12 KB.
    recorder.completeStop(recorder.outcome(true));
    EXPECT_FALSE(flags.takeStopping);
    EXPECT_FALSE(view.recordingLook);
    EXPECT_FALSE(view.pauseShown);
    EXPECT_TRUE(view.recordEnabled);
    EXPECT_FALSE(take->statusItem().model().present);
    EXPECT_EQ(view.status, "Saved with audio \u00b7 ~/Videos/Vantory/Vantory-20260101-120000.mov");
    EXPECT_FALSE(card->isHidden());
    EXPECT_EQ(card->detailText(), QString::fromUtf8("00:15 \u00b7 12 KB \u00b7 ~/Videos/Vantory"));
    ASSERT_TRUE(cardRoom->presented());
}

TEST_F(TakeRoomTest, SoundThatStopsIsOnTheClockLineWhileItIsGoneAndTheSavedLineSaysHowMuchHasIt) {
    startTake();
    recorder.missing.microphone = true;
    advance(1);
    EXPECT_EQ(view.status, "\u25cf Recording 00:01   Press Space to pause \u00b7 Microphone stopped");
    // The loss is a run of its own at the end of the line, the fifth, with medium weight to set it
    // off.
    ASSERT_EQ(view.runs.size(), 5u);
    EXPECT_EQ(view.runs[4].weight, StatusRun::Weight::medium);
    // With both sources gone the line says "Sound stopped" in place of naming the microphone.
    recorder.missing = MissingSound{true, true};
    take->updateRecordingClock();  // as a report of the system sound redraws it at once
    EXPECT_EQ(view.status,
              "\u25cf Recording 00:01   Press Space to pause \u00b7 Sound stopped");
    // Once nothing is missing the note goes with the next tick; no word of the return is added to
    // the clock line.
    recorder.missing = MissingSound{};
    advance(1);
    EXPECT_EQ(view.status, "\u25cf Recording 00:02   Press Space to pause");

    take->toggleRecording();
    RecordingOutcome outcome = recorder.outcome(true);
    // 20.1 s of take with 14.3 s of microphone sound reads as "00:14 of 00:20". The empty value
    // leaves the system sound out of the sentence.
    outcome.soundCoverage = RecordingOutcome::SoundCoverage{20.1, 14.3, std::nullopt};
    recorder.completeStop(outcome);
    EXPECT_EQ(view.status,
              "Microphone sound only for 00:14 of 00:20 \u00b7 Saved with audio \u00b7 "
              "~/Videos/Vantory/Vantory-20260101-120000.mov");
}

TEST_F(TakeRoomTest, SoundThatStopsOutsideATakeIsSaidAndItsReturnToo) {
    std::vector<std::string> said;
    int redraws = 0;
    bool systemAudioOn = true;
    // The callbacks are, in order, where a sentence goes, how the clock line is redrawn and
    // whether the system sound is switched on. The last is asked at the time of the report, which
    // lets the test change it below.
    SoundLossRoom room({[&](const std::string& s) { said.push_back(s); }, [&] { ++redraws; }, [&] { return systemAudioOn; }});
    const Error lost("Sound capture stopped: Connection terminated.", 7);
    room.sourceInterrupted(SoundSource::microphone, lost, TakeSnapshot{});
    room.sourceInterrupted(SoundSource::microphone, std::nullopt, TakeSnapshot{});
    // A return is spoken of only after a loss, so a second one in a row adds nothing.
    room.sourceInterrupted(SoundSource::microphone, std::nullopt, TakeSnapshot{});  // nothing was missing
    room.sourceInterrupted(SoundSource::systemSound, lost, TakeSnapshot{});
    systemAudioOn = false;  // switched off while it was gone: no return to speak of
    room.sourceInterrupted(SoundSource::systemSound, std::nullopt, TakeSnapshot{});
    EXPECT_EQ(said, (std::vector<std::string>{soundStoppedStatusText(SoundSource::microphone, lost.message),
                                              "The microphone is back",
                                              soundStoppedStatusText(SoundSource::systemSound, lost.message)}));
    // During a take the clock line carries it: the room only has it redrawn.
    TakeSnapshot recording;
    recording.recording = true;
    // Loss and return each ask for one redraw and add no sentence, so `redraws` reaches 2 while
    // `said` stays at 3.
    room.sourceInterrupted(SoundSource::microphone, lost, recording);
    room.sourceInterrupted(SoundSource::microphone, std::nullopt, recording);
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(said.size(), 3u);
}

TEST_F(TakeRoomTest, RecordPressedWhileAStopSavesIsIgnoredAndTheCardStillAppears) {
    prompter.visible = true;
    take->toggleRecording();
    // Carries the countdown to its end, which is when the recorder gets its start.
    advance(3);
    recorder.completeStart();
    advance(2);
    take->toggleRecording();  // Stop
    ASSERT_TRUE(flags.takeStopping);
    // The recorder no longer reports a recording here, so `takeStopping` is what keeps these
    // presses from beginning another take.
    take->toggleRecording();  // Record while the movie is still being saved
    take->toggleRecording();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(view.countdowns, (std::vector<int>{3, 2, 1}));  // no second countdown
    // The quality check needs the same recorder, so it is refused for as long as the movie is
    // being saved.
    check->captureQualityCheck();
    EXPECT_EQ(view.status, TakeSentences::qualityCheckRefused);
    take->updateRecordAvailability();
    EXPECT_FALSE(view.recordEnabled);
    // A take without sound is still a saved take: the line warns, but the card is shown as usual.
    recorder.completeStop(recorder.outcome(false));
    EXPECT_EQ(view.status, "Warning: saved without audio samples \u00b7 ~/Videos/Vantory/Vantory-20260101-120000.mov");
    EXPECT_TRUE(cardRoom->presented());
    EXPECT_FALSE(card->isHidden());
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST_F(TakeRoomTest, ATakeThatEndsByItselfCompletesLikeAStopAndRecordStartsANewTake) {
    startTake();
    advance(4);
    // The report comes without any stop having been asked for. It follows the same path to the
    // card as an answered stop, with the recorder's warning put in front of the saved line.
    take->takeEndedByItself(recorder.endByItself(std::string("The disk is full, so the take was stopped.")));
    EXPECT_FALSE(view.recordingLook);
    EXPECT_FALSE(view.pauseShown);
    EXPECT_EQ(view.status,
              "The disk is full, so the take was stopped. \u00b7 Saved with audio \u00b7 ~/Videos/Vantory/Vantory-20260101-120000.mov");
    EXPECT_FALSE(card->isHidden());
    EXPECT_EQ(card->detailText().left(5), "00:04");
    EXPECT_FALSE(take->statusItem().model().present);
    take->toggleRecording();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start", "start"}));  // not a stop
}

TEST_F(TakeRoomTest, StopRacingATakeThatEndedByItselfCompletesOnce) {
    startTake();
    advance(3);
    take->toggleRecording();  // Stop
    // Drops the completion, so this stop is never answered through it and the take stays in its
    // stopping state.
    recorder.pendingStop = nullptr;
    // The recorder had already given up: the stop is answered with noTakeToStop, the report follows.
    recorder.recording = false;
    take->toggleRecording();
    queue->runUntilIdle();
    EXPECT_TRUE(flags.takeStopping);
    // The report of the ended take is what completes the stop: it clears the flag, fills the card
    // with the three seconds recorded and puts the reason on the status line.
    take->takeEndedByItself(recorder.outcome(true, std::string("A write error stopped the take.")));
    EXPECT_FALSE(flags.takeStopping);
    EXPECT_EQ(card->detailText().left(5), "00:03");
    EXPECT_NE(view.status.find("A write error stopped the take."), std::string::npos);
}

// A stop that ends without a movie: a failure of the writer is said as one; a stop before the
// first frame is no failure. Neither shows a card, and Record starts the next take.
TEST_F(TakeRoomTest, AStopWithoutAMovieSaysWhyAndRecordIsOfferedAgainAtOnce) {
    // Pairs an error given to the stop with the exact sentence expected for it.
    struct Case {
        Error error;
        std::string status;
    };
    const Case cases[] = {
        {RecorderError::writerFailed().error(), "Recording failed: The movie writer failed."},
        {RecorderError::stoppedBeforeFirstFrame().error(),
         "Nothing was recorded: the take was stopped before its first frame."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The cases share one fixture, so the list is emptied to let the sequence below be
        // compared from its beginning.
        recorder.calls.clear();
        startTake();
        take->toggleRecording();  // Stop
        recorder.completeStop(c.error);
        EXPECT_EQ(view.status, c.status);
        EXPECT_TRUE(card->isHidden());
        EXPECT_FALSE(cardRoom->presented());
        EXPECT_FALSE(flags.takeStopping);
        EXPECT_FALSE(view.recordingLook);
        EXPECT_FALSE(view.pauseShown);
        EXPECT_TRUE(view.recordEnabled);
        EXPECT_FALSE(take->statusItem().model().present);
        take->toggleRecording();
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start", "stop", "start"}));
        // The press above left a start pending. Failing it returns the room to idle, so that the
        // next case can start a take of its own.
        recorder.completeStart(Error("not needed"));
    }
}

TEST_F(TakeRoomTest, AFolderThatCannotTakeTheFileStartsNothing) {
    fs::remove_all(temp.path() + "/home/Videos");
    // A plain file named Videos makes it impossible to create the Vantory folder inside it.
    std::ofstream(temp.path() + "/home/Videos") << "a file where the folder should be";
    take->toggleRecording();
    // The start and the end of the sentence are checked, but not the system's reason between them.
    // The refusal comes before the recorder is asked at all.
    EXPECT_EQ(view.status.rfind("Can't save to ~/Videos/Vantory: ", 0), 0u) << view.status;
    EXPECT_NE(view.status.find(" \u00b7 choose another folder from the record menu"), std::string::npos);
    EXPECT_FALSE(flags.takeStarting);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(TakeRoomTest, AFailedStartUnlocksAndReportsWithoutACard) {
    take->toggleRecording();
    // This error carries no EEXIST, so the start is given up at once and not tried under another
    // name.
    recorder.completeStart(Error("The movie writer failed."));
    EXPECT_FALSE(flags.takeStarting);
    EXPECT_FALSE(prompter.locked);
    EXPECT_EQ(view.status, "Recording failed: The movie writer failed.");
    EXPECT_TRUE(view.recordEnabled);
    EXPECT_TRUE(card->isHidden());
}

TEST_F(TakeRoomTest, ANameTakenBeforeTheRecorderMadeTheFileMovesToTheNextFreeName) {
    prompter.visible = true;
    take->toggleRecording();
    advance(3);
    ASSERT_EQ(recorder.calls, std::vector<std::string>{"start"});
    const fs::path first = recorder.startedURL;
    EXPECT_EQ(first.filename(), "Vantory-20260101-120000.mov");
    // Another take of the same second made the file during the countdown.
    std::ofstream(first) << "another take";
    // The code EEXIST is what sends the room to another name. Since "Vantory-20260101-120000.mov"
    // really exists by now, the next one tried ends in "-2".
    recorder.completeStart(Error("A file already exists at " + first.string() + ".", EEXIST));
    queue->runUntilIdle();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start", "start"}));
    EXPECT_EQ(fs::path(recorder.startedURL).filename(), "Vantory-20260101-120000-2.mov");
    // The start goes on across the retry: the flag stays set and Record stays off until the
    // recorder has answered the second request.
    EXPECT_TRUE(flags.takeStarting);
    EXPECT_FALSE(view.recordEnabled);
    recorder.completeStart();
    queue->runUntilIdle();
    EXPECT_FALSE(flags.takeStarting);
    EXPECT_TRUE(view.recordingLook);
    EXPECT_TRUE(view.recordEnabled);
    // "another take" is 12 bytes long, so the size shows that the file was not written over.
    EXPECT_EQ(fs::file_size(first), 12u);  // the other take's file is left alone
}

TEST_F(TakeRoomTest, ANameThatStaysTakenEndsTheStartAfterAFewTries) {
    take->toggleRecording();
    // Each round refuses one attempt. The loop ends when the room stops asking; completing a start
    // that is not pending would call an empty function, and the limit of 50 keeps endless retrying
    // from hanging the test.
    for (int i = 0; i < 50 && recorder.pendingStart; ++i) {
        recorder.completeStart(Error("A file already exists.", EEXIST));
        queue->runUntilIdle();
    }
    // An upper bound and not the exact number of tries, which leaves the room free to change it a
    // little.
    EXPECT_LE(recorder.calls.size(), 10u);
    EXPECT_FALSE(recorder.pendingStart);
    EXPECT_FALSE(flags.takeStarting);
    EXPECT_EQ(view.status, "Recording failed: A file already exists.");
    EXPECT_TRUE(view.recordEnabled);
}

TEST_F(TakeRoomTest, TheSpeechPromptHoldsTheStartUntilItIsAnswered) {
    prompter.visible = prompter.needsSpeech = true;
    take->toggleRecording();
    EXPECT_EQ(view.status, TakeSentences::speechPrompt);
    // Waiting for the speech answer already counts as starting, so the quality check below is
    // refused although nothing is recording or counting down.
    EXPECT_TRUE(flags.takeStarting);
    check->captureQualityCheck();
    EXPECT_EQ(view.status, TakeSentences::qualityCheckRefused);
    // The permission is settled before the answer is delivered, so the room finds nothing more to
    // ask for when it goes on. The countdown begins from 3 only now.
    prompter.needsSpeech = false;
    prompter.speechAnswer();
    queue->runUntilIdle();
    EXPECT_EQ(view.status, "Starting in 3\u2026");
    EXPECT_EQ(view.countdowns, std::vector<int>{3});
}

TEST_F(TakeRoomTest, TheQualityCheckLeavesItsFolderAndIsRefusedDuringACountdown) {
    prompter.visible = true;
    take->toggleRecording();
    check->captureQualityCheck();
    EXPECT_EQ(view.status, TakeSentences::qualityCheckRefused);
    advance(3);
    // Ends the first take's start with a failure, so that the next refusal can come from the
    // camera mode alone and not from a take in progress.
    recorder.completeStart(Error("no camera"));

    env.cameraOnly = false;
    check->captureQualityCheck();
    EXPECT_EQ(view.status, TakeSentences::qualityCheckRefused);
    env.cameraOnly = true;
    check->captureQualityCheck();
    ASSERT_TRUE(flags.qualityCheckRunning);
    // The diagnostics are attached for the check and have to be gone once it is over, or an
    // ordinary take would go on feeding them.
    EXPECT_TRUE(recorder.diagnostics);
    EXPECT_EQ(fs::path(recorder.startedURL).filename(), "recording.mov");
    EXPECT_TRUE(fs::is_directory(check->lastFolder()));
    recorder.completeStart();
    EXPECT_EQ(view.status, "Checking camera quality \u00b7 capturing 8 seconds locally\u2026");
    // The check records through the same recorder as a take. The count is kept to show that
    // pressing Record does not stop it and Pause does not reach it.
    const size_t calls = recorder.calls.size();
    take->toggleRecording();
    take->togglePause();
    EXPECT_EQ(recorder.calls.size(), calls);  // Record and Pause do nothing
    // The check stops itself after its eight seconds; no press is involved.
    advance(8);
    ASSERT_EQ(recorder.calls.back(), "stop");
    recorder.completeStop(recorder.outcome());
    EXPECT_FALSE(flags.qualityCheckRunning);
    EXPECT_FALSE(recorder.diagnostics);
    // The verdict may come some time after the stop, so the queue runs until a line begins with
    // "Quality check " and is not the one about capturing.
    ASSERT_TRUE(queue->runUntil([&] { return view.status.rfind("Quality check ", 0) == 0 && view.status.find("Checking") == std::string::npos && view.status.find("capturing") == std::string::npos; }, 10)) << view.status;
    // No camera frame reached the diagnostics here; a real take fills them (the window test).
    EXPECT_EQ(view.status, "Quality check failed: Expected three paired snapshots; captured 0.");
    EXPECT_TRUE(card->isHidden());  // a check shows no card
}

TEST_F(TakeRoomTest, AQualityCheckThatEndsByItselfFreesRecordAndPause) {
    check->captureQualityCheck();
    recorder.completeStart();
    EXPECT_FALSE(view.recordEnabled);
    // The recorder has stopped without being asked, as it would when its writer fails.
    recorder.recording = false;
    // True means that the check takes the report as its own. It then gives up the recorder and
    // makes Record available again.
    EXPECT_TRUE(check->takeEndedByItself(Error("The disk is full.")));
    EXPECT_FALSE(flags.qualityCheckRunning);
    EXPECT_EQ(view.status, "Quality check failed: The disk is full.");
    EXPECT_TRUE(view.recordEnabled);
    advance(8);  // the scheduled stop finds nothing to do
    take->toggleRecording();
    EXPECT_EQ(recorder.calls.back(), "start");
}

TEST_F(TakeRoomTest, AQualityCheckStoppedAsItEndsByItselfIsReportedOnceAndShowsNoCard) {
    check->captureQualityCheck();
    recorder.completeStart();
    recorder.recording = false;  // the writer gave up just before the scheduled stop
    // The scheduled stop meets a recorder that is idle. The fake answers with noTakeToStop through
    // the queue, which advance() pumps, so the answer has been given by the next line.
    advance(8);
    ASSERT_EQ(recorder.calls.back(), "stop");
    EXPECT_TRUE(flags.qualityCheckRunning);  // noTakeToStop: the report of the ended take follows
    EXPECT_TRUE(check->takeEndedByItself(Error("The disk is full.")));
    EXPECT_EQ(view.status, "Quality check failed: The disk is full.");
    // The take room had no take running, so the same kind of report must neither show a card nor
    // replace the check's sentence.
    take->takeEndedByItself(recorder.outcome());  // nothing of the take's
    EXPECT_TRUE(card->isHidden());
    EXPECT_EQ(view.status, "Quality check failed: The disk is full.");
}

TEST_F(TakeRoomTest, QuittingDuringATakeStopsItAndWaitsForTheMovie) {
    startTake();
    // The second argument does the waiting: it is given a condition and a time limit and returns
    // whether the condition came true. Here it answers the stop itself, which shows that the stop
    // has been sent before the waiting begins.
    bool stoppedInTime = take->finishTakeBeforeQuit(15, [&](const std::function<bool()>& done, double) {
        EXPECT_EQ(recorder.calls.back(), "stop");
        recorder.completeStop(recorder.outcome());
        return done();
    });
    EXPECT_TRUE(stoppedInTime);
    EXPECT_FALSE(recorder.recording);
    // With no take left even a limit of zero succeeds; true again means that nothing is
    // outstanding.
    bool gaveUp = take->finishTakeBeforeQuit(0, [&](const std::function<bool()>& done, double) { return done(); });
    EXPECT_TRUE(gaveUp);  // nothing left to finish
}

// Adds nothing to the fixture; it gives the card's tests a suite name of their own.
class RecordingCardRoomTest : public TakeRoomTest {};

TEST_F(RecordingCardRoomTest, RenameRefusalsReachTheStatusLineAndDiscardGoesToTheTrash) {
    startTake();
    take->toggleRecording();
    recorder.completeStop(recorder.outcome());
    const std::string original = cardRoom->presented()->url;
    // A slash, a colon and a leading dot are refused. Each sentence quotes the name as typed, and
    // the presented file keeps its path through all of them.
    for (const char* bad : {"a/b", "a:b", ".x"}) {
        auto renamed = cardRoom->renamePresentedRecording(bad);
        EXPECT_FALSE(renamed) << bad;
        EXPECT_EQ(view.status, std::string("Rename failed: \u201c") + bad + "\u201d can't be used as a file name") << bad;
    }
    EXPECT_EQ(cardRoom->presented()->url, original);

    // Blanks never reach the folder: the card keeps the name.
    view.status.clear();
    card->beginRenaming();
    card->nameEditor()->setText("   ");
    // The argument true accepts the edit. A name made only of blanks counts as no change, so not
    // even a refusal is said.
    card->finishRenaming(true);
    EXPECT_EQ(view.status, "");
    EXPECT_EQ(card->displayedName(), "Vantory-20260101-120000.mov");

    card->beginRenaming();
    // The blanks around the name are trimmed and the extension is kept: " Intro " becomes
    // "Intro.mov".
    card->nameEditor()->setText(" Intro ");
    card->finishRenaming(true);
    EXPECT_EQ(view.status, "Renamed \u00b7 ~/Videos/Vantory/Intro.mov");
    EXPECT_EQ(card->displayedName(), "Intro.mov");
    EXPECT_TRUE(fs::exists(cardRoom->presented()->url));

    // When the Trash refuses, the card has to stay, since the movie is still there and can be
    // discarded again.
    files.trashFailure = Error("No Trash here.");
    card->discardButton()->click();
    EXPECT_EQ(view.status, "Couldn't move Intro.mov to the Trash: No Trash here.");
    EXPECT_FALSE(card->isHidden());
    files.trashFailure.reset();
    card->discardButton()->click();
    // The failed attempt was not noted by the fake, so one entry stands for the one file moved.
    EXPECT_EQ(files.trashed.size(), 1u);
    EXPECT_TRUE(card->isHidden());
    EXPECT_FALSE(cardRoom->presented());
    EXPECT_EQ(view.status, "Moved Intro.mov to the Trash \u00b7 ready for the retake (Ctrl+Alt+R)");

    view.status.clear();
    // Without a presented recording a rename fails quietly: the result is false and the status
    // line is left as it was.
    EXPECT_FALSE(cardRoom->renamePresentedRecording("Later"));  // after the card went away
    EXPECT_EQ(view.status, "");
}

TEST_F(RecordingCardRoomTest, ShowInFilesSaysWhenTheFolderCouldNotBeShown) {
    startTake();
    take->toggleRecording();
    recorder.completeStop(recorder.outcome());
    view.status.clear();
    card->finderButton()->click();
    // The movie's own path is passed on, while the sentence about a failure names the folder.
    EXPECT_EQ(files.revealed, std::vector<std::string>{cardRoom->presented()->url});
    EXPECT_EQ(view.status, "") << "shown: nothing to say";
    files.revealFails = true;
    card->finderButton()->click();
    EXPECT_EQ(view.status, "Couldn't show the folder ~/Videos/Vantory \u00b7 no file manager or launcher is set up");
}

TEST_F(RecordingCardRoomTest, ATakeSavedWhileANewOneStartsIsNotShown) {
    // Setting the flag is enough to make the card room's isTakeBusy true. A card arriving then
    // would cover the new take, so it is dropped and not kept for later.
    flags.takeStarting = true;
    cardRoom->presentRecordingCard(temp.path() + "/x.mov", "00:01", folder->current());
    EXPECT_FALSE(cardRoom->presented());
    EXPECT_TRUE(card->isHidden());
}

}  // namespace
}  // namespace vantory
