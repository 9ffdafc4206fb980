#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/CameraFrameDiagnostics.h"
#include "engine/RecordingOutcome.h"
#include "platform/core/Result.h"

namespace vantory {

// What the take, quality-check and quit paths ask of the recorder. The reads are synchronous
// calls onto the capture queue; the completions arrive on the main thread.
class TakeRecorder {
public:
    virtual ~TakeRecorder() = default;
    virtual bool isRecording() = 0;
    virtual bool isPaused() = 0;
    // A take has ended and its movie is still being finished.
    virtual bool isFinishingTake() = 0;
    virtual void startRecording(const std::string& url, std::function<void(Status)> completion) = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    virtual void stopRecording(std::function<void(Result<RecordingOutcome>)> completion) = 0;
    virtual void setFrameDiagnostics(std::shared_ptr<CameraFrameDiagnostics> diagnostics) = 0;
    // Sound sources taken away and not back yet, for the recording status line.
    virtual MissingSound missingSound() { return {}; }
};

}  // namespace vantory
