// A call bound to a library's function: every declared argument with its value, a data-array
// argument either a price series or another bound call whose output it receives.
#ifndef ZPK_HOST_BINDING_HPP
#define ZPK_HOST_BINDING_HPP

#include "prices/price_file.hpp"
#include "runner/arguments.hpp"
#include "runner/formula.hpp"
#include "runner/library_set.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zpk::host {

struct BoundCall;
struct BoundExpression;

struct BoundArgument {
    ArgumentValue value;                     // unused when `inner` or `expression` is set
    std::shared_ptr<const BoundCall> inner;  // a data array computed by this call
    std::shared_ptr<const BoundExpression> expression;  // or by this expression
};

struct BoundCall {
    const FunctionInfo *function = nullptr;
    const LoadedLibrary *library = nullptr;
    std::string text;                 // what the call is called in output: as the user wrote it
    std::vector<BoundArgument> args;  // one per declared argument, in declared order
};

// Binds a formula's call, and every call inside it, to the functions of `libraries`: arguments by
// position in declared order, or by name; price series by name; a data-array argument may be a
// call. Throws InputError naming the call and argument for anything that does not fit.
BoundCall bindFormula(const FormulaCall &formula, const LibrarySet &libraries,
                      const PriceTable &prices);

// A data array as a formula writes it: a price series by name, a call (one without arguments may
// be written as a bare name) or an expression. `where` names it in messages.
BoundArgument bindDataArray(const FormulaValue &value, const LibrarySet &libraries,
                            const PriceTable &prices, const std::string &where);

// The command-line form of one call: NAME=VALUE assignments (names in any letter case, any order)
// to the arguments of the function `found`, bound as a formula call with named arguments whose
// values are texts as typed. The call is headed by the function's name. Throws InputError as
// bindFormula does, in the words of the command line.
BoundCall bindAssignments(const FoundFunction &found, const std::vector<std::string> &assignments,
                          const LibrarySet &libraries, const PriceTable &prices);

}  // namespace zpk::host

#endif
