#include "host/base/Calendar.h"

#include <gtest/gtest.h>

#include "testsupport/HostFixture.h"

#include <cstdlib>
#include <ctime>

namespace host::base {
namespace {

class CalendarTest : public testsupport::HostTest {
protected:
    CalendarTest() {
        env.setEnv("TZ", "Europe/Berlin"); // clocks go forward on 2026-03-29, back on 2026-10-25
        ::tzset();
    }

    Date at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const {
        return calendar.dateFromComponents(DateComponents{year, month, day, hour, minute, second});
    }

    Calendar calendar = Calendar::current();
};

TEST_F(CalendarTest, ComponentsAndWeekdays) {
    Date date = at(2026, 3, 29, 14, 5, 9);
    EXPECT_EQ(date.millisSince1970(), 1774785909000); // 12:05:09 UTC, summer time
    DateComponents c = calendar.components(date);
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 29);
    EXPECT_EQ(c.hour, 14);
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.second, 9);
    EXPECT_EQ(c.weekday, 1); // Sunday
    EXPECT_EQ(calendar.weekday(at(2026, 3, 28, 23, 59, 59)), 7);
    EXPECT_EQ(calendar.components(at(2026, 13, 1)).year, 2027); // out-of-range fields roll over
    EXPECT_LT(Date::distantPast(), at(1900, 1, 1));
}

TEST_F(CalendarTest, StartOfDayStaysOnTheSameDay) {
    EXPECT_EQ(calendar.startOfDay(at(2026, 3, 29, 23, 59, 59).addingMillis(999)), at(2026, 3, 29));
    EXPECT_EQ(calendar.startOfDay(at(2026, 3, 29)), at(2026, 3, 29));
}

TEST_F(CalendarTest, DayArithmeticAcrossDaylightSavingChanges) {
    // Spring: the 29th has 23 hours. Autumn: the 25th has 25.
    EXPECT_EQ(calendar.dateByAddingDays(at(2026, 3, 28, 12), 1), at(2026, 3, 29, 12));
    EXPECT_EQ(calendar.hoursBetween(at(2026, 3, 28, 12), at(2026, 3, 29, 12)), 23);
    EXPECT_EQ(calendar.dateByAddingDays(at(2026, 10, 26, 12), -2), at(2026, 10, 24, 12));
    EXPECT_EQ(calendar.dateByAddingHours(at(2026, 10, 25), 24), at(2026, 10, 25, 23));
    EXPECT_EQ(calendar.dateByAddingDays(at(2026, 3, 28, 2, 30), 1),
              at(2026, 3, 29, 3, 30)); // 02:30 is skipped

    struct Case {
        Date from;
        Date to;
        int days;
        int64_t hours;
    };
    const Case cases[] = {
        {at(2026, 3, 28), at(2026, 3, 30), 2, 47},         {at(2026, 10, 24), at(2026, 10, 26), 2, 49},
        {at(2026, 3, 30), at(2026, 3, 28), -2, -47},       {at(2026, 3, 28, 12), at(2026, 3, 29, 11), 1, 22},
        {at(2026, 3, 28, 12), at(2026, 3, 29, 12), 1, 23}, {at(2026, 3, 29, 11), at(2026, 3, 28, 12), -1, -22},
        {at(2026, 12, 31, 23), at(2027, 1, 1, 1), 1, 2},   {at(2026, 3, 28, 0), at(2026, 3, 28, 23, 59, 59), 0, 23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calendar.daysBetween(c.from, c.to), c.days) << c.from.millisSince1970();
        EXPECT_EQ(calendar.hoursBetween(c.from, c.to), c.hours) << c.from.millisSince1970();
    }
}

TEST_F(CalendarTest, DaysBetweenCountsDatesWhenADaylightSavingChangeSkipsMidnight) {
    // Santiago moves its clocks forward at 00:00 on 2023-09-03: that Sunday starts at 01:00.
    env.setEnv("TZ", "America/Santiago");
    ::tzset();
    const Date sunday = calendar.startOfDay(at(2023, 9, 3, 12));
    EXPECT_EQ(calendar.components(sunday).hour, 1);
    const Date monday = at(2023, 9, 4);
    const Date saturday = at(2023, 9, 2);
    EXPECT_EQ(calendar.daysBetween(sunday, monday), 1);
    EXPECT_EQ(calendar.daysBetween(saturday, monday), 2);
    EXPECT_EQ(calendar.daysBetween(monday, sunday), -1);
    EXPECT_EQ(calendar.daysBetween(saturday, sunday), 1);
    env.setEnv("TZ", "Europe/Berlin");
    ::tzset();
}

TEST_F(CalendarTest, YearsBetweenCountsCalendarDates) {
    struct Case {
        Date from;
        Date to;
        int years;
    };
    const Case cases[] = {
        {at(2013, 6, 14, 23, 30), at(2026, 6, 14, 0, 10), 13},  // the day itself, earlier in the day
        {at(2013, 6, 15, 0, 0), at(2026, 6, 14, 23, 59), 12},   // one day short
        {at(2012, 2, 29), at(2025, 2, 28), 13},                  // 29 February in a common year
        {at(2012, 2, 29), at(2025, 2, 27), 12},
        {at(2012, 2, 29), at(2024, 2, 28), 11},                  // a leap year waits for the 29th
        {at(2012, 2, 29), at(2024, 2, 29), 12},
        {at(2013, 3, 1), at(2025, 2, 28), 11},
        {at(2026, 6, 15), at(2026, 6, 14), 0},                   // a day in the future
        {at(2030, 6, 14), at(2026, 6, 14), -4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendar.yearsBetween(c.from, c.to), c.years) << c.from.millisSince1970() << " " << c.to.millisSince1970();
    }
}

TEST_F(CalendarTest, FormatsTheTimeStampsInUse) {
    const Date summer(1774785909042); // 2026-03-29 12:05:09.042 UTC, a Sunday; Berlin is on summer time
    const Date winter(1768478400007); // 2026-01-15 12:00:00.007 UTC, a Thursday
    struct Case {
        Date date;
        const char* pattern;
        TimeZone zone;
        const char* text;
    };
    const Case cases[] = {
        // A session's description.
        {summer, "%04Y-%m-%d %H:%M:%S %z", TimeZone::UTC, "2026-03-29 12:05:09 +0000"},
        {Date::distantPast(), "%04Y-%m-%d %H:%M:%S %z", TimeZone::UTC, "0001-01-01 00:00:00 +0000"},
        {Date(253402300800000), "%04Y-%m-%d %H:%M:%S %z", TimeZone::UTC, "10000-01-01 00:00:00 +0000"},
        {Date(-1), "%04Y-%m-%d %H:%M:%S %z", TimeZone::UTC, "1969-12-31 23:59:59 +0000"},
        // The analytics events' time stamps.
        {summer, "%Y-%m-%dT%H:%M:%S.%f%z", TimeZone::LOCAL, "2026-03-29T14:05:09.042+0200"},
        {winter, "%Y-%m-%dT%H:%M:%S.%f%z", TimeZone::LOCAL, "2026-01-15T13:00:00.007+0100"},
        {Date(-1), "%Y-%m-%dT%H:%M:%S.%f%z", TimeZone::LOCAL, "1970-01-01T00:59:59.999+0100"},
        {Date(-1000), "%Y-%m-%dT%H:%M:%S.%f%z", TimeZone::UTC, "1969-12-31T23:59:59.000+0000"},
        // The TV guide's weekday names and a run's output folder.
        {summer, "%A", TimeZone::LOCAL, "Sunday"},
        {winter, "%A", TimeZone::LOCAL, "Thursday"},
        {summer, "%Y%m%d-%H%M%S", TimeZone::LOCAL, "20260329-140509"},
        // Only "%f" turns into milliseconds; "%%" stays a literal mark.
        {summer, "%%f %% %f", TimeZone::UTC, "%f % 042"},
        {summer, "", TimeZone::UTC, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDate(c.date, c.pattern, c.zone), c.text) << c.pattern << " " << c.date.millisSince1970();
    }
}

TEST_F(CalendarTest, CivilDaysOffsetsAndWholeSeconds) {
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
    EXPECT_EQ(daysFromCivil(1, 1, 1) * 86400000, Date::distantPast().millisSince1970());
    EXPECT_EQ(daysInMonth(2016, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(daysInMonth(2015, 4), 30);
    EXPECT_EQ(daysInMonth(2015, 12), 31);

    EXPECT_EQ(calendar.utcOffsetSeconds(Date(1768478400000)), 3600);
    EXPECT_FALSE(calendar.isDaylightSavingTime(Date(1768478400000)));
    EXPECT_EQ(calendar.utcOffsetSeconds(Date(1774785909000)), 7200);
    EXPECT_TRUE(calendar.isDaylightSavingTime(Date(1774785909000)));

    EXPECT_EQ(Date(1999).secondsSince1970(), 1);
    EXPECT_EQ(Date(-1).secondsSince1970(), -1);
    EXPECT_EQ(Date(-1000).secondsSince1970(), -1);
    EXPECT_EQ(Date(-1001).secondsSince1970(), -2);
}

TEST_F(CalendarTest, TodayFollowsTheManualWallClock) {
    ManualWallClock clock(at(2026, 10, 25, 23, 59));
    EXPECT_EQ(Date::now(), at(2026, 10, 25, 23, 59));
    EXPECT_TRUE(calendar.isDateInToday(at(2026, 10, 25)));
    EXPECT_FALSE(calendar.isDateInToday(at(2026, 10, 26)));
    clock.advanceMillis(60 * 1000);
    EXPECT_TRUE(calendar.isDateInToday(at(2026, 10, 26)));
}

} // namespace
} // namespace host::base
