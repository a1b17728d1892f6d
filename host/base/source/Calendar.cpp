#include "host/base/Calendar.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace host::base {
namespace {

std::atomic<ManualWallClock*> g_manualWallClock{nullptr};

int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// tzset once, so that a TZ set before the first calendar use is honoured.
void ensureTimeZone() {
    static std::once_flag once;
    std::call_once(once, [] { tzset(); });
}

std::tm localTime(Date date) {
    ensureTimeZone();
    time_t seconds = static_cast<time_t>(floorDiv(date.millisSince1970(), 1000));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

Date fromLocal(std::tm local, int64_t extraMillis) {
    ensureTimeZone();
    local.tm_isdst = -1; // let the zone's rules decide
    time_t seconds = mktime(&local);
    return Date(int64_t{seconds} * 1000 + extraMillis);
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = floorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

Date Date::now() {
    if (ManualWallClock* manual = g_manualWallClock.load()) return manual->now();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

ManualWallClock::ManualWallClock(Date start) : m_millis(start.millisSince1970()) {
    ManualWallClock* expected = nullptr;
    if (!g_manualWallClock.compare_exchange_strong(expected, this)) {
        std::abort(); // two manual wall clocks at once would make every reading ambiguous
    }
}

ManualWallClock::~ManualWallClock() {
    g_manualWallClock.store(nullptr);
}

DateComponents Calendar::components(Date date) const {
    std::tm local = localTime(date);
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
    return fromLocal(local, date.millisSince1970() - floorDiv(date.millisSince1970(), 1000) * 1000);
}

int Calendar::daysBetween(Date from, Date to) const {
    DateComponents a = components(from);
    DateComponents b = components(to);
    return static_cast<int>(daysFromCivil(b.year, b.month, b.day) - daysFromCivil(a.year, a.month, a.day));
}

int Calendar::yearsBetween(Date from, Date to) const {
    if (to < from) return -yearsBetween(to, from);
    DateComponents a = components(from);
    DateComponents b = components(to);
    const bool leap = (b.year % 4 == 0 && b.year % 100 != 0) || b.year % 400 == 0;
    const int anniversaryDay = a.month == 2 && a.day == 29 && !leap ? 28 : a.day;
    int years = b.year - a.year;
    if (b.month < a.month || (b.month == a.month && b.day < anniversaryDay)) --years;
    return years;
}

int64_t Calendar::hoursBetween(Date from, Date to) const {
    return (to.millisSince1970() - from.millisSince1970()) / 3600000;
}

bool Calendar::isDateInToday(Date date) const {
    DateComponents a = components(date);
    DateComponents b = components(Date::now());
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace host::base
