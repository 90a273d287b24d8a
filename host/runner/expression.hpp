// A formula bound to the modules and to one security's prices: calls, price series and numbers
// combined by operators. Every operator computes in double from its operands' stored floats and
// stores its result as a float, as a plug-in stores its output; a division by zero, or any
// operand without a value (NaN), leaves that bar without a value (NaN). Comparisons, and, or and
// not give 1 or 0; any non-zero value counts as true. An expression's valid range is the
// intersection of its operands' ranges; a number is valid on every bar.
#ifndef ZPK_HOST_EXPRESSION_HPP
#define ZPK_HOST_EXPRESSION_HPP

#include "runner/binding.hpp"
#include "runner/evaluation.hpp"
#include "runner/formula.hpp"

#include <memory>
#include <string>

namespace zpk::host {

struct BoundExpression {
    enum class Kind { Number, Series, Unary, Binary };
    Kind kind = Kind::Number;
    float number = 0.0f;   // Kind::Number, read as a numeric argument is
    BoundArgument series;  // Kind::Series: a price series or a call whose output it is
    FormulaOperator op = FormulaOperator::Add;
    std::shared_ptr<const BoundExpression> left, right;  // Unary: left only
    std::string text;      // as written

    // The call when the expression is that call and nothing more, else null.
    const BoundCall *soleCall() const { return kind == Kind::Series ? series.inner.get() : nullptr; }
};

// Binds every call and price series of `formula`. Throws InputError as bindFormula does, and for
// a text in quotes anywhere but as a call's argument.
BoundExpression bindExpression(const FormulaExpression &formula, const LibrarySet &libraries,
                               const PriceTable &prices);

// The expression that is `call` alone (a run's MODULE FUNCTION NAME=VALUE form).
BoundExpression callExpression(BoundCall call);

// Computes the expression on every bar of `prices`. A formula that is one call gives that call's
// result as its function returned it; any other gives StatusSuccess, a value for every entry
// (NaN outside the range) and its range. A call inside that fails fails the whole, as in evaluate.
Evaluation evaluateExpression(const BoundExpression &expression, const PriceTable &prices);

}  // namespace zpk::host

#endif
