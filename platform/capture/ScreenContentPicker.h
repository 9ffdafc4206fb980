#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/capture/ScreenContent.h"
#include "platform/core/Result.h"

namespace vantory {

class ScreenStream;

enum class ScreenPickerMode { singleWindow, singleApplication, singleDisplay, multipleWindows, multipleApplications };

struct ScreenPickerConfiguration {
    std::set<ScreenPickerMode> allowedPickerModes{ScreenPickerMode::singleWindow, ScreenPickerMode::singleApplication,
                                                  ScreenPickerMode::singleDisplay};
    bool allowsChangingSelectedContent = true;
    // WM_CLASS names whose windows are never offered.
    std::vector<std::string> excludedBundleIDs;
};

class ScreenPickerObserver {
public:
    virtual ~ScreenPickerObserver() = default;
    virtual void contentSharingPickerDidCancel(ScreenStream* stream) = 0;
    virtual void contentSharingPickerDidUpdate(const ScreenContentFilter& filter, ScreenStream* stream) = 0;
    virtual void contentSharingPickerStartDidFail(const Error& error) = 0;
};

// The screen picker's model: what can be shared (displays, applications, windows; this
// process's own windows left out) and the filters for a choice. A picker dialog in the shell
// lists `content()` and reports the user's choice through `select`, `cancel` or `fail`, which
// reach every observer on the calling thread.
class ScreenContentPicker {
public:
    static ScreenContentPicker& shared();
    ScreenContentPicker() = default;

    // Held weakly: an observer that ends is forgotten, with nothing to undo.
    void addObserver(const std::shared_ptr<ScreenPickerObserver>& observer);

    bool isActive() const;
    void setActive(bool active);
    int maximumStreamCount() const;
    void setMaximumStreamCount(int count);
    ScreenPickerConfiguration configuration() const;
    void setConfiguration(ScreenPickerConfiguration configuration);

    // The dialog that shows the picker, installed by the shell. `present()` shows it plainly,
    // `present(stream, style)` to change what a running stream shares.
    using Presenter = std::function<void(ScreenStream* stream, ScreenContentStyle style)>;
    void setPresenter(Presenter presenter);
    void present();
    void present(ScreenStream* stream, ScreenContentStyle style);

    // What can be shared, from the X server named by `displayName` ("" = $DISPLAY). Fails
    // without an X server. In a Wayland session the displays cannot be picked.
    Result<ShareableContent> content(const std::string& displayName = "") const;

    static ScreenContentFilter filterForDisplay(const ScreenDisplay& display, const std::string& displayName = "");
    static ScreenContentFilter filterForWindow(const ScreenWindow& window, const std::string& displayName = "");
    // The application's windows on the display that shows most of them.
    static ScreenContentFilter filterForApplication(const ScreenApplication& application, const ShareableContent& content,
                                                    const std::string& displayName = "");

    // The dialog's reports.
    void select(const ScreenContentFilter& filter, ScreenStream* stream);
    void cancel(ScreenStream* stream);
    void fail(const Error& error);

private:
    std::vector<std::shared_ptr<ScreenPickerObserver>> liveObservers() const;

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<ScreenPickerObserver>> observers_;
    bool active_ = false;
    int maximumStreamCount_ = 0;
    ScreenPickerConfiguration configuration_;
    Presenter presenter_;
};

}  // namespace vantory
