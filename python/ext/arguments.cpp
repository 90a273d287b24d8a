#include "python_host.hpp"

#include "runner/arguments.hpp"
#include "base/encoding.hpp"
#include "runner/evaluation.hpp"
#include "base/input_error.hpp"
#include "base/text.hpp"

#include <optional>

namespace zpk::python {

namespace {

using host::ArgumentInfo;
using host::ArgumentValue;
using host::FunctionInfo;

std::string typeNameOf(const py::handle &object) { return py::str(object.get_type().attr("__name__")); }

std::vector<std::string> argumentNames(const FunctionInfo &function) {
    std::vector<std::string> names;
    for (const ArgumentInfo &arg : function.args) names.push_back(arg.name);
    return names;
}

std::string signatureOf(const FunctionInfo &function) {
    return function.name + "(" + host::joinNames(argumentNames(function)) + ")";
}

// What a call is given beside the function's own arguments.
struct CallOptions {
    py::handle prices;   // prices=
    py::handle missing;  // missing=
};

// Which declared argument each given one is: the first ones by position, the others by name
// (`kwargs` may be null). prices= and missing= are no arguments of the function: they go to
// `options`.
std::vector<py::handle> placeArguments(const FunctionInfo &function, PyObject *args, PyObject *kwargs,
                                       CallOptions &options) {
    const std::size_t declared = function.args.size();
    const auto given = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    if (given > declared) {
        raiseTypeError(function.name + " takes " + std::to_string(declared) + " arguments, " +
                       std::to_string(given) + " given (" + signatureOf(function) + ")");
    }
    std::vector<py::handle> placed(declared);
    for (std::size_t i = 0; i < given; ++i) placed[i] = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i));
    Py_ssize_t position = 0;
    PyObject *key = nullptr;
    PyObject *value = nullptr;
    while (kwargs && PyDict_Next(kwargs, &position, &key, &value)) {
        const std::string name = py::str(key);
        if (name == "prices") {
            options.prices = value;
            continue;
        }
        if (name == "missing") {
            options.missing = value;
            continue;
        }
        const std::optional<std::size_t> index = host::findArgument(function, name);
        if (!index) raiseTypeError(function.name + " has no argument '" + name + "' (it takes " + signatureOf(function) + ")");
        if (placed[*index]) raiseTypeError("argument " + function.args[*index].name + " of " + function.name + " is given twice");
        placed[*index] = value;
    }
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < declared; ++i) {
        if (!placed[i]) missing.push_back(function.args[i].name);
    }
    if (!missing.empty()) {
        raiseTypeError(function.name + " needs " + (missing.size() == 1 ? "argument " : "arguments ") +
                       host::joinNames(missing) + " (it takes " + signatureOf(function) + ")");
    }
    return placed;
}

bool isText(const py::handle &value) { return PyUnicode_Check(value.ptr()); }

// A Python number: int or float, or a numpy scalar of either; never a bool.
bool isNumber(const py::handle &value) {
    if (PyBool_Check(value.ptr())) return false;
    if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) return true;
    // An array is a number only with no dimensions; read from it directly, since asking any
    // object for its attributes costs more than the rest of a short call's binding.
    if (py::isinstance<py::array>(value)) {
        const py::array array = py::reinterpret_borrow<py::array>(value);
        const char kind = array.dtype().kind();
        return array.ndim() == 0 && (kind == 'f' || kind == 'i' || kind == 'u');
    }
    return py::hasattr(value, "dtype") && py::hasattr(value, "ndim") && value.attr("ndim").cast<int>() == 0 &&
           std::string("fiu").find(value.attr("dtype").attr("kind").cast<std::string>()) != std::string::npos;
}

// The values given for the arguments, in the host's terms. Data arrays are copied into `series`
// (which they point into) and say how many bars they have.
class ArgumentReader {
public:
    ArgumentReader(const FunctionInfo &function, const host::PriceTable *prices, std::vector<py::dict> &choiceIds,
                   host::MissingValues missing)
        : function_(function), prices_(prices), choiceIds_(choiceIds), missing_(missing) {}

    ArgumentValue read(const ArgumentInfo &arg, const py::handle &value) {
        // The argument's name for a message, spelt out only when a message is made.
        const Where where = [&] { return "argument " + arg.name + " of " + function_.name; };
        try {
            switch (arg.type) {
            case DataArrayArg: return dataArray(arg, value, where);
            case NumericArg: return number(arg, value, where);
            case StringArg: return text(arg, value, where);
            case CustomArg: return custom(arg, choiceIds_[static_cast<std::size_t>(&arg - function_.args.data())], value, where);
            default: return host::parseArgumentValue(arg, "", emptyTable_, where());  // throws, naming the type
            }
        } catch (const host::InputError &e) {
            raiseValueError(e.what());
        }
    }

    // The number of bars of the call: the prices', else the data arrays' (which must agree).
    std::size_t bars() const {
        if (prices_) return prices_->barCount();
        if (!dataBars_) {
            raiseValueError(function_.name + " needs a data argument or prices= to know how many bars there are");
        }
        return *dataBars_;
    }

    // The sources handed out read these columns, which stay where they are: the vector holds at
    // most one per argument, room for which is made before the first.
    std::vector<NumericColumn> columns;
    // The argument each column was given for.
    std::vector<std::size_t> columnArguments;
    py::object seriesIndex = py::none();

    // missing='skip': marks the bars where a column has a missing value between its values;
    // whether there was one.
    bool markMissing(std::vector<bool> &skipped) const {
        bool marked = false;
        std::vector<float> entries;
        for (const NumericColumn &column : columns) {
            if (!column.firstMissing()) continue;
            entries.resize(column.entries());
            column.writeEntries(entries.data());
            marked = host::markMissingBetweenValues(entries.data(), host::kFirstBar, entries.size(), skipped) || marked;
        }
        return marked;
    }

private:
    // A missing value between a column's values refused, carried or left for the skip; an
    // infinity refused whatever missing= says.
    void settleMissing(NumericColumn &column, const py::handle &value, const Where &where) const {
        if (missing_ == host::MissingValues::Nan) return;  // looked at already, before bars were skipped
        if (column.firstInfinite()) refuseInfinite(where(), *column.firstInfinite(), indexOf(value));
        if (!column.firstMissing()) return;
        if (missing_ == host::MissingValues::Refuse) refuseMissing(where(), *column.firstMissing(), indexOf(value));
        if (missing_ == host::MissingValues::Previous) column.carryPrevious();
    }

    static py::object indexOf(const py::handle &value) {
        return !isPlainArray(value) && isPandasSeries(value) ? py::object(value.attr("index")) : py::object(py::none());
    }

    ArgumentValue dataArray(const ArgumentInfo &arg, const py::handle &value, const Where &where) {
        if (isText(value)) {
            if (!prices_) raiseValueError(where() + ": '" + value.cast<std::string>() + "' names a price series, but no prices= were given");
            return host::priceSeriesNamed(*prices_, value.cast<std::string>());
        }
        if (isNumber(value)) raiseTypeError(where() + " takes a data array, not a single number");
        if (columns.capacity() == 0) columns.reserve(function_.args.size());
        NumericColumn *column = &columns.emplace_back(value, where);
        columnArguments.push_back(static_cast<std::size_t>(&arg - function_.args.data()));
        host::SeriesSource source{column->entries(), [column](float *entries) { column->writeEntries(entries); },
                                  column->firstValid(), column->lastValid()};
        // An earlier call's output is what a function computed: handed on as a formula hands it,
        // NaN and all. Only what the caller made is looked at for missing values.
        if (takeRangeOf(value, source)) {
            column->handOnAsComputed();
        } else {
            settleMissing(*column, value, where);
        }
        countBars(column->entries() - host::kFirstBar, where);
        if (seriesIndex.is_none() && !isPlainArray(value) && isPandasSeries(value)) seriesIndex = value.attr("index");
        return source;
    }

    // The output of an earlier call keeps the range its function reported, even where values at
    // its ends are NaN.
    static bool takeRangeOf(const py::handle &value, host::SeriesSource &source) {
        if (isPlainArray(value) || !py::hasattr(value, "first_valid")) return false;
        const py::object first = value.attr("first_valid"), last = value.attr("last_valid");
        if (first.is_none() || last.is_none()) return false;
        source.firstValid = first.cast<int32>() + static_cast<int32>(host::kFirstBar);
        source.lastValid = last.cast<int32>() + static_cast<int32>(host::kFirstBar);
        return true;
    }

    static bool isPandasSeries(const py::handle &value) {
        return !py::isinstance<py::array>(value) && py::hasattr(value, "index") && py::hasattr(value, "to_numpy");
    }

    // A numpy array and no subclass: it has neither a range nor an index, and asking it for them
    // would cost more than the rest of a short call.
    static bool isPlainArray(const py::handle &value) {
        return Py_TYPE(value.ptr()) == py::detail::npy_api::get().PyArray_Type_;
    }

    void countBars(std::size_t bars, const Where &where) {
        if (prices_ && bars != prices_->barCount()) {
            raiseValueError(where() + " has " + std::to_string(bars) + " values, but the prices have " +
                            std::to_string(prices_->barCount()) + " bars");
        }
        if (dataBars_ && bars != *dataBars_) {
            raiseValueError(where() + " has " + std::to_string(bars) + " values, but an earlier data argument has " +
                            std::to_string(*dataBars_) + ": data arguments must be equally long");
        }
        dataBars_ = bars;
    }

    ArgumentValue number(const ArgumentInfo &arg, const py::handle &value, const Where &where) {
        if (isText(value)) return host::parseArgumentValue(arg, value.cast<std::string>(), emptyTable_, where());
        if (!isNumber(value)) raiseTypeError(where() + " takes a number, not " + typeNameOf(value));
        return static_cast<float>(value.cast<double>());
    }

    ArgumentValue text(const ArgumentInfo &arg, const py::handle &value, const Where &where) {
        if (!isText(value)) raiseTypeError(where() + " takes a text, not " + typeNameOf(value));
        return host::parseArgumentValue(arg, value.cast<std::string>(), emptyTable_, where());
    }

    // A text read once is looked up by the text from then on; the texts kept are the ones that
    // matched, so the cache stays as small as the spellings a caller uses.
    ArgumentValue custom(const ArgumentInfo &arg, py::dict &known, const py::handle &value, const Where &where) {
        if (PyUnicode_CheckExact(value.ptr())) {
            if (PyObject *id = PyDict_GetItemWithError(known.ptr(), value.ptr())) return static_cast<int32>(PyLong_AsLong(id));
            if (PyErr_Occurred()) throw py::error_already_set();
            const int32 id = host::customChoiceId(arg, value.cast<std::string>(), where());
            if (known.size() < kKnownChoiceTexts) known[value] = py::int_(id);
            return id;
        }
        if (isText(value)) return host::customChoiceId(arg, value.cast<std::string>(), where());
        if (!isNumber(value) || PyFloat_Check(value.ptr())) {
            raiseTypeError(where() + " takes one of its choices, as a text or an id, not " + typeNameOf(value));
        }
        const long long id = value.cast<long long>();
        std::vector<std::string> choices;
        for (const host::CustomChoice &choice : arg.choices) {
            if (choice.id == id) return choice.id;
            choices.push_back(choice.text + "=" + std::to_string(choice.id));
        }
        raiseValueError(where() + ": " + std::to_string(id) + " is the id of none of its choices (" +
                        host::joinNames(choices) + ")");
    }

    static constexpr std::size_t kKnownChoiceTexts = 64;

    const FunctionInfo &function_;
    const host::PriceTable *prices_;
    std::vector<py::dict> &choiceIds_;
    const host::PriceTable emptyTable_;
    host::MissingValues missing_;
    std::optional<std::size_t> dataBars_;
};

}  // namespace

NativeFunction::NativeFunction(const Library &library, std::size_t index, const py::object &arrayType,
                               py::object seriesResult)
    : loaded_(library.loaded), function_(&library.loaded->info.functions.at(index)), arrayType_(arrayType),
      seriesResult_(std::move(seriesResult)), name_(function_->name), choiceIds_(function_->args.size()),
      firstValidName_(py::reinterpret_steal<py::str>(PyUnicode_InternFromString("_first_valid"))),
      lastValidName_(py::reinterpret_steal<py::str>(PyUnicode_InternFromString("_last_valid"))) {
    if (!PyType_Check(arrayType_.ptr()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(arrayType_.ptr()), py::detail::npy_api::get().PyArray_Type_)) {
        raiseTypeError("a function's outputs must be of a subclass of numpy.ndarray");
    }
}

namespace {

// The call made with the GIL released; ValueError for what the host refuses.
host::CalculationResult calculated(const FunctionInfo &function, const host::PriceTable *table, std::size_t bars,
                                   const std::vector<ArgumentValue> &values) {
    host::CalculationResult result;
    std::string refused;
    {
        // The data arguments are copied into the call's arrays in here, from memory their arrays
        // (held by the caller and the reader) keep.
        py::gil_scoped_release released;
        try {
            result = table ? host::calculate(function, *table, values) : host::calculate(function, bars, values);
        } catch (const host::InputError &e) {
            refused = e.what();
        }
    }
    if (!refused.empty()) raiseValueError(refused);
    return result;
}

// The arrays of `reader`'s columns without the bars `skipped` marks, in place of the arguments
// they were given for.
std::vector<py::object> columnsWithout(const ArgumentReader &reader, const std::vector<bool> &skipped,
                                       std::vector<py::handle> &placed) {
    std::vector<py::object> kept;
    std::vector<float> entries;
    for (std::size_t c = 0; c < reader.columns.size(); ++c) {
        const NumericColumn &column = reader.columns[c];
        entries.resize(column.entries());
        column.writeEntries(entries.data());
        host::takeOutMarked(entries, skipped);
        py::array_t<float> bars(static_cast<py::ssize_t>(entries.size() - host::kFirstBar));
        std::copy(entries.begin() + host::kFirstBar, entries.end(), bars.mutable_data());
        placed[reader.columnArguments[c]] = bars;
        kept.push_back(std::move(bars));
    }
    return kept;
}

}  // namespace

py::object NativeFunction::call(PyObject *self, PyObject *args, PyObject *kwargs) {
    const FunctionInfo &function = *function_;
    CallOptions options;
    const std::vector<py::handle> placed = placeArguments(function, args, kwargs, options);
    const host::MissingValues missing = missingMode(options.missing);
    py::object prices;  // the table, alive until the call is done
    if (options.prices && !options.prices.is_none()) {
        prices = py::module_::import("zpk._prices")
                     .attr("price_data")(options.prices, options.missing ? options.missing : py::none());
    }
    const host::PriceTable *table = prices ? prices.cast<const PriceData &>().table.get() : nullptr;
    ArgumentReader reader(function, table, choiceIds_, missing);
    std::vector<ArgumentValue> values;
    values.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) values.push_back(reader.read(function.args[i], placed[i]));
    const std::size_t bars = reader.bars();

    host::CalculationResult result;
    std::vector<bool> skipped;
    if (missing == host::MissingValues::Skip && (reader.markMissing(skipped) | (table && markTableMissing(*table, skipped)))) {
        // The call on the bars where every series given has its value, its output laid back on
        // the bars given.
        const std::optional<host::PriceTable> keptTable =
            table ? std::optional<host::PriceTable>(tableWithout(*table, skipped)) : std::nullopt;
        std::vector<py::handle> keptPlaced = placed;
        const std::vector<py::object> keptColumns = columnsWithout(reader, skipped, keptPlaced);
        // What is left was looked at already; an earlier output's own NaN stay as they are.
        ArgumentReader keptReader(function, keptTable ? &*keptTable : nullptr, choiceIds_, host::MissingValues::Nan);
        std::vector<ArgumentValue> keptValues;
        for (std::size_t i = 0; i < keptPlaced.size(); ++i) {
            keptValues.push_back(keptReader.read(function.args[i], keptPlaced[i]));
        }
        result = laidBack(calculated(function, keptTable ? &*keptTable : nullptr, keptReader.bars(), keptValues), skipped,
                          bars + host::kFirstBar);
    } else {
        result = calculated(function, table, bars, values);
    }
    if (!result.succeeded()) {
        const std::string hint = table ? "" : "; the call had no prices= (a function that reads the open, high, "
                                              "low, volume or oi refuses a call without them)";
        raiseCallFailure(host::failureOf(function.name, result) + hint, host::utf8FromWindows1252(result.errorText));
    }
    // pandas in, pandas out: a Series on the index of the first Series given, else of the prices.
    py::object index = reader.seriesIndex;
    if (index.is_none() && prices && py::hasattr(options.prices, "columns") && py::hasattr(options.prices, "index")) {
        index = options.prices.attr("index");
    }
    if (!index.is_none()) {
        CallOutput output = outputParts(std::move(result));
        py::tuple given(placed.size());
        for (std::size_t i = 0; i < placed.size(); ++i) given[i] = py::reinterpret_borrow<py::object>(placed[i]);
        return seriesResult_(output.values, output.first, output.last, index, py::handle(self), given);
    }
    CallOutput output = outputParts(std::move(result), reinterpret_cast<PyTypeObject *>(arrayType_.ptr()));
    if (PyObject_SetAttr(output.values.ptr(), firstValidName_.ptr(), output.first.ptr()) != 0 ||
        PyObject_SetAttr(output.values.ptr(), lastValidName_.ptr(), output.last.ptr()) != 0) {
        throw py::error_already_set();
    }
    return std::move(output.values);
}

namespace {

// tp_call of NativeFunction and its Python subclasses. No C++ exception leaves it: each becomes
// the Python exception pybind11 would raise for it.
PyObject *callNative(PyObject *self, PyObject *args, PyObject *kwargs) {
    try {
        // The instance's value as pybind11 lays out a class without bases of its own, read without
        // a type caster's look-ups; null until __init__ made it.
        auto *function = reinterpret_cast<py::detail::instance *>(self)->get_value_and_holder().value_ptr<NativeFunction>();
        if (!function) raiseTypeError("a zpk function made without its __init__ cannot be called");
        return function->call(self, args, kwargs).release().ptr();
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (const py::builtin_exception &e) {
        e.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

}  // namespace

void addNativeFunction(py::module_ &module) {
    py::class_<NativeFunction>(module, "NativeFunction", py::custom_type_setup([](PyHeapTypeObject *type) {
                                   type->ht_type.tp_call = callNative;
                               }))
        .def(py::init<const Library &, std::size_t, const py::object &, py::object>(), py::arg("library"),
             py::arg("index"), py::arg("array_type"), py::arg("series_result"));
}

}  // namespace zpk::python
