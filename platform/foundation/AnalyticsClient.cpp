/*
 * Reads the analytics options file and implements the log-only client. load checks the file's
 * size, reads it and hands the text to parse, which validates appId and the optional logTag.
 * configure keeps the first options it is given. logEvent writes a line only when options are set,
 * collection is on and analytics storage is granted.
 */
#include "platform/foundation/AnalyticsClient.hpp"

#include "platform/foundation/Log.hpp"

#include <boost/json/parse.hpp>

#include <fstream>
#include <sstream>

namespace platform {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::size_t kMaxAppIdLength = 128;

bool printableAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

} // namespace

platform::expected<AnalyticsOptions, std::string> AnalyticsOptions::parse(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec);
    if (ec) return platform::unexpected(std::string("analytics options: not JSON"));
    const auto* obj = v.if_object();
    if (obj == nullptr) return platform::unexpected(std::string("analytics options: not an object"));
    const auto* appId = obj->if_contains("appId");
    if (appId == nullptr || !appId->is_string())
        return platform::unexpected(std::string("analytics options: appId is not a text"));
    AnalyticsOptions out;
    out.appId = std::string(appId->get_string());
    // The length limit counts bytes; printable ASCII is 0x20 to 0x7e, so tabs, newlines and any
    // non-ASCII byte fail.
    if (out.appId.empty() || out.appId.size() > kMaxAppIdLength || !printableAscii(out.appId))
        return platform::unexpected(std::string("analytics options: appId is empty, too long or not printable ASCII"));
    if (const auto* tag = obj->if_contains("logTag")) {
        if (!tag->is_string()) return platform::unexpected(std::string("analytics options: logTag is not a text"));
        std::string t(tag->get_string());
        // logTag uses the same 128-byte limit as appId; when the key is absent the default tag
        // stays.
        if (t.empty() || t.size() > kMaxAppIdLength || !printableAscii(t))
            return platform::unexpected(std::string("analytics options: logTag is empty, too long or not printable ASCII"));
        out.logTag = std::move(t);
    }
    return out;
}

platform::expected<AnalyticsOptions, std::string> AnalyticsOptions::load(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return platform::unexpected(std::string("analytics options: no readable file"));
    // The size is checked before reading, so a 65536-byte file is read and a 65537-byte one is
    // refused unread.
    if (size > kMaxFileBytes) return platform::unexpected(std::string("analytics options: file too large"));
    std::ifstream in(file, std::ios::binary);
    if (!in) return platform::unexpected(std::string("analytics options: no readable file"));
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

void LogAnalyticsClient::configure(const AnalyticsOptions& options) {
    // Only the first configuration counts; later calls are ignored even when they carry different
    // options.
    if (options_) return;
    options_ = options;
}

void LogAnalyticsClient::setConsent(const std::map<AnalyticsConsentType, AnalyticsConsentStatus>& consent) {
    // A map without analyticsStorage leaves the earlier grant as it was; the advertising entries
    // are never read.
    if (auto it = consent.find(AnalyticsConsentType::analyticsStorage); it != consent.end())
        storageGranted_ = it->second == AnalyticsConsentStatus::granted;
}

void LogAnalyticsClient::logEvent(std::string_view name, const AnalyticsParameters&) {
    // Parameters stay in the process: the name alone says what happened.
    if (!options_ || !collecting_ || !storageGranted_) return;
    std::string line = options_->logTag;
    line += " event ";
    line += name;
    Log::line(line);
}

} // namespace platform
