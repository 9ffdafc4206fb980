#pragma once
#include <QObject>
#include <QPointer>

#include "app/ui/MainWindow.h"
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/logic/Availability.h"
#include "app/logic/MainMenuModel.h"
#include "app/logic/StatusItemModel.h"
#include "app/rooms/ShellState.h"
#include "engine/CanvasPreset.h"
#include "engine/VideoRecordingFormat.h"

class QMenu;

namespace vantory {

class AlertPresenter;
class AvailabilityRoom;
class CaptureAuthorizationService;
class CompositionWiring;
class DesktopServices;
class FolderChooser;
class RecordingsFolder;
class TouchUpControl;
class CaptureSetupRoom;
class EngineWiringRoom;
class PreviewRoom;
class PrompterVoiceFollow;
class RecordingCardView;
class RecordingsFolder;
class Recorder;
class ScreenCaptureController;
class StartupRoom;
class StatusLineRoom;
class SystemAudioTap;
class TakeWiring;
class TeleprompterController;
class TeleprompterRoom;
struct MainWindowControls;

// The application delegate: made once by the entry point on the main thread and kept for the
// whole run. It owns the window's controls, the engine objects and the rooms; each room owns its
// own fields, and the members below forward to them so that the behaviour can be found by the
// names the rest of the shell uses. Rooms that need the recorder exist from launch() on.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // Places where other parts of the shell plug in, set before launch(). Each is optional.
    struct Hooks {
        // True when another copy took over and this one should stop launching.
        std::function<bool()> activateExistingInstance;
        std::function<void(AppDelegate&)> buildMainMenu;
        // True when onboarding is shown instead of the main window (it then calls
        // enterMainInterface() itself once camera and microphone are authorised).
        std::function<bool(AppDelegate&)> showOnboarding;
        std::function<void(AppDelegate&)> installGlobalHotKeys;
        std::function<void(AppDelegate&)> installSpacePause;
        std::function<void(AppDelegate&)> checkForUpdatesAutomatically;
        // Runs once the main window is built, before devices are discovered.
        std::function<void(AppDelegate&, MainWindow&)> windowBuilt;
        // The running take's clock line (the status line keeps showing it during a take).
        std::function<void()> updateRecordingClock;
        // Termination: hides the teleprompter panel (committing an open edit).
        std::function<void()> hideTeleprompter;
        // The main window was closed (after its take was finished): the application quits.
        std::function<void()> mainWindowClosed;
        // The application became active (onboarding refreshes).
        std::function<void()> didBecomeActive;
        // The system-audio alert (tests replace it).
        std::function<void(int32_t status)> showSystemAudioAlert;
    };

    // `arguments` are the process's; nothing is started.
    explicit AppDelegate(const std::vector<std::string>& arguments, QObject* parent = nullptr);
    ~AppDelegate() override;

    Hooks hooks;
    // The rest of the launch (single copy, menus, onboarding, hot keys, updates, quitting),
    // once the entry made it; the layout report reads its Space check and menu from here.
    StartupRoom* startup = nullptr;
    // Replaced before launch() by tests and diagnostics.
    std::shared_ptr<CaptureAuthorizationService> authorization;
    std::shared_ptr<ScreenCaptureController> screenCaptureControllerForLaunch;
    // The desktop (open, reveal, settings panels), alerts and the folder dialog.
    std::shared_ptr<DesktopServices> desktopServices;
    std::shared_ptr<AlertPresenter> alerts;
    std::shared_ptr<FolderChooser> folderChooser;

    // Launch: the icon, the recorder, the engine callbacks, then the main interface.
    void applicationDidFinishLaunching();
    void showInitialInterface();
    void enterMainInterface();
    void configureScreenCapture();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    // Members.
    MainWindowControls& controls() { return *controls_; }
    MainWindow* window() const { return window_; }
    ShellState& state() { return state_; }
    const std::shared_ptr<Recorder>& recorder() const { return recorder_; }
    const std::shared_ptr<SystemAudioTap>& systemAudioTap() const { return systemAudioTap_; }
    const std::shared_ptr<PrompterVoiceFollow>& voiceFollow() const { return voiceFollow_; }
    void setVoiceFollow(std::shared_ptr<PrompterVoiceFollow> follow);
    std::shared_ptr<ScreenCaptureController> screenCaptureController() const;
    VideoRecordingFormat selectedRecordingFormat = VideoRecordingFormat::h264;
    bool isLayoutReport() const { return state_.isLayoutReport; }

    // Rooms.
    StatusLineRoom& statusLine() { return *statusLine_; }
    AvailabilityRoom& availability() { return *availability_; }
    CaptureSetupRoom& captureSetup();
    EngineWiringRoom& engineWiring();
    PreviewRoom& preview();
    // The composition, capture-options, backdrop, touch-up and folder rooms (from launch on).
    CompositionWiring& composition();
    // Created on first use; the stored folder is not read in layout-report mode.
    RecordingsFolder& recordingsFolder();
    TeleprompterRoom& teleprompterRoom() { return *teleprompterRoom_; }
    void toggleTeleprompter();
    void editTeleprompterScript();
    // The take, the quality check and the recording card (from launch on).
    TakeWiring& takeWiring();
    RecordingCardView& recordingCard() { return *recordingCard_; }

    // Forwarders, one line each.
    void buildRedesignedWindow();
    void reloadDevices(bool preservingSelection);
    void refreshAuthorizationAndConfigure(bool requestIfNeeded);
    void configureCapture(bool audioGranted);
    void refreshDevices();
    bool canConfigureOutput() const;
    bool canConfigureComposition() const;
    void applyCanvasOptions(bool announce);
    void updateCaptureQualityDescription();
    void updateConfigurationAvailability();
    void updateModeSpecificControls();
    void updateRecordAvailability();
    void updatePreviewSize(const CanvasPreset& canvas);
    void applySoftwareZoom(double zoom, bool announce);
    void showVideoEffects();
    void showMainWindow();
    void systemAudioFailedToStart(int32_t status);
    TakeSnapshot readTake() const;
    void toggleRecording();
    void togglePause();
    void captureQualityCheck();
    // The Start/Stop and Pause/Resume menu items, validated now (menus call it when they show).
    RecordingItemsState recordingMenuState();
    void captureModeChanged(int segment);
    void chooseScreenSource();
    void beginPreviewDrag(double x, double y);
    void updatePreviewDrag(double x, double y);
    QMenu* makeCaptureOptionsMenu();
    void chooseRecordingsFolder();
    void useDefaultRecordingsFolder();
    void showRecordingsFolder();
    void stageBackdropSelected(int index);
    TouchUpControl& touchUpControl();
    std::function<void(bool)> accessRequestCompletion(bool requestIfNeeded);
    bool cameraSessionReady() const { return state_.cameraSessionReady; }
    bool screenSourceReady() const { return state_.screenSourceReady; }
    bool mainInterfaceBuilt() const { return state_.mainInterfaceBuilt; }
    int configurationGeneration();
    const CanvasPreset& appliedCanvas();
    PreviewView* previewView() const;
    ElidingLabel* statusLabel() const;
    TeleprompterController& teleprompter();

private:
    void installEngineHandlers();
    void tidyRecordingsFolder();
    void handleSelectionChanged(bool active, const std::string& message, TakeSnapshot take);

    ShellState state_;
    std::unique_ptr<MainWindowControls> controls_;
    std::unique_ptr<StatusLineRoom> statusLine_;
    std::unique_ptr<AvailabilityRoom> availability_;
    std::shared_ptr<SystemAudioTap> systemAudioTap_;
    std::shared_ptr<PrompterVoiceFollow> voiceFollow_;
    std::unique_ptr<TeleprompterRoom> teleprompterRoom_;  // after the status line, which it writes to
    std::shared_ptr<Recorder> recorder_;
    std::unique_ptr<EngineWiringRoom> engineWiring_;
    std::unique_ptr<CaptureSetupRoom> captureSetup_;
    std::unique_ptr<PreviewRoom> preview_;
    std::unique_ptr<RecordingsFolder> recordingsFolder_;
    std::unique_ptr<CompositionWiring> composition_;
    QPointer<MainWindow> window_;
    RecordingCardView* recordingCard_ = nullptr;  // placed on the stage by the window
    std::unique_ptr<TakeWiring> takeWiring_;
};

}  // namespace vantory
