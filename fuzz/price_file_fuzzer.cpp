// Fuzz target of the price-file reader: any bytes, read as a price file the way zpkhost run reads
// one. The input's first byte picks the options a user may give: its three low bits the date form
// (told from the file, or one given), the next two --missing, the next two --decimal-comma, the
// top bit a --columns mapping; the rest is the file. Whatever the bytes, the reader returns a
// table or throws InputError with a one-line message of sensible length; a table it returns keeps
// its promises; and the one-pass reading gives what the reference reading gives, table or error.
#include "base/input_error.hpp"
#include "prices/price_file.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

namespace {

const char *const kDateFormats[] = {"", "DD MON YYYY", "DD-MON-YY", "DD/MM/YYYY", "MM-DD-YYYY", "YYYY-MM-DD hh:mm:ss",
                                    "DDMMYYYY", "YYYY"};
const char *const kMissing[] = {"", "skip", "previous", "nan"};
const char *const kDecimalComma[] = {"", "yes", "no", ""};

void require(bool holds) {
    if (!holds) std::abort();
}

void checkSeries(const zpk::host::PriceTable &table, const zpk::host::PriceSeries &series, bool nanKept) {
    if (!series.present()) {
        require(series.values.empty() && series.firstValid > series.lastValid);
        return;
    }
    require(series.values.size() == table.entryCount());
    require(std::isnan(series.values[0]));
    if (series.firstValid > series.lastValid) return;
    require(series.firstValid >= 1 && static_cast<std::size_t>(series.lastValid) <= table.lastBar());
    require(!std::isnan(series.values[series.firstValid]) && !std::isnan(series.values[series.lastValid]));
    for (auto bar = static_cast<std::size_t>(series.firstValid); bar <= static_cast<std::size_t>(series.lastValid); ++bar) {
        require(std::isfinite(series.values[bar]) || (nanKept && std::isnan(series.values[bar])));
    }
}

bool sameSeries(const zpk::host::PriceSeries &a, const zpk::host::PriceSeries &b) {
    return a.present() == b.present() && a.firstValid == b.firstValid && a.lastValid == b.lastValid &&
           a.values.size() == b.values.size() &&
           (a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0);
}

bool sameTables(const zpk::host::PriceTable &a, const zpk::host::PriceTable &b) {
    return a.dates == b.dates && a.notes == b.notes && sameSeries(a.open, b.open) && sameSeries(a.high, b.high) &&
           sameSeries(a.low, b.low) && sameSeries(a.close, b.close) && sameSeries(a.volume, b.volume) &&
           sameSeries(a.openInterest, b.openInterest);
}

// The table read, or the error's message.
struct Outcome {
    std::optional<zpk::host::PriceTable> table;
    std::string error;
};

template <class Read>
Outcome outcomeOf(Read read) {
    try {
        return Outcome{read(), {}};
    } catch (const zpk::host::InputError &error) {
        return Outcome{std::nullopt, error.what()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    zpk::host::PriceFileOptions options;
    options.dateFormat = kDateFormats[data[0] % 8];
    options.missing = kMissing[(data[0] >> 3) % 4];
    options.decimalComma = kDecimalComma[(data[0] >> 5) % 4];
    if (data[0] & 0x80) options.columns = "Date=Tag,Close=Kurs";
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const Outcome onePass = outcomeOf([&] {
        std::istringstream in(text);
        return zpk::host::parsePrices(in, "fuzz.csv", options);
    });
    const Outcome reference = outcomeOf([&] {
        std::istringstream in(text);
        return zpk::host::parsePricesReference(in, "fuzz.csv", options);
    });
    require(onePass.table.has_value() == reference.table.has_value());
    if (!onePass.table) {
        require(onePass.error == reference.error);
        require(!onePass.error.empty() && onePass.error.size() < 1000);
        return 0;
    }
    const zpk::host::PriceTable &table = *onePass.table;
    require(sameTables(table, *reference.table));
    require(table.barCount() >= 1);
    for (std::size_t i = 1; i < table.dates.size(); ++i) require(table.dates[i - 1] < table.dates[i]);
    for (const zpk::host::PriceSeries *series :
         {&table.open, &table.high, &table.low, &table.close, &table.volume, &table.openInterest}) {
        checkSeries(table, *series, options.missing == "nan");
    }
    return 0;
}
