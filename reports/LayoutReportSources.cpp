#include "reports/LayoutReport.h"

#include "app/rooms/AppDelegate.h"
#include "prompter/ui/TeleprompterController.h"
#include "reports/PrompterReport.h"

namespace vantory {

// The main window, its controls and rooms are read directly by the report; the sources here
// are the parts beside them. A part that is not in this build leaves its source empty.
LayoutReportSources layoutReportSources(AppDelegate& delegate) {
    LayoutReportSources sources;
    AppDelegate* d = &delegate;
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
