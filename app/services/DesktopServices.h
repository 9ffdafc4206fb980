#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vantory {

// The desktop's settings panels a link can open.
enum class SettingsPanel { camera, microphone, sound };

// Opening addresses and folders, revealing files and the desktop's settings panels. The shell
// holds one; tests hand in their own.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    virtual bool openUrl(const std::string& url) = 0;
    virtual bool openFolder(const std::string& path) = 0;
    // Shows the file selected in the file manager, else opens its folder. Never blocks;
    // `failed` runs on the main thread, perhaps later, when neither could be done.
    virtual void revealFile(const std::string& path, std::function<void()> failed = {}) = 0;
    // Whether a settings link for that panel can be offered (hidden otherwise).
    virtual bool hasSettingsPanel(SettingsPanel panel) const = 0;
    virtual bool openSettingsPanel(SettingsPanel panel) = 0;
};

// The real desktop: QDesktopServices, the file manager's ShowItems over D-Bus, and
// gnome-control-center where it is installed. Main thread.
class SystemDesktopServices final : public DesktopServices {
public:
    // What the decisions above run on; the defaults reach the real desktop.
    struct Backend {
        std::function<bool(const std::string& url)> openUrl;
        // org.freedesktop.FileManager1.ShowItems, without waiting; `failed` runs (on the main
        // thread) when no file manager takes the call.
        std::function<void(const std::vector<std::string>& uris, std::function<void()> failed)> showItems;
        std::function<std::string(const std::string& program)> findExecutable;
        std::function<bool(const std::string& program, const std::vector<std::string>& args)> startDetached;
    };
    static Backend systemBackend();

    explicit SystemDesktopServices(Backend backend = systemBackend());

    bool openUrl(const std::string& url) override;
    bool openFolder(const std::string& path) override;
    void revealFile(const std::string& path, std::function<void()> failed = {}) override;
    bool hasSettingsPanel(SettingsPanel panel) const override;
    bool openSettingsPanel(SettingsPanel panel) override;

    static std::string fileUrl(const std::string& path);
    static const char* panelName(SettingsPanel panel);

private:
    Backend backend_;
};

}  // namespace vantory
