#pragma once
// The usage-analytics client the app's analytics gate talks to. The gate decides what may be sent;
// the client only carries it. The production client (LogAnalyticsClient) sends nothing anywhere: it
// writes the event name, never a parameter, to the log, and only once it was configured from its
// options file in the resource folder. The recording client is for tests. Main thread.
#include "platform/foundation/Expected.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// A parameter value the client accepts: text, a whole or real number, or a flag.
using AnalyticsValue = std::variant<std::string, std::int64_t, double, bool>;
using AnalyticsParameters = std::map<std::string, AnalyticsValue, std::less<>>;

// What the client stores about the user's consent. Only analyticsStorage serves usage analytics;
// the others are about advertising use of the data.
enum class AnalyticsConsentType { analyticsStorage, adStorage, adUserData, adPersonalization };
enum class AnalyticsConsentStatus { granted, denied };

// The options file: a JSON object {"appId": text, "logTag": optional text}. appId must be a
// non-empty text of at most 128 printable ASCII characters.
struct AnalyticsOptions {
    std::string appId;
    std::string logTag = "[Analytics]";
    friend bool operator==(const AnalyticsOptions&, const AnalyticsOptions&) = default;

    static constexpr std::string_view kFileName = "analytics-options.json";
    // The options of a file's text; an error naming the check that failed otherwise.
    static platform::expected<AnalyticsOptions, std::string> parse(std::string_view text);
    // Reads and parses the file; files over 64 KiB are refused.
    static platform::expected<AnalyticsOptions, std::string> load(const std::filesystem::path& file);
};

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual bool isConfigured() const = 0;
    virtual void configure(const AnalyticsOptions& options) = 0;
    virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual void setConsent(const std::map<AnalyticsConsentType, AnalyticsConsentStatus>& consent) = 0;
    virtual void logEvent(std::string_view name, const AnalyticsParameters& parameters) = 0;
};

// Writes "<logTag> event <name>" for each event while configured and collecting; nothing else
// leaves the process.
class LogAnalyticsClient final : public AnalyticsClient {
public:
    bool isConfigured() const override { return options_.has_value(); }
    void configure(const AnalyticsOptions& options) override;
    void setAnalyticsCollectionEnabled(bool enabled) override { collecting_ = enabled; }
    void setConsent(const std::map<AnalyticsConsentType, AnalyticsConsentStatus>& consent) override;
    void logEvent(std::string_view name, const AnalyticsParameters& parameters) override;

    bool isCollecting() const { return collecting_; }
    bool analyticsStorageGranted() const { return storageGranted_; }

private:
    std::optional<AnalyticsOptions> options_;
    bool collecting_ = false;
    bool storageGranted_ = false;
};

// Keeps every call, in order.
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    struct Event {
        std::string name;
        AnalyticsParameters parameters;
        friend bool operator==(const Event&, const Event&) = default;
    };
    bool isConfigured() const override { return options.has_value(); }
    void configure(const AnalyticsOptions& o) override { options = o, ++configureCalls; }
    void setAnalyticsCollectionEnabled(bool enabled) override { collectionEnabled.push_back(enabled); }
    void setConsent(const std::map<AnalyticsConsentType, AnalyticsConsentStatus>& c) override { consents.push_back(c); }
    void logEvent(std::string_view name, const AnalyticsParameters& parameters) override {
        events.push_back({std::string(name), parameters});
    }

    std::optional<AnalyticsOptions> options;
    int configureCalls = 0;
    std::vector<bool> collectionEnabled;
    std::vector<std::map<AnalyticsConsentType, AnalyticsConsentStatus>> consents;
    std::vector<Event> events;
};

} // namespace platform
