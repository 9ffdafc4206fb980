/*
 * Checks the take rules that work on plain values: what a record press leads to, when the buttons
 * are available, how recorded seconds are counted, and how the status, menu and file texts read.
 * The tests call the functions directly and compare the results with literal strings and flags, so
 * a changed wording, separator or rounding rule shows up here. In the tables, rows that set two
 * conditions at once pin down which rule wins. The clock test instead drives one object through
 * begin, pause, resume and end, with the times handed in as numbers.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/logic/RecordingClock.h"
#include "app/logic/SoundLossTexts.h"
#include "app/logic/MainMenuModel.h"
#include "app/logic/StatusItemModel.h"
#include "app/logic/TakeGates.h"
#include "app/logic/TakeTexts.h"

namespace vantory {
namespace {

using A = TakeGateAction;
using M = MicrophoneAuthorization;

// Gives the input whose press starts a take at once. Fields left unset keep the struct's defaults,
// and the first table row depends on those meaning no take, no quality check and a hidden panel.
TakeGateInput readyInput() {
    TakeGateInput in;
    in.microphone = M::authorized;
    in.selectedMicrophonePresent = true;
    return in;
}

TEST(TakeGates, EachPressDecidesAsTheTableSays) {
    struct Case {
        const char* name;
        void (*edit)(TakeGateInput&);
        A action;
        std::string status;
        bool countdown;
    };
    // Rows with two conditions show the order of the gates. A running quality check beats
    // recording, so the press is ignored and does not stop the take. Recording beats a denied
    // microphone, so a take can still be stopped without access. A start under way beats the
    // undecided microphone, so a second press does not ask for permission. With microphoneDisabled
    // set, neither permission nor presence matters.
    const Case cases[] = {
        {"ready, panel hidden", [](TakeGateInput&) {}, A::start, "Starting\u2026", false},
        {"ready, panel shown", [](TakeGateInput& i) { i.teleprompterVisible = true; }, A::start, "Starting in 3\u2026", true},
        {"quality check", [](TakeGateInput& i) { i.qualityCheckRunning = true; }, A::ignore, "", false},
        {"quality check while recording", [](TakeGateInput& i) { i.qualityCheckRunning = i.recording = true; }, A::ignore, "", false},
        {"stop still saving", [](TakeGateInput& i) { i.takeStopping = true; i.teleprompterVisible = true; }, A::ignore, "", false},
        {"recorder finishing a take", [](TakeGateInput& i) { i.recorderFinishing = true; }, A::ignore, "", false},
        {"recording stops", [](TakeGateInput& i) { i.recording = true; i.microphone = M::denied; }, A::stop, "", false},
        {"denied", [](TakeGateInput& i) { i.microphone = M::denied; }, A::refuse, TakeSentences::microphoneOff, false},
        {"restricted", [](TakeGateInput& i) { i.microphone = M::restricted; }, A::refuse, TakeSentences::microphoneOff, false},
        {"undecided", [](TakeGateInput& i) { i.microphone = M::notDetermined; }, A::requestMicrophone,
         TakeSentences::microphoneUndecided, false},
        {"no microphone", [](TakeGateInput& i) { i.selectedMicrophonePresent = false; }, A::refuse, TakeSentences::noMicrophone, false},
        {"None starts without permission",
         [](TakeGateInput& i) { i.microphoneDisabled = true; i.microphone = M::denied; i.selectedMicrophonePresent = false; },
         A::start, "Starting\u2026", false},
        {"second press during a start, before the microphone gate",
         [](TakeGateInput& i) { i.takeStarting = true; i.microphone = M::notDetermined; }, A::ignore, "", false},
        {"speech undecided", [](TakeGateInput& i) { i.teleprompterVisible = i.needsSpeechPermission = true; }, A::askSpeech,
         TakeSentences::speechPrompt, false},
        {"speech only matters with the panel shown", [](TakeGateInput& i) { i.needsSpeechPermission = true; }, A::start,
         "Starting\u2026", false},
    };
    for (const Case& c : cases) {
        TakeGateInput in = readyInput();
        c.edit(in);
        TakeGateDecision d = decideRecordPress(in);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.statusText, c.status) << c.name;
        EXPECT_EQ(d.countdown, c.countdown) << c.name;
    }
}

TEST(TakeGates, RecordButtonAndQualityCheckAvailability) {
    RecordAvailabilityInput r{false, false, false, true, true};
    EXPECT_TRUE(recordButtonEnabled(r));
    r.cameraSessionReady = false;
    EXPECT_FALSE(recordButtonEnabled(r));
    r.recording = true;  // a take can always be stopped
    r.microphoneReady = false;
    EXPECT_TRUE(recordButtonEnabled(r));
    // recording is still set here, so takeStopping has to win over it, or a second press could ask
    // for another stop.
    r.takeStopping = true;
    EXPECT_FALSE(recordButtonEnabled(r));
    r = {true, false, true, true, true};
    EXPECT_FALSE(recordButtonEnabled(r));

    // With the first argument true, denied access and a false third argument do not matter. With
    // it false, both authorization and the third argument are needed.
    EXPECT_TRUE(microphoneReady(true, M::denied, false));
    EXPECT_FALSE(microphoneReady(false, M::authorized, false));
    EXPECT_TRUE(microphoneReady(false, M::authorized, true));
    EXPECT_FALSE(microphoneReady(false, M::notDetermined, true));

    const QualityCheckInput ok{false, true, true, true, false, false, false};
    EXPECT_TRUE(qualityCheckAllowed(ok));
    // Flipping a single flag must be enough to refuse the check, so no condition can hide behind
    // another. The bound has to match the length of flags: a field added to the array alone would
    // not be tested.
    for (int i = 0; i < 7; ++i) {
        QualityCheckInput in = ok;
        bool* flags[] = {&in.qualityCheckRunning, &in.cameraSessionReady, &in.canConfigureOutput, &in.cameraOnly,
                         &in.takeStarting, &in.takeStopping, &in.recorderFinishing};
        *flags[i] = !*flags[i];
        EXPECT_FALSE(qualityCheckAllowed(in)) << i;
    }
    EXPECT_FALSE(pauseAllowed(true, true));
    EXPECT_FALSE(pauseAllowed(false, false));
    EXPECT_TRUE(pauseAllowed(false, true));
}

TEST(RecordingClock, TextsAtTheHourBoundaries) {
    // Minutes are padded to two digits; hours are not, and appear only from 3600 s on. 3723 is
    // 3600 + 2 * 60 + 3 and gives 1:02:03.
    const std::pair<int, const char*> cases[] = {{0, "00:00"},     {7, "00:07"},       {59, "00:59"},
                                                 {754, "12:34"},   {3599, "59:59"},    {3600, "1:00:00"},
                                                 {3723, "1:02:03"}, {36000, "10:00:00"}};
    for (auto [s, text] : cases) EXPECT_EQ(RecordingClock::clockText(s), text) << s;
}

TEST(RecordingClock, PausesAreLeftOutAndTheClockOnlyMovesWithItsOwnTime) {
    RecordingClock clock;
    EXPECT_EQ(clock.recordedSeconds(50), 0);
    clock.begin(100);
    EXPECT_EQ(clock.text(100.9), "00:00");  // truncated
    clock.pause(105);
    EXPECT_EQ(clock.text(110), "00:05");  // the clock stands while paused
    // The pause then lasts from 105 to 115. Had this press moved its start to 112, only 3 s would
    // be left out and the text at 125 would be 00:22.
    clock.pause(112);                     // a second pause press keeps the first start
    clock.resume(115);
    EXPECT_EQ(clock.text(125), "00:15");  // 10 s pause within 25 s
    EXPECT_EQ(clock.recordedSeconds(90), 0);  // never below zero
    // The count goes with the run, so a caller who wants the final length has to read it before
    // end.
    clock.end();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.recordedSeconds(200), 0);
}

TEST(TakeTexts, SavedPrefixes) {
    struct Case {
        bool micOff, systemAudio, hasAudio;
        const char* prefix;
    };
    const char* with = "Saved with audio \u00b7 ";
    const char* warn = "Warning: saved without audio samples \u00b7 ";
    const char* video = "Saved (video only) \u00b7 ";
    // All eight combinations of the three flags. Samples in the file give the plain prefix in each
    // case. Without them the text warns, unless the microphone was off and system audio was not in
    // use: then no sound was expected, and it says video only.
    const Case cases[] = {
        {false, false, true, with},  {false, false, false, warn}, {false, true, true, with},  {false, true, false, warn},
        {true, false, true, with},   {true, false, false, video}, {true, true, true, with},   {true, true, false, warn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savedStatusPrefix(c.hasAudio, c.micOff, c.systemAudio), c.prefix)
            << c.micOff << c.systemAudio << c.hasAudio;
    }
    // An unavailable chosen folder: the note names the folder the take really went to.
    SavedTake take{true, "~/Videos/Vantory/a.mov", std::string("The disk is full."), std::string("Talks")};
    // The parts come in the order warning, prefix, path, folder note, joined by middle dots. The
    // note's folder is the path without its file name.
    EXPECT_EQ(savedStatusText(take, false, false),
              "The disk is full. \u00b7 Saved with audio \u00b7 ~/Videos/Vantory/a.mov \u00b7 \u201cTalks\u201d was "
              "unavailable, so it went to ~/Videos/Vantory");
    take = {false, "~/Filme/Vantory/b.mov", std::nullopt, std::string("USB")};
    EXPECT_EQ(savedStatusText(take, true, false),
              "Saved (video only) \u00b7 ~/Filme/Vantory/b.mov \u00b7 \u201cUSB\u201d was unavailable, so it went to "
              "~/Filme/Vantory");
}

TEST(SoundLossTexts, SayWhatStoppedThatTheTakeGoesOnAndHowMuchHasSound) {
    using S = SoundSource;
    const std::string reason = "Sound capture stopped: Connection terminated.";
    EXPECT_EQ(soundStoppedStatusText(S::microphone, reason),
              reason + " \u00b7 The microphone comes back by itself");
    EXPECT_EQ(soundStoppedStatusText(S::systemSound, reason),
              reason + " \u00b7 System sound comes back by itself");
    EXPECT_EQ(soundBackStatusText(S::microphone), "The microphone is back");
    EXPECT_EQ(soundBackStatusText(S::systemSound), "System sound is back");

    // The separator belongs to the run, so no loss means an empty string and no stray dot. Two
    // losses merge into one phrase.
    const struct {
        bool microphone, system;
        const char* run;
    } runs[] = {
        {false, false, ""},
        {true, false, " \u00b7 Microphone stopped"},
        {false, true, " \u00b7 System sound stopped"},
        {true, true, " \u00b7 Sound stopped"},
    };
    for (const auto& r : runs) EXPECT_EQ(recordingSoundLossText(r.microphone, r.system), r.run) << r.microphone << r.system;

    // An empty optional means that source has nothing to report, while 0.0 means it gave no sound
    // at all. Seconds are rounded here, not truncated as in the clock: 19.6 and 20.2 both become
    // 20, and as "00:20 of 00:20" would tell the user nothing, the wording changes.
    const struct {
        double take;
        std::optional<double> microphone, system;
        const char* text;
    } coverage[] = {
        {20.2, std::nullopt, std::nullopt, ""},
        {20.2, 14.4, std::nullopt, "Microphone sound only for 00:14 of 00:20"},
        {20.2, std::nullopt, 19.6, "System sound stopped for a moment"},  // the same whole seconds
        {75, 0.0, 61.0, "Microphone sound only for 00:00 of 01:15, system sound only for 01:01 of 01:15"},
    };
    for (const auto& c : coverage) EXPECT_EQ(soundCoverageText(c.take, c.microphone, c.system), c.text) << c.text;

    SavedTake take;
    take.hasAudio = true;
    take.displayPath = "~/Videos/Vantory/a.mov";
    take.soundCoverage = soundCoverageText(20, 14, std::nullopt);
    EXPECT_EQ(savedStatusText(take, false, false),
              "Microphone sound only for 00:14 of 00:20 \u00b7 Saved with audio \u00b7 ~/Videos/Vantory/a.mov");
    take.writerWarning = "The disk is full.";
    EXPECT_EQ(savedStatusText(take, false, false),
              "The disk is full. \u00b7 Microphone sound only for 00:14 of 00:20 \u00b7 Saved with audio \u00b7 "
              "~/Videos/Vantory/a.mov");
}

TEST(TakeTexts, FileSizesAndDetailLine) {
    // Units are decimal, so 1 KB is 1000 bytes. KB are whole, MB keep one decimal and GB two, with
    // trailing zeros dropped. The unit is settled after rounding: 999'499 stays 999 KB, but
    // 999'600 would round to 1000 KB and so becomes 1 MB.
    const std::pair<int64_t, const char*> sizes[] = {
        {0, "Zero KB"},        {1, "1 byte"},          {999, "999 bytes"},      {1000, "1 KB"},
        {12'345, "12 KB"},     {999'499, "999 KB"},    {999'600, "1 MB"},       {1'000'000, "1 MB"},
        {12'300'000, "12.3 MB"}, {12'345'678, "12.3 MB"}, {1'234'567'890, "1.23 GB"}, {2'000'000'000, "2 GB"},
    };
    for (auto [bytes, text] : sizes) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
    EXPECT_EQ(recordingDetailLine("01:00", 12'300'000, "~/Videos/Vantory"), "01:00 \u00b7 12.3 MB \u00b7 ~/Videos/Vantory");
    EXPECT_EQ(recordingDetailLine("01:00", std::nullopt, "~/Videos/Vantory"), "01:00 \u00b7 ~/Videos/Vantory");
}

TEST(TakeTexts, RenameRequestTimestampAndStatusRuns) {
    // The name is trimmed at both ends, line breaks included, before it is compared with the
    // current one. nullopt means there is nothing to rename.
    EXPECT_EQ(renameRequest("  Intro take \n", "Take-1"), std::optional<std::string>("Intro take"));
    EXPECT_EQ(renameRequest("   ", "Take-1"), std::nullopt);
    EXPECT_EQ(renameRequest(" Take-1 ", "Take-1"), std::nullopt);
    EXPECT_EQ(renameRequest("take-1", "Take-1"), std::optional<std::string>("take-1"));  // exact comparison

    // The expected strings are in UTC, and fixing TZ makes them hold on a machine in any zone;
    // tzset makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(takeTimestamp(0), "19700101-000000");
    EXPECT_EQ(takeTimestamp(1'700'000'005), "20231114-221325");

    auto runs = recordingStatusRuns(true, "00:15");
    // Stops the test if the count is off, as the indexing below would read past the end.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "\u2759\u2759 Paused 00:15");
    EXPECT_EQ(runs[1].text, "   Press ");
    EXPECT_EQ(runs[2].weight, StatusRun::Weight::bold);
    EXPECT_EQ(runs[3].text, " to resume");
    EXPECT_EQ(recordingStatusRuns(false, "00:01")[3].text, " to pause");
    EXPECT_EQ(pauseButtonToolTip(false, true), "Pause recording (Space, or Ctrl+Alt+P from any app)");
    EXPECT_EQ(pauseButtonToolTip(true, false), "Resume recording (Space or Ctrl+Alt+P)");
}

TEST(StatusItemModel, PresentOnlyWhileRecordingWithThePartsMenu) {
    EXPECT_FALSE(statusItemModel(false, false, "00:00", false).present);
    auto m = statusItemModel(true, true, "01:02", false);
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.title, " 01:02");
    EXPECT_EQ(m.iconName, "pause.circle.fill");
    ASSERT_EQ(m.menu.size(), 4u);
    EXPECT_EQ(m.menu[0].title, "Resume Recording");
    EXPECT_EQ(m.menu[1].title, "Stop Recording");
    EXPECT_EQ(m.menu[3].title, "Show Vantory");
    EXPECT_FALSE(statusItemModel(true, false, "00:01", true).menu[0].enabled);  // no pause during the check

    auto idle = recordingItemsState(RecordingMenuFacts{});
    EXPECT_EQ(idle.recordTitle, "Start Recording");
    EXPECT_FALSE(idle.recordEnabled);
    EXPECT_FALSE(idle.pauseEnabled);
    RecordingMenuFacts ready;
    ready.recordButtonEnabled = true;
    EXPECT_TRUE(recordingItemsState(ready).recordEnabled);
    // recordButtonEnabled stays unset here: being in a take is enough to keep the record item
    // enabled, even while paused.
    RecordingMenuFacts paused;
    paused.recording = true;
    paused.paused = true;
    EXPECT_TRUE(recordingItemsState(paused).recordEnabled);
    EXPECT_EQ(recordingItemsState(paused).pauseTitle, "Resume Recording");
}

}  // namespace
}  // namespace vantory
