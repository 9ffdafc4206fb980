/*
 * Decides from plain flags what a press of Record does and when the pause, record and quality
 * check controls may be used. Nothing is carried out here: a decision only names an action, a
 * status sentence and whether to count down.
 */
#include "app/logic/TakeGates.h"

namespace vantory {

TakeGateDecision decideRecordPress(const TakeGateInput& in) {
    // The order of the tests is the rule, since the first match returns. An empty decision means
    // ignore and leaves the status line alone.
    if (in.qualityCheckRunning || in.takeStopping || in.recorderFinishing) return {};
    if (in.recording) return {TakeGateAction::stop, {}, false};
    // Comes after the recording test, so a take that already records can be stopped even if the
    // start flag is still set.
    if (in.takeStarting) return {};
    // With the microphone switched off, neither its permission nor its presence can hold up a
    // take.
    if (!in.microphoneDisabled) {
        switch (in.microphone) {
            case MicrophoneAuthorization::restricted:
            case MicrophoneAuthorization::denied:
                return {TakeGateAction::refuse, TakeSentences::microphoneOff, false};
            case MicrophoneAuthorization::notDetermined:
                return {TakeGateAction::requestMicrophone, TakeSentences::microphoneUndecided, false};
            case MicrophoneAuthorization::authorized:
                if (!in.selectedMicrophonePresent) return {TakeGateAction::refuse, TakeSentences::noMicrophone, false};
                break;
        }
    }
    // Reached only once the microphone question is settled, so a refused microphone never leads to
    // a speech prompt.
    if (in.teleprompterVisible && in.needsSpeechPermission) {
        return {TakeGateAction::askSpeech, TakeSentences::speechPrompt, false};
    }
    if (in.teleprompterVisible) return {TakeGateAction::start, TakeSentences::startingWithCountdown, true};
    return {TakeGateAction::start, TakeSentences::starting, false};
}

bool pauseAllowed(bool qualityCheckRunning, bool recording) { return !qualityCheckRunning && recording; }

bool microphoneReady(bool microphoneDisabled, MicrophoneAuthorization microphone, bool selectedMicrophonePresent) {
    if (microphoneDisabled) return true;
    return microphone == MicrophoneAuthorization::authorized && selectedMicrophonePresent;
}

bool recordButtonEnabled(const RecordAvailabilityInput& in) {
    if (in.qualityCheckRunning || in.takeStopping) return false;
    if (in.recording) return true;
    return in.cameraSessionReady && in.microphoneReady;
}

bool qualityCheckAllowed(const QualityCheckInput& in) {
    return !in.qualityCheckRunning && in.cameraSessionReady && in.canConfigureOutput && in.cameraOnly &&
           !in.takeStarting && !in.takeStopping && !in.recorderFinishing;
}

}  // namespace vantory
