#pragma once
#include <optional>
#include <string>

namespace vantory {

// The decoded update feed.
struct Appcast {
    std::string version;
    std::string download;
    std::optional<std::string> notes;
};

// What the user chose in the "available" alert.
enum class UpdateAlertChoice { download, remindLater, skip };

// The alerts of the update checker, shown modally with plain text; a test replaces them.
class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;
    virtual void showMessage(const std::string& message, const std::string& informative) = 0;
    virtual UpdateAlertChoice askAboutUpdate(const std::string& message, const std::string& informative) = 0;
    // Opens the download address with the desktop; false when it could not.
    virtual bool openDownload(const std::string& url) = 0;
};

struct UpdateCheckRules {
    static constexpr double checkInterval = 86400;
    static constexpr const char* lastCheckKey = "updateLastCheckAt";
    static constexpr const char* skippedVersionKey = "updateSkippedVersion";

    // Whether an automatic check is due. A missing last check, or one in the future (a clock
    // set back), counts as the distant past.
    static bool automaticCheckDue(std::optional<double> lastCheckSeconds, double nowSeconds);
    // The automatic check shows the alert only for a newer version the user has not skipped.
    static bool automaticCheckAlerts(const std::string& feedVersion, const std::string& currentVersion,
                                     const std::optional<std::string>& skippedVersion);

    // The "available" alert. Feed texts come from outside: the version and the notes are cut to
    // what an alert can show at once, and the characters that reorder text are shown as
    // escapes, so that the alert reads as the feed wrote it.
    static constexpr size_t shownVersionCharacters = 40;
    static constexpr size_t shownNotesCharacters = 2000;
    static constexpr size_t shownNotesLines = 30;
    static std::string shownFeedText(const std::string& text, size_t maxCharacters, size_t maxLines);
    static std::string availableMessage(const Appcast& feed);
    static std::string availableInformative(const Appcast& feed, const std::string& currentVersion);

    static constexpr const char* developmentMessage = "Development Build";
    static constexpr const char* developmentInformative =
        "This binary is running outside an app bundle, so it has no version to compare. Package the app first.";
    static constexpr const char* failedMessage = "Update Check Failed";
    static std::string failedInformative(const std::string& errorDescription);
    static constexpr const char* upToDateMessage = "You're Up to Date";
    static std::string upToDateInformative(const std::string& currentVersion);
    static constexpr const char* refusedDownloadMessage = "Download Not Opened";
    static constexpr const char* refusedDownload =
        "The download address of this update is not a secure (https) address, so Vantory did not open it.";
};

}  // namespace vantory
