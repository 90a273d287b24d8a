// The pieces of the Python binding: tables of prices to and from numpy, Python arguments read as a
// plug-in's, and a call's result handed back. Everything here works for one call and keeps nothing.
#ifndef ZPK_PYTHON_HOST_HPP
#define ZPK_PYTHON_HOST_HPP

#include "runner/calculation.hpp"
#include "runner/library_set.hpp"
#include "prices/price_file.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zpk::python {

namespace py = pybind11;

// A security's bars, read or handed over once and never changed after: shared by calls on any
// thread.
struct PriceData {
    std::shared_ptr<const host::PriceTable> table;
};

// A loaded module with its answers to the query protocol; shared by every caller that asked for
// the same file.
struct Library {
    std::shared_ptr<const host::LoadedLibrary> loaded;
};

// Raises OSError / ValueError / TypeError with `message`: the exceptions a caller sees for a file
// or module that cannot be used, a value that does not fit, and a value of the wrong kind.
[[noreturn]] void raiseOSError(const std::string &message);
[[noreturn]] void raiseValueError(const std::string &message);
[[noreturn]] void raiseTypeError(const std::string &message);
// Raises zpk.ZpkError: a plug-in's call failed, `message` says which and why.
[[noreturn]] void raiseCallFailure(const std::string &message, const std::string &errorText);

// A table of `bars` bars from 1-D numeric columns (None for a column the security lacks), each
// laid out as the price reader lays out a file's column; dates from year/month/day/second columns
// (second -1 for a daily bar), or every date left unset when `year` is None.
PriceData priceDataOf(std::size_t bars, const py::dict &columns, const py::object &year, const py::object &month,
                      const py::object &day, const py::object &second);

// The present columns of `data` by name (open, high, low, close, volume, oi) as float32 arrays of
// its bars, and its dates as seconds since 1970-01-01.
py::dict columnsOf(const PriceData &data);
py::array_t<long long> secondsOf(const PriceData &data);
bool hasTimes(const PriceData &data);

// The price file at `path`, read with the file GIL released. OSError naming it and the reason
// when it cannot be read.
PriceData readPrices(const std::string &path, const std::string &dateFormat);

// Names what a message is about ("argument Period of MyMov"); called only when a message is made,
// so that a call that goes well spells out no names.
using Where = std::function<std::string()>;

// One series as zpkhost lays out a price file's column: `bars` values at entries 1.., NaN in the
// slot before the first, valid over the span from its first to its last non-NaN value.
struct InputSeries {
    std::vector<float> values;
    int32 firstValid = 0;
    int32 lastValid = -1;
};

// `object` as such a series: any 1-D array-like of numbers (a numpy array, a pandas Series, a
// list). ValueError for more than one dimension, TypeError for what is not numbers; `where` names
// the argument.
InputSeries inputSeries(const py::handle &object, const Where &where);

// A call's output for Python: (values, first, last), a float32 array of the bars with NaN outside
// the reported range, and that range as 0-based positions (None, None when empty). The output's
// own storage becomes the array's: nothing is copied.
py::tuple outputOf(host::CalculationResult result);
// The same three parts, for a caller that adds to them.
struct CallOutput {
    py::array_t<float> values;
    py::object first, last;
};
CallOutput outputParts(host::CalculationResult result);

// Calls function `index` of `library` with Python's arguments by position and by name, on `prices`
// (None for none). Returns outputOf's tuple and, last, the index of the first pandas Series among
// the data arguments (None when there is none), for a Series out.
py::tuple callFunction(const Library &library, std::size_t index, const py::tuple &args, const py::dict &kwargs,
                       const py::object &prices);

}  // namespace zpk::python

#endif
