#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/Availability.h"
#include "engine/CameraFormatSelection.h"
#include "engine/CanvasPreset.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"

namespace vantory {

class Recorder;
class ScreenCaptureController;
class SystemAudioTap;

// The one place where the engine's reports reach the shell. `install` sets every callback of
// the recorder, the screen-capture controller and the system-audio tap, in a fixed order, each
// holding its target weakly; reports that may come from another thread hop to the main queue.
// Each report then runs the handlers that rooms registered for it, in registration order, with
// the take's flags read once. Main thread.
class EngineWiringRoom {
public:
    struct Handlers {
        std::vector<std::function<void(const SampleBufferRef&)>> screenPreviewFrame;
        std::vector<std::function<void(float dBFS)>> audioLevel;
        std::vector<std::function<void(const CameraCaptureState&, TakeSnapshot)>> captureState;
        std::vector<std::function<void(const CanvasPreset&, TakeSnapshot)>> recordingCanvas;
        std::vector<std::function<void(const std::optional<CameraFormatCandidate>&, TakeSnapshot)>> cameraFormat;
        std::vector<std::function<void(const Error&)>> personSegmentationFailure;
        std::vector<std::function<void(bool active, const std::string& message, TakeSnapshot)>> selectionChanged;
        std::vector<std::function<void()>> pickerDidSelect;
        std::vector<std::function<void(const Error&)>> screenCaptureError;
        std::vector<std::function<void(int32_t status, TakeSnapshot)>> systemAudioStartFailure;
        // A source's sound was taken away (with the reason) or is back (with nothing).
        std::vector<std::function<void(const std::optional<Error>&, TakeSnapshot)>> microphoneInterruption;
        std::vector<std::function<void(const std::optional<Error>&, TakeSnapshot)>> systemAudioInterruption;
    };

    EngineWiringRoom(std::shared_ptr<Recorder> recorder, std::shared_ptr<SystemAudioTap> tap);
    ~EngineWiringRoom();

    // Creates the screen-capture controller (or takes the one given) and installs every
    // callback. Once.
    void install(std::shared_ptr<ScreenCaptureController> controller,
                 std::function<void(const SampleBufferRef&)> microphoneSampleHandler);

    // Rooms add their handlers here, before or after install.
    Handlers& handlers();
    const std::shared_ptr<ScreenCaptureController>& screenCaptureController() const;

    // The take's flags, read once per report (a synchronous call onto the capture queue).
    TakeSnapshot readTake() const;

private:
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<SystemAudioTap> tap_;
    std::shared_ptr<ScreenCaptureController> controller_;
    Handlers handlers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantory
