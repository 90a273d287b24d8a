// A price file read: the user's options checked before the file is looked at, its text decoded,
// its header's layout found, its rows read in one pass where they can be and by the reference
// reading where they cannot.
#include "prices/price_file.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"
#include "prices/column_checks.hpp"
#include "prices/column_layout.hpp"
#include "prices/date_reading.hpp"
#include "prices/file_bytes.hpp"
#include "prices/file_text.hpp"
#include "prices/number_dialect.hpp"
#include "prices/price_reading.hpp"
#include "prices/reference_reading.hpp"

#include <optional>

namespace zpk::host {

namespace {

// The user's words checked before the file is looked at, so that a bad option is named whatever
// the file holds.
void checkOptions(const PriceFileOptions &options) {
    missingValuesOf(options);
    styleOfOption(options);
    checkColumnsOption(options.columns);
    if (!options.dateFormat.empty()) DateReading::ofPattern(options.dateFormat);
}

std::string streamText(std::istream &in, const std::string &source) {
    std::string text = wholeText(in);
    if (in.bad()) throw InputError("cannot read price file '" + source + "': " + systemReason());
    return text;
}

}  // namespace

PriceTable pricesOfText(std::string_view bytes, const std::string &source, const PriceFileOptions &options, bool mapped,
                        OnePassReader &onePass) {
    checkOptions(options);
    const FileText file = utf8Text(bytes, source);
    const std::string_view text = file.text();
    const char lineEnd = lineEndOf(text);
    const std::optional<HeaderLine> header = headerLineOf(text, lineEnd);
    if (!header) throw InputError(source + ": the file is empty");
    ColumnLayout layout = layoutFromHeader(header->text, header->number, source, options);
    layout.lineEnd = lineEnd;
    // A converted text is no longer the file's pages.
    const RowsText rows{text.substr(header->next), header->number + 1, mapped && !file.converted};
    if (std::optional<PriceTable> table = onePass(rows, layout, source, options)) return std::move(*table);
    return pricesReference(std::string(text), source, options, lineEnd);
}

PriceTable pricesOfFile(const std::string &path, const PriceFileOptions &options, OnePassReader &onePass) {
    const FileBytes bytes = FileBytes::ofPriceFile(path);
    return pricesOfText(bytes.view(), path, options, bytes.mapped(), onePass);
}

PriceTable parsePrices(std::istream &in, const std::string &source, const PriceFileOptions &options) {
    return pricesOfText(streamText(in, source), source, options, false, pricesInOnePass);
}

PriceTable parsePricesReference(std::istream &in, const std::string &source, const PriceFileOptions &options) {
    const std::string bytes = streamText(in, source);
    checkOptions(options);
    const FileText file = utf8Text(bytes, source);
    return pricesReference(std::string(file.text()), source, options, lineEndOf(file.text()));
}

PriceTable readPriceFile(const std::string &path, const PriceFileOptions &options) {
    return pricesOfFile(path, options, pricesInOnePass);
}

}  // namespace zpk::host
