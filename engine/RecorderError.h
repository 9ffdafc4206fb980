#pragma once
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace vantory {

// The recorder's own failures, each with the sentence the user sees.
class RecorderError {
public:
    enum class Kind {
        unsupportedRecordingFormat,
        cannotAddVideoInput,
        cannotAddAudioInput,
        cannotAddWriterInput,
        cannotAddAudioWriterInput,
        microphoneUnavailable,
        cameraFrameUnavailable,
        writerFailed,
        // Refusals of this platform's recorder, after the cases above.
        configureDuringTake,
        noTakeToStop,
        stoppedBeforeFirstFrame,
    };

    // `formatTitle` is the format's title ("H.264", "ProRes 422").
    static RecorderError unsupportedRecordingFormat(std::string formatTitle) {
        return RecorderError(Kind::unsupportedRecordingFormat, std::move(formatTitle));
    }
    static RecorderError cannotAddVideoInput() { return RecorderError(Kind::cannotAddVideoInput); }
    static RecorderError cannotAddAudioInput() { return RecorderError(Kind::cannotAddAudioInput); }
    static RecorderError cannotAddWriterInput() { return RecorderError(Kind::cannotAddWriterInput); }
    static RecorderError cannotAddAudioWriterInput() { return RecorderError(Kind::cannotAddAudioWriterInput); }
    static RecorderError microphoneUnavailable() { return RecorderError(Kind::microphoneUnavailable); }
    static RecorderError cameraFrameUnavailable() { return RecorderError(Kind::cameraFrameUnavailable); }
    static RecorderError writerFailed() { return RecorderError(Kind::writerFailed); }
    // `configure` while a take runs.
    static RecorderError configureDuringTake() { return RecorderError(Kind::configureDuringTake); }
    // A stop with no take running, or one already ending by itself.
    static RecorderError noTakeToStop() { return RecorderError(Kind::noTakeToStop); }
    // A stop that came before any frame of the take reached the movie: there is no take, and no
    // file. Not a failure of the writer.
    static RecorderError stoppedBeforeFirstFrame() { return RecorderError(Kind::stoppedBeforeFirstFrame); }
    // Whether `error` is this case (by its code).
    bool matches(const Error& error) const { return error.code == kRecorderErrorCodeBase + static_cast<int>(kind_); }

    Kind kind() const { return kind_; }
    const std::string& formatTitle() const { return formatTitle_; }
    std::string description() const;
    // As an Error for Result<T>; its code is `kRecorderErrorCodeBase` + the case.
    Error error() const { return Error(description(), kRecorderErrorCodeBase + static_cast<int>(kind_)); }
    operator Error() const { return error(); }
    bool operator==(const RecorderError&) const = default;

    static constexpr int kRecorderErrorCodeBase = 0x52430000;  // clear of errno values

private:
    explicit RecorderError(Kind kind, std::string title = {}) : kind_(kind), formatTitle_(std::move(title)) {}
    Kind kind_;
    std::string formatTitle_;
};

inline std::string RecorderError::description() const {
    switch (kind_) {
        case Kind::unsupportedRecordingFormat:
            return formatTitle_ + " recording is unavailable on this computer. Choose another format.";
        case Kind::cannotAddVideoInput: return "Cannot add the selected camera to the capture session.";
        case Kind::cannotAddAudioInput: return "Cannot add the selected microphone to the capture session.";
        case Kind::cannotAddWriterInput: return "Cannot add the writer input.";
        case Kind::cannotAddAudioWriterInput: return "Cannot add the audio track to the movie writer.";
        case Kind::microphoneUnavailable:
            return "Microphone permission and a selected microphone are required before recording.";
        case Kind::cameraFrameUnavailable: return "Wait for the camera preview before recording.";
        case Kind::writerFailed: return "The movie writer failed.";
        case Kind::configureDuringTake: return "The camera and microphone can't be changed while a take is being recorded.";
        case Kind::noTakeToStop: return "No take is being recorded.";
        case Kind::stoppedBeforeFirstFrame: return "Nothing was recorded: the take was stopped before its first frame.";
    }
    return {};
}

}  // namespace vantory
