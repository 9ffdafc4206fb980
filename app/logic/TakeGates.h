#pragma once
#include <string>

#include "app/logic/AuthorizationStatus.h"

namespace vantory {

// The microphone's authorisation as the record gate reads it.
using MicrophoneAuthorization = AuthorizationStatus;

// Everything a press of Record is decided on, read once on the main thread.
struct TakeGateInput {
    bool qualityCheckRunning = false;
    bool takeStopping = false;     // a stop is still saving the movie
    bool recorderFinishing = false;  // the recorder is still finishing a take that ended
    bool recording = false;
    bool takeStarting = false;
    bool microphoneDisabled = false;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool selectedMicrophonePresent = false;
    bool teleprompterVisible = false;
    bool needsSpeechPermission = false;  // panel shown, follow voice on, speech undecided
};

enum class TakeGateAction {
    ignore,             // nothing happens at all
    stop,               // stop the running take
    refuse,             // status line only
    requestMicrophone,  // status line, then ask for microphone access
    askSpeech,          // hold the start until the speech prompt is answered
    start,              // start a take
};

struct TakeGateDecision {
    TakeGateAction action = TakeGateAction::ignore;
    std::string statusText;  // empty: the status line is left alone
    bool countdown = false;  // only with start
};

namespace TakeSentences {
inline constexpr const char* microphoneOff =
    "Microphone access is off. Enable Vantory in Settings \u2192 Privacy \u2192 Microphone.";
inline constexpr const char* microphoneUndecided =
    "Microphone permission is required. Approve the prompt, then click Record again.";
inline constexpr const char* noMicrophone =
    "No microphone is selected. Connect or select a microphone, then click Record again.";
inline constexpr const char* speechPrompt =
    "Follow voice needs speech recognition \u00b7 answer the prompt and recording starts";
inline constexpr const char* startingWithCountdown = "Starting in 3\u2026";
inline constexpr const char* starting = "Starting\u2026";
inline constexpr const char* qualityCheckRefused = "Stop recording and switch to Camera before checking quality.";
inline constexpr int countdownStart = 3;
}  // namespace TakeSentences

// What a press of Record does. A press while the quality check runs or a stop is saving is
// ignored; a second press during a start is ignored before any microphone question is asked.
TakeGateDecision decideRecordPress(const TakeGateInput& in);

// Pause and Resume act only on a running take and never during the quality check.
bool pauseAllowed(bool qualityCheckRunning, bool recording);

// The microphone is ready to record with: switched off by choice, or authorised and present.
bool microphoneReady(bool microphoneDisabled, MicrophoneAuthorization microphone, bool selectedMicrophonePresent);

struct RecordAvailabilityInput {
    bool qualityCheckRunning = false;
    bool takeStopping = false;
    bool recording = false;
    bool cameraSessionReady = false;
    bool microphoneReady = false;
};
// The record button: never during the check or while a stop saves, always while a take records
// (so it can be stopped), otherwise with a running preview and a ready microphone.
bool recordButtonEnabled(const RecordAvailabilityInput& in);

struct QualityCheckInput {
    bool qualityCheckRunning = false;
    bool cameraSessionReady = false;
    bool canConfigureOutput = false;  // no take, paused or not
    bool cameraOnly = false;
    bool takeStarting = false;  // countdown, speech prompt or the recorder's start
    bool takeStopping = false;
    bool recorderFinishing = false;
};
bool qualityCheckAllowed(const QualityCheckInput& in);

}  // namespace vantory
