#pragma once
#include <QPointer>
#include <memory>

#include "app/ui/ScreenPickerDialog.h"

namespace vantory {

class AppDelegate;
class BackdropRoom;
class CompositionRoom;
class DeviceChoiceRoom;
class MainWindow;
class PreviewDragRoom;
class RecordingsFolderRoom;
class SystemAudioRoom;
class TouchUpRoom;

// The composition, capture set-up and folder rooms, plugged into the delegate: made at launch
// once the recorder and the screen-capture controller exist (before the window, so the touch-up
// button is placed), connected to the controls once the window is built. Main thread.
class CompositionWiring {
public:
    explicit CompositionWiring(AppDelegate& delegate);
    ~CompositionWiring();

    // Connects every composition, output, device and folder control of the built window.
    void windowBuilt(MainWindow& window);

    CompositionRoom& composition() { return *composition_; }
    PreviewDragRoom& drag() { return *drag_; }
    BackdropRoom& backdrops() { return *backdrops_; }
    TouchUpRoom& touchUp() { return *touchUp_; }
    DeviceChoiceRoom& deviceChoice() { return *deviceChoice_; }
    RecordingsFolderRoom& folders() { return *folders_; }
    SystemAudioRoom& systemAudio() { return *systemAudio_; }
    ScreenPickerDialog* screenPicker() const { return picker_; }

    // The canvas ratio and resolution buttons: fixed during any take and the quality check.
    void canvasRatioSelected(int index);
    void canvasResolutionSelected(int index);

private:
    AppDelegate& d_;
    std::unique_ptr<RecordingsFolderRoom> folders_;
    std::unique_ptr<CompositionRoom> composition_;
    std::unique_ptr<PreviewDragRoom> drag_;
    std::unique_ptr<BackdropRoom> backdrops_;
    std::unique_ptr<TouchUpRoom> touchUp_;
    std::unique_ptr<DeviceChoiceRoom> deviceChoice_;
    std::unique_ptr<SystemAudioRoom> systemAudio_;
    QPointer<ScreenPickerDialog> picker_;
};

}  // namespace vantory
