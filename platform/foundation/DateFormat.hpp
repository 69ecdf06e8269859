#pragma once
// Date and number texts that do not depend on the process's C locale: dates through ICU's
// SimpleDateFormat with an explicit pattern, locale and time zone (defaults from LANG and TZ), and
// fixed-point numbers that always use "." and round like printf ("%.0f" of 2.5 is "2").
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class DateFormatter {
public:
    // Locale from LANG (e.g. "en_GB.UTF-8" -> "en_GB"; "C", "POSIX" or unset -> "en_US_POSIX"),
    // time zone from TZ (unset: the system's default zone).
    DateFormatter();

    void setDateFormat(std::string pattern) { pattern_ = std::move(pattern); }
    const std::string& dateFormat() const { return pattern_; }
    // An ICU locale id ("en_US", "de_DE").
    void setLocale(std::string localeId) { locale_ = std::move(localeId); }
    const std::string& locale() const { return locale_; }
    // An Olson id ("Europe/Berlin", "UTC"); empty: the system's default zone. An id ICU does not
    // know (a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3") and a system zone ICU cannot name
    // use the zone the C library resolves for this process (its TZ, else /etc/localtime).
    void setTimeZone(std::string zoneId) { zone_ = std::move(zoneId); }
    const std::string& timeZone() const { return zone_; }

    // The text of an instant given as microseconds since 1970 (empty when ICU refuses the pattern).
    std::string string(std::int64_t wallMicros) const;

    // Local hour (0..23) and minute of an instant in the formatter's zone.
    struct HourMinute {
        int hour = 0;
        int minute = 0;
    };
    HourMinute hourMinute(std::int64_t wallMicros) const;

    static std::string localeFromEnvironment();
    static std::string zoneFromEnvironment();

private:
    std::string pattern_;
    std::string locale_;
    std::string zone_;
};

// Upper case by the root locale's rules (no Turkish dotted I, "ß" -> "SS").
std::string upperCasedRoot(std::string_view text);

// "%.Nf" of a value, locale independent; non-finite values give "nan", "inf" or "-inf".
std::string formatFixed(double value, int decimals);

// An instant as ISO 8601 in UTC, whole seconds ("2026-12-12T18:00:00Z").
std::string iso8601Utc(std::int64_t wallMicros);

} // namespace platform
