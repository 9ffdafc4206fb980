/*
 * Keeps the recorder, the system-sound tap and the check box in step when the sound is switched on
 * or off, or when the tap fails to start. Both paths look at the shared recording flag to decide
 * who owns the status line: during a take the recording clock redraws it, otherwise a sentence or
 * an alert may appear.
 */
#include "app/rooms/SystemAudioRoom.h"

#include "app/logic/SystemAudioAlertText.h"
#include "app/services/AlertPresenter.h"
#include "app/services/DesktopServices.h"
#include "engine/Recorder.h"
#include "engine/SystemAudioTap.h"
#include "platform/core/MainQueue.h"

namespace vantory {

SystemAudioRoom::SystemAudioRoom(Recorder& recorder, SystemAudioTap* tap, AlertPresenter& alerts, DesktopServices& desktop,
                                 CompositionLinks links, std::function<void(bool)> showChecked)
    : recorder_(recorder),
      tap_(tap),
      alerts_(alerts),
      desktop_(desktop),
      links_(std::move(links)),
      showChecked_(std::move(showChecked)) {
    requireMainThread("SystemAudioRoom");
}

void SystemAudioRoom::systemAudioToggled(bool on) {
    requireMainThread("systemAudioToggled");
    recorder_.setSystemAudioEnabled(on);
    // Without a tap only the recorder's setting changes.
    if (tap_) on ? tap_->start() : tap_->stop();
    if (links_.flags().recording) {
        if (links_.updateRecordingClock) links_.updateRecordingClock();
    } else {
        links_.status(systemAudioStatusText(on));
    }
}

void SystemAudioRoom::systemAudioFailedToStart(int32_t status) {
    requireMainThread("systemAudioFailedToStart");
    // The box and the recorder are switched off before the alert, so both already show the real
    // state while it waits for an answer.
    if (showChecked_) showChecked_(false);
    recorder_.setSystemAudioEnabled(false);
    // During a take nothing interrupts the presenter: the clock line stays.
    if (links_.flags().recording) {
        if (links_.updateRecordingClock) links_.updateRecordingClock();
        return;
    }
    AlertRequest alert;
    alert.message = SystemAudioAlertText::kMessage;
    alert.informativeText = SystemAudioAlertText::informativeText(status);
    const bool settings = desktop_.hasSettingsPanel(SettingsPanel::sound);
    if (settings) alert.buttons.push_back(SystemAudioAlertText::kOpenSettings);
    alert.buttons.push_back(SystemAudioAlertText::kNotNow);
    const int pressed = alerts_.present(alert);
    // Buttons are numbered in the order they were added. Without a sound panel, Not Now is button
    // 0, so the index alone can't tell that settings were asked for.
    if (settings && pressed == 0) desktop_.openSettingsPanel(SettingsPanel::sound);
}

}  // namespace vantory
