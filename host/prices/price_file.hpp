// Price bars (daily, or intraday with a Time column) read from a CSV file: one row per bar, the
// columns named in a header row.
#ifndef ZPK_HOST_PRICE_FILE_HPP
#define ZPK_HOST_PRICE_FILE_HPP

#include "prices/dates.hpp"
#include "zpk/zpk.h"

#include <istream>
#include <string>
#include <vector>

namespace zpk::host {

// Hosts of this interface number the bars of a security from 1: entry 0 of every array a plug-in
// receives is a slot before the first bar that lies in no valid range. The libraries are built for
// it (their ranges start at bar 1, and some take a series that starts at bar 0 as unusable).
constexpr std::size_t kFirstBar = 1;

// One column of the file as a series: entry i is bar i (bar 1 is the oldest row), valid from
// firstValid to lastValid. Entries outside that range (the slot before bar 1, blank cells at the
// start or end of the column) hold NaN, and so do missing values left as they are (--missing nan).
// A column the file lacks has no entries and an empty range.
struct PriceSeries {
    std::vector<float> values;
    int32 firstValid = 0;
    int32 lastValid = -1;

    // Whether the file has this column at all.
    bool present() const { return !values.empty(); }
};

// The bars of a security, oldest first: bars kFirstBar to lastBar(). Every series has an entry for
// every bar and for the slot before the first.
struct PriceTable {
    std::vector<Date> dates;  // dates[0] is the date of bar kFirstBar
    PriceSeries open, high, low, close, volume, openInterest;
    std::vector<std::string> notes;  // what the reader passed over, for the user (one line each)
    std::vector<std::string> unusedColumns;  // the header's names of the columns not read (Adj Close)

    std::size_t barCount() const { return dates.size(); }
    std::size_t lastBar() const { return barCount() + kFirstBar - 1; }
    // Whether the file gives whole bars (open, high and low beside the close), not closes alone.
    bool hasBars() const { return open.present() && high.present() && low.present(); }
    // Whether the file gives volumes: the column, with a trade on at least one bar (a column of
    // zeros, as files of currencies give, says nothing).
    bool hasVolumes() const {
        for (int32 bar = volume.firstValid; bar <= volume.lastValid; ++bar) {
            if (volume.values[static_cast<std::size_t>(bar)] > 0) return true;
        }
        return false;
    }
    std::size_t entryCount() const { return barCount() + kFirstBar; }
    const Date &dateOfBar(std::size_t bar) const { return dates[bar - kFirstBar]; }
};

// What the user says about a price file beyond its content. The texts are the command line's
// words; a word none of the choices is an InputError naming the option.
struct PriceFileOptions {
    std::string dateFormat;    // --date-format: how every date is written; empty to tell from the file
    std::string missing;       // --missing: skip, previous or nan for a lone missing value; empty to refuse it
    std::string decimalComma;  // --decimal-comma: yes or no; empty to tell from the file
    std::string columns;       // --columns: Date=NAME,Close=NAME,... for headers the reader does not know
};

// The choices of --missing and --decimal-comma, for the command line's checks and help.
inline constexpr const char *kMissingChoices[] = {"skip", "previous", "nan"};
inline constexpr const char *kDecimalCommaChoices[] = {"yes", "no"};

// Reads the price file at `path`. The header names Date and Close, and optionally Open, High, Low,
// Volume (also Vol) and OpenInterest (also OpenInt, OI), in any letter case and any order, perhaps
// in angle brackets (<DATE>); spaces, '_' and '-' inside a name are ignored ("Open Interest" is
// OpenInterest). German names are known too (Datum, Eroeffnung, Hoch, Tief, Schluss, Volumen, ...),
// and options.columns names the columns of any other header. A Time column beside the Date makes
// the bars intraday, as date-time stamps in the Date column (also called DateTime or Timestamp) do.
// Other columns (Adj Close, Ticker, ...) are ignored. Fields are separated by tabs when the header
// has a tab, else by semicolons when it has semicolons and no commas, else by commas; they may be
// quoted. Whether a comma inside a number is its decimal mark or groups its thousands is told
// from the whole file (or by options.decimalComma); the other of comma and point is then the
// grouping mark. A currency sign may stand before a price. Dates are read as DateReading tells (or
// as options.dateFormat says), every one after the one before, or every one before it (the bars
// are then turned round). A cell may be blank (or null, or a missing value as spreadsheets write
// it: N/A, NA, #N/A, -) at the start or the end of its column; between values it is refused unless
// options.missing says what to do with it. A row of null in every price (a holiday) is skipped,
// and a note names it. Line ends may be LF, CRLF or CR alone; a UTF-8 byte order mark, UTF-16
// with its byte order mark and blank lines are accepted. Throws InputError naming the file, the
// reason and, for a bad row, its line number.
PriceTable readPriceFile(const std::string &path, const PriceFileOptions &options = {});

// The same from an open stream; `source` names it in messages.
PriceTable parsePrices(std::istream &in, const std::string &source, const PriceFileOptions &options = {});

// The same by the reference reading: every line cut first, the dialect told from all of them,
// every date tried in every form. The plain form the one-pass reading of parsePrices is held to
// (it gives the same table, or the same error), and the reading that names a file's faults.
PriceTable parsePricesReference(std::istream &in, const std::string &source, const PriceFileOptions &options = {});

}  // namespace zpk::host

#endif
