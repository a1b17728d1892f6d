/*
 * Maps dates to the guide's seven weekday sections: a date's section is its calendar weekday less
 * one, a section's day offset is measured from today's section, and dates are cut to local
 * midnight for day comparisons.
 */
#include "app/screens/CHTVGuideHelper.h"

using host::base::Calendar;
using host::base::Date;
using host::base::DateComponents;

int64_t CHTVGuideHelper::indexForDate(Date date) { return Calendar::current().weekday(date) - 1; }

int64_t CHTVGuideHelper::indexForToday() { return indexForDate(Date::now()); }

int64_t CHTVGuideHelper::indexForWeek(bool thisWeek) {
    return thisWeek ? indexForToday() : indexForDate(getNextWeek());
}

// With today in section 3, section 5 gives 2, two days ahead, and section 0 gives -3.
int64_t CHTVGuideHelper::dayIndex(int64_t section) { return section - indexForToday(); }

Date CHTVGuideHelper::getNextWeek() { return Calendar::current().dateByAddingDays(Date::now(), Calendar::DAYS_PER_WEEK); }

Date CHTVGuideHelper::calculateMidnightForDate(Date date) {
    const Calendar calendar = Calendar::current();
    const DateComponents day = calendar.components(date);
    // Weekday, ordinal and week of year could contradict the date around New Year: only the date.
    DateComponents midnight;
    midnight.year = day.year;
    midnight.month = day.month;
    midnight.day = day.day;
    return calendar.dateFromComponents(midnight);
}
