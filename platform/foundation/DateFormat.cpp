#include "platform/foundation/DateFormat.hpp"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace platform {

namespace {

// The local zone as the C library resolves it (TZ, POSIX rule strings included, or
// /etc/localtime): offsets come from localtime_r, so any zone the C library can read shows the
// same local time here as in every other program of the machine.
class CLibraryZone final : public icu::TimeZone {
public:
    explicit CLibraryZone(const icu::UnicodeString& id) : icu::TimeZone(id) { tzset(); }

    void getOffset(UDate date, UBool local, std::int32_t& rawOffset, std::int32_t& dstOffset,
                   UErrorCode& status) const override {
        if (U_FAILURE(status)) return;
        std::int64_t utcMs = floorMillis(date);
        if (local) {
            // Wall time to UTC: the offset at the wall time read as UTC, corrected once.
            const std::int64_t first = offsetAt(utcMs).total;
            utcMs -= first;
            const std::int64_t second = offsetAt(utcMs).total;
            if (second != first) utcMs += first - second;
        }
        const Offset o = offsetAt(utcMs);
        rawOffset = std::int32_t(o.raw);
        dstOffset = std::int32_t(o.total - o.raw);
    }
    std::int32_t getOffset(std::uint8_t era, std::int32_t year, std::int32_t month, std::int32_t day, std::uint8_t,
                           std::int32_t millis, UErrorCode& status) const override {
        if (U_FAILURE(status)) return 0;
        if (era == 0) year = 1 - year; // BC
        std::int32_t raw = 0, dst = 0;
        getOffset(UDate(double(daysFromCivil(year, month + 1, day)) * 86400000.0 + millis), true, raw, dst, status);
        return raw + dst;
    }
    std::int32_t getOffset(std::uint8_t era, std::int32_t year, std::int32_t month, std::int32_t day,
                           std::uint8_t dayOfWeek, std::int32_t millis, std::int32_t, UErrorCode& status) const override {
        return getOffset(era, year, month, day, dayOfWeek, millis, status);
    }
    void setRawOffset(std::int32_t) override {}
    std::int32_t getRawOffset() const override { return std::int32_t(standardOffsetMillis()); }
    UBool useDaylightTime() const override { return ::daylight != 0; }
    UBool inDaylightTime(UDate date, UErrorCode& status) const override {
        if (U_FAILURE(status)) return false;
        const Offset o = offsetAt(floorMillis(date));
        return o.total != o.raw;
    }
    UBool hasSameRules(const icu::TimeZone& other) const override {
        return dynamic_cast<const CLibraryZone*>(&other) != nullptr;
    }
    icu::TimeZone* clone() const override { return new CLibraryZone(*this); }
    UClassID getDynamicClassID() const override {
        static char id = 0;
        return &id;
    }

private:
    struct Offset {
        std::int64_t total = 0, raw = 0; // milliseconds east of UTC
    };
    static std::int64_t floorMillis(UDate date) {
        if (!std::isfinite(date)) return 0;
        return std::int64_t(std::floor(std::clamp(date, -8.64e15, 8.64e15)));
    }
    static std::int64_t standardOffsetMillis() { return -std::int64_t(::timezone) * 1000; }
    static Offset offsetAt(std::int64_t utcMs) {
        std::int64_t seconds = utcMs / 1000;
        if (utcMs % 1000 < 0) --seconds;
        const std::time_t t = std::time_t(seconds);
        std::tm tm{};
        if (!localtime_r(&t, &tm)) return {};
        Offset o;
        o.total = std::int64_t(tm.tm_gmtoff) * 1000;
        o.raw = tm.tm_isdst > 0 ? standardOffsetMillis() : o.total;
        return o;
    }
    // Days since 1970-01-01 of a proleptic Gregorian date (month 1...12).
    static std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
        y -= m <= 2;
        const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        const std::int64_t yoe = y - era * 400;
        const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }
};

bool isUnknown(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    return id == icu::UnicodeString(u"Etc/Unknown");
}

// An id ICU knows (for none, the host's zone as it is now, not ICU's cached default), else the
// zone the C library resolves: a POSIX TZ rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3" or a local time file ICU cannot name would otherwise read as UTC.
std::unique_ptr<icu::TimeZone> makeZone(const std::string& id) {
    std::unique_ptr<icu::TimeZone> zone(id.empty() ? icu::TimeZone::detectHostTimeZone()
                                                   : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    if (zone && !isUnknown(*zone)) return zone;
    return std::make_unique<CLibraryZone>(icu::UnicodeString::fromUTF8(id.empty() ? "localtime" : id));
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
