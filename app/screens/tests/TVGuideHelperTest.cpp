/*
 * Tests CHTVGuideHelper's date arithmetic: weekday columns, offsets from today, the date a week
 * ahead and a day's midnight. Every date is built as wall time in the current calendar. A
 * `ScopedTimeZone` fixes the zone for the fixture, and a `ManualWallClock` fixes "now", so
 * daylight-saving changes in March, and a skipped midnight in another zone, can be tested exactly.
 */
#include "app/screens/CHTVGuideHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "testsupport/HostFixture.h"

namespace {

using host::base::Calendar;
using host::base::Date;
using host::base::DateComponents;

using testsupport::ScopedTimeZone;

class TVGuideHelperTest : public testsupport::HostTest {
protected:
    // Builds the date from wall-clock components in whichever time zone is in effect when called.
    static Date at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
        return Calendar::current().dateFromComponents(DateComponents{year, month, day, hour, minute, second});
    }
    // Every test runs in Berlin, whose 2026 spring change falls on 29 March; the zone is restored
    // on teardown.
    ScopedTimeZone berlin{"Europe/Berlin"};
};

TEST_F(TVGuideHelperTest, WeekdayColumns) {
    // Columns start at Sunday = 0, so Saturday is 6 and Thursday 4.
    EXPECT_EQ(CHTVGuideHelper::indexForDate(at(2026, 3, 29, 12)), 0);  // Sunday
    EXPECT_EQ(CHTVGuideHelper::indexForDate(at(2026, 3, 28, 23, 59, 59)), 6);  // Saturday
    EXPECT_EQ(CHTVGuideHelper::indexForDate(at(2026, 12, 31)), 4);  // Thursday

    host::base::ManualWallClock clock(at(2026, 3, 26, 12));  // a Thursday
    EXPECT_EQ(CHTVGuideHelper::indexForToday(), 4);
    EXPECT_EQ(CHTVGuideHelper::indexForWeek(true), 4);
    EXPECT_EQ(CHTVGuideHelper::indexForWeek(false), 4);
    // `dayIndex` is a column minus today's column: with today Thursday (4), column 6 gives 2 and
    // column 0 gives -4.
    EXPECT_EQ(CHTVGuideHelper::dayIndex(6), 2);
    EXPECT_EQ(CHTVGuideHelper::dayIndex(0), -4);
}

TEST_F(TVGuideHelperTest, NextWeekKeepsTheWallTimeAcrossTheSpringChange) {
    host::base::ManualWallClock clock(at(2026, 3, 26, 12));
    const Date next = CHTVGuideHelper::getNextWeek();
    EXPECT_EQ(next, at(2026, 4, 2, 12));
    // One calendar week across the change is 7 × 24 - 1 = 167 hours, yet the wall time stays at
    // 12:00.
    EXPECT_EQ(Calendar::current().hoursBetween(at(2026, 3, 26, 12), next), 167);
    EXPECT_EQ(CHTVGuideHelper::indexForDate(next), CHTVGuideHelper::indexForToday());
}

TEST_F(TVGuideHelperTest, MidnightOfTheSameDay) {
    struct Case {
        Date date;
        Date midnight;
    };
    // The cases cover a last second, a morning after the change, the last hour of a year and a
    // date already at midnight.
    for (const Case& c : {Case{at(2026, 3, 28, 23, 59, 59), at(2026, 3, 28)}, Case{at(2026, 3, 29, 4), at(2026, 3, 29)},
                          Case{at(2026, 12, 31, 23), at(2026, 12, 31)}, Case{at(2027, 1, 1), at(2027, 1, 1)}}) {
        EXPECT_EQ(CHTVGuideHelper::calculateMidnightForDate(c.date), c.midnight) << c.date.millisSince1970();
    }
}

TEST_F(TVGuideHelperTest, SkippedMidnightIsTheDaysFirstInstant) {
    // In this zone 2023-09-03 has no 00:00: the day starts at 01:00, which becomes its "midnight".
    ScopedTimeZone santiago("America/Santiago");
    const Date sundayMidnight = CHTVGuideHelper::calculateMidnightForDate(at(2023, 9, 3, 15));
    const DateComponents c = Calendar::current().components(sundayMidnight);
    EXPECT_EQ(c.day, 3);
    EXPECT_EQ(c.hour, 1);
    EXPECT_EQ(c.minute, 0);
    const Date monday = CHTVGuideHelper::calculateMidnightForDate(at(2023, 9, 4, 9));
    const Date saturday = CHTVGuideHelper::calculateMidnightForDate(at(2023, 9, 2, 20));
    EXPECT_EQ(Calendar::current().daysBetween(sundayMidnight, monday), 1);
    // Days are counted as calendar days, so the short Sunday still counts as one.
    EXPECT_EQ(Calendar::current().daysBetween(saturday, monday), 2);
}

} // namespace
