/*
 * Lets the take's rooms work against the TakeRecorder interface while the engine's recorder does
 * the work. Each call is passed straight on, with no state, thread check or error handling added,
 * so the recorder's own rules apply unchanged.
 */
#pragma once
#include <memory>

#include "app/rooms/TakeRecorder.h"
#include "engine/Recorder.h"

namespace vantory {

// The engine's recorder as the take's rooms use it.
class RecorderTakeAdapter final : public TakeRecorder {
public:
    // The recorder must not be null: every method dereferences it without a test.
    explicit RecorderTakeAdapter(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}
    bool isRecording() override { return recorder_->isRecording(); }
    bool isPaused() override { return recorder_->isPaused(); }
    bool isFinishingTake() override { return recorder_->isFinishingTake(); }
    void startRecording(const std::string& url, std::function<void(Status)> completion) override {
        recorder_->startRecording(url, std::move(completion));
    }
    void pauseRecording() override { recorder_->pauseRecording(); }
    void resumeRecording() override { recorder_->resumeRecording(); }
    void stopRecording(std::function<void(Result<RecordingOutcome>)> completion) override {
        recorder_->stopRecording(std::move(completion));
    }
    void setFrameDiagnostics(std::shared_ptr<CameraFrameDiagnostics> diagnostics) override {
        recorder_->setFrameDiagnostics(std::move(diagnostics));
    }
    MissingSound missingSound() override { return recorder_->missingSound(); }

private:
    // Shared ownership keeps the recorder alive at least as long as this adapter.
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace vantory
