#include "runner/binding.hpp"

#include "base/input_error.hpp"
#include "base/nearest_names.hpp"
#include "base/text.hpp"
#include "runner/expression.hpp"

#include <optional>

namespace zpk::host {

namespace {

using Kind = FormulaValue::Kind;

std::vector<std::string> argumentNames(const FunctionInfo &function) {
    std::vector<std::string> names;
    for (const ArgumentInfo &arg : function.args) names.push_back(arg.name);
    return names;
}

// "F(A, B)": what a function takes.
std::string argumentList(const FunctionInfo &function) {
    return function.name + "(" + joinNames(argumentNames(function)) + ")";
}

// "argument A" or "arguments A, B".
std::string someArguments(const std::vector<std::string> &names) {
    return (names.size() == 1 ? "argument " : "arguments ") + joinNames(names);
}

// The two ways a user writes a call, told apart by how messages name it and how values are read.
struct CallForm {
    // How a message names argument `arg` of `call`.
    std::string (*argument)(const FormulaCall &call, const FunctionInfo &function, const ArgumentInfo &arg);
    // `name` names none of the arguments of `function`.
    std::string (*unknownName)(const FormulaCall &call, const FunctionInfo &function, const std::string &name);
    // The arguments called `names` were not given.
    std::string (*missing)(const FormulaCall &call, const FunctionInfo &function,
                           const std::vector<std::string> &names);
    // Every value is a text as the user typed it, read by its argument's type alone: NAME=VALUE on
    // the command line has neither quotes nor calls.
    bool rawText;
};

// In a formula, messages start with the call as written.
const CallForm kFormula{
    [](const FormulaCall &call, const FunctionInfo &, const ArgumentInfo &arg) {
        return call.text + ": argument " + arg.name;
    },
    [](const FormulaCall &call, const FunctionInfo &function, const std::string &name) {
        return call.text + ": " + function.name + " has no argument " + name + " (it takes " +
               argumentList(function) + ")" + didYouMean(name, argumentNames(function));
    },
    [](const FormulaCall &call, const FunctionInfo &function, const std::vector<std::string> &names) {
        return call.text + ": " + someArguments(names) + " missing (" + function.name + " takes " +
               argumentList(function) + ")";
    },
    false};

// MODULE FUNCTION NAME=VALUE...: the function is the only call, and messages say how to give
// what is missing.
const CallForm kAssignments{
    [](const FormulaCall &, const FunctionInfo &function, const ArgumentInfo &arg) {
        return "argument " + arg.name + " of " + function.name;
    },
    [](const FormulaCall &, const FunctionInfo &function, const std::string &name) {
        if (function.args.empty()) return function.name + " takes no arguments, but '" + name + "' was given";
        return function.name + " has no argument '" + name + "' (its arguments: " +
               joinNames(argumentNames(function)) + ")" + didYouMean(name, argumentNames(function));
    },
    [](const FormulaCall &, const FunctionInfo &function, const std::vector<std::string> &names) {
        return function.name + " needs " + someArguments(names) + " (give each as NAME=VALUE)";
    },
    true};

// Which declared argument each written one is: the first ones by position, the named ones by name.
std::vector<const FormulaValue *> placeArguments(const FormulaCall &call, const FunctionInfo &function,
                                                 const CallForm &form) {
    std::vector<const FormulaValue *> placed(function.args.size(), nullptr);
    bool sawName = false;
    for (std::size_t k = 0; k < call.args.size(); ++k) {
        const FormulaArgument &written = call.args[k];
        std::size_t index = k;
        if (written.name) {
            sawName = true;
            std::optional<std::size_t> named = findArgument(function, *written.name);
            if (!named) throw InputError(form.unknownName(call, function, *written.name));
            index = *named;
        } else if (sawName) {
            throw InputError(call.text + ": an argument without a name follows a named one");
        } else if (k >= function.args.size()) {
            throw InputError(call.text + ": " + std::to_string(call.args.size()) + " arguments, but " +
                             function.name + " takes " + std::to_string(function.args.size()) +
                             " (" + argumentList(function) + ")");
        }
        if (placed[index]) {
            throw InputError(form.argument(call, function, function.args[index]) + " is given twice");
        }
        placed[index] = &written.value;
    }
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i]) missing.push_back(function.args[i].name);
    }
    if (!missing.empty()) throw InputError(form.missing(call, function, missing));
    return placed;
}

// NAME=VALUE assignments as a call of `function` with named arguments, each value the text after
// the first '='.
FormulaCall assignmentCall(const FunctionInfo &function, const std::vector<std::string> &assignments) {
    FormulaCall call;
    call.function = function.name;
    call.text = function.name;
    for (const std::string &text : assignments) {
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw InputError("'" + text + "' is not an argument of the form NAME=VALUE");
        }
        FormulaValue value;
        value.kind = Kind::Text;
        value.text = text.substr(equals + 1);
        call.args.push_back(FormulaArgument{text.substr(0, equals), std::move(value)});
    }
    return call;
}

const char *kindWord(Kind kind) {
    switch (kind) {
    case Kind::Number: return "a number";
    case Kind::Text: return "a text";
    case Kind::Call: return "a call";
    case Kind::Expression: return "an expression";
    default: return "a word";
    }
}

class Binder {
public:
    Binder(const LibrarySet &libraries, const PriceTable &prices, const CallForm &form)
        : libraries_(libraries), prices_(prices), form_(form) {}

    BoundCall bind(const FormulaCall &call) const { return bind(call, find(call)); }

    BoundCall bind(const FormulaCall &call, const FoundFunction &found) const {
        const FunctionInfo &function = *found.function;
        std::vector<const FormulaValue *> placed = placeArguments(call, function, form_);
        BoundCall bound{&function, found.library, call.text, {}};
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const std::string where = form_.argument(call, function, function.args[i]);
            bound.args.push_back(bindValue(function.args[i], *placed[i], where));
        }
        return bound;
    }

private:
    FoundFunction find(const FormulaCall &call) const {
        try {
            return libraries_.find(call.module, call.function);
        } catch (const InputError &e) {
            throw InputError(call.text + ": " + e.what());
        }
    }

    [[noreturn]] static void wrongKind(const FormulaValue &value, const std::string &where,
                                       const std::string &wanted) {
        throw InputError(where + " takes " + wanted + ", but '" + value.text + "' is " +
                         kindWord(value.kind));
    }

    BoundArgument bindValue(const ArgumentInfo &arg, const FormulaValue &value,
                            const std::string &where) const {
        if (form_.rawText) {
            return BoundArgument{parseArgumentValue(arg, value.text, prices_, where), nullptr, nullptr};
        }
        switch (arg.type) {
        case DataArrayArg: return bindSeries(value, where);
        case NumericArg:
            if (value.kind != Kind::Number) wrongKind(value, where, "a number");
            break;
        case StringArg:
            if (value.kind != Kind::Text) wrongKind(value, where, "a text in quotes");
            break;
        case CustomArg:
            if (value.kind == Kind::Call || value.kind == Kind::Expression) {
                wrongKind(value, where, "one of its choices");
            }
            break;
        default:
            break;
        }
        return BoundArgument{parseArgumentValue(arg, value.text, prices_, where), nullptr, nullptr};
    }

    // A price series by name, the output of a call (one without arguments may be written as a
    // bare name) or of an expression.
    BoundArgument bindSeries(const FormulaValue &value, const std::string &where) const {
        if (value.kind == Kind::Word) {
            std::optional<SeriesView> series;
            try {
                series = findPriceSeries(prices_, value.text);
            } catch (const InputError &e) {
                throw InputError(where + ": " + e.what());
            }
            if (series) return BoundArgument{*series, nullptr, nullptr};
            FormulaCall call;
            call.function = value.text;
            call.text = value.text;
            call.column = value.column;
            try {
                libraries_.find("", value.text);
            } catch (const InputError &e) {
                const std::string series =
                    "'" + value.text + "' is no price series (" + joinNames(priceSeriesNames()) + ")";
                // A series mistyped (clse) is named as such, not as a function no module has.
                const std::string nearSeries = didYouMean(value.text, priceSeriesNames());
                if (!nearSeries.empty()) throw InputError(where + ": " + series + nearSeries);
                throw InputError(where + ": " + series + ", and as a function: " + e.what());
            }
            return BoundArgument{SeriesView{}, std::make_shared<BoundCall>(bind(call)), nullptr};
        }
        if (value.kind == Kind::Call) {
            return BoundArgument{SeriesView{}, std::make_shared<BoundCall>(bind(*value.call)), nullptr};
        }
        if (value.kind == Kind::Expression) {
            return BoundArgument{SeriesView{}, nullptr,
                                 std::make_shared<BoundExpression>(
                                     bindExpression(*value.expression, libraries_, prices_))};
        }
        wrongKind(value, where, "a data array: a price series (" + joinNames(priceSeriesNames()) +
                                    "), a call or an expression");
    }

public:
    BoundArgument bindDataArray(const FormulaValue &value, const std::string &where) const {
        return bindSeries(value, where);
    }

private:
    const LibrarySet &libraries_;
    const PriceTable &prices_;
    const CallForm &form_;
};

}  // namespace

BoundArgument bindDataArray(const FormulaValue &value, const LibrarySet &libraries,
                            const PriceTable &prices, const std::string &where) {
    return Binder(libraries, prices, kFormula).bindDataArray(value, where);
}

BoundCall bindFormula(const FormulaCall &formula, const LibrarySet &libraries,
                      const PriceTable &prices) {
    return Binder(libraries, prices, kFormula).bind(formula);
}

BoundCall bindAssignments(const FoundFunction &found, const std::vector<std::string> &assignments,
                          const LibrarySet &libraries, const PriceTable &prices) {
    return Binder(libraries, prices, kAssignments).bind(assignmentCall(*found.function, assignments), found);
}

}  // namespace zpk::host
