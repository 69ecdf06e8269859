#pragma once
// Asks the store's lookup service which version it offers, compares it with the installed one and
// reports one of four outcomes. Automatic checks are limited to one usable answer a day; a forced
// (user-initiated) check goes at any time; checks that overlap share one request. No interface of
// its own: the main screen decides when to check and what to show. Main thread; the answer is read
// on the HTTP client's queue and only the outcome comes back to the main loop.
//
// Where it asks is configuration (preferences with built-in defaults): the lookup URL and the
// store's product-page host. A store link is believed only over https and on one of two hosts, the
// lookup URL's own and the product-page host.
#include "platform/foundation/LaunchEnvironment.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/net/HttpClient.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class AppInfo;
class Defaults;
} // namespace platform

namespace quorvellan {

struct AppStoreRelease {
    std::string version; // as the store gave it
    std::string storeURL; // https, on an allowed store host
    friend bool operator==(const AppStoreRelease&, const AppStoreRelease&) = default;
};

struct AppStoreUpdateCheckResult {
    enum class Kind { current, updateAvailable, skipped, unavailable };
    Kind kind = Kind::unavailable;
    std::optional<std::string> storeVersion; // current
    std::optional<AppStoreRelease> release;   // updateAvailable

    static AppStoreUpdateCheckResult current(std::string storeVersion) { return {Kind::current, std::move(storeVersion), {}}; }
    static AppStoreUpdateCheckResult updateAvailable(AppStoreRelease r) { return {Kind::updateAvailable, {}, std::move(r)}; }
    static AppStoreUpdateCheckResult skipped() { return {Kind::skipped, {}, {}}; }
    static AppStoreUpdateCheckResult unavailable() { return {Kind::unavailable, {}, {}}; }
    friend bool operator==(const AppStoreUpdateCheckResult&, const AppStoreUpdateCheckResult&) = default;
};

namespace AppVersionPolicy {
// "1.10.3" gives 1, 10, 3. Any empty piece, a character other than an ASCII digit, or a piece that
// does not fit a 64-bit integer makes the whole result empty.
std::vector<std::int64_t> numericParts(std::string_view version);
// Strictly newer, position by position (a missing position counts as 0); false when either side
// does not read as numbers.
bool isNewer(std::string_view version, std::string_view than);
} // namespace AppVersionPolicy

class AppStoreUpdateChecker : public std::enable_shared_from_this<AppStoreUpdateChecker> {
public:
    using Result = AppStoreUpdateCheckResult;
    using Completion = std::function<void(Result)>;
    // One GET; the completion may run on any thread.
    using Transport = std::function<void(platform::HttpRequest, std::function<void(platform::HttpResult)>)>;

    static constexpr std::string_view lastCheckKey = "tolvaren-app-store-last-check-at-v1";
    static constexpr std::string_view lookupUrlKey = "quor-vellan-update-lookup-url";
    static constexpr std::string_view productPageHostKey = "quor-vellan-update-product-host";
    static constexpr std::string_view kDefaultLookupUrl = "https://lookup.quorvellan.example/lookup";
    static constexpr std::string_view kDefaultProductPageHost = "apps.quorvellan.example";
    static constexpr double kMinimumInterval = 86400;

    struct Services {
        std::shared_ptr<platform::Defaults> defaults;
        std::shared_ptr<platform::AppInfo> info; // null: AppInfo::main()
        Transport transport;                     // empty: HttpClient::shared() with the system trust
        std::function<std::optional<std::string>()> localeRegion; // empty: none
        platform::MainLoop* loop = nullptr;                        // null: MainLoop::main()
    };
    explicit AppStoreUpdateChecker(Services services);
    static std::shared_ptr<AppStoreUpdateChecker> make(Services services) {
        return std::make_shared<AppStoreUpdateChecker>(std::move(services));
    }

    // Main loop only. The completion runs on the main loop: inside the call when the outcome is known
    // without asking (skipped, or unavailable before any request), else once the shared request ends.
    void check(bool force, std::optional<std::string> storefrontCountry, Completion completion);

    // The lookup URL for an identifier: "id", "entity" = "software" and, when a country is known
    // (the storefront's, else the locale's region), "country", all lower-case; none when the
    // configured lookup URL is not an absolute https URL.
    std::optional<std::string> lookupURL(std::string_view appID, std::optional<std::string> storefrontCountry) const;
    // The lookup host and the product-page host, lower-cased.
    std::set<std::string> allowedStoreHosts() const;
    bool requestInFlight() const { return requestInFlight_; }

    // The outcome of one answer (pure: what the HTTP client's queue runs).
    static Result evaluate(const platform::HttpResult& answer, std::string_view installedVersion,
                           const std::set<std::string>& allowedHosts);
    // The region of the locale named by LC_ALL, LC_MESSAGES or LANG (the first set and non-empty):
    // "en_US.UTF-8" gives "us"; "C", "POSIX" or a name without a region give none.
    static std::optional<std::string> localeRegion(const platform::LaunchEnvironment& launch);

private:
    void finish(Result result);
    platform::MainLoop& loop() const { return services_.loop ? *services_.loop : platform::MainLoop::main(); }
    const platform::AppInfo& info() const;
    std::string lookupUrlBase() const;

    Services services_;
    std::vector<Completion> callbacks_;
    bool requestInFlight_ = false;
    bool shouldRecordAutomaticCheck_ = false;
};

} // namespace quorvellan
