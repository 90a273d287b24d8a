#include "prices/date_reading.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"

namespace zpk::host {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The forms that tell their order by their shape.
const char *const kPlainPatterns[] = {"YYYY-MM-DD", "YYYYMMDD", "YYYY/MM/DD", "YYYY.MM.DD", "DD.MM.YYYY"};
const char *const kMonthFirstPatterns[] = {"MM/DD/YYYY", "MM-DD-YYYY"};
const char *const kDayFirstPatterns[] = {"DD/MM/YYYY", "DD-MM-YYYY"};

using PatternField = DatePatternField;

std::vector<PatternField> fieldsOf(std::string_view pattern) {
    std::vector<PatternField> fields;
    for (std::size_t i = 0; i < pattern.size();) {
        const std::string_view rest = pattern.substr(i);
        PatternField field;
        if (rest.rfind("YYYY", 0) == 0) {
            field = {'Y', 0, 4, true};
        } else if (rest.size() >= 2 && rest[0] == rest[1] && std::string_view("MDhms").find(rest[0]) != std::string_view::npos) {
            field = {rest[0], 0, 2, rest[0] == 'm' || rest[0] == 's'};
        } else {
            field.literal = rest[0];
            fields.push_back(field);
            ++i;
            continue;
        }
        fields.push_back(field);
        i += field.width;
    }
    // A number next to another number has no separator to end it: it takes all its digits.
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const bool numberBefore = f > 0 && fields[f - 1].letter != 0;
        const bool numberAfter = f + 1 < fields.size() && fields[f + 1].letter != 0;
        if (fields[f].letter != 0 && (numberBefore || numberAfter)) fields[f].exact = true;
    }
    return fields;
}

// `text` read by the pattern of `fields` from its start; `used` is how much of it the pattern took.
std::optional<Date> readPattern(const std::vector<PatternField> &fields, std::string_view text, std::size_t &used) {
    int year = -1, month = -1, day = -1, hour = -1, minute = 0, second = 0;
    std::size_t at = 0;
    for (const PatternField &field : fields) {
        if (field.letter == 0) {
            if (at >= text.size() || text[at] != field.literal) return std::nullopt;
            ++at;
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
        case 'Y': year = value; break;
        case 'M': month = value; break;
        case 'D': day = value; break;
        case 'h': hour = value; break;
        case 'm': minute = value; break;
        default: second = value;
        }
    }
    used = at;
    std::optional<Date> date = calendarDate(year, month, day);
    if (!date || hour < 0) return date;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    date->secondOfDay = (hour * 60 + minute) * 60 + second;
    return date;
}

// `text` read wholly by the pattern of `fields`, a time of day after a space or 'T' allowed when
// the pattern has none.
std::optional<Date> readWithTime(const std::vector<PatternField> &fields, std::string_view text) {
    std::size_t used = 0;
    std::optional<Date> date = readPattern(fields, text, used);
    if (!date || used == text.size()) return date;
    if (date->hasTime() || (text[used] != ' ' && text[used] != 'T')) return std::nullopt;
    std::string_view time = text.substr(used + 1);
    if (time.find(':') == std::string_view::npos) return std::nullopt;  // digits alone are no stamp
    std::optional<int> second = parseTimeOfDay(time);
    if (!second) return std::nullopt;
    date->secondOfDay = *second;
    return date;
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
    for (const std::string &pattern : patterns) forms_.push_back(Form{pattern, fieldsOf(pattern)});
}

DateReading::DateReading(Order order) : DateReading(patternsOf(order), false) {}

DateReading DateReading::ofPattern(std::string_view pattern) {
    std::string letters;
    for (const PatternField &field : fieldsOf(pattern)) letters += field.letter;
    for (char needed : {'Y', 'M', 'D'}) {
        if (letters.find(needed) == std::string::npos) {
            throw InputError("--date-format " + excerpt(pattern) +
                             " needs YYYY, MM and DD (and may have hh, mm and ss)");
        }
    }
    return DateReading({std::string(pattern)}, true);
}

std::optional<Date> DateReading::read(std::string_view text) const {
    for (const Form &form : forms_) {
        if (std::optional<Date> date = readWithTime(form.fields, text)) return date;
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
