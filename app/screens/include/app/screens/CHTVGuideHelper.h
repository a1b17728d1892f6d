#pragma once

#include "host/base/Calendar.h"

#include <cstdint>

// The day arithmetic of the weekly TV guide, in the user's current calendar. Stateless; any
// thread (the wall clock decides "now").
class CHTVGuideHelper {
public:
    // The date's weekday minus 1: 0 Sunday to 6 Saturday.
    static int64_t indexForDate(host::base::Date date);
    static int64_t indexForToday();
    // This week: today's index; next week: the index of the date one week ahead.
    static int64_t indexForWeek(bool thisWeek);
    // `section` counted from today's column.
    static int64_t dayIndex(int64_t section);
    // Now plus 7 calendar days (the same wall time, so 167 or 169 hours across a change).
    static host::base::Date getNextWeek();
    // 00:00 of the date's day, from its year, month and day only; the day's first instant where a
    // daylight-saving change skips midnight.
    static host::base::Date calculateMidnightForDate(host::base::Date date);
};
