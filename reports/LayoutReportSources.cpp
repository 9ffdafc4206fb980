/*
 * Builds the set of callbacks through which the report reaches menus, the setup window, the
 * recording card and the teleprompter. Building it runs none of them: each lambda does its lookup
 * when called, so it sees the application as it is at that moment. The lambdas hold plain
 * pointers, so the delegate has to outlive the returned sources. The prompter callbacks have an
 * order: the panel must be shown before its report is written.
 */
#include "reports/LayoutReport.h"

#include "app/logic/OnboardingRows.h"
#include "app/logic/TakeTexts.h"
#include "app/rooms/AppDelegate.h"
#include <QMenu>
#include <QMenuBar>

#include "app/rooms/MenusRoom.h"
#include "app/rooms/PermissionOnboardingController.h"
#include "app/rooms/StartupRoom.h"
#include "app/services/CaptureAuthorizationService.h"
#include "app/services/SettingsPanels.h"
#include "app/ui/OnboardingWindow.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/SpeechRecognizer.h"
#include "prompter/PrompterScript.h"
#include "app/rooms/TakeView.h"
#include "app/rooms/TakeWiring.h"
#include "app/ui/RecordingCardView.h"
#include "prompter/ui/TeleprompterController.h"
#include "reports/PrompterReport.h"

namespace vantory {

// The main window, its controls and rooms are read directly by the report; the sources here
// are the parts beside them. A part that is not in this build leaves its source empty.
LayoutReportSources layoutReportSources(AppDelegate& delegate) {
    LayoutReportSources sources;
    AppDelegate* d = &delegate;
    // The room is looked up once, here. If it is null now, these three sources stay unset even if
    // a room appears later; otherwise they keep this pointer and need the room to stay alive.
    if (StartupRoom* startup = delegate.startup) {
        sources.mainMenu = [startup] { return startup->menus().menuBar(); };
        sources.recordingMenu = [startup] { return startup->menus().recordingMenu(); };
        sources.spacePauseReport = [startup] { return startup->spacePauseReport(); };
    }
    // The setup window as a first launch builds it, answered from the cached authorisation;
    // it asks for nothing and is never shown. It lives as long as the sources.
    auto onboarding = std::make_shared<std::unique_ptr<PermissionOnboardingController>>();
    // The shared pointer lets copies of this lambda refer to one controller, which a captured
    // unique_ptr would not allow. A second call builds a new controller and then destroys the
    // former one, so use the window from the latest call.
    sources.makeOnboardingWindow = [d, onboarding]() -> QWidget* {
        PermissionOnboardingController::Services s;
        s.status = [d](PermissionKind k) { return StartupRoom::permissionState(d->authorization.get(), k); };
        // The completion callback is dropped without being called, so nothing that waits for an
        // answer goes on.
        s.request = [](PermissionKind, std::function<void()>) {};
        // Speech is answered before the lookup, so no panel name is asked for it.
        s.settingsPanelExists = [](PermissionKind k) { return k != PermissionKind::speech && SettingsPanels::exists(StartupRoom::settingsPanelName(k)); };
        s.openSettings = [](PermissionKind) {};
        // Unlike the empty stubs around it, this reads the stored user setting, so the window's
        // content may depend on it.
        s.followVoiceSwitchedOff = [] { return PrompterSettings::followVoiceSwitchedOff(UserDefaults::standard()); };
        s.bringToFront = [] {};
        *onboarding = std::make_unique<PermissionOnboardingController>(std::move(s), [] {});
        return (*onboarding)->window();
    };

    // Title and tooltip come from the same `paused` value, so they agree with each other whatever
    // the real recording is doing.
    sources.setPauseButtonTitle = [d](bool paused) {
        d->takeWiring().view().setPauseButton(true, pauseButtonTitle(paused),
                                              pauseButtonToolTip(paused, d->controls().recordButton->shortcutIsGlobal));
    };
    sources.showRecordingStatusLine = [d](bool paused, const std::string& clock) {
        d->takeWiring().view().setStatusRuns(recordingStatusRuns(paused, clock));
    };

    // This has to be a reference: with a copy, the assignments below would not reach the returned
    // object.
    auto& card = sources.card;
    card.show = [d](const std::string& path, const std::string& detail) {
        d->recordingCard().show(QString::fromStdString(path), QString::fromStdString(detail));
    };
    card.beginRenaming = [d] { d->recordingCard().beginRenaming(); };
    card.isRenaming = [d] { return d->recordingCard().isRenaming(); };
    card.buttonTitles = [d] {
        std::vector<std::string> titles;
        for (const QString& t : d->recordingCard().buttonTitles()) titles.push_back(t.toStdString());
        return titles;
    };
    // The order is play, rename, finder, discard; code that picks buttons by index depends on it.
    card.buttons = [d] {
        RecordingCardView& v = d->recordingCard();
        return std::vector<QPushButton*>{v.playButton(), v.renameButton(), v.finderButton(), v.discardButton()};
    };

    auto& p = sources.prompter;
    p.show = [d] { d->teleprompter().show(); };
    // Assigning the script is followed by applyScript, the same pair writePrompterReport uses for
    // each script change.
    p.setScriptAndApply = [d](const std::string& script) {
        d->teleprompter().script = script;
        d->teleprompter().applyScript();
    };
    // Fetched anew on each call and possibly null, a case writePrompterReport tests for.
    p.panel = [d]() -> QWidget* { return d->teleprompter().overlayWindow.data(); };
    p.contentView = [d]() -> QWidget* { return d->teleprompter().containerView.data(); };
    p.sharingType = [d] { return d->teleprompter().sharingType(); };
    p.isChildOfMainWindow = [d] {
        TeleprompterController& t = d->teleprompter();
        // The leading null test matters: without it, a missing main window and a missing host
        // would compare as equal.
        return d->window() && t.hostWindow.data() == d->window() && t.isChildOfHost();
    };
    p.writeReport = [d](const std::string& outputPath) { writePrompterReport(d->teleprompter(), d->window(), outputPath); };
    return sources;
}

}  // namespace vantory
