/*
 * Checks the store for a newer version. check() throttles automatic checks, builds the lookup URL
 * and sends one request that overlapping calls share. evaluate() turns the answer into an outcome
 * on the HTTP queue; the outcome is posted back to the main loop. There finish() records the check
 * time for usable automatic answers and runs every queued completion. The version comparison works
 * on dot-separated numbers. localeRegion() reads the country from the locale environment
 * variables.
 */
#include "Quorvellan/app/AppStoreUpdateChecker.hpp"
#include "Quorvellan/app/AppText.hpp"

#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Json.hpp"
#include "platform/foundation/Url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorvellan {

namespace {

// The lookup answer's one field of interest, or nothing when the answer is not of the agreed shape:
// "results" a list whose every element carries a text "version" and a text "trackViewUrl".
struct LookupFirst {
    std::string version;
    std::string trackViewUrl;
};
// A nullopt result means a malformed answer. Every element is checked, so one bad element after a
// good first one still rejects the whole answer. Only the first element's values are kept.
std::optional<LookupFirst> decodeLookup(std::string_view body, bool& emptyResults) {
    auto parsed = platform::parseJsonObject(body);
    if (!parsed) return std::nullopt;
    const auto* results = parsed->if_contains("results");
    if (!results || !results->is_array()) return std::nullopt;
    std::optional<LookupFirst> first;
    for (const auto& element : results->get_array()) {
        if (!element.is_object()) return std::nullopt;
        const auto& o = element.get_object();
        const auto* version = o.if_contains("version");
        const auto* link = o.if_contains("trackViewUrl");
        if (!version || !version->is_string() || !link || !link->is_string()) return std::nullopt;
        if (!first) first = LookupFirst{std::string(version->get_string()), std::string(link->get_string())};
    }
    emptyResults = !first;
    // An empty list still returns a value, an empty LookupFirst; only emptyResults tells it apart
    // from a real entry, so callers must check the flag.
    return first ? first : std::optional<LookupFirst>(LookupFirst{});
}

} // namespace

std::vector<std::int64_t> AppVersionPolicy::numericParts(std::string_view version) {
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        // When no dot is left, the length is npos, which takes the rest of the string.
        const std::string_view piece = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // The digit check is what rejects signs and spaces. "1..2" and "1." fail here on an empty
        // piece.
        if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) return {};
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // A piece too large for int64 makes from_chars report out of range, which empties the
        // result.
        if (ec != std::errc{} || end != piece.data() + piece.size()) return {};
        parts.push_back(value);
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// For example, "1.10" against "1.9" compares 10 with 9 and gives true. "1.2" against "1.2.0" pads
// with 0, finds no difference and gives false.
bool AppVersionPolicy::isNewer(std::string_view version, std::string_view than) {
    const auto a = numericParts(version);
    const auto b = numericParts(than);
    if (a.empty() || b.empty()) return false;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

AppStoreUpdateChecker::AppStoreUpdateChecker(Services services) : services_(std::move(services)) {
    // Same non-owning aliasing of the standard preferences as in the analytics gate.
    if (!services_.defaults)
        services_.defaults = std::shared_ptr<platform::Defaults>(std::shared_ptr<platform::Defaults>{}, &platform::Defaults::standard());
}

const platform::AppInfo& AppStoreUpdateChecker::info() const {
    return services_.info ? *services_.info : platform::AppInfo::main();
}

std::string AppStoreUpdateChecker::lookupUrlBase() const {
    auto configured = services_.defaults->getString(lookupUrlKey);
    // An absent or empty preference falls back to the built-in lookup URL.
    return configured && !configured->empty() ? *configured : std::string(kDefaultLookupUrl);
}

std::set<std::string> AppStoreUpdateChecker::allowedStoreHosts() const {
    std::set<std::string> hosts;
    // A lookup URL that does not parse adds no host, but the product-page host is always added.
    // When both hosts are the same, the set holds one entry.
    if (auto url = platform::Url::parse(lookupUrlBase()); url && !url->host().empty()) hosts.insert(apptext::lowercased(url->host()));
    auto product = services_.defaults->getString(productPageHostKey);
    hosts.insert(apptext::lowercased(product && !product->empty() ? *product : std::string(kDefaultProductPageHost)));
    return hosts;
}

std::optional<std::string> AppStoreUpdateChecker::lookupURL(std::string_view appID,
                                                            std::optional<std::string> storefrontCountry) const {
    auto base = platform::Url::parse(lookupUrlBase());
    // Only an https base with a host is used; otherwise no request is made.
    if (!base || apptext::lowercased(base->scheme()) != "https" || base->host().empty()) return std::nullopt;
    std::optional<std::string> country = storefrontCountry;
    // The locale provider is consulted only when no storefront country is given; the storefront's
    // country wins.
    if (!country && services_.localeRegion) country = services_.localeRegion();
    std::vector<std::pair<std::string, std::string>> items = {{"id", std::string(appID)}, {"entity", "software"}};
    // Without a known country the store answers for its default; no country is made up.
    if (country && !country->empty()) items.emplace_back("country", apptext::lowercased(*country));
    return base->withQueryItems(items).string();
}

AppStoreUpdateChecker::Result AppStoreUpdateChecker::evaluate(const platform::HttpResult& answer,
                                                              std::string_view installedVersion,
                                                              const std::set<std::string>& allowedHosts) {
    // A transport failure and any status other than 200 are treated the same way.
    if (!answer || answer->status != 200) return Result::unavailable();
    bool empty = false;
    const auto first = decodeLookup(answer->body, empty);
    if (!first || empty) return Result::unavailable();
    const auto link = platform::Url::parse(first->trackViewUrl);
    // The store link's host is lower-cased and must be in the allowed set, which was built
    // lower-cased, so the match ignores case.
    if (!link || apptext::lowercased(link->scheme()) != "https" || !allowedHosts.contains(apptext::lowercased(link->host())))
        return Result::unavailable();
    // A version that does not read as numbers on either side says nothing about being up to date.
    if (AppVersionPolicy::numericParts(first->version).empty() || AppVersionPolicy::numericParts(installedVersion).empty())
        return Result::unavailable();
    // A store version older than the installed one, for example store 1.2 with 1.3 installed, is
    // reported as current with the store's version.
    if (AppVersionPolicy::isNewer(first->version, installedVersion))
        return Result::updateAvailable(AppStoreRelease{first->version, link->string()});
    return Result::current(first->version);
}

void AppStoreUpdateChecker::check(bool force, std::optional<std::string> storefrontCountry, Completion completion) {
    // An overlapping call only queues its completion. Its force flag and country are not used, and
    // no throttle applies to it.
    if (requestInFlight_) {
        callbacks_.push_back(std::move(completion));
        return;
    }
    // Microseconds to seconds, matching the stored time and kMinimumInterval.
    const double now = double(loop().clock().wallMicros()) / 1e6;
    if (!force) {
        const double last = services_.defaults->getDouble(lastCheckKey);
        // A recorded time in the future (a clock set back) does not hold checks off.
        if (last <= now && now - last < kMinimumInterval) {
            completion(Result::skipped());
            return;
        }
    }
    // These early exits answer at once and leave requestInFlight_ false, so no request state is
    // started.
    const auto installed = info().shortVersion();
    if (!installed) {
        completion(Result::unavailable());
        return;
    }
    const auto appId = info().string("QuorvellanAppStoreID");
    if (!appId || appId->empty()) {
        completion(Result::unavailable());
        return;
    }
    const auto url = lookupURL(*appId, std::move(storefrontCountry));
    if (!url) {
        completion(Result::unavailable());
        return;
    }
    // From here on, later calls join this request; callbacks_ starts with just this caller.
    requestInFlight_ = true;
    // Only automatic checks record their time; a forced check leaves the throttle as it was.
    shouldRecordAutomaticCheck_ = !force;
    callbacks_ = {std::move(completion)};

    platform::HttpRequest request;
    request.url = *url;
    // If the checker is gone when the answer arrives, the result is dropped and the queued
    // completions never run.
    std::weak_ptr<AppStoreUpdateChecker> weak = weak_from_this();
    platform::MainLoop* mainLoop = &loop();
    // The installed version and allowed hosts are captured by value, so evaluate() runs off the
    // main loop without reading the checker. The hosts are fixed when the request is sent.
    auto onAnswer = [weak, mainLoop, installed = *installed, hosts = allowedStoreHosts()](platform::HttpResult answer) {
        Result result = evaluate(answer, installed, hosts);
        // Only the finished outcome crosses to the main loop, where finish() runs.
        mainLoop->post([weak, result = std::move(result)]() mutable {
            if (auto self = weak.lock()) self->finish(std::move(result));
        });
    };
    if (services_.transport)
        services_.transport(std::move(request), std::move(onAnswer));
    else
        platform::HttpClient::shared().send(std::move(request), platform::TrustPolicy::system(), std::move(onAnswer));
}

void AppStoreUpdateChecker::finish(Result result) {
    requestInFlight_ = false;
    // An unavailable answer records nothing, so the next automatic check tries again instead of
    // waiting a day.
    if (shouldRecordAutomaticCheck_ && (result.kind == Result::Kind::current || result.kind == Result::Kind::updateAvailable))
        services_.defaults->setDouble(lastCheckKey, double(loop().clock().wallMicros()) / 1e6);
    shouldRecordAutomaticCheck_ = false;
    // The callbacks are moved out before any of them runs, so a completion that calls check()
    // starts a fresh request with its own callbacks_.
    auto taken = std::move(callbacks_);
    callbacks_.clear();
    for (auto& c : taken) c(result);
}

std::optional<std::string> AppStoreUpdateChecker::localeRegion(const platform::LaunchEnvironment& launch) {
    // The first variable that is set and non-empty decides. If it has no region, the result is
    // none; later variables are not tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = launch.environment(name);
        if (!value || value->empty()) continue;
        // language[_territory][.codeset][@modifier]
        std::string_view v = *value;
        // The codeset and modifier are cut off at whichever comes first. When neither is present,
        // the npos length keeps the whole value; for example, "en_US.UTF-8" becomes "en_US".
        v = v.substr(0, std::min(v.find('.'), v.find('@')));
        const auto underscore = v.find('_');
        if (underscore == std::string_view::npos) return std::nullopt;
        const std::string_view region = v.substr(underscore + 1);
        // The region must be one to three ASCII letters or digits, so "US" and "419" pass and
        // become "us" and "419".
        if (region.empty() || region.size() > 3 ||
            !std::ranges::all_of(region, [](unsigned char c) { return std::isalnum(c) != 0; }))
            return std::nullopt;
        return apptext::lowercased(std::string(region));
    }
    return std::nullopt;
}

} // namespace quorvellan
