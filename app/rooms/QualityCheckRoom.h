#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/rooms/TakeEnvironment.h"
#include "app/rooms/TakeRecorder.h"
#include "app/rooms/TakeView.h"

namespace vantory {

// The capture quality check: an 8-second camera-only take with the camera-frame diagnostics
// attached, into a new "Diagnostics/<UUID>" folder of the application's data folder. No
// countdown, clock, status item or card. Created, run and destroyed on the main thread.
class QualityCheckRoom {
public:
    static constexpr double kSeconds = 8;

    QualityCheckRoom(TakeRecorder& recorder, TakeView& view, TakeEnvironment& environment, ShellState& flags);
    ~QualityCheckRoom();

    // Refreshes the record button once the check no longer holds it.
    std::function<void()> updateRecordAvailability;
    // The countdown counts as a start in progress; the take room answers.
    std::function<bool()> isTakeBusy;

    void captureQualityCheck();
    // The recorder's report of a take that ended by itself: true when it was the check's.
    bool takeEndedByItself(const Result<RecordingOutcome>& outcome);

    bool isRunning() const { return flags_.qualityCheckRunning; }
    const std::string& lastFolder() const { return folder_; }
    // Where the folders go; the application's data folder unless a test names another.
    std::function<std::string()> diagnosticsFolder;

private:
    void startCompletion(const Status& status, uint64_t check);
    void stopCompletion(const Result<RecordingOutcome>& outcome, uint64_t check);

    TakeRecorder& recorder_;
    TakeView& view_;
    TakeEnvironment& env_;
    ShellState& flags_;
    std::shared_ptr<CameraFrameDiagnostics> diagnostics_;
    std::shared_ptr<CameraFrameDiagnostics> finishing_;
    std::string folder_;
    uint64_t check_ = 0;  // tells a late completion from the check it belongs to
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vantory
