#include "reports/LayoutReport.h"

#include "app/rooms/AppDelegate.h"

namespace vantory {

// The main window, its controls and rooms are read directly by the report; the sources here
// are the parts beside them. A part that is not in this build leaves its source empty.
LayoutReportSources layoutReportSources(AppDelegate& delegate) {
    (void)delegate;
    LayoutReportSources sources;
    return sources;
}

}  // namespace vantory
