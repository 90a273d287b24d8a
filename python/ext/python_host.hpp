// The pieces of the Python binding: tables of prices to and from numpy, Python arguments read as a
// plug-in's, and a call's result handed back. Everything here works for one call and keeps nothing,
// but a function's callable, which keeps what its calls find out that never changes.
#ifndef ZPK_PYTHON_HOST_HPP
#define ZPK_PYTHON_HOST_HPP

#include "runner/calculation.hpp"
#include "runner/evaluation.hpp"
#include "runner/library_set.hpp"
#include "prices/missing_values.hpp"
#include "prices/price_file.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

// A host's message in the package's words: its options named as missing=, date_format=, columns=,
// decimal_comma=, its commands as the package's calls.
std::string pythonWords(std::string message);

// Raises OSError / ValueError / TypeError with `message` (in pythonWords): the exceptions a caller sees for a file
// or module that cannot be used, a value that does not fit, and a value of the wrong kind.
[[noreturn]] void raiseOSError(const std::string &message);
[[noreturn]] void raiseValueError(const std::string &message);
[[noreturn]] void raiseTypeError(const std::string &message);
// Raises zpk.ZpkError: a plug-in's call failed, `message` says which and why.
[[noreturn]] void raiseCallFailure(const std::string &message, const std::string &errorText);

// missing= as the host's choice: 'raise' (or None), 'previous' or 'skip'; TypeError or ValueError
// for anything else.
host::MissingValues missingMode(const py::handle &value);
// "position 5 (index 2024-01-08)": a place in a caller's series, with its index label when the
// series has an index (`index` may be null or None).
std::string placeText(std::size_t position, const py::handle &index);
// ValueError for a missing value between the values of `what` (an argument, a column), and for
// an infinity anywhere in it: it names the place and the ways out.
[[noreturn]] void refuseMissing(const std::string &what, std::size_t position, const py::handle &index);
[[noreturn]] void refuseInfinite(const std::string &what, std::size_t position, const py::handle &index);
// Skipping bars (missing='skip'): marks the bars where a series of `table` has a missing value
// between its values, the table without the marked bars, and a result computed on fewer bars laid
// back on the `entries` entries of the bars given, NaN on the bars taken out.
bool markTableMissing(const host::PriceTable &table, std::vector<bool> &skipped);
host::PriceTable tableWithout(const host::PriceTable &table, const std::vector<bool> &skipped);
host::CalculationResult laidBack(host::CalculationResult compact, const std::vector<bool> &skipped, std::size_t entries);

// A table of `bars` bars from 1-D numeric columns (None for a column the security lacks), each
// laid out as the price reader lays out a file's column; dates from year/month/day/second columns
// (second -1 for a daily bar), or every date left unset when `year` is None. A missing value between
// a column's values is refused (naming its label in `index`), carried, or left for a call to skip,
// as `missing` says.
PriceData priceDataOf(std::size_t bars, const py::dict &columns, const py::object &year, const py::object &month,
                      const py::object &day, const py::object &second, const py::object &missing,
                      const py::object &index);

// The present columns of `data` by name (open, high, low, close, volume, oi) as float32 arrays of
// its bars, and its dates as seconds since 1970-01-01.
py::dict columnsOf(const PriceData &data);
py::array_t<long long> secondsOf(const PriceData &data);
bool hasTimes(const PriceData &data);

// The price file at `path`, read with the file GIL released. OSError naming it and the reason
// when it cannot be read.
PriceData readPrices(const std::string &path, const host::PriceFileOptions &options);
// The same from the bytes of a file read already; `source` names it in messages. ValueError when
// it is no price file these options read.
PriceData parsePrices(std::string text, const std::string &source, const host::PriceFileOptions &options);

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

// Any 1-D array-like of numbers (a numpy array, a pandas Series, a list) read where it lies, as such
// a series: ValueError for more than one dimension, TypeError for what is not numbers; `where`
// names the argument. Only an array neither float32 nor float64 in this machine's byte order is
// converted first (to float64, as a list is). The object must outlive the column; writeEntries
// touches no Python object and may run with the GIL released.
class NumericColumn {
public:
    NumericColumn(const py::handle &object, const Where &where);
    // The series' entries: the slot before the first bar, then one per value.
    std::size_t entries() const { return size_ + host::kFirstBar; }
    int32 firstValid() const { return firstValid_; }
    int32 lastValid() const { return lastValid_; }
    // The 0-based position of the first NaN between the first and the last value, and of the
    // first infinity; none when there is none.
    std::optional<std::size_t> firstMissing() const { return firstMissing_; }
    std::optional<std::size_t> firstInfinite() const { return firstInfinite_; }
    // An earlier call's output: its NaN are what a function computed, never looked at as missing.
    void handOnAsComputed() {
        firstMissing_.reset();
        firstInfinite_.reset();
    }
    // From now on writeEntries carries the value before each missing value (missing='previous').
    void carryPrevious() { carryPrevious_ = true; }
    // Writes entries() entries: NaN in the slot, then the values as float32.
    void writeEntries(float *entries) const;

private:
    template <class T>
    T valueAt(std::size_t i) const {
        T value;
        std::memcpy(&value, data_ + static_cast<py::ssize_t>(i) * stride_, sizeof value);
        return value;
    }
    float at(std::size_t i) const { return isDouble_ ? static_cast<float>(valueAt<double>(i)) : valueAt<float>(i); }
    // A plain literal loop; a contiguous float32 array takes memcpy instead.
    template <class T>
    void convertInto(float *bars) const {
        for (std::size_t i = 0; i < size_; ++i) bars[i] = static_cast<float>(valueAt<T>(i));
    }
    void setValidSpan();
    // Looks for NaN and infinities between the first and the last value, blockwise: a block is
    // looked into only when it has one.
    template <class T>
    void findNonFinite(std::size_t first, std::size_t last);

    py::array array_;
    const char *data_ = nullptr;
    py::ssize_t stride_ = 0;
    std::size_t size_ = 0;
    bool isDouble_ = false;
    int32 firstValid_ = 0;
    int32 lastValid_ = -1;
    std::optional<std::size_t> firstMissing_, firstInfinite_;
    bool carryPrevious_ = false;
};

// `object` as an InputSeries of its own, copied once.
InputSeries inputSeries(const py::handle &object, const Where &where);

// A call's output for Python: (values, first, last), a float32 array of the bars with NaN outside
// the reported range, and that range as 0-based positions (None, None when empty). The output's
// own storage becomes the array's: nothing is copied.
py::tuple outputOf(host::CalculationResult result);

// `text` evaluated on `prices` as zpk.evaluate evaluates it (`skip`: missing='skip'); ValueError
// for a formula that does not read or bind, zpk.ZpkError for a call that failed.
host::Evaluation evaluationOf(const std::vector<Library> &libraries, const PriceData &prices, const std::string &text,
                              bool skip);

// zpk._zpk.Chart: a chart of formulas over prices, drawn by the host's chart code (chart.cpp).
void addChart(py::module_ &m);
// The same three parts, the array of type `arrayType` (a subclass of numpy's; null for numpy's own).
struct CallOutput {
    py::array values;
    py::object first, last;
};
CallOutput outputParts(host::CalculationResult result, PyTypeObject *arrayType = nullptr);

// A plug-in function as a Python callable. What does not change between calls is found once: its
// table row, and the ids of the custom strings it was given as texts before.
class NativeFunction {
public:
    // `arrayType`: the type of an output from numpy arrays, with _first_valid and _last_valid set
    // on it; `seriesResult(values, first, last, index, function, arguments)` makes the output for
    // a call given pandas (a Series, or a DataFrame as prices=), from the arguments as placed.
    NativeFunction(const Library &library, std::size_t index, const py::object &arrayType, py::object seriesResult);

    // The call with Python's arguments by position and by name (`kwargs` may be null), prices= among
    // the names.
    py::object call(PyObject *self, PyObject *args, PyObject *kwargs);

private:
    std::shared_ptr<const host::LoadedLibrary> loaded_;
    const host::FunctionInfo *function_;
    py::object arrayType_;
    py::object seriesResult_;
    py::str name_;
    // Per argument, the texts already read as one of its custom strings, and their ids.
    std::vector<py::dict> choiceIds_;
    py::str firstValidName_, lastValidName_;
};

// Adds zpk._zpk.NativeFunction to `module`: calls go straight to NativeFunction::call, without
// pybind11's dispatch.
void addNativeFunction(py::module_ &module);

}  // namespace zpk::python

#endif
