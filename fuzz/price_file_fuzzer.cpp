// Fuzz target of the price-file reader: any bytes, read as a price file the way zpkhost run reads
// one. The input's first byte picks the date form (told from the file, or one a user may give);
// the rest is the file. Whatever the bytes, the reader returns a table or throws InputError with a
// one-line message of sensible length; a table it returns keeps its promises.
#include "base/input_error.hpp"
#include "prices/price_file.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const char *const kDateFormats[] = {"", "", "", "DD/MM/YYYY", "MM-DD-YYYY", "YYYY-MM-DD hh:mm:ss", "DDMMYYYY",
                                    "YYYY"};

void require(bool holds) {
    if (!holds) std::abort();
}

void checkSeries(const zpk::host::PriceTable &table, const zpk::host::PriceSeries &series) {
    require(series.values.size() == table.entryCount());
    require(std::isnan(series.values[0]));
    if (series.firstValid > series.lastValid) return;
    require(series.firstValid >= 1 && static_cast<std::size_t>(series.lastValid) <= table.lastBar());
    for (auto bar = static_cast<std::size_t>(series.firstValid); bar <= static_cast<std::size_t>(series.lastValid); ++bar) {
        require(std::isfinite(series.values[bar]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    zpk::host::PriceFileOptions options;
    options.dateFormat = kDateFormats[data[0] % std::size(kDateFormats)];
    std::istringstream in(std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
    try {
        const zpk::host::PriceTable table = zpk::host::parsePrices(in, "fuzz.csv", options);
        require(table.barCount() >= 1);
        for (std::size_t i = 1; i < table.dates.size(); ++i) require(table.dates[i - 1] < table.dates[i]);
        for (const zpk::host::PriceSeries *series :
             {&table.open, &table.high, &table.low, &table.close, &table.volume, &table.openInterest}) {
            checkSeries(table, *series);
        }
    } catch (const zpk::host::InputError &error) {
        const std::string message = error.what();
        require(!message.empty() && message.size() < 1000);
    }
    return 0;
}
