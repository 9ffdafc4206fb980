#pragma once
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/logic/UpdateCheckRules.h"
#include "platform/core/Result.h"

class QNetworkAccessManager;

namespace vantory {

class UserDefaults;

// Fetches the update feed and tells the user about a newer version. It never downloads
// anything itself: "Download" opens the feed's https address with the desktop.
//
// Created, used and destroyed on the main thread; the network wait never blocks it.
class UpdateChecker {
public:
    struct Options {
        // Absent: no feed is known, so the automatic check does nothing.
        std::optional<QUrl> feedURL;
        // Empty: a build without a version; the manual check says so.
        std::string currentVersion;
        // For the whole request, from sending it to the last byte of the reply.
        int timeoutMs = 15000;
        // Wall-clock seconds since 1970.
        std::function<double()> now;
    };

    // The feed address: VANTORY_UPDATE_FEED_URL when set (http or https; anything else means no
    // feed), else the built-in https address when the build names a host, else none.
    static std::optional<QUrl> feedURL();
    static std::optional<QUrl> feedURLFrom(const QString& overrideText, const QString& builtInHost);
    static std::string currentVersion();
    static Options defaultOptions();

    // A feed is a few kilobytes; a longer reply is refused unread.
    static constexpr qint64 kMaxFeedBytes = 1 << 20;
    static constexpr size_t kMaxVersionBytes = 256;
    static constexpr const char* noFeedAddress = "This build has no update feed address.";

    static bool isVersion(const std::string& candidate, const std::string& newerThan);
    // Decodes a feed document; the error names what is wrong.
    static Result<Appcast> decodeAppcast(const QByteArray& body);

    UpdateChecker(UserDefaults& defaults, UpdatePresenter& presenter, Options options);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Once at launch: at most once a day, silent unless there is a newer version that was not
    // skipped.
    void checkAutomatically();
    // "Check for Updates…": always answers with an alert.
    void checkManually();
    void fetchAppcast(std::function<void(Result<Appcast>)> completion);
    void presentUpdateAlert(const Appcast& feed);

    const Options& options() const { return options_; }

private:
    UserDefaults& defaults_;
    UpdatePresenter& presenter_;
    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace vantory
