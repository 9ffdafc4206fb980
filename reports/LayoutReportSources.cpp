#include "reports/LayoutReport.h"

#include "app/logic/TakeTexts.h"
#include "app/rooms/AppDelegate.h"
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
    sources.setPauseButtonTitle = [d](bool paused) {
        d->takeWiring().view().setPauseButton(true, pauseButtonTitle(paused),
                                              pauseButtonToolTip(paused, d->controls().recordButton->shortcutIsGlobal));
    };
    sources.showRecordingStatusLine = [d](bool paused, const std::string& clock) {
        d->takeWiring().view().setStatusRuns(recordingStatusRuns(paused, clock));
    };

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
    card.buttons = [d] {
        RecordingCardView& v = d->recordingCard();
        return std::vector<QPushButton*>{v.playButton(), v.renameButton(), v.finderButton(), v.discardButton()};
    };

    auto& p = sources.prompter;
    p.show = [d] { d->teleprompter().show(); };
    p.setScriptAndApply = [d](const std::string& script) {
        d->teleprompter().script = script;
        d->teleprompter().applyScript();
    };
    p.panel = [d]() -> QWidget* { return d->teleprompter().overlayWindow.data(); };
    p.contentView = [d]() -> QWidget* { return d->teleprompter().containerView.data(); };
    p.sharingType = [d] { return d->teleprompter().sharingType(); };
    p.isChildOfMainWindow = [d] {
        TeleprompterController& t = d->teleprompter();
        return d->window() && t.hostWindow.data() == d->window() && t.isChildOfHost();
    };
    p.writeReport = [d](const std::string& outputPath) { writePrompterReport(d->teleprompter(), d->window(), outputPath); };
    return sources;
}

}  // namespace vantory
