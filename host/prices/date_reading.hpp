// How the dates of a price file are read. Files write dates in many forms; most tell their order
// of fields by their shape (2024-03-04, 20240304, 04.03.2024), but 03/04/2024 is the 4th of March
// month-first and the 3rd of April day-first. Which of the two a file means is told from its whole
// Date column: a first field above 12 can only be a day, a second field above 12 only a month. A
// file where every date reads both ways is refused rather than guessed; --date-format says how to
// read it (and reads any other form too).
#ifndef ZPK_HOST_DATE_READING_HPP
#define ZPK_HOST_DATE_READING_HPP

#include "prices/dates.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zpk::host {

// One field of a date pattern: a number (YYYY, MM, DD, hh, mm, ss) or a character to match.
struct DatePatternField {
    char letter = 0;        // 'Y', 'M', 'D', 'h', 'm', 's'; 0 for a literal
    char literal = 0;
    std::size_t width = 0;  // digits at most
    bool exact = false;     // exactly `width` digits
};

// Every date is followed, optionally, by a time of day after a space or a 'T' (hh:mm or hh:mm:ss),
// which makes its bar an intraday one.
class DateReading {
public:
    // The order of the two fields of a date like 03/04/2024 or 03-04-2024.
    enum class Order { MonthFirst, DayFirst };

    // The forms every file may use, with such dates read in `order`.
    explicit DateReading(Order order = Order::MonthFirst);

    // Dates written as `pattern` says: YYYY the year in four digits, MM the month, DD the day
    // (one or two digits where something other than a digit follows, else two), hh, mm and ss the
    // time of day, any other character itself. Throws InputError when the pattern has no year,
    // month or day.
    static DateReading ofPattern(std::string_view pattern);

    std::optional<Date> read(std::string_view text) const;

    // The forms read, for messages ("YYYY-MM-DD, YYYYMMDD, ...").
    std::string forms() const;

private:
    // A form of date: its pattern, and the pattern's fields, told apart once for every date read.
    struct Form {
        std::string pattern;
        std::vector<DatePatternField> fields;
    };

    DateReading(const std::vector<std::string> &patterns, bool forced);

    std::vector<Form> forms_;
    bool forced_ = false;

    friend class DateOrderEvidence;
};

// Collects what a Date column says about the order of day and month, one date at a time, and
// decides it once the column is seen.
class DateOrderEvidence {
public:
    DateOrderEvidence();

    void see(std::string_view text, std::size_t line);

    // The reading the column calls for. Throws InputError, naming `source`, the lines and
    // --date-format, when its dates read both ways or contradict each other.
    DateReading decide(const std::string &source) const;

private:
    struct Example {
        std::string text;
        std::size_t line = 0;
    };
    // The forms that tell their order by their shape, and the two readings of the others.
    DateReading plain_, monthFirstOnly_, dayFirstOnly_;
    std::optional<Example> dayFirst_, monthFirst_, either_;
};

// A time of day as seconds since midnight: hh:mm or hh:mm:ss, or the digits hhmm or hhmmss (as
// some exports write a Time column; leading zeros of the hour may be left out). Nothing when the
// text is none of them or no time of day.
std::optional<int> parseTimeOfDay(std::string_view text);

}  // namespace zpk::host

#endif
