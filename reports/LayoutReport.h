#pragma once
#include <QString>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

namespace vantory {

class AppDelegate;

// What the layout report reads from the parts of the shell beside the main window. Each is
// optional: a section whose source is missing prints what it can (see LayoutReport.cpp).
struct LayoutReportSources {
    // The permission setup window, built and not shown; null when there is none.
    std::function<QWidget*()> makeOnboardingWindow;
    // The menu bar and its Recording menu. Without a bar the main window's own is read.
    std::function<QMenuBar*()> mainMenu;
    std::function<QMenu*()> recordingMenu;
    // The Space-to-pause self-check line.
    std::function<std::string()> spacePauseReport;
    // The pause button's title and tooltip for a take (paused or not).
    std::function<void(bool paused)> setPauseButtonTitle;
    // Puts the status line of a running take on the window.
    std::function<void(bool paused, const std::string& clock)> showRecordingStatusLine;

    // The recording card.
    struct Card {
        std::function<void(const std::string& path, const std::string& detail)> show;
        std::function<void()> beginRenaming;
        std::function<bool()> isRenaming;
        std::function<std::vector<std::string>()> buttonTitles;
        // Play, Rename, Show in Files and Discard & Retake, in that order.
        std::function<std::vector<QPushButton*>()> buttons;
    } card;

    // The teleprompter panel.
    struct Prompter {
        std::function<void()> show;
        std::function<void(const std::string& script)> setScriptAndApply;
        std::function<QWidget*()> panel;
        std::function<QWidget*()> contentView;
        // 0 none (left out of display capture), 1 read only; and whether the main window is its parent.
        std::function<int()> sharingType;
        std::function<bool()> isChildOfMainWindow;
        // The panel's own report (its lines and its two pictures beside the output path).
        std::function<void(const std::string& outputPath)> writeReport;
    } prompter;
};

// The sources as far as the shell provides them.
LayoutReportSources layoutReportSources(AppDelegate& delegate);

// The layout report over the running application's main window (or the setup window with
// "--onboarding"): puts it into the state the flags ask for, prints the lines on `out` and
// writes the pictures. Returns the process status: 0, or 1 after a line on `err` saying what
// failed. Main thread, inside the running application.
int writeLayoutReport(AppDelegate& delegate, const std::vector<std::string>& arguments, const std::string& outputPath,
                      bool screenMode, bool minimumSize, const LayoutReportSources& sources, std::ostream& out,
                      std::ostream& err);

}  // namespace vantory
