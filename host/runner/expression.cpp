#include "runner/expression.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zpk::host {

namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

using Kind = BoundExpression::Kind;

BoundExpression boundNumber(const FormulaValue &value, const std::string &formula) {
    ParsedFloat number = parseFloat(trimmed(value.text));
    if (!number.value) {
        throw InputError(formula + ": '" + value.text + "' " + number.problem + " (at column " +
                         std::to_string(value.column) + ")");
    }
    BoundExpression bound;
    bound.kind = Kind::Number;
    bound.number = *number.value;
    bound.text = value.text;
    return bound;
}

BoundExpression bindNode(const FormulaExpression &node, const LibrarySet &libraries,
                         const PriceTable &prices, const std::string &formula) {
    BoundExpression bound;
    bound.text = node.text;
    bound.op = node.op;
    switch (node.kind) {
    case FormulaExpression::Kind::Value:
        if (node.value.kind == FormulaValue::Kind::Number) return boundNumber(node.value, formula);
        if (node.value.kind == FormulaValue::Kind::Text) {
            throw InputError(formula + ": the text '" + node.value.text + "' (at column " +
                             std::to_string(node.value.column) +
                             ") can only be the argument of a call, not a value to compute with");
        }
        bound.kind = Kind::Series;
        bound.series = bindDataArray(node.value, libraries, prices, formula);
        return bound;
    case FormulaExpression::Kind::Unary:
        bound.kind = Kind::Unary;
        bound.left = std::make_shared<BoundExpression>(bindNode(*node.left, libraries, prices, formula));
        return bound;
    default:
        bound.kind = Kind::Binary;
        bound.left = std::make_shared<BoundExpression>(bindNode(*node.left, libraries, prices, formula));
        bound.right = std::make_shared<BoundExpression>(bindNode(*node.right, libraries, prices, formula));
        return bound;
    }
}

// What one node of an expression gives: its values over its valid range, held here or pointing
// into the prices.
struct NodeValues {
    std::vector<float> own;
    SeriesView bars;
    std::string failure;  // a call inside failed

    bool succeeded() const { return failure.empty(); }
};

NodeValues failed(std::string failure) {
    NodeValues values;
    values.failure = std::move(failure);
    return values;
}

// Every bar of `prices` as the range of a number.
NodeValues constantValues(float number, const PriceTable &prices) {
    NodeValues values;
    values.own.assign(prices.entryCount(), number);
    values.bars = SeriesView{values.own.data(), static_cast<int32>(kFirstBar),
                             static_cast<int32>(prices.lastBar())};
    return values;
}

NodeValues seriesValues(const BoundArgument &series, const PriceTable &prices) {
    if (!series.inner && !series.expression) {
        NodeValues values;
        values.bars = series.value.index() == 0 ? std::get<SeriesView>(series.value) : SeriesView{};
        return values;
    }
    Evaluation inner = series.inner ? evaluate(*series.inner, prices)
                                    : evaluateExpression(*series.expression, prices);
    if (!inner.succeeded()) return failed(std::move(inner.failure));
    const SeriesView range = reportedBars(inner.result);
    NodeValues values;
    values.own = std::move(inner.result.values);
    values.bars = SeriesView{values.own.data(), range.firstValid, range.lastValid};
    return values;
}

bool hasValue(double x) { return !std::isnan(x); }
double truth(bool holds) { return holds ? 1.0 : 0.0; }

// One bar of a binary operator, from the operands' stored floats.
float applyBinary(FormulaOperator op, double a, double b) {
    if (!hasValue(a) || !hasValue(b)) return kNoValue;
    double result = 0.0;
    switch (op) {
    case FormulaOperator::Add: result = a + b; break;
    case FormulaOperator::Subtract: result = a - b; break;
    case FormulaOperator::Multiply: result = a * b; break;
    case FormulaOperator::Divide:
        if (b == 0.0) return kNoValue;
        result = a / b;
        break;
    case FormulaOperator::Greater: result = truth(a > b); break;
    case FormulaOperator::Less: result = truth(a < b); break;
    case FormulaOperator::GreaterOrEqual: result = truth(a >= b); break;
    case FormulaOperator::LessOrEqual: result = truth(a <= b); break;
    case FormulaOperator::Equal: result = truth(a == b); break;
    case FormulaOperator::NotEqual: result = truth(a != b); break;
    case FormulaOperator::And: result = truth(a != 0.0 && b != 0.0); break;
    case FormulaOperator::Or: result = truth(a != 0.0 || b != 0.0); break;
    default: return kNoValue;
    }
    return static_cast<float>(result);
}

float applyUnary(FormulaOperator op, double a) {
    if (!hasValue(a)) return kNoValue;
    return static_cast<float>(op == FormulaOperator::Not ? truth(a == 0.0) : -a);
}

// A result series of `prices`' length, NaN everywhere until computed, valid over first..last
// (empty as 0..-1 when first > last).
NodeValues computedValues(const PriceTable &prices, int32 first, int32 last) {
    NodeValues values;
    values.own.assign(prices.entryCount(), kNoValue);
    if (first > last) first = 0, last = -1;
    values.bars = SeriesView{values.own.data(), first, last};
    return values;
}

NodeValues evaluateNode(const BoundExpression &node, const PriceTable &prices) {
    switch (node.kind) {
    case Kind::Number: return constantValues(node.number, prices);
    case Kind::Series: return seriesValues(node.series, prices);
    case Kind::Unary: {
        NodeValues operand = evaluateNode(*node.left, prices);
        if (!operand.succeeded()) return operand;
        NodeValues values = computedValues(prices, operand.bars.firstValid, operand.bars.lastValid);
        for (int32 bar = values.bars.firstValid; bar <= values.bars.lastValid; ++bar) {
            values.own[bar] = applyUnary(node.op, operand.bars.values[bar]);
        }
        return values;
    }
    default: {
        NodeValues left = evaluateNode(*node.left, prices);
        if (!left.succeeded()) return left;
        NodeValues right = evaluateNode(*node.right, prices);
        if (!right.succeeded()) return right;
        NodeValues values = computedValues(prices, std::max(left.bars.firstValid, right.bars.firstValid),
                                           std::min(left.bars.lastValid, right.bars.lastValid));
        for (int32 bar = values.bars.firstValid; bar <= values.bars.lastValid; ++bar) {
            values.own[bar] = applyBinary(node.op, left.bars.values[bar], right.bars.values[bar]);
        }
        return values;
    }
    }
}

}  // namespace

BoundExpression bindExpression(const FormulaExpression &formula, const LibrarySet &libraries,
                               const PriceTable &prices) {
    return bindNode(formula, libraries, prices, formula.text);
}

BoundExpression callExpression(BoundCall call) {
    BoundExpression bound;
    bound.kind = Kind::Series;
    bound.text = call.text;
    bound.series.inner = std::make_shared<const BoundCall>(std::move(call));
    return bound;
}

Evaluation evaluateExpression(const BoundExpression &expression, const PriceTable &prices) {
    if (const BoundCall *call = expression.soleCall()) return evaluate(*call, prices);
    NodeValues values = evaluateNode(expression, prices);
    if (!values.succeeded()) return Evaluation{CalculationResult{}, std::move(values.failure), false};
    CalculationResult result;
    result.status = StatusSuccess;
    result.firstValid = values.bars.firstValid;
    result.lastValid = values.bars.lastValid;
    if (values.own.empty()) {
        // A price series alone: its values, copied over its range.
        values.own.assign(prices.entryCount(), kNoValue);
        for (int32 bar = result.firstValid; bar <= result.lastValid; ++bar) {
            values.own[bar] = values.bars.values[bar];
        }
    }
    result.values = std::move(values.own);
    return Evaluation{std::move(result), {}};
}

}  // namespace zpk::host
