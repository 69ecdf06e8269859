#include "platform/foundation/DateFormat.hpp"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace platform {

namespace {

std::unique_ptr<icu::TimeZone> makeZone(const std::string& id) {
    if (id.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

// ICU's UDate is milliseconds as a double; floor so that instants before 1970 keep their second.
UDate toUDate(std::int64_t wallMicros) {
    std::int64_t ms = wallMicros / 1000;
    if (wallMicros % 1000 < 0) --ms;
    return UDate(ms);
}

} // namespace

DateFormatter::DateFormatter() : locale_(localeFromEnvironment()), zone_(zoneFromEnvironment()) {}

std::string DateFormatter::localeFromEnvironment() {
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang) lang = std::getenv("LC_TIME");
    if (!lang || !*lang) lang = std::getenv("LANG");
    std::string id = lang ? lang : "";
    if (auto dot = id.find_first_of(".@"); dot != std::string::npos) id.resize(dot);
    if (id.empty() || id == "C" || id == "POSIX") return "en_US_POSIX";
    return id;
}

std::string DateFormatter::zoneFromEnvironment() {
    const char* tz = std::getenv("TZ");
    std::string id = tz ? tz : "";
    if (!id.empty() && id.front() == ':') id.erase(0, 1);
    return id;
}

std::string DateFormatter::string(std::int64_t wallMicros) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern_), icu::Locale(locale_.c_str()), status);
    if (U_FAILURE(status)) return {};
    format.adoptTimeZone(makeZone(zone_).release());
    icu::UnicodeString out;
    format.format(toUDate(wallMicros), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

DateFormatter::HourMinute DateFormatter::hourMinute(std::int64_t wallMicros) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(makeZone(zone_).release(), icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return {};
    calendar->setTime(toUDate(wallMicros), status);
    HourMinute hm;
    hm.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    hm.minute = calendar->get(UCAL_MINUTE, status);
    if (U_FAILURE(status)) return {};
    return hm;
}

std::string upperCasedRoot(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Exact decimal expansion of the binary value, rounded once, ties to even: what printf does.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) return {};
    return std::string(buffer, result.ptr);
}

std::string iso8601Utc(std::int64_t wallMicros) {
    const auto t = static_cast<std::time_t>(wallMicros / 1'000'000);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace platform
