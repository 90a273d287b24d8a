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

// One field of a date pattern: a number (YYYY, YY, MM, DD, hh, mm, ss), a month's name (MON) or a
// character to match.
struct DatePatternField {
    char letter = 0;        // 'Y', 'y' (two-digit year), 'M', 'N' (month name), 'D', 'h', 'm', 's'; 0 for a literal
    char literal = 0;
    std::size_t width = 0;  // digits at most
    bool exact = false;     // exactly `width` digits
};

// Every date is followed, optionally, by a time of day after a space or a 'T' (hh:mm or hh:mm:ss),
// which makes its bar an intraday one. A time may go on with a fraction of its second (kept to the
// millisecond) and a zone, Z or an offset such as +01:00; the zone is dropped, the time kept as
// written (the local time of the place that wrote it).
class DateReading {
public:
    // The order of the two fields of a date like 03/04/2024 or 03-04-2024.
    enum class Order { MonthFirst, DayFirst };

    // The forms every file may use, with such dates read in `order`.
    explicit DateReading(Order order = Order::MonthFirst);

    // Dates written as `pattern` says: YYYY the year in four digits, YY in two (00-68 the 2000s,
    // 69-99 the 1900s), MM the month, MON its English name or the name's first three letters, DD
    // the day (one or two digits where something other than a digit follows, else two), hh, mm
    // and ss the time of day, any other character itself. Throws InputError when the pattern has
    // no year, month or day.
    static DateReading ofPattern(std::string_view pattern);

    std::optional<Date> read(std::string_view text) const;

    // The forms read, for messages ("YYYY-MM-DD, YYYYMMDD, ...").
    std::string forms() const;

private:
    enum class Kind { Pattern, UnixSeconds, UnixMilliseconds };

    // The forms whose common shapes are read by the places of their digits: YYYY-MM-DD (alone or
    // with hh:mm:ss) and DD.MM.YYYY of two-digit days and months.
    enum class ByPosition { No, Iso, Dotted };

    // A form of date: its pattern, and the pattern's fields, told apart once for every date read.
    struct Form {
        std::string pattern;
        Kind kind = Kind::Pattern;
        std::vector<DatePatternField> fields;
        ByPosition byPosition = ByPosition::No;
    };

    DateReading(const std::vector<std::string> &patterns, bool forced);

    static std::optional<Date> readForm(const Form &form, std::string_view text, bool checkCalendar);

    std::vector<Form> forms_;
    bool forced_ = false;

    friend class DateOrderEvidence;
    friend class DateColumnReading;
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

// A Date column read in one pass by the one form its first date is written in: the form is told
// once, not tried date by date. Dates like 03/04/2024 are kept month-first until the column is
// seen, and turned day-first by settle() when a first field above 12 says so. A date not in the
// form, or a column whose order is in doubt or whose dates the calendar lacks, makes read() or
// settle() say no: the caller then reads the column date by date (DateOrderEvidence), which
// accepts mixed forms and names faults.
class DateColumnReading {
public:
    // `forced`: the form the user gave (--date-format), or nothing to tell it from the column.
    explicit DateColumnReading(const DateReading *forced);

    bool read(std::string_view text, Date &date);
    bool settle(std::vector<Date> &dates) const;

    // Whether the column's form is YYYY-MM-DD, whose common shapes readIsoByPosition reads: a date
    // it reads is the one read() gives.
    bool readsByPosition() const { return form_ && form_->byPosition == DateReading::ByPosition::Iso; }

private:
    const DateReading *forced_;
    DateReading plain_, slashes_;
    const DateReading::Form *form_ = nullptr;
    bool unsettled_ = false;   // dates read month-first until the column is seen
    bool dayFirst_ = false, monthFirst_ = false, either_ = false;
};

// YYYY-MM-DD, alone or with hh:mm:ss after a space or 'T': the shapes nearly every such stamp has,
// read by the places of their digits. False for any other shape, and for a date or time that does
// not exist.
bool readIsoByPosition(std::string_view text, Date &date);

// The hh:mm:ss of such a stamp as seconds since midnight; false for any other text or no time of day.
bool readIsoClockByPosition(std::string_view clock, int &secondOfDay);

// A time of day as seconds since midnight: hh:mm or hh:mm:ss, or the digits hhmm or hhmmss (as
// some exports write a Time column; leading zeros of the hour may be left out). Nothing when the
// text is none of them or no time of day.
std::optional<int> parseTimeOfDay(std::string_view text);

}  // namespace zpk::host

#endif
