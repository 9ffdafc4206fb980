/*
 * Stands in for the alert, desktop and folder-choosing services. Requests are stored in public
 * vectors or strings for a test to read back, and the reply comes from a field the test sets
 * beforehand. Nothing here waits or reaches the real desktop.
 */
#pragma once
#include <string>
#include <vector>

#include "app/services/AlertPresenter.h"
#include "app/services/DesktopServices.h"
#include "app/ui/FolderChooser.h"

namespace vantory::test {

struct RecordingAlerts final : AlertPresenter {
    std::vector<AlertRequest> shown;
    int answer = -1;
    int present(const AlertRequest& r) override {
        shown.push_back(r);
        return answer;
    }
};

struct RecordingDesktop final : DesktopServices {
    std::vector<std::string> opened, revealed;
    std::vector<SettingsPanel> panels;
    bool hasPanels = true;
    // URLs and folders share `opened`, in call order; a URL is reported as opened whatever
    // `launcherAnswers` says.
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    bool launcherAnswers = true;  // false: no file manager or launcher
    bool openFolder(const std::string& path) override {
        opened.push_back(path);
        return launcherAnswers;
    }
    void revealFile(const std::string& path, std::function<void()>) override { revealed.push_back(path); }
    bool hasSettingsPanel(SettingsPanel) const override { return hasPanels; }
    bool openSettingsPanel(SettingsPanel p) override {
        // A refused panel is not recorded, so `panels` lists just those that opened.
        if (!hasPanels) return false;
        panels.push_back(p);
        return true;
    }
};

// Answers every request at once with `answer`.
struct ScriptedFolderChooser final : FolderChooser {
    std::optional<std::string> answer;
    std::string lastStart;
    void chooseFolder(QWidget*, const std::string& start, std::function<void(std::optional<std::string>)> done) override {
        lastStart = start;
        // `done` runs before this call returns; an unset `answer` arrives as nullopt.
        done(answer);
    }
};

}  // namespace vantory::test
