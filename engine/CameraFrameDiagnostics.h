#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevice.h"
#include "platform/core/MediaTime.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"
#include "platform/core/SerialQueue.h"

namespace vantory {

// Saves the camera frame as delivered and as handed to the encoder at 2, 4 and 6 s of a
// camera-only take, as PNG pairs with a record of each moment, then "frames.json".
class CameraFrameDiagnostics {
public:
    static constexpr const char* kErrorDomain = "Vantory.CameraDiagnostic";

    // Creates `directory` with its parents; the file system's error otherwise.
    static Result<std::shared_ptr<CameraFrameDiagnostics>> create(const std::string& directory);
    ~CameraFrameDiagnostics();  // waits for the writes already queued

    const std::string& directory() const { return directory_; }

    // On the recorder's capture queue, after each composed camera-only frame was appended.
    void inspect(const SampleBufferRef& source, const SampleBufferRef& output, MediaTime sessionStartTime,
                 const CaptureDevice* device, const std::string& sessionPreset,
                 const std::map<std::string, std::string>& videoSettings);

    // Behind every queued write: the number of records written, or the failure. The completion
    // runs on the diagnostics' own queue.
    void finish(std::function<void(Result<int>)> completion);

    // Text of a buffer's colour attachments, "none" without any.
    static std::string attachmentsText(const ColorAttachments& attachments);

private:
    explicit CameraFrameDiagnostics(std::string directory);
    Status writePNG(const PixelBuffer& pixels, const std::string& name) const;

    const std::string directory_;
    const std::vector<double> snapshotTimes_{2, 4, 6};
    // Capture queue only.
    MediaTime firstTime_ = MediaTime::invalid();
    int nextSnapshot_ = 0;
    // Diagnostics queue only.
    struct Entries;  // the records, kept as JSON objects
    std::unique_ptr<Entries> entries_;
    std::optional<Error> failure_;
    // Last, so that it is the first to go: its pending writes still see the fields above.
    SerialQueue queue_{"vantory.camera-diagnostic.files"};
};

}  // namespace vantory
