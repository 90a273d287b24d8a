#include "python_host.hpp"

#include "prices/dates.hpp"
#include "runner/evaluation.hpp"
#include "base/input_error.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace zpk::python {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Whether `array` holds numpy type `typeNumber` in this machine's byte order, read from its
// descriptor without making a dtype object (a short call would notice those).
bool isNative(const py::array &array, int typeNumber) {
    const auto *descriptor = py::detail::array_descriptor_proxy(py::detail::array_proxy(array.ptr())->descr);
    const char nativeOrder = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? '>' : '<';
    return descriptor->type_num == typeNumber && (descriptor->byteorder == '=' || descriptor->byteorder == nativeOrder);
}

host::PriceSeries priceSeriesOf(const py::handle &column, std::size_t bars, const std::string &name,
                                host::MissingValues missing, const py::handle &index) {
    host::PriceSeries series;
    if (column.is_none()) return series;
    const Where where = [&] { return "the " + name + " column of the prices"; };
    NumericColumn read(column, where);
    if (read.firstInfinite()) refuseInfinite(where(), *read.firstInfinite(), index);
    if (read.firstMissing()) {
        if (missing == host::MissingValues::Refuse) refuseMissing(where(), *read.firstMissing(), index);
        if (missing == host::MissingValues::Previous) read.carryPrevious();
    }
    InputSeries input;
    input.values.resize(read.entries());
    read.writeEntries(input.values.data());
    input.firstValid = read.firstValid();
    input.lastValid = read.lastValid();
    if (input.values.size() != bars + host::kFirstBar) {
        raiseValueError("the " + name + " column has " + std::to_string(input.values.size() - host::kFirstBar) +
                        " values for " + std::to_string(bars) + " bars");
    }
    series.values = std::move(input.values);
    series.firstValid = input.firstValid;
    series.lastValid = input.lastValid;
    return series;
}

py::array_t<float> barsOf(const host::PriceSeries &series) {
    py::array_t<float> out(static_cast<py::ssize_t>(series.values.size() - host::kFirstBar));
    std::copy(series.values.begin() + host::kFirstBar, series.values.end(), out.mutable_data());
    return out;
}

std::vector<int> intsOf(const py::object &column, std::size_t bars, const char *name) {
    const auto values = py::array_t<long long, py::array::forcecast>::ensure(column);
    if (!values || values.ndim() != 1 || static_cast<std::size_t>(values.shape(0)) != bars) {
        raiseValueError(std::string("the dates' ") + name + " must be a column of " + std::to_string(bars) + " integers");
    }
    const auto view = values.unchecked<1>();
    std::vector<int> out(bars);
    for (std::size_t i = 0; i < bars; ++i) out[i] = static_cast<int>(view(static_cast<py::ssize_t>(i)));
    return out;
}

}  // namespace

NumericColumn::NumericColumn(const py::handle &object, const Where &where) : array_(py::array::ensure(object)) {
    if (!array_) raiseTypeError(where() + " takes a 1-D array of numbers, not " + std::string(py::str(object.get_type().attr("__name__"))));
    if (array_.dtype().kind() == 'O') {
        // pandas' nullable columns (NA) and lists holding None: their missing values as NaN.
        const py::object numbers = py::module_::import("zpk._library").attr("_float_values")(object);
        if (!numbers.is_none()) array_ = py::reinterpret_borrow<py::array>(numbers);
    }
    const char kind = array_.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u') {
        raiseTypeError(where() + " takes numbers, not an array of " + std::string(py::str(array_.dtype())));
    }
    if (array_.ndim() != 1) {
        raiseValueError(where() + " takes a 1-D array, not one of " + std::to_string(array_.ndim()) + " dimensions");
    }
    isDouble_ = !isNative(array_, py::detail::npy_api::NPY_FLOAT_);
    if (isDouble_ && !isNative(array_, py::detail::npy_api::NPY_DOUBLE_)) {
        array_ = py::array_t<double, py::array::forcecast>::ensure(array_);
    }
    data_ = static_cast<const char *>(array_.data());
    stride_ = array_.strides(0);
    size_ = static_cast<std::size_t>(array_.shape(0));
    setValidSpan();
}

void NumericColumn::setValidSpan() {
    std::size_t first = 0;
    while (first < size_ && std::isnan(at(first))) ++first;
    if (first == size_) return;  // no value at all: the empty range
    std::size_t last = size_ - 1;
    while (std::isnan(at(last))) --last;
    firstValid_ = static_cast<int32>(first + host::kFirstBar);
    lastValid_ = static_cast<int32>(last + host::kFirstBar);
    if (isDouble_) {
        findNonFinite<double>(first, last);
    } else {
        findNonFinite<float>(first, last);
    }
}

template <class T>
void NumericColumn::findNonFinite(std::size_t first, std::size_t last) {
    constexpr std::size_t kBlock = 256;
    for (std::size_t begin = first; begin <= last; begin += kBlock) {
        const std::size_t end = std::min(last + 1, begin + kBlock);
        bool clean = true;
        for (std::size_t i = begin; i < end; ++i) clean &= std::isfinite(valueAt<T>(i));
        if (clean) continue;
        for (std::size_t i = begin; i < end; ++i) {
            const T value = valueAt<T>(i);
            if (std::isnan(value) && !firstMissing_) firstMissing_ = i;
            if (std::isinf(value) && !firstInfinite_) firstInfinite_ = i;
        }
        if (firstInfinite_) return;
    }
}

void NumericColumn::writeEntries(float *entries) const {
    entries[0] = kNaN;
    float *bars = entries + host::kFirstBar;
    if (isDouble_) {
        convertInto<double>(bars);
    } else if (stride_ == static_cast<py::ssize_t>(sizeof(float))) {
        if (size_ != 0) std::memcpy(bars, data_, size_ * sizeof(float));
    } else {
        convertInto<float>(bars);
    }
    if (carryPrevious_) host::carryPrevious(entries, host::kFirstBar, this->entries());
}

InputSeries inputSeries(const py::handle &object, const Where &where) {
    const NumericColumn column(object, where);
    InputSeries series;
    series.values.resize(column.entries());
    column.writeEntries(series.values.data());
    series.firstValid = column.firstValid();
    series.lastValid = column.lastValid();
    return series;
}

PriceData priceDataOf(std::size_t bars, const py::dict &columns, const py::object &year, const py::object &month,
                      const py::object &day, const py::object &second, const py::object &missing,
                      const py::object &index) {
    const host::MissingValues mode = missingMode(missing);
    auto table = std::make_shared<host::PriceTable>();
    auto column = [&](const char *name) -> py::object {
        return columns.contains(name) ? py::reinterpret_borrow<py::object>(columns[name]) : py::none();
    };
    table->open = priceSeriesOf(column("open"), bars, "open", mode, index);
    table->high = priceSeriesOf(column("high"), bars, "high", mode, index);
    table->low = priceSeriesOf(column("low"), bars, "low", mode, index);
    table->close = priceSeriesOf(column("close"), bars, "close", mode, index);
    table->volume = priceSeriesOf(column("volume"), bars, "volume", mode, index);
    table->openInterest = priceSeriesOf(column("oi"), bars, "oi", mode, index);
    table->dates.assign(bars, host::Date{});
    if (!year.is_none()) {
        const std::vector<int> y = intsOf(year, bars, "years"), m = intsOf(month, bars, "months"),
                               d = intsOf(day, bars, "days"), s = intsOf(second, bars, "seconds");
        for (std::size_t i = 0; i < bars; ++i) table->dates[i] = host::Date{y[i], m[i], d[i], s[i]};
    }
    return PriceData{std::move(table)};
}

py::dict columnsOf(const PriceData &data) {
    const host::PriceTable &table = *data.table;
    py::dict columns;
    const std::pair<const char *, const host::PriceSeries *> named[] = {
        {"open", &table.open}, {"high", &table.high}, {"low", &table.low}, {"close", &table.close},
        {"volume", &table.volume}, {"oi", &table.openInterest}};
    for (const auto &[name, series] : named) {
        if (series->present()) columns[name] = barsOf(*series);
    }
    return columns;
}

py::array_t<long long> secondsOf(const PriceData &data) {
    const std::vector<host::Date> &dates = data.table->dates;
    py::array_t<long long> out(static_cast<py::ssize_t>(dates.size()));
    long long *seconds = out.mutable_data();
    for (std::size_t i = 0; i < dates.size(); ++i) {
        seconds[i] = host::dayNumber(dates[i]) * 86400 + (dates[i].hasTime() ? dates[i].secondOfDay : 0);
    }
    return out;
}

bool hasTimes(const PriceData &data) {
    for (const host::Date &date : data.table->dates) {
        if (date.hasTime()) return true;
    }
    return false;
}

PriceData readPrices(const std::string &path, const host::PriceFileOptions &options) {
    std::string failure;
    std::shared_ptr<host::PriceTable> table;
    {
        py::gil_scoped_release released;
        try {
            table = std::make_shared<host::PriceTable>(host::readPriceFile(path, options));
        } catch (const host::InputError &e) {
            failure = e.what();
        }
    }
    if (!table) {
        // A file that cannot be had is the system's fault; one that is read but is no price file
        // (or not one these options read) is a value that does not fit.
        if (failure.rfind("cannot open price file", 0) == 0 || failure.rfind("cannot read price file", 0) == 0) {
            raiseOSError(failure);
        }
        raiseValueError(failure);
    }
    return PriceData{std::move(table)};
}

PriceData parsePrices(std::string text, const std::string &source, const host::PriceFileOptions &options) {
    std::string failure;
    std::shared_ptr<host::PriceTable> table;
    {
        py::gil_scoped_release released;
        try {
            std::istringstream in(std::move(text));
            table = std::make_shared<host::PriceTable>(host::parsePrices(in, source, options));
        } catch (const host::InputError &e) {
            failure = e.what();
        }
    }
    if (!table) raiseValueError(failure);
    return PriceData{std::move(table)};
}

namespace {

// Entries outside the range (reportedBars': within the bars, or empty) hold whatever the function
// left there; the caller sees no value.
void blankOutside(std::vector<float> &entries, const host::SeriesView &range) {
    const auto bars = entries.begin() + host::kFirstBar;
    if (range.firstValid > range.lastValid) {
        std::fill(bars, entries.end(), kNaN);
        return;
    }
    std::fill(bars, entries.begin() + range.firstValid, kNaN);
    std::fill(entries.begin() + range.lastValid + 1, entries.end(), kNaN);
}

// The bars of `entries` as a 1-D float32 array of type `arrayType` whose storage is theirs.
py::array barsArray(std::vector<float> entries, PyTypeObject *arrayType) {
    auto *owned = new std::vector<float>(std::move(entries));
    const py::capsule owner(owned, [](void *v) { delete static_cast<std::vector<float> *>(v); });
    auto &api = py::detail::npy_api::get();
    Py_intptr_t shape[1] = {static_cast<Py_intptr_t>(owned->size() - host::kFirstBar)};
    auto array = py::reinterpret_steal<py::array>(
        api.PyArray_NewFromDescr_(arrayType ? arrayType : api.PyArray_Type_, api.PyArray_DescrFromType_(py::detail::npy_api::NPY_FLOAT_), 1,
                                  shape, nullptr, owned->data() + host::kFirstBar, py::detail::npy_api::NPY_ARRAY_WRITEABLE_, nullptr));
    if (!array) throw py::error_already_set();
    if (api.PyArray_SetBaseObject_(array.ptr(), owner.inc_ref().ptr()) != 0) throw py::error_already_set();
    return array;
}

}  // namespace

CallOutput outputParts(host::CalculationResult result, PyTypeObject *arrayType) {
    const host::SeriesView range = host::reportedBars(result);
    blankOutside(result.values, range);
    CallOutput output{barsArray(std::move(result.values), arrayType), py::none(), py::none()};
    if (range.firstValid <= range.lastValid) {
        output.first = py::int_(range.firstValid - static_cast<long long>(host::kFirstBar));
        output.last = py::int_(range.lastValid - static_cast<long long>(host::kFirstBar));
    }
    return output;
}

py::tuple outputOf(host::CalculationResult result) {
    CallOutput output = outputParts(std::move(result));
    return py::make_tuple(std::move(output.values), std::move(output.first), std::move(output.last));
}

}  // namespace zpk::python
