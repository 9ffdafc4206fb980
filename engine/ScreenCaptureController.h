#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/capture/ScreenContent.h"
#include "platform/capture/ScreenContentPicker.h"
#include "platform/capture/ScreenStream.h"
#include "platform/core/Lock.h"
#include "platform/core/SampleBuffer.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

struct ScreenStreamDimensions {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenStreamDimensions&) const = default;
};

namespace ScreenStreamGeometry {
ScreenStreamDimensions outputDimensions(const ScreenRect& contentRect, double pointPixelScale, double maximumDimension);
int evenDimension(double value);
}  // namespace ScreenStreamGeometry

namespace ScreenStreamConfigurationFactory {
ScreenStreamConfiguration make(const ScreenContentFilter& filter);
// With "--capturable-prompter" display capture shows the teleprompter panel.
void setPrompterPanelCapturable(bool capturable);
bool prompterPanelCapturable();
}  // namespace ScreenStreamConfigurationFactory

// Runs at most one screen stream for what the user picked and hands its complete frames on.
class ScreenCaptureController final : public ScreenPickerObserver,
                                      public ScreenStreamOutput,
                                      public ScreenStreamDelegate,
                                      public std::enable_shared_from_this<ScreenCaptureController> {
public:
    // Registers with the picker and configures it; nothing is captured until the user picks.
    static std::shared_ptr<ScreenCaptureController> create(ScreenContentPicker& picker = ScreenContentPicker::shared());
    ~ScreenCaptureController() override;
    ScreenCaptureController(const ScreenCaptureController&) = delete;
    ScreenCaptureController& operator=(const ScreenCaptureController&) = delete;

    std::function<void(SampleBufferRef)> onVideoSample;                   // on outputQueue
    std::function<void(bool, const std::string&)> onSelectionChanged;     // content active, status text
    std::function<void()> onPickerDidSelect;
    std::function<void(const Error&)> onError;

    SerialQueue& outputQueue() { return *outputQueue_; }
    ScreenContentPicker& picker() { return picker_; }
    std::shared_ptr<ScreenStream> stream() const;
    ScreenContentStyle lastPickedStyle() const;

    // Stops the stream; once it returns, onVideoSample runs no more for it. Waits for a frame
    // being handed over, so onVideoSample must never wait for the thread that calls stop().
    void stop();

    static bool isCompleteFrame(const SampleBufferRef& buffer);
    // "Selected content · W × H pt".
    static std::string selectedContentText(const ScreenRect& contentRect);

    static constexpr const char* kNoScreenSelected = "No screen selected";
    static constexpr const char* kSelectionCancelled = "Screen selection cancelled";
    static constexpr const char* kUnableToStart = "Unable to start screen capture";
    static constexpr const char* kCaptureStopped = "Screen capture stopped";

    void contentSharingPickerDidCancel(ScreenStream* stream) override;
    void contentSharingPickerDidUpdate(const ScreenContentFilter& filter, ScreenStream* stream) override;
    void contentSharingPickerStartDidFail(const Error& error) override;
    void streamDidOutputSampleBuffer(ScreenStream& stream, SampleBufferRef sample, ScreenOutputType type) override;
    void streamDidStopWithError(ScreenStream& stream, const Error& error) override;

private:
    explicit ScreenCaptureController(ScreenContentPicker& picker);
    void startStream(const ScreenContentFilter& filter);
    void createAndStart(const ScreenContentFilter& filter);
    void update(const std::shared_ptr<ScreenStream>& stream, const ScreenContentFilter& filter);
    void selectionChanged(bool active, const std::string& text);
    void reportError(const Error& error);
    // Clears `stream` only while it still holds `which`, so a late report of an old stream
    // never drops a newer one.
    void clearStream(const ScreenStream* which);

    std::shared_ptr<SerialQueue> outputQueue_;
    ScreenContentPicker& picker_;
    mutable Lock lock_{"screen-capture.stream"};
    std::shared_ptr<ScreenStream> stream_;
    ScreenContentStyle lastPickedStyle_ = ScreenContentStyle::none;
};

}  // namespace vantory
