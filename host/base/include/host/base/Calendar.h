#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::base {

// A point in time: milliseconds since 1970-01-01 00:00 UTC. A value.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(int64_t millisSince1970) : m_millis(millisSince1970) {}

    // The wall clock's time (a test's manual wall clock while one is installed). Any thread.
    static Date now();
    // 0001-01-01 00:00 UTC, earlier than any date the app meets.
    static constexpr Date distantPast() { return Date(-62135596800000); }

    constexpr int64_t millisSince1970() const { return m_millis; }
    // Whole seconds since 1970, rounded down (so 1 ms before 1970 is second -1).
    constexpr int64_t secondsSince1970() const { return m_millis / 1000 - (m_millis % 1000 < 0 ? 1 : 0); }
    constexpr double timeIntervalSince1970() const { return static_cast<double>(m_millis) / 1000.0; }
    constexpr Date addingMillis(int64_t millis) const { return Date(m_millis + millis); }

    friend constexpr auto operator<=>(Date a, Date b) = default;

private:
    int64_t m_millis = 0;
};

// A wall clock that moves only when told to. While one is alive it replaces the system's
// calendar clock in `Date::now`. At most one at a time; create and destroy it on the test's
// thread.
class ManualWallClock {
public:
    explicit ManualWallClock(Date start);
    ~ManualWallClock();
    ManualWallClock(const ManualWallClock&) = delete;
    ManualWallClock& operator=(const ManualWallClock&) = delete;

    Date now() const { return Date(m_millis.load()); }
    void set(Date date) { m_millis.store(date.millisSince1970()); }
    void advanceMillis(int64_t millis) { m_millis.fetch_add(millis); }

private:
    std::atomic<int64_t> m_millis;
};

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar (negative before
// 1970). `month` runs from 1 to 12.
int64_t daysFromCivil(int64_t year, int month, int day);
// The days of `month` (1 to 12) of `year` in the proleptic Gregorian calendar.
int daysInMonth(int64_t year, int month);

// The zone a date is broken down in: UTC, or the local zone that TZ names at the time of the call.
enum class TimeZone { UTC, LOCAL };

// `date` as text: `pattern` takes strftime's conversions, and "%f" for the three digits of the
// milliseconds. Names (`%A`, `%B`) come from the process's locale. Empty when the date's year lies
// beyond what the C library breaks down. The one formatter of time stamps: logs, stored files and
// the cloud's wire texts all come from here. Thread-safe.
std::optional<std::string> formatDate(Date date, std::string_view pattern, TimeZone zone);

// A date broken down in the calendar. `weekday` runs from 1 (Sunday) to 7 (Saturday).
struct DateComponents {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 5;
};

// The Gregorian calendar in the local time zone (TZ, read again at each call). Stateless;
// thread-safe.
class Calendar {
public:
    static constexpr int DAYS_PER_WEEK = 7;

    static Calendar current() { return Calendar(); }

    DateComponents components(Date date) const;
    // The date of the given local wall time; fields out of range roll over (month 13 is January
    // of the next year). A wall time that a daylight-saving change skips moves forward.
    Date dateFromComponents(const DateComponents& components) const;

    // Local midnight that starts the day of `date`.
    Date startOfDay(Date date) const;
    // The same local wall time `days` calendar days later (earlier when negative), so a day
    // across a daylight-saving change is 23 or 25 hours long.
    Date dateByAddingDays(Date date, int days) const;
    // Exactly `hours` hours later.
    Date dateByAddingHours(Date date, int hours) const { return date.addingMillis(int64_t{hours} * 3600000); }

    // Calendar days from the local date of `from` to the local date of `to` (negative when `to`
    // is on an earlier date); the times of day do not count. A day that starts after 00:00
    // because a daylight-saving change skips midnight is still one day.
    int daysBetween(Date from, Date to) const;
    // Whole years from the local date of `from` to the local date of `to`, as adding years to
    // `from` counts them (negative when `to` is earlier); the times of day do not count. A 29
    // February reaches its anniversary on 28 February of a common year.
    int yearsBetween(Date from, Date to) const;
    // Whole hours of elapsed time from `from` to `to`, truncated toward zero.
    int64_t hoursBetween(Date from, Date to) const;

    // Seconds east of UTC of the local zone at `date`, daylight saving included.
    int utcOffsetSeconds(Date date) const;
    // Whether daylight saving is in effect in the local zone at `date`.
    bool isDaylightSavingTime(Date date) const;

    bool isDateInToday(Date date) const;
    // 1 (Sunday) to 7 (Saturday).
    int weekday(Date date) const { return components(date).weekday; }
};

} // namespace host::base
