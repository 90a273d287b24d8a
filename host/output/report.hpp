// What zpkhost prints: a library's answers to the query protocol, and the output series of a run
// as CSV or JSON.
#ifndef ZPK_HOST_REPORT_HPP
#define ZPK_HOST_REPORT_HPP

#include "base/float_text.hpp"
#include "output/bar_span.hpp"
#include "prices/price_file.hpp"
#include "protocol/loaded_plugin.hpp"
#include "runner/evaluation.hpp"
#include "runner/expression.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace zpk::host {

// The library's notice, interface version and function count, then every function with its
// index, description and arguments (index, type, name; a custom argument's strings with ids).
void writeLibraryInfo(std::ostream &out, const LibraryInfo &library);

// `text` as one CSV field: quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string &text);

// One formula of a run with what came of it.
struct OutputColumn {
    const BoundExpression *formula;
    const Evaluation *evaluation;
};

// "Date,<heading>,...", then one row per bar of `span`: its date and each call's value, empty
// outside the call's reported range. Headings holding a comma or quote are quoted.
void writeCsv(std::ostream &out, const PriceTable &prices, BarSpan span,
              const std::vector<OutputColumn> &columns);

// One JSON document: the price file, the dates of `span`, and one object per formula with its
// text, function and module (null for a formula that is more than one call), status, error (null
// when it succeeded), reported range (as reported, and as the dates of the bars it covers) and its
// values over `span`, null outside the range.
void writeJson(std::ostream &out, const std::string &pricesPath, const PriceTable &prices,
               BarSpan span, const std::vector<OutputColumn> &columns);

}  // namespace zpk::host

#endif
