// Fuzz target of the formula reader: any bytes, read as a formula the way zpkhost run reads one.
// Whatever the bytes, the reader returns a call or throws InputError with a one-line message of
// sensible length; a call it returns was written in the formula, and nests no deeper than allowed.
#include "formula.hpp"
#include "input_error.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// Checks `call` and the calls inside it; returns the levels of calls it holds (itself included).
std::size_t checkCall(const zpk::host::FormulaCall &call, std::string_view formula) {
    require(!call.function.empty());
    require(formula.find(call.text) != std::string_view::npos);
    require(call.column >= 1 && call.column <= formula.size());
    std::size_t deepest = 0;
    for (const zpk::host::FormulaArgument &arg : call.args) {
        if (arg.value.kind != zpk::host::FormulaValue::Kind::Call) continue;
        require(arg.value.call != nullptr);
        const std::size_t levels = checkCall(*arg.value.call, formula);
        if (levels > deepest) deepest = levels;
    }
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string formula(reinterpret_cast<const char *>(data), size);
    try {
        const zpk::host::FormulaCall call = zpk::host::parseFormula(formula);
        require(checkCall(call, formula) <= zpk::host::kMostNesting);
    } catch (const zpk::host::InputError &error) {
        const std::string message = error.what();
        require(!message.empty() && message.size() < 1000);
    }
    return 0;
}
