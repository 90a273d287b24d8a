#include "output/axis_labels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>

namespace zpk::host {

namespace {

// ---- the time axis -------------------------------------------------------------------------------

// How the time axis is divided: into periods of the calendar, or of the clock for intraday bars.
enum class TimeUnit { Clock, Day, Week, Month, Quarter, Year };

struct TimeStep {
    TimeUnit unit;
    long long years = 1;  // with TimeUnit::Year: the years a period spans
    int seconds = 0;      // with TimeUnit::Clock: the seconds a period spans
};

// The periods of the clock an intraday axis may be marked by, shortest first; each divides a day.
constexpr int kClockSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 14400, 21600, 43200};

// The period a date falls in: a new one starts a mark.
long long periodOf(const Date &date, TimeStep step) {
    switch (step.unit) {
    case TimeUnit::Clock: return dayNumber(date) * 86400 + std::max(date.secondOfDay, 0) / step.seconds;
    case TimeUnit::Year: return date.year / step.years;
    case TimeUnit::Quarter: return date.year * 4 + (date.month - 1) / 3;
    case TimeUnit::Month: return date.year * 12 + date.month - 1;
    case TimeUnit::Day: return dayNumber(date);
    default: return (dayNumber(date) + 3) / 7;  // weeks from Monday to Sunday
    }
}

// How many bars of `span` after its first start a new period, counted up to `most` + 1.
std::size_t periodStarts(const PriceTable &prices, BarSpan span, TimeStep step, std::size_t most) {
    std::size_t starts = 0;
    for (std::size_t bar = span.first + 1; bar <= span.last && starts <= most; ++bar) {
        if (periodOf(prices.dateOfBar(bar), step) != periodOf(prices.dateOfBar(bar - 1), step)) ++starts;
    }
    return starts;
}

// The calendar periods of daily bars: years (as many at a time as keep the marks few), quarters,
// months, weeks; days for intraday bars over too many days for times of day.
TimeStep calendarStepFor(const PriceTable &prices, BarSpan span, std::size_t most) {
    const long long days = dayNumber(prices.dateOfBar(span.last)) - dayNumber(prices.dateOfBar(span.first));
    if (days > 4 * 365) {
        const long long years = days / 365;
        for (long long every : {1LL, 2LL, 5LL, 10LL, 20LL, 50LL, 100LL, 200LL, 500LL, 1000LL}) {
            if (years / every <= static_cast<long long>(most)) return TimeStep{TimeUnit::Year, every};
        }
        return TimeStep{TimeUnit::Year, 1000};
    }
    if (days > 540) return TimeStep{TimeUnit::Quarter};
    if (days > 100) return TimeStep{TimeUnit::Month};
    if (days < 14 && prices.dateOfBar(span.first).hasTime()) return TimeStep{TimeUnit::Day};
    return TimeStep{TimeUnit::Week};
}

// Intraday bars over few enough days: the shortest period of the clock that keeps the marks few.
std::optional<TimeStep> clockStepFor(const PriceTable &prices, BarSpan span, std::size_t most) {
    if (!prices.dateOfBar(span.first).hasTime()) return std::nullopt;
    const TimeStep days{TimeUnit::Day};
    if (periodStarts(prices, span, days, most) > most) return std::nullopt;
    for (int seconds : kClockSteps) {
        const TimeStep step{TimeUnit::Clock, 1, seconds};
        if (periodStarts(prices, span, step, most) <= most) return step;
    }
    return std::nullopt;
}

std::string dayText(const Date &date, bool withYear) {
    char text[32];
    if (withYear) {
        std::snprintf(text, sizeof text, "%s %d, %d", monthAbbreviation(date.month), date.day, date.year);
    } else {
        std::snprintf(text, sizeof text, "%s %d", monthAbbreviation(date.month), date.day);
    }
    return text;
}

// The start of the clock period `date` falls in: 10:00, or 10:00:05 for periods of seconds.
std::string clockText(const Date &date, int seconds) {
    const int start = std::max(date.secondOfDay, 0) / seconds * seconds;
    char text[16];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", start / 3600, start / 60 % 60, start % 60);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", start / 3600, start / 60 % 60);
    }
    return text;
}

// The texts of the mark at `date`, the first bar of a period; `previous` is the bar's before it.
TimeMark markAt(std::size_t bar, const Date &date, const Date &previous, TimeStep step) {
    TimeMark mark{bar, date.year, {}, {}};
    switch (step.unit) {
    case TimeUnit::Year: mark.text = mark.textWithYear = std::to_string(date.year); break;
    case TimeUnit::Quarter:
    case TimeUnit::Month:
        mark.text = monthAbbreviation(date.month);
        mark.textWithYear = mark.text + " " + std::to_string(date.year);
        break;
    case TimeUnit::Clock:
        if (dayNumber(date) == dayNumber(previous)) {
            mark.text = mark.textWithYear = clockText(date, step.seconds);
            break;
        }
        [[fallthrough]];  // the day where it changes
    default:
        mark.text = dayText(date, false);
        mark.textWithYear = dayText(date, true);
    }
    return mark;
}

// ---- the value axis ------------------------------------------------------------------------------

double niceStep(double range, int ticks) {
    const double raw = range / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= factor * magnitude) return factor * magnitude;
    }
    return 10.0 * magnitude;
}

// Millions and more as people write them: 2.42M, 1.5B.
std::optional<std::string> humanNumber(double value, int significant) {
    constexpr struct {
        double size;
        const char *suffix;
    } kScales[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}};
    for (const auto &scale : kScales) {
        if (std::fabs(value) < scale.size) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%.*g%s", significant, value / scale.size, scale.suffix);
        return std::string(text);
    }
    return std::nullopt;
}

// `value`, a multiple of `step`, with the decimals the step needs.
std::string markText(double value, double step) {
    if (step >= 1e5) {
        if (std::optional<std::string> human = humanNumber(value, 4)) return *human;
    }
    int decimals = 0;
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-9) {
        ++decimals;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-9 ? 0.0 : value);
    return text;
}

// `mantissa` times ten to the `power`, as near as a double comes (0.02 rather than 2 * 0.01).
double decimalValue(double mantissa, int power) {
    return power < 0 ? mantissa / std::pow(10.0, -power) : mantissa * std::pow(10.0, power);
}

}  // namespace

std::vector<TimeMark> timeMarks(const PriceTable &prices, BarSpan span, std::size_t most) {
    const std::optional<TimeStep> clock = clockStepFor(prices, span, most);
    const TimeStep step = clock ? *clock : calendarStepFor(prices, span, most);
    // The first bar is always named, with its year: a chart without a date says nothing of when.
    const Date &first = prices.dateOfBar(span.first);
    TimeMark opening = markAt(span.first, first, Date{first.year - 1}, step);
    opening.text = opening.textWithYear;
    std::vector<TimeMark> marks = {opening};
    for (std::size_t bar = span.first + 1; bar <= span.last; ++bar) {
        const Date &date = prices.dateOfBar(bar);
        const Date &previous = prices.dateOfBar(bar - 1);
        if (periodOf(date, step) != periodOf(previous, step)) marks.push_back(markAt(bar, date, previous, step));
    }
    return marks;
}

std::vector<ValueMark> linearMarks(double low, double high, int count) {
    const double step = niceStep(high - low, count);
    std::vector<ValueMark> marks;
    for (double k = std::ceil(low / step); k * step <= high; ++k) marks.push_back({k * step, markText(k * step, step)});
    return marks;
}

std::vector<ValueMark> logarithmicMarks(double low, double high, int count) {
    const int firstPower = static_cast<int>(std::floor(std::log10(low)));
    const int lastPower = static_cast<int>(std::ceil(std::log10(high)));
    auto marksOf = [&](std::initializer_list<double> mantissas, int everyPower) {
        std::vector<ValueMark> marks;
        for (int power = firstPower; power <= lastPower; ++power) {
            if (((power % everyPower) + everyPower) % everyPower != 0) continue;
            for (double mantissa : mantissas) {
                const double value = decimalValue(mantissa, power);
                if (low <= value && value <= high) marks.push_back({value, markText(value, value)});
            }
        }
        return marks;
    };
    std::vector<ValueMark> marks = marksOf({1.0, 2.0, 5.0}, 1);
    if (marks.size() < 3) return linearMarks(low, high, count);
    const std::size_t most = static_cast<std::size_t>(count) + 2;
    for (int every : {1, 2, 3, 5, 10, 20, 50, 100}) {
        if (marks.size() <= most) break;
        marks = marksOf({1.0}, every);
    }
    return marks;
}

std::vector<ValueMark> signalMarks(double low, double high) {
    const double least = std::ceil(low), greatest = std::floor(high);
    if (greatest - least > 4) return linearMarks(low, high, 3);
    std::vector<ValueMark> marks;
    for (double value = least; value <= greatest; ++value) {
        marks.push_back({value, std::to_string(static_cast<long long>(value))});
    }
    return marks;
}

std::string legendValue(double value) {
    if (std::optional<std::string> human = humanNumber(value, 3)) return *human;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string groupedCount(std::size_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace zpk::host
