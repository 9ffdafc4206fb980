/*
 * Drives the setup window from permission answers that are read afresh each time and not stored.
 * The row buttons lead to handlePermission(), which opens the settings, asks for access or just
 * rereads; an answer leads back to refresh(), which redraws the rows and may call finish().
 * finish() latches didFinish_ and reports to the owner after a short delay.
 */
#include "app/rooms/PermissionOnboardingController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/ui/OnboardingWindow.h"
#include "platform/core/MainQueue.h"

namespace vantory {

// alive_ holds only a pointer to this object and does not own it. It expires with the controller,
// which is how late callbacks notice that the controller is gone.
PermissionOnboardingController::PermissionOnboardingController(Services services, std::function<void()> onAuthorized)
    : services_(std::move(services)), onAuthorized_(std::move(onAuthorized)),
      alive_(std::make_shared<PermissionOnboardingController*>(this)) {
    requireMainThread("PermissionOnboardingController");
    window_ = std::make_unique<OnboardingWindow>();
    // The window is the context of these connections and belongs to the controller, so the
    // captured this is not used after the controller is destroyed.
    QObject::connect(window_->rowButton(PermissionKind::camera), &QPushButton::clicked, window_.get(), [this] { handleCameraPermission(); });
    QObject::connect(window_->rowButton(PermissionKind::microphone), &QPushButton::clicked, window_.get(),
                     [this] { handleMicrophonePermission(); });
    QObject::connect(window_->rowButton(PermissionKind::speech), &QPushButton::clicked, window_.get(), [this] { handleSpeechPermission(); });
    QObject::connect(window_->continueButton(), &QPushButton::clicked, window_.get(), [this] { continueWithoutSpeech(); });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        // Centres on the area left free by panels and docks. A 600 by 400 frame in a 1920 by 1080
        // area starting at 0, 0 gets its top left at 660, 340.
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    // If this first reading already calls for finishing, onAuthorized still arrives through the
    // queue, after the constructor has returned.
    refresh();
}

PermissionOnboardingController::~PermissionOnboardingController() = default;

PermissionState PermissionOnboardingController::state(PermissionKind kind) const {
    // Without a status callback each kind reads as other, so a row button only refreshes and
    // Continue does not finish.
    return services_.status ? services_.status(kind) : PermissionState::other;
}

bool PermissionOnboardingController::panel(PermissionKind kind) const {
    return services_.settingsPanelExists && services_.settingsPanelExists(kind);
}

void PermissionOnboardingController::refresh() {
    requireMainThread("PermissionOnboardingController::refresh");
    const PermissionState camera = state(PermissionKind::camera);
    const PermissionState microphone = state(PermissionKind::microphone);
    window_->setRow(PermissionKind::camera, deviceRowState(PermissionKind::camera, camera, panel(PermissionKind::camera)));
    window_->setRow(PermissionKind::microphone,
                    deviceRowState(PermissionKind::microphone, microphone, panel(PermissionKind::microphone)));
    const PermissionState speech = state(PermissionKind::speech);
    window_->setRow(PermissionKind::speech,
                    speechRowState(speech, services_.followVoiceSwitchedOff && services_.followVoiceSwitchedOff(),
                                   panel(PermissionKind::speech)));
    const OnboardingStep step = onboardingStep(camera, microphone, speech, didFinish_);
    window_->continueButton()->setEnabled(step.continueEnabled);
    if (step.showSpeechHint) window_->footer()->setText(OnboardingTexts::speechHint);
    // Later refreshes may ask for this again; finish() ignores the repeats.
    if (step.finishNow) finish();
}

void PermissionOnboardingController::handleCameraPermission() { handlePermission(PermissionKind::camera); }
void PermissionOnboardingController::handleMicrophonePermission() { handlePermission(PermissionKind::microphone); }
void PermissionOnboardingController::handleSpeechPermission() { handlePermission(PermissionKind::speech); }

void PermissionOnboardingController::handlePermission(PermissionKind kind) {
    requireMainThread("PermissionOnboardingController::handlePermission");
    switch (state(kind)) {
        case PermissionState::denied:
        case PermissionState::restricted:
            // Access already refused is not requested again here; the settings are the only route,
            // and without both a panel and an opener the click does nothing.
            if (panel(kind) && services_.openSettings) services_.openSettings(kind);
            return;
        case PermissionState::notDetermined: {
            // Set before the request, so the refresh that follows the answer replaces the waiting
            // look.
            window_->setRowWaiting(kind);
            if (services_.bringToFront) services_.bringToFront();
            std::weak_ptr<PermissionOnboardingController*> weak = alive_;
            if (services_.request) {
                services_.request(kind, [weak] {
                    if (auto self = weak.lock()) (*self)->refresh();
                });
            } else {
                // With nobody to ask, no answer will come, so the row is taken out of its waiting
                // look at once.
                refresh();
            }
            return;
        }
        case PermissionState::authorized:
        case PermissionState::other: refresh(); return;
    }
}

void PermissionOnboardingController::continueWithoutSpeech() {
    requireMainThread("PermissionOnboardingController::continueWithoutSpeech");
    // Reads both answers again instead of relying on the button having been enabled, since access
    // can change after the last refresh.
    if (state(PermissionKind::camera) == PermissionState::authorized &&
        state(PermissionKind::microphone) == PermissionState::authorized)
        finish();
}

void PermissionOnboardingController::finish() {
    if (didFinish_) return;
    // Latched before the delay, so a refresh or a click on Continue during the wait cannot queue a
    // second report.
    didFinish_ = true;
    window_->continueButton()->setEnabled(false);
    window_->footer()->setText(OnboardingTexts::finishing);
    std::weak_ptr<PermissionOnboardingController*> weak = alive_;
    MainQueue::shared()->asyncAfter(finishDelay, [weak] {
        // The lock keeps only the small pointer cell alive, not the controller, which may be
        // destroyed while the callback runs.
        if (auto self = weak.lock()) {
            // A copy: the owner usually releases the controller from inside the callback.
            auto onAuthorized = (*self)->onAuthorized_;
            if (onAuthorized) onAuthorized();
        }
    });
}

}  // namespace vantory
