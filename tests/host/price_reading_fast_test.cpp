// The one-pass reading of price files (plain rows read as they are cut, numbers read straight from
// their digits, days of one month read by their two digits) beside the reference reading it is
// held to: the same table, bit for bit, or the same error, on numbers of every length with the mark
// at every place, at the end of the file as in its middle.
#include "base/input_error.hpp"
#include "prices/price_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace zpk::host {
namespace {

// The table a reading gives, or its error's message.
struct Reading {
    std::optional<PriceTable> table;
    std::string error;
};

template <typename Read>
Reading readingOf(const std::string &text, const PriceFileOptions &options, Read read) {
    std::istringstream in(text);
    try {
        return Reading{read(in, "prices.csv", options), {}};
    } catch (const InputError &error) {
        return Reading{std::nullopt, error.what()};
    }
}

bool sameBits(const PriceSeries &a, const PriceSeries &b) {
    return a.present() == b.present() && a.firstValid == b.firstValid && a.lastValid == b.lastValid &&
           a.values.size() == b.values.size() &&
           (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0);
}

void expectSameReading(const std::string &text, const PriceFileOptions &options = {}) {
    const Reading onePass = readingOf(text, options, [](std::istream &in, const std::string &source,
                                                        const PriceFileOptions &o) { return parsePrices(in, source, o); });
    const Reading reference = readingOf(text, options, [](std::istream &in, const std::string &source,
                                                          const PriceFileOptions &o) {
        return parsePricesReference(in, source, o);
    });
    ASSERT_EQ(onePass.error, reference.error) << text;
    if (!onePass.table) return;
    const PriceTable &a = *onePass.table, &b = *reference.table;
    EXPECT_TRUE(a.dates == b.dates) << text;
    EXPECT_TRUE(sameBits(a.open, b.open) && sameBits(a.close, b.close) && sameBits(a.volume, b.volume)) << text;
    EXPECT_EQ(a.notes, b.notes) << text;
}

// Every number of 1 to 17 digits, the mark after each of them (or none), signed or not, as the
// last cell of a row and the last of the file: up to the 15 digits read straight from them, and
// past them.
TEST(PriceReading, NumbersOfEveryShapeReadAsTheirDigitsSay) {
    const std::string digits = "98765432109876543";
    for (std::size_t count = 1; count <= digits.size(); ++count) {
        for (std::size_t mark = 0; mark <= count; ++mark) {
            for (const char *sign : {"", "-", "+"}) {
                std::string number = sign + digits.substr(0, count);
                if (mark > 0 && mark < count) number.insert(std::strlen(sign) + mark, ".");
                if (mark == count) number += ".";  // a mark with no digit after it
                SCOPED_TRACE(number);
                expectSameReading("Date,Open,Close\n2024-01-02," + number + ",1\n2024-01-03,2," + number + "\n");
                expectSameReading("Date,Close,Volume\n2024-01-02,1," + number);
            }
        }
    }
}

// Cells that look like numbers in their first characters and are not, or are numbers only the
// slower reading reads: told from the plain ones at every place.
TEST(PriceReading, CellsBesideThePlainNumbersAreReadAsBefore) {
    const char *const cells[] = {"1.2.3", "12a", "1,234.5", "1 ", " 1", "\"1.5\"", "", "null", "$12.50", "1e5",
                                 ".5",    "5.",  "1234567890123456", "00000000000001.5", "1\r", "\xFA" "1"};
    for (const char *cell : cells) {
        SCOPED_TRACE(cell);
        expectSameReading(std::string("Date,Open,Close\n2024-01-02,1,1\n2024-01-03,") + cell + ",2\n2024-01-04,3,3\n");
        expectSameReading(std::string("Date,Open,Close\r\n2024-01-02,1,1\r\n2024-01-03,2,") + cell);
    }
}

// Cells written as missing values, read as blanks by both readings under every --missing: at the
// start and end of a column, between values, beside a null in a row of no other price (no
// holiday, which only null in every price is), and a cell that only begins like one.
TEST(PriceReading, MissingValueCellsReadAsBlankCells) {
    for (const char *mark : {"N/A", "NA", "n/a", "-", "#N/A", "-1", "N/A1"}) {
        for (const char *missing : {"", "skip", "previous", "nan"}) {
            SCOPED_TRACE(std::string(mark) + " --missing " + missing);
            PriceFileOptions options;
            options.missing = missing;
            const std::string m = mark;
            expectSameReading("Date,Open,Close\n2024-01-02," + m + ",1\n2024-01-03,2," + m + "\n", options);
            expectSameReading("Date,Open,Close\n2024-01-02,1,1\n2024-01-03," + m + ",2\n2024-01-04,3,3\n", options);
            expectSameReading("Date,Open,Close\n2024-01-02,1,1\n2024-01-03,null," + m + "\n2024-01-04,3,3\n", options);
            expectSameReading("Date;Open;Close\n02.01.2024;1,5;1\n03.01.2024;\"" + m + "\";2\n04.01.2024;3;3\n", options);
        }
    }
}

// Stamps of one day and the next read by the places of their digits, with 'T' or a space, and
// stamps that reading does not take (a fraction, a zone, a time that is none).
TEST(PriceReading, StampsOfOneDayAndTheNext) {
    expectSameReading("Date,Close\n2024-01-02 09:30:00,1\n2024-01-02 09:31:00,2\n2024-01-03 09:31:00,3\n"
                      "2024-01-03T09:32:00,4\n2024-02-03 09:32:00,5\n");
    // Newest first: a wrong day is no break of the order that would hand the file over.
    expectSameReading("Date,Close\n2024-01-03 10:00:00,1\n2024-01-03 09:00:00,2\n2024-01-03 08:00:00,3\n");
    expectSameReading("Date,Close\n2024-01-02 09:30:00,1\n2024-01-02 09:30:00.5,2\n2024-01-02 09:31:00Z,3\n");
    expectSameReading("Date,Close\n2024-01-02 09:30:00,1\n2024-01-02 24:00:00,2\n");
    expectSameReading("Date,Close\n2024-01-02 09:30:00,1\n2024-01-02 09:30:00,2\n");
    expectSameReading("Date,Close\n2024-01-02 09:30:00,1\n2024-01-02 09:31,2\n2024-02-30 09:32:00,3\n");
}

// Days of the month before them read by their two digits, checked against that month's length:
// the last day of a month, leap years, days the month lacks or that are no days, stamps.
TEST(PriceReading, DaysOfOneMonthAndTheNext) {
    const std::pair<const char *, const char *> days[] = {
        {"2024-02-28", "2024-02-29"}, {"2023-02-28", "2023-02-29"}, {"2024-04-29", "2024-04-30"},
        {"2024-04-30", "2024-04-31"}, {"2024-04-30", "2024-04-00"}, {"2024-04-30", "2024-04-3x"},
        {"2024-04-30", "2024-04-1"},  {"2024-04-30", "2024-04-29"}, {"2024-04-30", "2024-05-01"},
        {"2024-04-30 10:00:00", "2024-04-31 10:00:00"}, {"2024-04-29 23:59:00", "2024-04-30 00:00:00"},
        {"2024-04-29", "2024-04-30 10:00:00"}};
    for (const auto &[first, second] : days) {
        SCOPED_TRACE(std::string(first) + " then " + second);
        // The first row settles the column's form; the second is read in full, the third by its day.
        expectSameReading(std::string("Date,Close\n2000-01-03,0\n") + first + ",1\n" + second + ",2\n");
    }
}

// DD.MM.YYYY read by the places of its digits, and the shapes of it that are read otherwise: a
// day or month of one digit, a time after the date, a day the calendar lacks.
TEST(PriceReading, DottedDatesReadByPlace) {
    expectSameReading("Datum;Schluss\n02.01.2024;1,5\n03.01.2024;2,5\n31.12.2024;3\n");
    expectSameReading("Datum;Schluss\n02.01.2024;1\n3.01.2024;2\n04.1.2024;3\n05.01.2024 10:00;4\n");
    expectSameReading("Datum;Schluss\n02.01.2024;1\n30.02.2024;2\n");
    expectSameReading("Datum;Schluss\n02.01.2024;1\n03.01.24;2\n");
}

}  // namespace
}  // namespace zpk::host
