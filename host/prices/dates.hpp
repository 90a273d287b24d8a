// Calendar dates of bars, with a time of day for intraday bars: printed as YYYY-MM-DD (and
// HH:MM:SS), and counted in days for the spacing of a chart's date axis.
#ifndef ZPK_HOST_DATES_HPP
#define ZPK_HOST_DATES_HPP

#include <optional>
#include <string>
#include <string_view>

namespace zpk::host {

struct Date {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31, a day the month has
    int secondOfDay = -1;  // 0..86399 for an intraday bar; -1 for a daily bar, which has no time
    int millisecond = 0;   // 0..999 within the second of an intraday bar stamped that finely

    bool hasTime() const { return secondOfDay >= 0; }

    friend bool operator==(const Date &a, const Date &b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.secondOfDay == b.secondOfDay &&
               a.millisecond == b.millisecond;
    }
    friend bool operator<(const Date &a, const Date &b) {
        if (a.year != b.year) return a.year < b.year;
        if (a.month != b.month) return a.month < b.month;
        if (a.day != b.day) return a.day < b.day;
        if (a.secondOfDay != b.secondOfDay) return a.secondOfDay < b.secondOfDay;
        return a.millisecond < b.millisecond;
    }
};

// `text` as YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY (one- or two-digit month and day in the last form);
// nothing if it is none of them or names a day the calendar does not have.
std::optional<Date> parseDate(std::string_view text);

// The accepted forms, for messages.
inline constexpr const char *kDateForms = "YYYY-MM-DD, YYYYMMDD or MM/DD/YYYY";

// The days of `month` (1..12) in `year`.
int daysInMonth(int year, int month);

// The date `year`-`month`-`day` when the calendar has that day.
std::optional<Date> calendarDate(int year, int month, int day);

// The day of `date`, without its time.
Date dayOf(const Date &date);

// YYYY-MM-DD, and HH:MM:SS after a space for an intraday bar (HH:MM:SS.mmm when it has milliseconds).
std::string isoDate(const Date &date);

// Days since 1970-01-01 (negative before it).
long long dayNumber(const Date &date);

// The date of day `days` since 1970-01-01.
Date dateOfDayNumber(long long days);

// "Jan" .. "Dec".
const char *monthAbbreviation(int month);

}  // namespace zpk::host

#endif
