#include "app/logic/UpdateCheckRules.h"

#include "app/logic/VersionComparison.h"

namespace vantory {

bool UpdateCheckRules::automaticCheckDue(std::optional<double> last, double now) {
    if (!last || *last > now) return true;
    return now - *last >= checkInterval;
}

bool UpdateCheckRules::automaticCheckAlerts(const std::string& feedVersion, const std::string& currentVersion,
                                            const std::optional<std::string>& skipped) {
    return isVersionNewer(feedVersion, currentVersion) && (!skipped || *skipped != feedVersion);
}

std::string UpdateCheckRules::availableMessage(const Appcast& feed) { return "Vantory " + feed.version + " Is Available"; }

std::string UpdateCheckRules::availableInformative(const Appcast& feed, const std::string& currentVersion) {
    std::string text = "You have " + (currentVersion.empty() ? std::string("an unknown version") : currentVersion) + ".";
    if (feed.notes && !feed.notes->empty()) text += "\n\n" + *feed.notes;
    return text;
}

std::string UpdateCheckRules::failedInformative(const std::string& errorDescription) {
    return "Could not reach the update server. " + errorDescription;
}

std::string UpdateCheckRules::upToDateInformative(const std::string& currentVersion) {
    return "Vantory " + currentVersion + " is the latest version.";
}

}  // namespace vantory
