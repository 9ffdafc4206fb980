/*
 * Builds the small world the panel tests run in: one shared application, a plain host window and a
 * controller attached to it. Constructing PanelWorld creates the application first, then the
 * window, then the controller. Tests then call show() to put a script on the panel, or make() to
 * start again with a fresh controller on the same settings and folder.
 */
#pragma once
#include <QApplication>
#include <QFont>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "platform/core/Files.h"
#include "platform/core/UserDefaults.h"
#include "prompter/ui/TeleprompterController.h"
#include "tests/prompter/FakeSpeech.h"

namespace vantory::testing {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test_prompter_ui";
    static char* argv[] = {name, nullptr};
    // Has to be set before the application is constructed. It fixes text size whatever the screen:
    // 10 points at 96 dpi is about 13.3 pixels.
    qputenv("QT_FONT_DPI", "96");
    auto* app = new QApplication(argc, argv);
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    app->setFont(font);
}

// A plain window standing in for the main window: a stage fills it below a 40 pt strip.
struct HostWindow {
    QWidget window;
    // Owned by the window through Qt's parent link, so it is not deleted here.
    QWidget* stage = new QWidget(&window);
    explicit HostWindow(int width = 800, int stageHeight = 400) {
        window.setGeometry(100, 100, width, stageHeight + 40);
        stage->setGeometry(0, 40, width, stageHeight);
        window.show();
    }
    // The height is the stage's alone: 400 gives a window 440 high.
    void setStage(int width, int height) {
        window.resize(width, height + 40);
        stage->setGeometry(0, 40, width, height);
    }
};

// A controller on private settings and a private script folder, with a test clock, a
// hand-pumped main queue and a fake recogniser.
struct PanelWorld {
    // Members are destroyed in reverse order, so the controller goes before the window, settings
    // and folder it was given.
    SpeechWorld speech;
    TemporaryFolder folder = std::move(TemporaryFolder::make("prompter-panel").value());
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(folder.path() + "/config");
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<TeleprompterController> prompter;
    std::vector<std::string> messages;

    explicit PanelWorld(bool persists = true, int width = 800, int stageHeight = 400) {
        ensureApplication();
        host = std::make_unique<HostWindow>(width, stageHeight);
        make(persists);
    }
    void make(bool persists = true) {
        // Drops the old controller first, so two never share the host window.
        prompter.reset();
        prompter = std::make_unique<TeleprompterController>(persists, false, defaults.get(),
                                                            PrompterScriptStore(folder.path() + "/data"));
        prompter->attach(&host->window, host->stage);
        // The callback holds this, so a PanelWorld must stay where it was built.
        prompter->onStatusMessage = [this](const std::string& m) { messages.push_back(m); };
    }
    std::string scriptPath() const { return folder.path() + "/data/script.txt"; }
    void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Layout requests posted while events were processed are delivered here, so sizes are
        // current on return.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    void show(const std::string& script) {
        prompter->script = script;
        prompter->show();
        settle();
        prompter->applyScript();
        settle();
    }
};

}  // namespace vantory::testing
