/*
 * Filters usage-analytics events before they reach the analytics client. A process-wide slot holds
 * the current manager; until one is installed, a manager is created on first use with the log
 * client, the standard preferences and no options file, so its client stays unconfigured and drops
 * everything. configure() loads the client's options once, then applies the stored opt-in choice
 * to the client's switches. log() passes an event on only when the user opted in, the name is
 * allowed and the client is configured. The parameters are cut down by filteredParameters(), which
 * also always adds the "legacy" marker.
 */
#include "Quorvellan/app/AnalyticsManager.hpp"

#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/Unicode.hpp"


namespace quorvellan {

namespace {

// A function-local static, so the slot exists from first use; sharedPointer() and setShared() read
// and replace this same pointer.
std::shared_ptr<AnalyticsManager>& sharedSlot() {
    static std::shared_ptr<AnalyticsManager> slot;
    return slot;
}

} // namespace

// The transparent std::less<> comparator lets contains() take a string_view directly, without
// building a std::string for each lookup.
const std::set<std::string, std::less<>>& AnalyticsManager::allowedEvents() {
    static const std::set<std::string, std::less<>> events = {
        "tolvaren_app_started",      "tolvaren_mode_viewed", "tolvaren_connection_changed",
        "tolvaren_pairing_result",   "tolvaren_deck_action", "tolvaren_media_control",
        "tolvaren_analytics_enabled", "tolvaren_update_check", "tolvaren_update_flow",
    };
    return events;
}

const std::set<std::string, std::less<>>& AnalyticsManager::allowedParameters() {
    static const std::set<std::string, std::less<>> keys = {
        "mode", "result", "transport", "action_type", "command", "source", "target_platform", "legacy", "store",
    };
    return keys;
}

AnalyticsManager::AnalyticsManager(std::shared_ptr<platform::AnalyticsClient> client,
                                   std::shared_ptr<platform::Defaults> defaults,
                                   std::optional<std::filesystem::path> optionsFile, int osMajorVersion)
    : client_(std::move(client)), defaults_(std::move(defaults)), optionsFile_(std::move(optionsFile)),
      osMajorVersion_(osMajorVersion) {}

AnalyticsManager& AnalyticsManager::shared() { return *sharedPointer(); }

// Returns a copy of the pointer, so a holder keeps its manager alive even after setShared()
// replaces the slot's contents.
std::shared_ptr<AnalyticsManager> AnalyticsManager::sharedPointer() {
    auto& slot = sharedSlot();
    if (!slot) {
        // Until the start-up installs the gate it means to use, an unconfigured one drops everything.
        std::shared_ptr<platform::Defaults> standard(std::shared_ptr<platform::Defaults>{}, &platform::Defaults::standard());
        slot = std::make_shared<AnalyticsManager>(std::make_shared<platform::LogAnalyticsClient>(), standard,
                                                  std::nullopt);
    }
    return slot;
}

std::shared_ptr<AnalyticsManager> AnalyticsManager::makeProduction(const platform::AppInfo& info) {
    std::optional<std::filesystem::path> file;
    // With no resource folder, file stays nullopt, and configure() never tries to load options.
    if (!info.resourceDirectory().empty()) file = info.resourcePath(platform::AnalyticsOptions::kFileName);
    std::shared_ptr<platform::Defaults> standard(std::shared_ptr<platform::Defaults>{}, &platform::Defaults::standard());
    return std::make_shared<AnalyticsManager>(std::make_shared<platform::LogAnalyticsClient>(), std::move(standard),
                                              std::move(file));
}

void AnalyticsManager::setShared(std::shared_ptr<AnalyticsManager> manager) { sharedSlot() = std::move(manager); }

// A null defaults_ counts as not opted in.
bool AnalyticsManager::isOptedIn() const { return defaults_ && defaults_->getBool(enabledKey); }

void AnalyticsManager::configure() {
    // Options are loaded only while the client is unconfigured, so a second configure() does not
    // reconfigure it. The consent step below still runs on every call.
    if (!client_->isConfigured() && optionsFile_) {
        auto options = platform::AnalyticsOptions::load(*optionsFile_);
        if (options) {
            client_->configure(*options);
        } else if (std::filesystem::exists(*optionsFile_)) {
            // A missing file is the normal case (no analytics); an unreadable one deserves a line.
            platform::Log::line("Quorvellan analytics options unusable: " + options.error());
        }
    }
    // This runs even when no options were loaded; applyConsent() and log() then return early
    // because the client is unconfigured.
    const bool enabled = isOptedIn();
    applyConsent(enabled);
    if (enabled) log("tolvaren_app_started");
}

platform::AnalyticsParameters AnalyticsManager::filteredParameters(const boost::json::object& parameters) const {
    platform::AnalyticsParameters out;
    for (const auto& [key, value] : parameters) {
        // Keys outside the allowed list are skipped silently, not rejected with the event.
        if (!allowedParameters().contains(std::string_view(key))) continue;
        if (value.is_string()) {
            const auto& s = value.get_string();
            const std::string_view text(s.data(), s.size());
            // Length is counted in graphemes, not bytes. A 65-grapheme value is dropped whole, not
            // truncated, and so is invalid UTF-8.
            if (!platform::unicode::isValidUtf8(text) || platform::unicode::graphemeCount(text) > kMaxValueLength) continue;
            out.emplace(std::string(key), std::string(text));
        } else if (value.is_bool()) {
            out.emplace(std::string(key), value.get_bool());
        } else if (value.is_int64()) {
            out.emplace(std::string(key), value.get_int64());
        } else if (value.is_uint64()) {
            // Unsigned values go out as double, which loses exactness above 2^53.
            out.emplace(std::string(key), static_cast<double>(value.get_uint64()));
        } else if (value.is_double()) {
            out.emplace(std::string(key), value.get_double());
        }
        // Lists, records and null are never sent.
    }
    // This overwrites any caller-supplied "legacy" value, which had passed the allowed list. With
    // osMajorVersion_ 12 it sends "true"; with 13, the default, it sends "false".
    out.insert_or_assign("legacy", std::string(osMajorVersion_ < 13 ? "true" : "false"));
    return out;
}

void AnalyticsManager::log(std::string_view name, const boost::json::object& parameters) {
    // All three conditions must hold; if any fails, the event is dropped with no log line.
    if (!isOptedIn() || !allowedEvents().contains(name) || !client_->isConfigured()) return;
    client_->logEvent(name, filteredParameters(parameters));
}

void AnalyticsManager::applyConsent(bool enabled) {
    // On an unconfigured client, neither collection nor consent is touched.
    if (!client_->isConfigured()) return;
    using platform::AnalyticsConsentStatus;
    using platform::AnalyticsConsentType;
    client_->setAnalyticsCollectionEnabled(enabled);
    // Only analytics storage follows the user's choice; every advertising-related consent is sent
    // as denied.
    client_->setConsent({
        {AnalyticsConsentType::analyticsStorage, enabled ? AnalyticsConsentStatus::granted : AnalyticsConsentStatus::denied},
        {AnalyticsConsentType::adStorage, AnalyticsConsentStatus::denied},
        {AnalyticsConsentType::adUserData, AnalyticsConsentStatus::denied},
        {AnalyticsConsentType::adPersonalization, AnalyticsConsentStatus::denied},
    });
}

} // namespace quorvellan
