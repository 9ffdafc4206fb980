#pragma once
#include <functional>

#include "app/logic/TakeGates.h"
#include "app/rooms/ShellState.h"

namespace vantory {

// What the take reads from, and asks of, the rest of the shell: devices and permissions, the
// capture mode and the availability of the configuration controls.
class TakeEnvironment {
public:
    virtual ~TakeEnvironment() = default;
    virtual bool microphoneDisabled() const = 0;
    virtual MicrophoneAuthorization microphoneAuthorization() const = 0;
    virtual bool selectedMicrophonePresent() const = 0;
    virtual bool cameraSessionReady() const = 0;
    virtual bool cameraOnlyMode() const = 0;
    virtual bool systemAudioOn() const = 0;
    virtual bool pauseHotKeyRegistered() const = 0;
    // Asks for microphone access; the answer reloads the devices and configures capture again.
    virtual void requestMicrophoneAccess() = 0;
    // Canvas, format, devices and composition controls, after any change of take or check.
    virtual void updateConfigurationAvailability() = 0;
    // The record button and the level meter, by their availability rules (which hold the
    // button while a take starts or a stop saves).
    virtual void updateRecordAvailability() = 0;
    virtual void showMainWindow() = 0;
};

// The teleprompter as a take uses it: locked while recording, scrolling while not paused.
class TakeTeleprompter {
public:
    virtual ~TakeTeleprompter() = default;
    virtual bool isVisible() const = 0;
    // Shown, follow voice on and speech recognition not yet answered.
    virtual bool needsSpeechPermission() const = 0;
    virtual void requestSpeechPermission(std::function<void()> then) = 0;
    virtual void commitEditing() = 0;
    virtual void setRecordingLocked(bool locked) = 0;
    virtual void startScrolling() = 0;
    virtual void stopScrolling() = 0;
};

// Where the teleprompter is not built: hidden, and every call does nothing.
class NoTeleprompter final : public TakeTeleprompter {
public:
    bool isVisible() const override { return false; }
    bool needsSpeechPermission() const override { return false; }
    void requestSpeechPermission(std::function<void()> then) override { if (then) then(); }
    void commitEditing() override {}
    void setRecordingLocked(bool) override {}
    void startScrolling() override {}
    void stopScrolling() override {}
};


}  // namespace vantory
