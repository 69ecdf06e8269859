// The formatter's time zone from TZ: an IANA id, a POSIX rule ICU cannot read (the C library's
// reading of it), and TZ unset (the system zone), each through the hour, the minute and the date.
#include "platform/foundation/DateFormat.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

constexpr std::int64_t kWinter = 1796910600LL * 1000000;   // 2026-12-10 13:50 UTC
constexpr std::int64_t kSummer = 1782907200LL * 1000000;   // 2026-07-01 12:00 UTC
constexpr std::int64_t kBeforeSwitch = 1774745940LL * 1000000; // 2026-03-29 00:59 UTC
constexpr std::int64_t kAtSwitch = 1774746000LL * 1000000;     // 2026-03-29 01:00 UTC, CET to CEST
constexpr std::int64_t kLateWinter = 1796945400LL * 1000000;   // 2026-12-10 23:30 UTC

// Sets TZ for one scope and puts back what was there.
class ScopedTz {
public:
    explicit ScopedTz(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        if (value) setenv("TZ", value->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ~ScopedTz() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

std::string hm(const platform::DateFormatter& f, std::int64_t t) {
    const auto v = f.hourMinute(t);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", v.hour, v.minute);
    return text;
}

// What the C library says the local time is, for the zone now in TZ.
std::string cLibraryHm(std::int64_t t) {
    const std::time_t seconds = std::time_t(t / 1000000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
    return text;
}

TEST(DateFormatZone, TzTable) {
    struct Row {
        const char* name;
        std::optional<std::string> tz;
        const char *winter, *summer, *beforeSwitch, *atSwitch, *lateWinterDate;
    };
    const Row rows[] = {
        {"IANA id", "Europe/Berlin", "14:50", "14:00", "01:59", "03:00", "FRI 11 DEC 00:30"},
        {"IANA id after a colon", ":Europe/Berlin", "14:50", "14:00", "01:59", "03:00", "FRI 11 DEC 00:30"},
        {"POSIX rule", "CET-1CEST,M3.5.0,M10.5.0/3", "14:50", "14:00", "01:59", "03:00", "FRI 11 DEC 00:30"},
        {"POSIX rule west of UTC", "EST5EDT,M3.2.0,M11.1.0", "08:50", "08:00", "20:59", "21:00", "THU 10 DEC 18:30"},
        {"POSIX fixed offset", "<+0530>-5:30", "19:20", "17:30", "06:29", "06:30", "FRI 11 DEC 05:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedTz scope(row.tz);
        platform::DateFormatter f;
        f.setLocale("en_GB");
        f.setDateFormat("EEE d MMM HH:mm");
        EXPECT_EQ(hm(f, kWinter), row.winter);
        EXPECT_EQ(hm(f, kSummer), row.summer);
        EXPECT_EQ(hm(f, kBeforeSwitch), row.beforeSwitch);
        EXPECT_EQ(hm(f, kAtSwitch), row.atSwitch);
        EXPECT_EQ(platform::upperCasedRoot(f.string(kLateWinter)), row.lateWinterDate);
        // The same answers as the C library for this TZ.
        for (auto t : {kWinter, kSummer, kBeforeSwitch, kAtSwitch}) EXPECT_EQ(hm(f, t), cLibraryHm(t));
    }
}

TEST(DateFormatZone, UnsetTzIsTheSystemZone) {
    ScopedTz scope(std::nullopt);
    platform::DateFormatter f;
    EXPECT_EQ(f.timeZone(), "");
    for (auto t : {kWinter, kSummer, kBeforeSwitch, kAtSwitch}) EXPECT_EQ(hm(f, t), cLibraryHm(t));
}

} // namespace
