/*
 * Checks how SystemDesktopServices reveals a file and opens settings panels, without touching the
 * real desktop. Calls hands the service a Backend of lambdas that write their arguments into its
 * lists and give preset answers. A test sets the answers, calls the service, and reads from the
 * lists which route was taken and with what arguments.
 */
#include <gtest/gtest.h>

#include "app/services/DesktopServices.h"

using namespace vantory;

namespace {
struct Calls {
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> shown;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    bool fileManagerAnswers = true;
    bool launcherAnswers = true;
    std::string controlCenter = "/usr/bin/gnome-control-center";

    // The lambdas capture this, so the Calls object must stay in place and outlive the service. In
    // return, an answer changed after the service was built takes effect on its next call.
    SystemDesktopServices::Backend backend() {
        SystemDesktopServices::Backend b;
        b.openUrl = [this](const std::string& u) { opened.push_back(u); return launcherAnswers; };
        b.showItems = [this](const std::vector<std::string>& u, std::function<void()> failed) {
            shown.push_back(u);
            // failed runs before showItems returns, so the fallback is already recorded when
            // revealFile comes back and no event loop is needed.
            if (!fileManagerAnswers) failed();
        };
        b.findExecutable = [this](const std::string& p) { return p == "gnome-control-center" ? controlCenter : ""; };
        b.startDetached = [this](const std::string& p, const std::vector<std::string>& a) {
            started.push_back({p, a});
            return true;
        };
        return b;
    }
};
}  // namespace

TEST(DesktopServices, RevealAsksTheFileManagerThenOpensTheFolder) {
    Calls calls;
    SystemDesktopServices services(calls.backend());
    services.revealFile("/home/a b/Videos/Vantory/take #1.mov");
    ASSERT_EQ(calls.shown.size(), 1u);
    // The space becomes %20 and the # becomes %23; a bare # would start a URL fragment and cut the
    // file name short.
    EXPECT_EQ(calls.shown[0], std::vector<std::string>{"file:///home/a%20b/Videos/Vantory/take%20%231.mov"});
    EXPECT_TRUE(calls.opened.empty());

    calls.fileManagerAnswers = false;
    services.revealFile("/home/a b/Videos/Vantory/take #1.mov");
    // The fallback gets the URL of the folder that holds the take, not of the take itself.
    EXPECT_EQ(calls.opened, std::vector<std::string>{"file:///home/a%20b/Videos/Vantory"});
}

// Only when neither the file manager nor a launcher takes it does the caller hear of it.
TEST(DesktopServices, RevealReportsWhenNothingCouldShowTheFolder) {
    const struct {
        bool fileManager, launcher;
        int failures;
    } cases[] = {{true, true, 0}, {true, false, 0}, {false, true, 0}, {false, false, 1}};
    for (const auto& c : cases) {
        Calls calls;
        calls.fileManagerAnswers = c.fileManager;
        calls.launcherAnswers = c.launcher;
        SystemDesktopServices services(calls.backend());
        int failures = 0;
        services.revealFile("/home/u/Videos/Vantory/take.mov", [&] { ++failures; });
        EXPECT_EQ(failures, c.failures) << c.fileManager << c.launcher;
    }
    // Without a session bus the folder is opened at once.
    Calls calls;
    calls.launcherAnswers = false;
    SystemDesktopServices::Backend noBus = calls.backend();
    // With showItems null the launcher is the one route left, so its refusal alone leads to the
    // failure report.
    noBus.showItems = nullptr;
    SystemDesktopServices services(noBus);
    int failures = 0;
    services.revealFile("/home/u/Videos/Vantory/take.mov", [&] { ++failures; });
    EXPECT_EQ(calls.opened, std::vector<std::string>{"file:///home/u/Videos/Vantory"});
    EXPECT_EQ(failures, 1);
}

TEST(DesktopServices, SettingsLinksOnlyWhereTheControlCenterIsInstalled) {
    Calls calls;
    SystemDesktopServices services(calls.backend());
    EXPECT_TRUE(services.hasSettingsPanel(SettingsPanel::microphone));
    EXPECT_TRUE(services.openSettingsPanel(SettingsPanel::microphone));
    EXPECT_TRUE(services.openSettingsPanel(SettingsPanel::sound));
    ASSERT_EQ(calls.started.size(), 2u);
    EXPECT_EQ(calls.started[0].first, "/usr/bin/gnome-control-center");
    EXPECT_EQ(calls.started[0].second, std::vector<std::string>{"microphone"});
    EXPECT_EQ(calls.started[1].second, std::vector<std::string>{"sound"});

    // The path is emptied after the service was built, so the lookup has to be repeated for each
    // question rather than remembered.
    calls.controlCenter.clear();
    EXPECT_FALSE(services.hasSettingsPanel(SettingsPanel::camera));
    EXPECT_FALSE(services.openSettingsPanel(SettingsPanel::camera));
    EXPECT_EQ(calls.started.size(), 2u);
}
