/*
 * Date arithmetic in the local time zone over the C library: a Date is broken into std::tm, its
 * fields changed, and mktime turns the result back, carrying out-of-range fields over. Day
 * differences use the Gregorian day count daysFromCivil, so daylight-saving shifts do not bend
 * them. Date::now reads the installed ManualWallClock when there is one.
 */
#include "host/base/Calendar.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace host::base {
namespace {

std::atomic<ManualWallClock*> g_manualWallClock{nullptr};

int64_t floorDiv(int64_t a, int64_t b) {
    // Rounds toward negative infinity where / truncates toward zero: floorDiv(-1, 1000) is -1, not
    // 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The date broken down in `zone`; false when its year does not fit. TZ is read again each time,
// since localtime_r alone keeps the zone it met first.
bool breakDown(Date date, TimeZone zone, std::tm& out) {
    const time_t seconds = static_cast<time_t>(date.secondsSince1970());
    out = std::tm{};
    if (zone == TimeZone::UTC) return gmtime_r(&seconds, &out) != nullptr;
    tzset();
    return localtime_r(&seconds, &out) != nullptr;
}

std::tm localTime(Date date) {
    std::tm local{};
    breakDown(date, TimeZone::LOCAL, local);
    return local;
}

Date fromLocal(std::tm local, int64_t extraMillis) {
    tzset();
    local.tm_isdst = -1; // let the zone's rules decide
    time_t seconds = mktime(&local);
    return Date(int64_t{seconds} * 1000 + extraMillis);
}

// strftime's pattern for `pattern`: "%f" becomes the three digits of `millis`, "%%" stays.
std::string expandMillis(std::string_view pattern, int64_t millis) {
    // Three digits and the terminator.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(millis));
    std::string expanded;
    expanded.reserve(pattern.size() + 2);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Each "%" takes the next character with it, so "%%f" stays "%%f" and prints a literal
        // "%f"; a lone "%" at the end is copied as is.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char next = pattern[++i];
            if (next == 'f') {
                expanded += digits;
            } else {
                expanded += '%';
                expanded += next;
            }
            continue;
        }
        expanded += pattern[i];
    }
    return expanded;
}

} // namespace

int64_t daysFromCivil(int64_t y, int m, int d) {
    // H. Hinnant's days_from_civil.
    y -= m <= 2;
    // Years start in March so the leap day ends the year, and an era is 400 years of 146097 days.
    // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    int64_t era = floorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int daysInMonth(int64_t year, int month) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; 1900 is not a leap year, 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

std::optional<std::string> formatDate(Date date, std::string_view pattern, TimeZone zone) {
    std::tm broken{};
    if (!breakDown(date, zone, broken)) return std::nullopt;
    const std::string expanded = expandMillis(pattern, date.millisSince1970() - date.secondsSince1970() * 1000);
    // strftime answers 0 both for an empty text and for a buffer too small: the buffer grows a
    // few times before 0 is taken for an empty text.
    for (size_t size = 256; size <= 65536; size *= 16) {
        // The sizes tried are 256, 4096 and 65536 bytes; a pattern that gives nothing, or needs
        // more, yields an empty string.
        std::string text(size, '\0');
        if (const size_t length = std::strftime(text.data(), text.size(), expanded.c_str(), &broken)) {
            text.resize(length);
            return text;
        }
    }
    return std::string();
}

Date Date::now() {
    if (ManualWallClock* manual = g_manualWallClock.load()) return manual->now();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

ManualWallClock::ManualWallClock(Date start) : m_millis(start.millisSince1970()) {
    ManualWallClock* expected = nullptr;
    // Installs this clock only when the slot is empty.
    if (!g_manualWallClock.compare_exchange_strong(expected, this)) {
        std::abort(); // two manual wall clocks at once would make every reading ambiguous
    }
}

ManualWallClock::~ManualWallClock() {
    g_manualWallClock.store(nullptr);
}

DateComponents Calendar::components(Date date) const {
    std::tm local = localTime(date);
    // tm_wday counts Sunday as 0, so weekday runs from 1 (Sunday) to 7.
    return DateComponents{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,    local.tm_hour,
                          local.tm_min,         local.tm_sec,     local.tm_wday + 1};
}

Date Calendar::dateFromComponents(const DateComponents& c) const {
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    // weekday is ignored; a field out of range, such as day 32 of January, is carried over by
    // mktime to February 1.
    return fromLocal(local, 0);
}

Date Calendar::startOfDay(Date date) const {
    std::tm local = localTime(date);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    return fromLocal(local, 0);
}

Date Calendar::dateByAddingDays(Date date, int days) const {
    std::tm local = localTime(date);
    local.tm_mday += days;
    // Clock time and milliseconds are kept while mktime carries tm_mday across months; floorDiv
    // keeps the fraction in 0 to 999, so -1500 ms gives 500. Across a daylight-saving change the
    // local time stays, so a day is not always 24 hours.
    return fromLocal(local, date.millisSince1970() - floorDiv(date.millisSince1970(), 1000) * 1000);
}

int Calendar::daysBetween(Date from, Date to) const {
    DateComponents a = components(from);
    DateComponents b = components(to);
    // Counts calendar dates in the local zone: 23:00 to 01:00 the next day is 1.
    return static_cast<int>(daysFromCivil(b.year, b.month, b.day) - daysFromCivil(a.year, a.month, a.day));
}

int Calendar::yearsBetween(Date from, Date to) const {
    if (to < from) return -yearsBetween(to, from);
    DateComponents a = components(from);
    DateComponents b = components(to);
    const bool leap = (b.year % 4 == 0 && b.year % 100 != 0) || b.year % 400 == 0;
    // A 29 February start has its anniversary on 28 February in other years: 2000-02-29 to
    // 2001-02-28 is 1 year.
    const int anniversaryDay = a.month == 2 && a.day == 29 && !leap ? 28 : a.day;
    int years = b.year - a.year;
    if (b.month < a.month || (b.month == a.month && b.day < anniversaryDay)) --years;
    return years;
}

int64_t Calendar::hoursBetween(Date from, Date to) const {
    // Elapsed hours, truncated toward zero: minus 90 minutes gives -1.
    return (to.millisSince1970() - from.millisSince1970()) / 3600000;
}

int Calendar::utcOffsetSeconds(Date date) const {
    return static_cast<int>(localTime(date).tm_gmtoff);
}

bool Calendar::isDaylightSavingTime(Date date) const {
    // A negative tm_isdst, meaning unknown, reads as false.
    return localTime(date).tm_isdst > 0;
}

bool Calendar::isDateInToday(Date date) const {
    DateComponents a = components(date);
    DateComponents b = components(Date::now());
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace host::base
