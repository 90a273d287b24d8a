// Formulas written the way a user writes them:
//
//   MyMov(BrevanePeriod(close), 10, Exponential)
//   ChannelHigh(UserPriceArray = close, PeriodMultiplier = 1.5, AlternatePeriod = 0)
//   SumArrays("OHLC")      Brevane.ChannelLow(high, 1, 0)      AmbrelFunc
//   close > ChannelHigh(high, 1, 0)      MyMov(close - open, 10, S) > 0 and volume > 1e6
//
// A formula is an expression: calls, price series and numbers combined with, from the loosest to
// the tightest binding, `or`, `and`, `not`, the comparisons `> < >= <= = <>` (one per level: a
// second one needs parentheses), `+ -`, `* /` and a sign, grouped with parentheses. The words
// and, or and not are operators in any letter case. A call is a function name, optionally qualified by its module's name, with its arguments in
// parentheses (a call without arguments may leave them out). An argument is a number, a text in
// single or double quotes (a doubled quote inside stands for one), a word, or another call, and
// may be preceded by NAME = (so a comparison with = inside an argument goes in parentheses). A
// data-array argument may also be an expression. Only the shape is read here; what the names mean is decided when the
// call is bound to a library's functions.
#ifndef ZPK_HOST_FORMULA_HPP
#define ZPK_HOST_FORMULA_HPP

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zpk::host {

struct FormulaCall;
struct FormulaExpression;

struct FormulaValue {
    enum class Kind { Number, Text, Word, Call, Expression };
    Kind kind = Kind::Word;
    // The number or word as written, the text unquoted, or the call or expression as written.
    std::string text;
    std::shared_ptr<FormulaCall> call;              // Kind::Call
    std::shared_ptr<FormulaExpression> expression;  // Kind::Expression: more than one value
    std::size_t column = 0;                         // 1-based position in the formula, for messages
};

enum class FormulaOperator {
    Add, Subtract, Multiply, Divide,
    Greater, Less, GreaterOrEqual, LessOrEqual, Equal, NotEqual,
    And, Or,
    Negate, Not  // the two that take one operand
};

// One node of a formula: a single value, or an operator with its operands.
struct FormulaExpression {
    enum class Kind { Value, Unary, Binary };
    Kind kind = Kind::Value;
    FormulaValue value;  // Kind::Value: a number, a text, a word or a call
    FormulaOperator op = FormulaOperator::Add;
    std::shared_ptr<FormulaExpression> left;   // the operand of Kind::Unary
    std::shared_ptr<FormulaExpression> right;  // Kind::Binary only
    std::string text;                          // as written, without surrounding blanks
    std::size_t column = 0;
};

struct FormulaArgument {
    std::optional<std::string> name;  // NAME = VALUE
    FormulaValue value;
};

struct FormulaCall {
    std::string module;    // empty unless written Module.Function
    std::string function;
    std::vector<FormulaArgument> args;
    std::string text;      // the call as written, without surrounding blanks
    std::size_t column = 0;
};

// Calls nest at most this deep (the outer call is level 1). Deeper formulas are refused: no one
// writes them, and each level holds the text of the calls inside it.
inline constexpr std::size_t kMostNesting = 64;

// Parentheses, signs, not and the arguments of calls nest at most this deep all together: reading,
// binding and evaluating a formula each recurse once per level.
inline constexpr std::size_t kMostLevels = 100;

// Reads one formula. Throws InputError naming the formula and the column where it stops making
// sense.
FormulaExpression parseFormula(std::string_view formula);

}  // namespace zpk::host

#endif
