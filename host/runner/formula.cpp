#include "runner/formula.hpp"

#include "base/input_error.hpp"
#include "base/text.hpp"

#include <optional>

namespace zpk::host {

namespace {

bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isWordStart(c) || isDigit(c); }

struct Comparison {
    const char *symbol;
    FormulaOperator op;
};

// Two-character symbols first, so that ">=" is not read as ">".
constexpr Comparison kComparisons[] = {
    {">=", FormulaOperator::GreaterOrEqual}, {"<=", FormulaOperator::LessOrEqual},
    {"<>", FormulaOperator::NotEqual},       {">", FormulaOperator::Greater},
    {"<", FormulaOperator::Less},            {"=", FormulaOperator::Equal},
};

using Node = std::shared_ptr<FormulaExpression>;

// A recursive-descent reader over one formula, one function per level of precedence.
class FormulaReader {
public:
    explicit FormulaReader(std::string_view formula) : formula_(formula) {}

    FormulaExpression readWhole() {
        skipBlanks();
        if (atEnd()) fail("is empty");
        Node whole = readOr();
        skipBlanks();
        if (!atEnd()) fail(std::string("has '") + peek() + "' where an operator or the end should be");
        return std::move(*whole);
    }

private:
    bool atEnd() const { return at_ >= formula_.size(); }
    char peek() const { return formula_[at_]; }

    void skipBlanks() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t')) ++at_;
    }

    [[noreturn]] void fail(const std::string &what) const { failAt(at_, what); }
    [[noreturn]] void failAt(std::size_t at, const std::string &what) const {
        throw InputError("formula " + excerpt(formula_, 80) + " " + what + " (at column " +
                         std::to_string(at + 1) + ")");
    }

    // Counts one level of nesting while it lives.
    class Nesting {
    public:
        explicit Nesting(FormulaReader &reader) : reader_(reader) {
            if (++reader_.levels_ > kMostLevels) {
                reader_.fail("nests deeper than " + std::to_string(kMostLevels) + " levels");
            }
        }
        ~Nesting() { --reader_.levels_; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        FormulaReader &reader_;
    };

    // Whether the keyword `word` (any letter case) starts here as a whole word.
    bool atKeyword(std::string_view word) const {
        if (formula_.size() - at_ < word.size()) return false;
        if (!equalsIgnoringCase(formula_.substr(at_, word.size()), word)) return false;
        const std::size_t after = at_ + word.size();
        return after == formula_.size() || !isWordChar(formula_[after]);
    }

    Node node(FormulaExpression::Kind kind, FormulaOperator op, Node left, Node right,
              std::size_t start) const {
        auto made = std::make_shared<FormulaExpression>();
        made->kind = kind;
        made->op = op;
        made->left = std::move(left);
        made->right = std::move(right);
        made->text = std::string(trimmed(formula_.substr(start, at_ - start)));
        made->column = start + 1;
        return made;
    }

    Node binary(FormulaOperator op, Node left, Node right, std::size_t start) const {
        return node(FormulaExpression::Kind::Binary, op, std::move(left), std::move(right), start);
    }

    // A chain of operands joined by the keyword operator `keyword`, from the left.
    template <class ReadOperand>
    Node readKeywordChain(std::string_view keyword, FormulaOperator op, ReadOperand readOperand) {
        skipBlanks();
        const std::size_t start = at_;
        Node left = (this->*readOperand)();
        while (skipBlanks(), atKeyword(keyword)) {
            at_ += keyword.size();
            Node right = (this->*readOperand)();
            left = binary(op, left, right, start);
        }
        return left;
    }

    Node readOr() {
        Nesting nesting(*this);
        return readKeywordChain("or", FormulaOperator::Or, &FormulaReader::readAnd);
    }

    Node readAnd() { return readKeywordChain("and", FormulaOperator::And, &FormulaReader::readNot); }

    Node readNot() {
        skipBlanks();
        if (!atKeyword("not")) return readComparison();
        Nesting nesting(*this);
        const std::size_t start = at_;
        at_ += 3;
        Node operand = readNot();
        return node(FormulaExpression::Kind::Unary, FormulaOperator::Not, operand, nullptr, start);
    }

    // The comparison that starts here, read past; nothing when none does.
    std::optional<FormulaOperator> readComparisonSymbol() {
        for (const Comparison &comparison : kComparisons) {
            const std::string_view symbol = comparison.symbol;
            if (formula_.substr(at_, symbol.size()) == symbol) {
                at_ += symbol.size();
                return comparison.op;
            }
        }
        return std::nullopt;
    }

    Node readComparison() {
        skipBlanks();
        const std::size_t start = at_;
        Node left = readAdditive();
        skipBlanks();
        const std::optional<FormulaOperator> op = readComparisonSymbol();
        if (!op) return left;
        Node right = readAdditive();
        Node compared = binary(*op, left, right, start);
        skipBlanks();
        const std::size_t second = at_;
        if (readComparisonSymbol()) {
            failAt(second, "has a second comparison in a row; group the first in parentheses or "
                           "join the two with and");
        }
        return compared;
    }

    // A chain of operands joined by the one-character operators of `symbols`, from the left.
    struct OperatorSymbol {
        char symbol;
        FormulaOperator op;
    };

    template <std::size_t N, class ReadOperand>
    Node readChain(const OperatorSymbol (&symbols)[N], ReadOperand readOperand) {
        const std::size_t start = at_;
        Node left = (this->*readOperand)();
        while (true) {
            skipBlanks();
            const OperatorSymbol *found = nullptr;
            for (const OperatorSymbol &candidate : symbols) {
                if (!atEnd() && peek() == candidate.symbol) found = &candidate;
            }
            if (!found) return left;
            ++at_;
            Node right = (this->*readOperand)();
            left = binary(found->op, left, right, start);
        }
    }

    Node readAdditive() {
        static constexpr OperatorSymbol kAdditive[] = {{'+', FormulaOperator::Add}, {'-', FormulaOperator::Subtract}};
        return readChain(kAdditive, &FormulaReader::readTerm);
    }

    Node readTerm() {
        static constexpr OperatorSymbol kMultiplicative[] = {{'*', FormulaOperator::Multiply},
                                                             {'/', FormulaOperator::Divide}};
        return readChain(kMultiplicative, &FormulaReader::readSigned);
    }

    // A sign before a number belongs to the number (-5 is a number, as an argument needs it);
    // before anything else it is an operator.
    Node readSigned() {
        skipBlanks();
        if (atEnd() || (peek() != '-' && peek() != '+')) return readPrimary();
        const std::size_t start = at_;
        const bool numberFollows =
            at_ + 1 < formula_.size() && (isDigit(formula_[at_ + 1]) || formula_[at_ + 1] == '.');
        if (numberFollows) return readPrimary();
        Nesting nesting(*this);
        const bool negate = peek() == '-';
        ++at_;
        Node operand = readSigned();
        if (!negate) return operand;
        return node(FormulaExpression::Kind::Unary, FormulaOperator::Negate, operand, nullptr, start);
    }

    Node valueNode(FormulaValue value, std::size_t start) const {
        Node made = node(FormulaExpression::Kind::Value, FormulaOperator::Add, nullptr, nullptr, start);
        made->value = std::move(value);
        return made;
    }

    Node readPrimary() {
        skipBlanks();
        if (atEnd()) fail("ends where a value should be");
        const std::size_t start = at_;
        const char c = peek();
        if (c == '(') {
            ++at_;
            Node inner = readOr();
            skipBlanks();
            if (atEnd()) failAt(start, "has a '(' that is never closed");
            if (peek() != ')') fail(std::string("has '") + peek() + "' where ')' should be");
            ++at_;
            return inner;
        }
        if (c == '"' || c == '\'') return valueNode(readText(), start);
        if (isDigit(c) || c == '+' || c == '-' || c == '.') return valueNode(readNumber(), start);
        if (atKeyword("and") || atKeyword("or")) {
            failAt(start, "has '" + readWord().text + "' where a value should be");
        }
        if (isWordStart(c)) return valueNode(readWordOrCall(), start);
        fail(std::string("has '") + c + "' where a value should be");
    }

    struct Word {
        std::string text;
        std::size_t start;
    };

    Word readWord() {
        const std::size_t start = at_;
        while (!atEnd() && isWordChar(peek())) ++at_;
        return Word{std::string(formula_.substr(start, at_ - start)), start};
    }

    // A call whose (possibly qualified) name starts with `first`.
    FormulaCall readCall(Word first) {
        FormulaCall call;
        call.column = first.start + 1;
        call.function = first.text;
        if (!atEnd() && peek() == '.') {
            ++at_;
            if (atEnd() || !isWordStart(peek())) fail("needs a function name after '.'");
            call.module = first.text;
            call.function = readWord().text;
        }
        std::size_t end = at_;
        skipBlanks();
        if (!atEnd() && peek() == '(') {
            ++at_;
            readArguments(call);
            end = at_;
        } else {
            at_ = end;
        }
        call.text = std::string(trimmed(formula_.substr(first.start, end - first.start)));
        return call;
    }

    void readArguments(FormulaCall &call) {
        skipBlanks();
        if (!atEnd() && peek() == ')') {
            ++at_;
            return;
        }
        while (true) {
            call.args.push_back(readArgument());
            skipBlanks();
            if (atEnd()) fail("ends before the ')' of " + call.function);
            if (peek() == ')') {
                ++at_;
                return;
            }
            if (peek() != ',') fail(std::string("has '") + peek() + "' where ',' or ')' should be");
            ++at_;
        }
    }

    FormulaArgument readArgument() {
        skipBlanks();
        if (atEnd()) fail("ends where an argument should be");
        FormulaArgument argument;
        if (isWordStart(peek())) {
            const std::size_t start = at_;
            Word word = readWord();
            skipBlanks();
            if (!atEnd() && peek() == '=') {
                ++at_;
                argument.name = word.text;
                argument.value = readArgumentValue();
                return argument;
            }
            at_ = start;
        }
        argument.value = readArgumentValue();
        return argument;
    }

    // A single value as it is; anything more as an expression.
    FormulaValue readArgumentValue() {
        skipBlanks();
        if (atEnd()) fail("ends where a value should be");
        const std::size_t start = at_;
        Node read = readOr();
        if (read->kind == FormulaExpression::Kind::Value) return read->value;
        FormulaValue value;
        value.kind = FormulaValue::Kind::Expression;
        value.text = read->text;
        value.column = start + 1;
        value.expression = std::move(read);
        return value;
    }

    FormulaValue readText() {
        FormulaValue value;
        value.kind = FormulaValue::Kind::Text;
        value.column = at_ + 1;
        const char quote = peek();
        const std::size_t start = at_++;
        while (true) {
            if (atEnd()) failAt(start, "has a text that is never closed");
            const char c = formula_[at_++];
            if (c != quote) {
                value.text += c;
            } else if (!atEnd() && peek() == quote) {
                value.text += quote;
                ++at_;
            } else {
                return value;
            }
        }
    }

    FormulaValue readNumber() {
        FormulaValue value;
        value.kind = FormulaValue::Kind::Number;
        value.column = at_ + 1;
        const std::size_t start = at_;
        if (peek() == '+' || peek() == '-') ++at_;
        // Digits, a point, an exponent: whether they make a number is the number reader's call.
        while (!atEnd() && (isWordChar(peek()) || peek() == '.' ||
                            ((peek() == '+' || peek() == '-') &&
                             (formula_[at_ - 1] == 'e' || formula_[at_ - 1] == 'E')))) {
            ++at_;
        }
        value.text = std::string(formula_.substr(start, at_ - start));
        return value;
    }

    FormulaValue readWordOrCall() {
        FormulaValue value;
        value.column = at_ + 1;
        const std::size_t start = at_;
        Word word = readWord();
        const std::size_t afterWord = at_;
        skipBlanks();
        const bool isCall = !atEnd() && (peek() == '(' || (at_ == afterWord && peek() == '.'));
        at_ = afterWord;
        if (isCall) {
            if (++depth_ > kMostNesting) {
                failAt(start, "nests calls deeper than " + std::to_string(kMostNesting) + " levels");
            }
            value.kind = FormulaValue::Kind::Call;
            value.call = std::make_shared<FormulaCall>(readCall(Word{word.text, start}));
            --depth_;
            value.text = value.call->text;
        } else {
            value.kind = FormulaValue::Kind::Word;
            value.text = word.text;
        }
        return value;
    }

    std::string_view formula_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;  // calls being read, the outer one included
    std::size_t levels_ = 0;  // of nesting of any kind
};

}  // namespace

FormulaExpression parseFormula(std::string_view formula) {
    return FormulaReader(formula).readWhole();
}

}  // namespace zpk::host
