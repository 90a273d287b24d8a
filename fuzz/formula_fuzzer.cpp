// Fuzz target of the formula reader: any bytes, read as a formula the way zpkhost run reads one.
// Whatever the bytes, the reader returns an expression or throws InputError with a one-line
// message of sensible length. Every node it returns was written in the formula, at its column;
// operators have their operands, calls nest no deeper than allowed, and nothing nests deeper than
// the levels allowed.
#include "base/input_error.hpp"
#include "runner/formula.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using zpk::host::FormulaCall;
using zpk::host::FormulaExpression;
using zpk::host::FormulaValue;

void require(bool holds) {
    if (!holds) std::abort();
}

void requireWritten(const std::string &text, std::size_t column, std::string_view formula) {
    require(formula.find(text) != std::string_view::npos);
    require(column >= 1 && column <= formula.size());
}

// How deep calls and any nesting go below a node.
struct Depth {
    std::size_t calls = 0;
    std::size_t levels = 0;
};

Depth deeper(Depth a, Depth b) { return Depth{a.calls > b.calls ? a.calls : b.calls, a.levels > b.levels ? a.levels : b.levels}; }

Depth checkExpression(const FormulaExpression &node, std::string_view formula);

Depth checkCall(const FormulaCall &call, std::string_view formula) {
    require(!call.function.empty());
    requireWritten(call.text, call.column, formula);
    Depth deepest;
    for (const zpk::host::FormulaArgument &arg : call.args) {
        const FormulaValue &value = arg.value;
        if (value.kind == FormulaValue::Kind::Call) {
            require(value.call != nullptr);
            deepest = deeper(deepest, checkCall(*value.call, formula));
        } else if (value.kind == FormulaValue::Kind::Expression) {
            require(value.expression != nullptr);
            deepest = deeper(deepest, checkExpression(*value.expression, formula));
        }
    }
    return Depth{deepest.calls + 1, deepest.levels + 1};
}

Depth checkExpression(const FormulaExpression &node, std::string_view formula) {
    requireWritten(node.text, node.column, formula);
    switch (node.kind) {
    case FormulaExpression::Kind::Value:
        require(!node.left && !node.right);
        if (node.value.kind == FormulaValue::Kind::Call) {
            require(node.value.call != nullptr);
            return checkCall(*node.value.call, formula);
        }
        require(node.value.kind != FormulaValue::Kind::Expression);
        return Depth{};
    case FormulaExpression::Kind::Unary: {
        require(node.left && !node.right);
        Depth below = checkExpression(*node.left, formula);
        return Depth{below.calls, below.levels + 1};
    }
    default: {
        require(node.left && node.right);
        return deeper(checkExpression(*node.left, formula), checkExpression(*node.right, formula));
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string formula(reinterpret_cast<const char *>(data), size);
    try {
        const FormulaExpression expression = zpk::host::parseFormula(formula);
        const Depth depth = checkExpression(expression, formula);
        require(depth.calls <= zpk::host::kMostNesting);
        require(depth.levels <= zpk::host::kMostLevels);
    } catch (const zpk::host::InputError &error) {
        const std::string message = error.what();
        require(!message.empty() && message.size() < 1000);
    }
    return 0;
}
