#pragma once
// The one gate every usage-analytics event passes. Nothing leaves unless the user opted in (a flag
// in the preferences that is never given a default), the event name and each parameter key are on
// the fixed lists, and each value is a short text, a number or a flag. The gate also applies the
// user's choice to the client's collection and consent switches. Main thread.
#include "platform/foundation/AnalyticsClient.hpp"

#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform {
class AppInfo;
class Defaults;
}

namespace quorvellan {

class AnalyticsManager {
public:
    static constexpr std::string_view enabledKey = "tolvaren.analytics.enabled";
    static constexpr std::size_t kMaxValueLength = 64;

    static const std::set<std::string, std::less<>>& allowedEvents();
    static const std::set<std::string, std::less<>>& allowedParameters();

    // optionsFile: where the client's options are looked for (none: the client stays unconfigured).
    // osMajorVersion feeds the "legacy" marker; this system has no version below 13.
    AnalyticsManager(std::shared_ptr<platform::AnalyticsClient> client, std::shared_ptr<platform::Defaults> defaults,
                     std::optional<std::filesystem::path> optionsFile, int osMajorVersion = 13);

    // The program's gate: the log client, the standard preferences, and the options file of the
    // resource folder (no resource folder: the client stays unconfigured).
    static std::shared_ptr<AnalyticsManager> makeProduction(const platform::AppInfo& info);
    // The process's gate: unconfigured until the start-up installs one with its resource folder.
    static AnalyticsManager& shared();
    // The same, for holders that must keep it alive past a later setShared.
    static std::shared_ptr<AnalyticsManager> sharedPointer();
    static void setShared(std::shared_ptr<AnalyticsManager> manager);

    // Configures the client from its options file once, applies the stored choice and, when opted
    // in, logs "tolvaren_app_started".
    void configure();
    // Sends the event with the parameters that pass the filter, or drops it silently.
    void log(std::string_view name, const boost::json::object& parameters = {});
    // Collection on or off, analytics storage granted or denied; advertising consents always denied.
    void applyConsent(bool enabled);

    bool isOptedIn() const;
    // The parameters that would be sent for these (the filter alone).
    platform::AnalyticsParameters filteredParameters(const boost::json::object& parameters) const;
    platform::AnalyticsClient& client() { return *client_; }

private:
    std::shared_ptr<platform::AnalyticsClient> client_;
    std::shared_ptr<platform::Defaults> defaults_;
    std::optional<std::filesystem::path> optionsFile_;
    int osMajorVersion_;
};

} // namespace quorvellan
