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

// Which declared argument each given one is: the first ones by position, the others by name.
std::vector<py::handle> placeArguments(const FunctionInfo &function, const py::tuple &args, const py::dict &kwargs) {
    const std::size_t declared = function.args.size();
    if (args.size() > declared) {
        raiseTypeError(function.name + " takes " + std::to_string(declared) + " arguments, " +
                       std::to_string(args.size()) + " given (" + signatureOf(function) + ")");
    }
    std::vector<py::handle> placed(declared);
    for (std::size_t i = 0; i < args.size(); ++i) placed[i] = args[i];
    for (const auto &[key, value] : kwargs) {
        const std::string name = py::str(key);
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
    ArgumentReader(const FunctionInfo &function, const host::PriceTable *prices)
        : function_(function), prices_(prices) {}

    ArgumentValue read(const ArgumentInfo &arg, const py::handle &value) {
        // The argument's name for a message, spelt out only when a message is made.
        const Where where = [&] { return "argument " + arg.name + " of " + function_.name; };
        try {
            switch (arg.type) {
            case DataArrayArg: return dataArray(value, where);
            case NumericArg: return number(arg, value, where);
            case StringArg: return text(arg, value, where);
            case CustomArg: return custom(arg, value, where);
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

    // The views handed out point into each series' values, which stay where they are when the
    // vector grows.
    std::vector<InputSeries> series;
    py::object seriesIndex = py::none();

private:
    ArgumentValue dataArray(const py::handle &value, const Where &where) {
        if (isText(value)) {
            if (!prices_) raiseValueError(where() + ": '" + value.cast<std::string>() + "' names a price series, but no prices= were given");
            return host::priceSeriesNamed(*prices_, value.cast<std::string>());
        }
        if (isNumber(value)) raiseTypeError(where() + " takes a data array, not a single number");
        series.push_back(inputSeries(value, where));
        InputSeries &input = series.back();
        takeRangeOf(value, input);
        countBars(input.values.size() - host::kFirstBar, where);
        if (seriesIndex.is_none() && !isPlainArray(value) && isPandasSeries(value)) seriesIndex = value.attr("index");
        return host::SeriesView{input.values.data(), input.firstValid, input.lastValid};
    }

    // The output of an earlier call keeps the range its function reported, even where values at
    // its ends are NaN.
    static void takeRangeOf(const py::handle &value, InputSeries &input) {
        if (isPlainArray(value) || !py::hasattr(value, "first_valid")) return;
        const py::object first = value.attr("first_valid"), last = value.attr("last_valid");
        if (first.is_none() || last.is_none()) return;
        input.firstValid = first.cast<int32>() + static_cast<int32>(host::kFirstBar);
        input.lastValid = last.cast<int32>() + static_cast<int32>(host::kFirstBar);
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

    ArgumentValue custom(const ArgumentInfo &arg, const py::handle &value, const Where &where) {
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

    const FunctionInfo &function_;
    const host::PriceTable *prices_;
    const host::PriceTable emptyTable_;
    std::optional<std::size_t> dataBars_;
};

}  // namespace

py::tuple callFunction(const Library &library, std::size_t index, const py::tuple &args, const py::dict &kwargs,
                       const py::object &prices) {
    const FunctionInfo &function = library.loaded->info.functions.at(index);
    const std::vector<py::handle> placed = placeArguments(function, args, kwargs);
    const PriceData *data = prices.is_none() ? nullptr : &prices.cast<const PriceData &>();
    const host::PriceTable *table = data ? data->table.get() : nullptr;
    ArgumentReader reader(function, table);
    std::vector<ArgumentValue> values;
    values.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) values.push_back(reader.read(function.args[i], placed[i]));
    const std::size_t bars = reader.bars();

    host::CalculationResult result;
    std::string refused;
    {
        py::gil_scoped_release released;
        try {
            result = table ? host::calculate(function, *table, values) : host::calculate(function, bars, values);
        } catch (const host::InputError &e) {
            refused = e.what();
        }
    }
    if (!refused.empty()) raiseValueError(refused);
    if (!result.succeeded()) {
        const std::string hint = table ? "" : "; the call had no prices= (a function that reads the open, high, "
                                              "low, volume or oi refuses a call without them)";
        raiseCallFailure(host::failureOf(function.name, result) + hint, host::utf8FromWindows1252(result.errorText));
    }
    CallOutput output = outputParts(std::move(result));
    return py::make_tuple(std::move(output.values), std::move(output.first), std::move(output.last), reader.seriesIndex);
}

}  // namespace zpk::python
