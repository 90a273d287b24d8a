#include "prices/date_reading.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"

#include <array>

namespace zpk::host {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr const char *kUnixSeconds = "Unix seconds";
constexpr const char *kUnixMilliseconds = "Unix milliseconds";

// The forms that tell their order by their shape.
const char *const kPlainPatterns[] = {"YYYY-MM-DD", "YYYYMMDD",   "YYYY/MM/DD",  "YYYY.MM.DD",
                                      "DD.MM.YYYY", kUnixSeconds, kUnixMilliseconds};
const char *const kMonthFirstPatterns[] = {"MM/DD/YYYY", "MM-DD-YYYY"};
const char *const kDayFirstPatterns[] = {"DD/MM/YYYY", "DD-MM-YYYY"};

const char *const kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

using PatternField = DatePatternField;

std::vector<PatternField> fieldsOf(std::string_view pattern) {
    std::vector<PatternField> fields;
    for (std::size_t i = 0; i < pattern.size();) {
        const std::string_view rest = pattern.substr(i);
        PatternField field;
        std::size_t length = 0;
        if (rest.rfind("YYYY", 0) == 0) {
            field = {'Y', 0, 4, true}, length = 4;
        } else if (rest.rfind("YY", 0) == 0) {
            field = {'y', 0, 2, true}, length = 2;
        } else if (rest.rfind("MON", 0) == 0) {
            field = {'N', 0, 0, false}, length = 3;
        } else if (rest.size() >= 2 && rest[0] == rest[1] && std::string_view("MDhms").find(rest[0]) != std::string_view::npos) {
            field = {rest[0], 0, 2, rest[0] == 'm' || rest[0] == 's'}, length = 2;
        } else {
            field.literal = rest[0], length = 1;
        }
        fields.push_back(field);
        i += length;
    }
    // A number next to another number has no separator to end it: it takes all its digits.
    for (std::size_t f = 0; f < fields.size(); ++f) {
        auto isNumber = [&](std::size_t at) { return fields[at].letter != 0 && fields[at].letter != 'N'; };
        const bool numberBefore = f > 0 && isNumber(f - 1);
        const bool numberAfter = f + 1 < fields.size() && isNumber(f + 1);
        if (isNumber(f) && (numberBefore || numberAfter)) fields[f].exact = true;
    }
    return fields;
}

// The month named at `text[at]` (its English name or the name's first three letters, any case),
// advancing `at` past it.
std::optional<int> monthOfName(std::string_view text, std::size_t &at) {
    std::size_t end = at;
    while (end < text.size() && isLetter(text[end])) ++end;
    const std::string_view name = text.substr(at, end - at);
    for (int month = 1; month <= 12; ++month) {
        const std::string_view full = kMonthNames[month - 1];
        if (equalsIgnoringCase(name, full) || equalsIgnoringCase(name, full.substr(0, 3))) {
            at = end;
            return month;
        }
    }
    return std::nullopt;
}

// A two-digit year as POSIX reads it: 69-99 the 1900s, 00-68 the 2000s.
int yearOfTwoDigits(int value) { return value >= 69 ? 1900 + value : 2000 + value; }

// What a pattern read, before the calendar is asked.
struct DateFields {
    int year = -1, month = -1, day = -1, hour = -1, minute = 0, second = 0;
};

// `text` read by the pattern of `fields` from its start; `used` is how much of it the pattern took.
std::optional<DateFields> readFields(const std::vector<PatternField> &fields, std::string_view text,
                                     std::size_t &used) {
    DateFields read;
    std::size_t at = 0;
    for (const PatternField &field : fields) {
        if (field.letter == 0) {
            if (at >= text.size() || text[at] != field.literal) return std::nullopt;
            ++at;
            continue;
        }
        if (field.letter == 'N') {
            const std::optional<int> month = monthOfName(text, at);
            if (!month) return std::nullopt;
            read.month = *month;
            continue;
        }
        int value = 0;
        std::size_t digits = 0;
        while (at < text.size() && digits < field.width && isDigit(text[at])) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || (field.exact && digits != field.width)) return std::nullopt;
        switch (field.letter) {
        case 'Y': read.year = value; break;
        case 'y': read.year = yearOfTwoDigits(value); break;
        case 'M': read.month = value; break;
        case 'D': read.day = value; break;
        case 'h': read.hour = value; break;
        case 'm': read.minute = value; break;
        default: read.second = value;
        }
    }
    used = at;
    return read;
}

// The date of `read`: asked of the calendar when `checkCalendar`, else taken as it stands (a date
// whose order of day and month is not yet known).
std::optional<Date> dateOfFields(const DateFields &read, bool checkCalendar) {
    std::optional<Date> date = checkCalendar ? calendarDate(read.year, read.month, read.day)
                                             : std::optional<Date>(Date{read.year, read.month, read.day});
    if (!date || read.hour < 0) return date;
    if (read.hour > 23 || read.minute > 59 || read.second > 59) return std::nullopt;
    date->secondOfDay = (read.hour * 60 + read.minute) * 60 + read.second;
    return date;
}

// The end of a time of day: a fraction of the second (kept to the millisecond) and a zone (Z or an
// offset +hh, +hh:mm or +hhmm, dropped: the time stays as written). False when `rest` is more.
bool readTimeTail(std::string_view rest, int &millisecond) {
    std::size_t at = 0;
    if (at < rest.size() && rest[at] == '.') {
        const std::size_t first = ++at;
        int value = 0;
        while (at < rest.size() && isDigit(rest[at])) {
            if (at - first < 3) value = value * 10 + (rest[at] - '0');
            ++at;
        }
        if (at == first) return false;
        for (std::size_t digits = at - first; digits < 3; ++digits) value *= 10;
        millisecond = value;
    }
    if (at == rest.size()) return true;
    if (rest[at] == 'Z') return at + 1 == rest.size();
    if (rest[at] != '+' && rest[at] != '-') return false;
    const std::string_view offset = rest.substr(at + 1);
    auto twoDigits = [](std::string_view text) { return text.size() == 2 && isDigit(text[0]) && isDigit(text[1]); };
    if (offset.size() == 2) return twoDigits(offset);
    if (offset.size() == 4) return twoDigits(offset.substr(0, 2)) && twoDigits(offset.substr(2));
    return offset.size() == 5 && offset[2] == ':' && twoDigits(offset.substr(0, 2)) && twoDigits(offset.substr(3));
}

// Where the clock of a stamp's time ends and its fraction or zone begins.
std::size_t clockEnd(std::string_view time) {
    const std::size_t end = time.find_first_of(".Z+-");
    return end == std::string_view::npos ? time.size() : end;
}

// `text` read wholly by the pattern of `fields`, a time of day after a space or 'T' allowed when
// the pattern has none.
std::optional<Date> readWithTime(const std::vector<PatternField> &fields, std::string_view text, bool checkCalendar) {
    std::size_t used = 0;
    const std::optional<DateFields> read = readFields(fields, text, used);
    if (!read) return std::nullopt;
    std::optional<Date> date = dateOfFields(*read, checkCalendar);
    if (!date || used == text.size()) return date;
    if (date->hasTime()) {
        if (!readTimeTail(text.substr(used), date->millisecond)) return std::nullopt;
        return date;
    }
    if (text[used] != ' ' && text[used] != 'T') return std::nullopt;
    const std::string_view time = text.substr(used + 1);
    if (time.find(':') == std::string_view::npos) return std::nullopt;  // digits alone are no stamp
    const std::size_t clock = clockEnd(time);
    const std::optional<int> second = parseTimeOfDay(time.substr(0, clock));
    if (!second || !readTimeTail(time.substr(clock), date->millisecond)) return std::nullopt;
    date->secondOfDay = *second;
    return date;
}

// A Unix time stamp, seconds or milliseconds since 1970-01-01 00:00:00 UTC: 9 or 10 digits of
// seconds (1973 to 2286), 12 or 13 of milliseconds. Other lengths are other forms (YYYYMMDD).
std::optional<Date> readUnixStamp(std::string_view text, bool milliseconds) {
    const std::size_t least = milliseconds ? 12 : 9;
    if (text.size() < least || text.size() > least + 1) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    const long long perSecond = milliseconds ? 1000 : 1;
    const long long seconds = value / perSecond;
    Date date = dateOfDayNumber(seconds / 86400);
    date.secondOfDay = static_cast<int>(seconds % 86400);
    date.millisecond = static_cast<int>(value % perSecond);
    return date;
}

}  // namespace

// The same date readWithTime reads from these shapes; any other it reads or refuses.
bool readIsoByPosition(std::string_view text, Date &date) {
    const std::size_t size = text.size();
    if ((size != 10 && size != 19) || text[4] != '-' || text[7] != '-') return false;
    unsigned digits[10] = {};
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        digits[i] = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (digits[i] > 9) return false;
    }
    const int year = static_cast<int>(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
    const std::optional<Date> day = calendarDate(year, static_cast<int>(digits[5] * 10 + digits[6]),
                                                 static_cast<int>(digits[8] * 10 + digits[9]));
    if (!day) return false;
    date = *day;
    if (size == 10) return true;
    return (text[10] == ' ' || text[10] == 'T') && readIsoClockByPosition(text.substr(11), date.secondOfDay);
}

bool readIsoClockByPosition(std::string_view clock, int &secondOfDay) {
    if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return false;
    unsigned digits[8] = {};
    for (std::size_t i : {0, 1, 3, 4, 6, 7}) {
        digits[i] = static_cast<unsigned char>(clock[i]) - static_cast<unsigned>('0');
        if (digits[i] > 9) return false;
    }
    const unsigned hour = digits[0] * 10 + digits[1], minute = digits[3] * 10 + digits[4], second = digits[6] * 10 + digits[7];
    if (hour > 23 || minute > 59 || second > 59) return false;
    secondOfDay = static_cast<int>((hour * 60 + minute) * 60 + second);
    return true;
}

namespace {

// DD.MM.YYYY with two digits of day and month, read by the places of its digits: the same date
// readWithTime reads from it. False for any other shape (a day of one digit, a time after it) and
// for a day the calendar lacks, which readWithTime then reads or refuses.
bool readDottedByPosition(std::string_view text, Date &date) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
    unsigned digits[10] = {};
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
        digits[i] = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (digits[i] > 9) return false;
    }
    const std::optional<Date> day =
        calendarDate(static_cast<int>(digits[6] * 1000 + digits[7] * 100 + digits[8] * 10 + digits[9]),
                     static_cast<int>(digits[3] * 10 + digits[4]), static_cast<int>(digits[0] * 10 + digits[1]));
    if (!day) return false;
    date = *day;
    return true;
}

template <std::size_t N>
std::vector<std::string> patternList(const char *const (&patterns)[N]) {
    return std::vector<std::string>(std::begin(patterns), std::end(patterns));
}

// The forms every file may use, with dates like 03/04/2024 read in `order`.
std::vector<std::string> patternsOf(DateReading::Order order) {
    std::vector<std::string> patterns = patternList(kPlainPatterns);
    if (order == DateReading::Order::MonthFirst) {
        patterns.insert(patterns.end(), std::begin(kMonthFirstPatterns), std::end(kMonthFirstPatterns));
    } else {
        patterns.insert(patterns.end(), std::begin(kDayFirstPatterns), std::end(kDayFirstPatterns));
    }
    return patterns;
}

// 1 to 2 digits (`exact`: 2) as a number up to `most`.
std::optional<int> timeField(std::string_view digits, bool exact, int most) {
    if (digits.empty() || digits.size() > 2 || (exact && digits.size() != 2)) return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

}  // namespace

DateReading::DateReading(const std::vector<std::string> &patterns, bool forced) : forced_(forced) {
    for (const std::string &pattern : patterns) {
        const Kind kind = pattern == kUnixSeconds        ? Kind::UnixSeconds
                          : pattern == kUnixMilliseconds ? Kind::UnixMilliseconds
                                                         : Kind::Pattern;
        const ByPosition byPosition = pattern == "YYYY-MM-DD"   ? ByPosition::Iso
                                      : pattern == "DD.MM.YYYY" ? ByPosition::Dotted
                                                                : ByPosition::No;
        forms_.push_back(Form{pattern, kind, kind == Kind::Pattern ? fieldsOf(pattern) : std::vector<PatternField>{},
                              byPosition});
    }
}

DateReading::DateReading(Order order) : DateReading(patternsOf(order), false) {}

DateReading DateReading::ofPattern(std::string_view pattern) {
    std::string letters;
    for (const PatternField &field : fieldsOf(pattern)) letters += field.letter;
    for (const char *needed : {"Yy", "MN", "D"}) {
        if (letters.find_first_of(needed) == std::string::npos) {
            throw InputError("--date-format " + excerpt(pattern) +
                             " needs YYYY (or YY), MM (or MON) and DD (and may have hh, mm and ss)");
        }
    }
    return DateReading({std::string(pattern)}, true);
}

std::optional<Date> DateReading::readForm(const Form &form, std::string_view text, bool checkCalendar) {
    switch (form.kind) {
    case Kind::UnixSeconds: return readUnixStamp(text, false);
    case Kind::UnixMilliseconds: return readUnixStamp(text, true);
    case Kind::Pattern: break;
    }
    return readWithTime(form.fields, text, checkCalendar);
}

std::optional<Date> DateReading::read(std::string_view text) const {
    for (const Form &form : forms_) {
        if (std::optional<Date> date = readForm(form, text, true)) return date;
    }
    return std::nullopt;
}

std::string DateReading::forms() const {
    std::vector<std::string> patterns;
    for (const Form &form : forms_) patterns.push_back(form.pattern);
    std::string forms = joinNames(patterns) + ", each with an optional time hh:mm[:ss]";
    return forced_ ? forms : forms + "; --date-format reads others";
}

DateOrderEvidence::DateOrderEvidence()
    : plain_(patternList(kPlainPatterns), false),
      monthFirstOnly_(patternList(kMonthFirstPatterns), false),
      dayFirstOnly_(patternList(kDayFirstPatterns), false) {}

void DateOrderEvidence::see(std::string_view text, std::size_t line) {
    if (plain_.read(text)) return;
    const std::optional<Date> monthFirst = monthFirstOnly_.read(text);
    const std::optional<Date> dayFirst = dayFirstOnly_.read(text);
    if (!monthFirst && !dayFirst) return;
    // 05/05/2024 reads the same both ways: no evidence, and no doubt either.
    if (monthFirst && dayFirst && *monthFirst == *dayFirst) return;
    std::optional<Example> &evidence = monthFirst && dayFirst ? either_ : monthFirst ? monthFirst_ : dayFirst_;
    if (!evidence) evidence = Example{std::string(text), line};
}

DateReading DateOrderEvidence::decide(const std::string &source) const {
    auto at = [&](const Example &example) {
        return "line " + std::to_string(example.line) + " has " + excerpt(example.text);
    };
    if (dayFirst_ && monthFirst_) {
        throw InputError(source + ": the dates fit neither day-first nor month-first reading (" + at(*dayFirst_) +
                         ", " + at(*monthFirst_) + "); give the form with --date-format");
    }
    if (dayFirst_) return DateReading(DateReading::Order::DayFirst);
    if (monthFirst_) return DateReading(DateReading::Order::MonthFirst);
    if (either_) {
        throw InputError(source + ": every date reads day-first and month-first alike (" + at(*either_) +
                         "); give --date-format DD/MM/YYYY or --date-format MM/DD/YYYY");
    }
    return DateReading(DateReading::Order::MonthFirst);
}

DateColumnReading::DateColumnReading(const DateReading *forced)
    : forced_(forced), plain_(patternList(kPlainPatterns), false), slashes_(patternList(kMonthFirstPatterns), false) {}

bool DateColumnReading::read(std::string_view text, Date &date) {
    if (!form_) {
        // The first date tells the form: the user's, one that tells its order by its shape, or one
        // whose order the column will tell.
        const std::vector<DateReading::Form> &plain = forced_ ? forced_->forms_ : plain_.forms_;
        for (const DateReading::Form &form : plain) {
            if (DateReading::readForm(form, text, true)) form_ = &form;
            if (form_) break;
        }
        for (const DateReading::Form &form : slashes_.forms_) {
            if (form_ || forced_) break;
            if (DateReading::readForm(form, text, false)) form_ = &form, unsettled_ = true;
        }
        if (!form_) return false;
    }
    using ByPosition = DateReading::ByPosition;
    if (form_->byPosition == ByPosition::Iso && readIsoByPosition(text, date)) return true;
    if (form_->byPosition == ByPosition::Dotted && readDottedByPosition(text, date)) return true;
    const std::optional<Date> read = DateReading::readForm(*form_, text, !unsettled_);
    if (!read) return false;
    date = *read;
    if (unsettled_) {
        if (date.month < 1 || date.day < 1) return false;
        dayFirst_ = dayFirst_ || date.month > 12;
        monthFirst_ = monthFirst_ || date.day > 12;
        either_ = either_ || (date.month != date.day && date.month <= 12 && date.day <= 12);
    }
    return true;
}

bool DateColumnReading::settle(std::vector<Date> &dates) const {
    if (!unsettled_) return true;
    if ((dayFirst_ && monthFirst_) || (!dayFirst_ && !monthFirst_ && either_)) return false;
    for (Date &date : dates) {
        if (dayFirst_) std::swap(date.month, date.day);
        if (!calendarDate(date.year, date.month, date.day)) return false;
    }
    return true;
}

std::optional<int> parseTimeOfDay(std::string_view text) {
    std::optional<int> hour, minute, second = 0;
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        // hh:mm or hh:mm:ss: no third colon.
        const std::size_t secondColon = text.find(':', colon + 1);
        if (secondColon != std::string_view::npos && text.find(':', secondColon + 1) != std::string_view::npos) {
            return std::nullopt;
        }
        hour = timeField(text.substr(0, colon), false, 23);
        minute = timeField(text.substr(colon + 1, secondColon == std::string_view::npos ? secondColon
                                                                                          : secondColon - colon - 1),
                           true, 59);
        if (secondColon != std::string_view::npos) second = timeField(text.substr(secondColon + 1), true, 59);
    } else {
        // hhmm or hhmmss, the hour's leading zero perhaps left out; 0 alone is midnight.
        if (text == "0") return 0;
        if (text.size() < 3 || text.size() > 6) return std::nullopt;
        const std::size_t hourDigits = text.size() <= 4 ? text.size() - 2 : text.size() - 4;
        hour = timeField(text.substr(0, hourDigits), false, 23);
        minute = timeField(text.substr(hourDigits, 2), true, 59);
        if (text.size() > 4) second = timeField(text.substr(hourDigits + 2), true, 59);
    }
    if (!hour || !minute || !second) return std::nullopt;
    return (*hour * 60 + *minute) * 60 + *second;
}

}  // namespace zpk::host
