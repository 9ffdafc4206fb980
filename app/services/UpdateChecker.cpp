/*
 * Reads a JSON feed over the network, compares its version with the running one and lets a
 * presenter talk to the user. checkAutomatically() and checkManually() both go through
 * fetchAppcast(), which downloads under a size limit and a deadline and passes the body to
 * decodeAppcast(); a newer version ends in presentUpdateAlert(). The automatic check records its
 * time and honours the skipped version that the alert stores, while the manual one reads neither.
 */
#include "app/services/UpdateChecker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

#include "app/logic/VersionComparison.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

namespace {

bool isHttpURL(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == "https" || url.scheme() == "http");
}

}  // namespace

// A set override is final: if it is malformed or has another scheme, such as ftp, the result is no
// feed, not the built-in host. Strict parsing rejects a malformed address where the tolerant mode
// would try to repair it.
std::optional<QUrl> UpdateChecker::feedURLFrom(const QString& overrideText, const QString& builtInHost) {
    if (!overrideText.isEmpty()) {
        QUrl url(overrideText, QUrl::StrictMode);
        if (!isHttpURL(url)) return std::nullopt;
        return url;
    }
    if (builtInHost.isEmpty()) return std::nullopt;
    QUrl url("https://" + builtInHost + "/vantory/appcast.json", QUrl::StrictMode);
    if (!isHttpURL(url)) return std::nullopt;
    return url;
}

std::optional<QUrl> UpdateChecker::feedURL() {
    // An unset variable reads as an empty string, so unset and set-but-empty both fall through to
    // the built-in host.
    return feedURLFrom(qEnvironmentVariable("VANTORY_UPDATE_FEED_URL"), QStringLiteral(VANTORY_UPDATE_FEED_HOST));
}

std::string UpdateChecker::currentVersion() { return VANTORY_VERSION; }

UpdateChecker::Options UpdateChecker::defaultOptions() {
    Options o;
    o.feedURL = feedURL();
    o.currentVersion = currentVersion();
    o.now = [] { return DefaultsDate::now().secondsSince1970; };
    return o;
}

bool UpdateChecker::isVersion(const std::string& candidate, const std::string& newerThan) {
    return isVersionNewer(candidate, newerThan);
}

// Stops at the first fault and returns it as the error. "version" and "download" are required;
// fields that are not looked up here are ignored.
Result<Appcast> UpdateChecker::decodeAppcast(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (doc.isNull()) return Error("The update feed is not valid JSON (" + parseError.errorString().toStdString() + ").");
    if (!doc.isObject()) return Error("The update feed is not a JSON object.");
    const QJsonObject o = doc.object();
    // Fetches a required field and keeps a missing key apart from one of the wrong type, so the
    // message tells which it was.
    auto text = [&](const char* key) -> Result<std::string> {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) return Error(std::string("The update feed has no \"") + key + "\".");
        if (!v.isString()) return Error(std::string("The update feed's \"") + key + "\" is not text.");
        return v.toString().toStdString();
    };
    auto version = text("version");
    if (!version) return version.error();
    // Kept as the skipped version in the settings: a version is a short text.
    if (version->size() > kMaxVersionBytes) return Error("The update feed's \"version\" is too long to be a version.");
    auto download = text("download");
    if (!download) return download.error();
    // Any scheme passes here. The https rule is applied in presentUpdateAlert() when the user
    // chooses to download, so a feed with another kind of address still announces its version.
    const QUrl url(QString::fromStdString(*download), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return Error("The update feed's \"download\" is not an address.");
    Appcast feed{*version, *download, std::nullopt};
    // Absent and null both mean no notes, but a number or an object here rejects the whole feed.
    const QJsonValue notes = o.value("notes");
    if (notes.isString()) {
        feed.notes = notes.toString().toStdString();
    } else if (!notes.isUndefined() && !notes.isNull()) {
        return Error("The update feed's \"notes\" is not text.");
    }
    return feed;
}

UpdateChecker::UpdateChecker(UserDefaults& defaults, UpdatePresenter& presenter, Options options)
    : defaults_(defaults), presenter_(presenter), options_(std::move(options)),
      network_(std::make_unique<QNetworkAccessManager>()) {
    // checkAutomatically() calls the clock without testing it, so options built by hand need one
    // too.
    if (!options_.now) options_.now = [] { return DefaultsDate::now().secondsSince1970; };
}

UpdateChecker::~UpdateChecker() = default;

// With no feed address the completion runs before this returns; otherwise it runs later from the
// event loop, so callers must cope with both.
void UpdateChecker::fetchAppcast(std::function<void(Result<Appcast>)> completion) {
    requireMainThread("UpdateChecker::fetchAppcast");
    if (!options_.feedURL) {
        completion(Error(noFeedAddress));
        return;
    }
    QNetworkRequest request(*options_.feedURL);
    // The answer has to come from the server: a cached feed could hide a version published since.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(options_.timeoutMs);
    QNetworkReply* reply = network_->get(request);
    // The reply is read as it arrives into a body of bounded size: the server decides how much
    // it sends and how slowly, so the limit and the deadline are ours.
    reply->setReadBufferSize(64 * 1024);
    struct Transfer {
        QByteArray body;
        std::optional<std::string> failure;
    };
    auto transfer = std::make_shared<Transfer>();
    const int timeoutMs = options_.timeoutMs;
    const std::string tooLarge = "The update feed is larger than " + std::to_string(kMaxFeedBytes >> 20) + " MB, so it was not read.";
    // Rounded up to whole seconds: 15000 ms gives 15, 1500 ms gives 2 and 1000 ms gives "1
    // second".
    const std::string tooSlow = "The update server did not answer within " + std::to_string((timeoutMs + 999) / 1000) +
                                (timeoutMs > 1000 ? " seconds." : " second.");
    // The first reason wins. It is stored before abort(), because abort() runs the finished
    // handler below, which reports the stored reason.
    auto refuse = [reply, transfer](const std::string& why) {
        if (transfer->failure || reply->isFinished()) return;
        transfer->failure = why;
        reply->abort();  // finishes the reply at once
    };
    // The transfer timeout set on the request only measures silence, so a server that sends a byte
    // now and then would never reach it. This timer limits the whole transfer, and as the reply's
    // child it is deleted with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [refuse, tooSlow] { refuse(tooSlow); });
    deadline->start(timeoutMs);
    // A declared length over the limit ends the transfer before the body is read. The header may
    // be missing or wrong, so the bytes are counted as well.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxFeedBytes) refuse(tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, transfer, refuse, tooLarge] {
        while (!transfer->failure && reply->bytesAvailable() > 0) {
            // Reads up to one byte past the limit: a body of exactly kMaxFeedBytes passes, and the
            // extra byte shows that there is more without storing it all.
            transfer->body += reply->read(std::min<qint64>(reply->bytesAvailable(), kMaxFeedBytes + 1 - transfer->body.size()));
            if (transfer->body.size() > kMaxFeedBytes) refuse(tooLarge);
        }
    });
    // The connection's context is network_, so destroying the checker ends it and a completion
    // that holds the checker is not called afterwards.
    QObject::connect(reply, &QNetworkReply::finished, network_.get(), [reply, transfer, deadline, completion, tooSlow, tooLarge] {
        deadline->stop();
        reply->deleteLater();
        if (transfer->failure) {
            completion(Error(*transfer->failure));
            return;
        }
        // Looked at before error(), since Qt reports a status such as 404 as an error too and the
        // user should see the number. It is not valid when no HTTP answer arrived.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            completion(Error("The update server answered with HTTP status " + std::to_string(status.toInt()) + "."));
            return;
        }
        // The request's own transfer timeout ends up here without a stored failure, so it gets the
        // same text as the deadline.
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
            completion(Error(tooSlow));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            completion(Error(reply->errorString().toStdString()));
            return;
        }
        // Bytes may still be buffered when the reply finishes, so the rest is read under the same
        // limit.
        transfer->body += reply->read(kMaxFeedBytes + 1 - transfer->body.size());
        if (transfer->body.size() > kMaxFeedBytes) {
            completion(Error(tooLarge));
            return;
        }
        completion(decodeAppcast(transfer->body));
    });
}

void UpdateChecker::checkAutomatically() {
    requireMainThread("UpdateChecker::checkAutomatically");
    if (options_.currentVersion.empty() || !options_.feedURL) return;
    std::optional<double> last;
    if (auto d = defaults_.date(UpdateCheckRules::lastCheckKey)) last = d->secondsSince1970;
    const double now = options_.now();
    if (!UpdateCheckRules::automaticCheckDue(last, now)) return;
    // Stored before fetching, so a failed attempt also waits a day.
    defaults_.setDate(UpdateCheckRules::lastCheckKey, DefaultsDate{now});
    // A failed fetch is dropped without a word, because the user did not ask for this check.
    fetchAppcast([this](Result<Appcast> feed) {
        if (!feed) return;
        if (UpdateCheckRules::automaticCheckAlerts(feed->version, options_.currentVersion,
                                                   defaults_.string(UpdateCheckRules::skippedVersionKey)))
            presentUpdateAlert(*feed);
    });
}

void UpdateChecker::checkManually() {
    requireMainThread("UpdateChecker::checkManually");
    if (options_.currentVersion.empty()) {
        presenter_.showMessage(UpdateCheckRules::developmentMessage, UpdateCheckRules::developmentInformative);
        return;
    }
    if (!options_.feedURL) {
        // Nothing was tried, so nothing failed to be reached.
        presenter_.showMessage(UpdateCheckRules::failedMessage, noFeedAddress);
        return;
    }
    fetchAppcast([this](Result<Appcast> feed) {
        if (!feed) {
            presenter_.showMessage(UpdateCheckRules::failedMessage, UpdateCheckRules::failedInformative(feed.error().message));
        } else if (isVersion(feed->version, options_.currentVersion)) {
            presentUpdateAlert(*feed);
        } else {
            presenter_.showMessage(UpdateCheckRules::upToDateMessage,
                                   UpdateCheckRules::upToDateInformative(options_.currentVersion));
        }
    });
}

// Waits for the presenter's answer and acts on it. Reached from both checks, so a manual check can
// offer a version that was skipped before.
void UpdateChecker::presentUpdateAlert(const Appcast& feed) {
    requireMainThread("UpdateChecker::presentUpdateAlert");
    const UpdateAlertChoice choice = presenter_.askAboutUpdate(UpdateCheckRules::availableMessage(feed),
                                                               UpdateCheckRules::availableInformative(feed, options_.currentVersion));
    switch (choice) {
        case UpdateAlertChoice::download: {
            // Only a secure address is handed to the desktop: the feed could be tampered with.
            const QUrl url(QString::fromStdString(feed.download), QUrl::StrictMode);
            if (url.scheme() != "https" || url.host().isEmpty()) {
                presenter_.showMessage(UpdateCheckRules::refusedDownloadMessage, UpdateCheckRules::refusedDownload);
                return;
            }
            presenter_.openDownload(url.toString().toStdString());
            break;
        }
        case UpdateAlertChoice::skip: defaults_.setString(UpdateCheckRules::skippedVersionKey, feed.version); break;
        // Nothing is stored, so a later automatic check can offer the same version again.
        case UpdateAlertChoice::remindLater: break;
    }
}

}  // namespace vantory
