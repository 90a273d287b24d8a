// The query half of the checker: every answer of ZPKInfo, ZPKNthFunction, ZPKNthArg and
// ZPKNthCustomString in the host's order, the same again in reverse order over other bytes, the
// answers to indexes outside the tables, and the entry points a module must and must not export.
#include "checker/check_support.hpp"

#include <algorithm>
#include <climits>
#include <tuple>

namespace zpk::host::check {

namespace {

// Counts beyond these are taken as garbage rather than as tables to walk.
constexpr int32 kMaxFunctions = 4096;
// Caps the custom strings walked for one argument; an announced count above it is reported, and
// only this many are asked for.
constexpr int32 kMaxCustomStrings = 4096;
// One more than the highest type value, so with types numbered 0 to 3 (as the argType message
// lists them) this is 4. The same numbering lets describeFunctions index its four-slot per-type
// tally by type.
constexpr int32 kArgumentTypes = CustomArg + 1;  // DataArrayArg to CustomArg
// The most arguments a function may announce: MaxArgs of each type. An argCount above this is
// reported and clamped to it before any ZPKNthArg call.
constexpr int32 kMaxArguments = kArgumentTypes * MaxArgs;

// Byte the guarded records of the first pass and of every failure probe are prepared with.
constexpr unsigned char kFirstFill = 0xA5;
// Bitwise complement of kFirstFill, so every bit differs between the two passes. An answer that
// carries over bytes the module left unwritten then differs between the passes and shows up as a
// repeat finding.
constexpr unsigned char kSecondFill = 0x5A;

// Renders a call as text, e.g. call("ZPKNthArg", {2, 0}) gives "ZPKNthArg(2, 0)". The text opens
// each message and also prefixes the finding kinds, so each call gets kinds of its own. The
// indexes are long long, so INT32_MIN and INT32_MAX print as they are.
std::string call(const char *entry, std::vector<long long> indexes) {
    std::string text = std::string(entry) + "(";
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i != 0) text += ", ";
        text += std::to_string(indexes[i]);
    }
    return text + ")";
}

// ---- answers, as compared between the two passes ----------------------------------------------

struct FunctionAnswer {
    // The return code of ZPKNthFunction. A failed answer keeps the empty texts and argCount 0, so
    // it compares equal only to another failure with the same code.
    int32 status;
    std::string name, description;
    // Holds the announced argCount clamped to 0..kMaxArguments, not the raw value, so the clamped
    // count is what decides how many arguments are asked.
    int32 argCount;
    bool operator==(const FunctionAnswer &o) const {
        return std::tie(status, name, description, argCount) ==
               std::tie(o.status, o.name, o.description, o.argCount);
    }
};

// One ZPKNthArg answer. type stays -1 and customStringCount 0 when the call failed.
struct ArgAnswer {
    int32 status;
    int32 type;
    std::string name;
    // Stored as announced, not clamped. run bounds it by kMaxCustomStrings when asking, and a
    // negative value asks nothing.
    int32 customStringCount;
    bool operator==(const ArgAnswer &o) const {
        return std::tie(status, type, name, customStringCount) ==
               std::tie(o.status, o.type, o.name, o.customStringCount);
    }
};

// One ZPKNthCustomString answer. id stays -1 and text empty when the call failed.
struct StringAnswer {
    int32 status;
    std::string text;
    int32 id;
    bool operator==(const StringAnswer &o) const {
        return std::tie(status, text, id) == std::tie(o.status, o.text, o.id);
    }
};

using ArgKey = std::pair<int32, int32>;
using StringKey = std::tuple<int32, int32, int32>;

// Every answer of one pass, by its indexes.
struct Answers {
    // std::map keys keep iteration in ascending index order, whatever order the pass asked in.
    // That lets the two passes be matched key by key.
    std::map<int32, FunctionAnswer> functions;
    // Keyed by (function, argument).
    std::map<ArgKey, ArgAnswer> args;
    // Keyed by (function, argument, string). Tuple order groups each argument's strings together,
    // in ascending string index.
    std::map<StringKey, StringAnswer> strings;
};

// ---- one pass ------------------------------------------------------------------------------------

// Asks every query the answers announce. The first pass (`findings` set) checks each answer; the
// second only records them, in reverse order, for comparison.
class ProtocolPass {
public:
    // With checks false, report() drops everything. findings.call still runs under Rule::Returns,
    // though, so problems seen during the call itself are recorded in both passes.
    ProtocolPass(const EntryPoints &entry, unsigned char fill, bool reverse, Findings &findings, bool checks)
        : entry_(entry), fill_(fill), reverse_(reverse), findings_(findings), checks_(checks) {}

    // Asks in three waves: every function, then the arguments of each function that answered
    // successfully, then the strings of each successful custom argument. Each wave reads only the
    // answers of the wave before, in the same order, so in reverse mode every wave runs from the
    // last index down.
    Answers run(int32 functionCount) {
        forEach(functionCount, [&](int32 f) { askFunction(f); });
        // Without ZPKNthArg no arguments are asked, so args and strings stay empty.
        if (entry_.nthArg != nullptr) {
            forEach(functionCount, [&](int32 f) {
                // The entry always exists, because the first wave stored an answer for every f
                // below functionCount.
                const FunctionAnswer &function = answers_.functions[f];
                if (function.status != StatusSuccess) return;
                forEach(std::min(function.argCount, kMaxArguments), [&](int32 a) { askArg(f, a); });
            });
        }
        if (entry_.nthCustomString != nullptr) {
            // ordered() copies the map so the reverse pass can walk the (function, argument) keys
            // from last to first.
            for (const auto &[key, arg] : ordered(answers_.args)) {
                if (arg.status != StatusSuccess || arg.type != CustomArg) continue;
                // Named again for the lambda: clang before 16 cannot capture a structured binding.
                const auto &asked = key;
                // A zero or negative count asks nothing, because forEach runs no iterations for
                // it.
                forEach(std::min(arg.customStringCount, kMaxCustomStrings),
                        [&](int32 s) { askString(asked.first, asked.second, s); });
            }
        }
        // Returns a copy of the collected answers.
        return answers_;
    }

private:
    template <class Body>
    void forEach(int32 count, Body body) {
        // Maps step k to an index. In reverse with count 3 the indexes are 2, 1, 0. A count of 0
        // or less calls body never.
        for (int32 k = 0; k < count; ++k) body(reverse_ ? count - 1 - k : k);
    }

    // Copy of the argument answers in key order, reversed in the reverse pass.
    std::vector<std::pair<ArgKey, ArgAnswer>> ordered(const std::map<ArgKey, ArgAnswer> &args) const {
        std::vector<std::pair<ArgKey, ArgAnswer>> list(args.begin(), args.end());
        if (reverse_) std::reverse(list.begin(), list.end());
        return list;
    }

    // Only the checking pass reports. The reverse pass only collects answers for compareFunctions.
    void report(const std::string &kind, const std::string &message) {
        if (checks_) findings_.add(Rule::QueryAnswers, kind, message);
    }

    // A text field that a successful answer must end with a NUL, and may not leave empty.
    std::string checkedText(const char (&field)[TextFieldSize], const std::string &where,
                            const char *fieldName, bool mayBeEmpty) {
        // At most one problem is reported per field, checked in this order: missing NUL, then
        // emptiness, then characters. The text read is returned even when a problem was found, so
        // the comparison between passes still sees it.
        FieldText text = readField(field);
        if (!text.terminated) {
            report(where + fieldName + "nul",
                   where + ": " + fieldName + " is not NUL-terminated within its " + std::to_string(TextFieldSize) + " bytes");
        } else if (!mayBeEmpty && text.text.empty()) {
            report(where + fieldName + "empty", where + ": " + fieldName + " is empty");
        } else if (std::optional<std::string> problem = characterProblem(text.text)) {
            report(where + fieldName + "chars", where + ": " + fieldName + " " + *problem);
        }
        return text.text;
    }

    // Checks whether the call wrote past the end of the record, whatever status it returned.
    template <class Record>
    void checkGuard(const Guarded<Record> &record, const std::string &where) {
        if (!record.guardIntact()) {
            report(where + "guard", where + " wrote beyond the end of its " + std::to_string(sizeof(Record)) +
                                        "-byte record");
        }
    }

    // A failed call leaves the answer with empty texts and argCount 0. That keeps run from asking
    // any of its arguments.
    void askFunction(int32 f) {
        // Prepared with this pass's fill byte, which differs between the two passes.
        Guarded<FunctionInfoRec> record(fill_);
        const std::string where = call("ZPKNthFunction", {f});
        const int32 status = findings_.call(Rule::Returns, {}, where, entry_.nthFunction, f, record.get());
        FunctionAnswer answer{status, {}, {}, 0};
        if (status != StatusSuccess) {
            report(where + "status", where + " returned " + std::to_string(status) +
                                         " for a function the library announces (want 0)");
        } else {
            const FunctionInfoRec &info = record.record();
            answer.name = checkedText(info.name, where, "name", false);
            // The description may be empty; the name may not.
            answer.description = checkedText(info.description, where, "description", true);
            answer.argCount = info.argCount;
            if (info.argCount < 0 || info.argCount > kMaxArguments) {
                report(where + "argCount", where + ": argCount " + std::to_string(info.argCount) +
                                               " is outside 0.." + std::to_string(kMaxArguments) +
                                               " (at most " + std::to_string(MaxArgs) + " arguments of each of the " + std::to_string(kArgumentTypes) + " types)");
                // Clamps into 0..kMaxArguments. For example, -3 becomes 0, and a count past the
                // limit becomes kMaxArguments. Later code then never walks a negative or oversized
                // table.
                answer.argCount = std::max(0, std::min(info.argCount, kMaxArguments));
            }
        }
        // Checked on success and failure alike.
        checkGuard(record, where);
        // Stored even on failure, so every asked index has an answer to compare.
        answers_.functions[f] = answer;
    }

    void askArg(int32 f, int32 a) {
        Guarded<ArgInfoRec> record(fill_);
        const std::string where = call("ZPKNthArg", {f, a});
        const int32 status = findings_.call(Rule::Returns, {}, where, entry_.nthArg, f, a, record.get());
        // Read before the status is known, but used only on success.
        const ArgInfoRec &info = record.record();
        // Failed answers keep type -1, which falls outside the type range that describeFunctions
        // accepts.
        ArgAnswer answer{status, -1, {}, 0};
        if (status != StatusSuccess) {
            report(where + "status", where + " returned " + std::to_string(status) +
                                         " for an argument the function announces (want 0)");
        } else {
            answer.type = info.argType;
            answer.name = checkedText(info.name, where, "name", false);
            answer.customStringCount = info.customStringCount;
            // Only one type or count problem is reported per argument: a bad type first, then a
            // count on a non-custom argument, then a custom count outside 1..kMaxCustomStrings.
            if (info.argType < DataArrayArg || info.argType > CustomArg) {
                report(where + "type", where + ": argType " + std::to_string(info.argType) +
                                           " is no argument type (0 DataArray, 1 Numeric, 2 String, 3 Custom)");
            } else if (info.argType != CustomArg && info.customStringCount != 0) {
                report(where + "count", where + ": customStringCount is " +
                                            std::to_string(info.customStringCount) + " for a " +
                                            argumentTypeName(info.argType) + " argument (want 0)");
            } else if (info.argType == CustomArg &&
                       (info.customStringCount < 1 || info.customStringCount > kMaxCustomStrings)) {
                report(where + "count", where + ": a custom argument with customStringCount " +
                                            std::to_string(info.customStringCount) +
                                            " (it needs 1 or more strings to choose from)");
            }
        }
        checkGuard(record, where);
        answers_.args[{f, a}] = answer;
    }

    // Asked only for a successful custom argument, with s below its count.
    void askString(int32 f, int32 a, int32 s) {
        Guarded<CustomStringRec> record(fill_);
        const std::string where = call("ZPKNthCustomString", {f, a, s});
        const int32 status = findings_.call(Rule::Returns, {}, where, entry_.nthCustomString, f, a, s, record.get());
        // A failed answer keeps an empty text and id -1.
        StringAnswer answer{status, {}, -1};
        if (status != StatusSuccess) {
            report(where + "status", where + " returned " + std::to_string(status) +
                                         " for a string the argument announces (want 0)");
        } else {
            // The text must be non-empty and NUL-terminated.
            answer.text = checkedText(record.record().text, where, "text", false);
            answer.id = record.record().id;
        }
        checkGuard(record, where);
        answers_.strings[{f, a, s}] = answer;
    }

    const EntryPoints &entry_;
    unsigned char fill_;
    bool reverse_;
    Findings &findings_;
    bool checks_;
    Answers answers_;
};

// ---- checks over the whole of the answers -------------------------------------------------------

void compareFunctions(const Answers &first, const Answers &second, Findings &findings) {
    // Only indexes answered in both passes are compared. An index asked in just one pass, because
    // an earlier answer differed, is caught through that earlier answer.
    for (const auto &[f, answer] : first.functions) {
        auto other = second.functions.find(f);
        // Each kind of table is walked the same way: look up the same key in the second pass, and
        // report any field that differs.
        if (other != second.functions.end() && !(other->second == answer)) {
            findings.add(Rule::QueryRepeat, "repeat", call("ZPKNthFunction", {f}) +
                                       " answers differently when asked again or in another order");
        }
    }
    for (const auto &[key, answer] : first.args) {
        auto other = second.args.find(key);
        if (other != second.args.end() && !(other->second == answer)) {
            findings.add(Rule::QueryRepeat, "repeat", call("ZPKNthArg", {key.first, key.second}) +
                                       " answers differently when asked again or in another order");
        }
    }
    for (const auto &[key, answer] : first.strings) {
        auto other = second.strings.find(key);
        if (other != second.strings.end() && !(other->second == answer)) {
            // Unpacks the string key to name the call in the message.
            const auto [f, a, s] = key;
            findings.add(Rule::QueryRepeat, "repeat", call("ZPKNthCustomString", {f, a, s}) +
                                       " answers differently when asked again or in another order");
        }
    }
}

// Indexes just below, at, just beyond and far beyond a table of `count` rows.
std::vector<int32> indexesOutside(int32 count) {
    // For count 3 this gives -1, 3, 4, INT32_MIN, INT32_MAX, where 3 is the first index past the
    // table. Duplicates are dropped, so for count INT32_MAX the list is -1, INT32_MAX, INT32_MIN.
    std::vector<int32> indexes;
    // count + 1 is formed only below INT32_MAX, so it cannot overflow.
    for (int32 index : {-1, count, count < INT32_MAX ? count + 1 : count, INT32_MIN, INT32_MAX}) {
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) indexes.push_back(index);
    }
    return indexes;
}

// Each index outside the function table must fail with status 1 and leave the whole record as it
// was prepared. The guard is checked even when the status is already wrong.
void checkFunctionFailures(const EntryPoints &entry, int32 functionCount, Findings &findings) {
    for (int32 f : indexesOutside(functionCount)) {
        Guarded<FunctionInfoRec> record(kFirstFill);
        const std::string where = call("ZPKNthFunction", {f});
        const int32 status = findings.call(Rule::Returns, {}, where, entry.nthFunction, f, record.get());
        // The status mismatch and an altered record are not reported together; the record is
        // examined only after a proper failure.
        if (status != StatusFailure) {
            findings.add(Rule::QueryFailures, "fn-fail-status", where + " returned " + std::to_string(status) +
                                               " for an index outside the function table (want 1)");
        } else if (!record.unchanged()) {
            findings.add(Rule::QueryFailures, "fn-fail-record", where + " failed but wrote into the record (a failing "
                                                   "ZPKNthFunction writes nothing)");
        }
        if (!record.guardIntact()) findings.add(Rule::QueryFailures, "fn-fail-guard", where + " wrote beyond the end of its record");
    }
}

// A failing ZPKNthArg must return 1 and set customStringCount to 0. It must leave untouched the
// bytes ahead of that field, which the message takes to be argType and name.
void checkArgFailure(const EntryPoints &entry, int32 f, int32 a, Findings &findings) {
    Guarded<ArgInfoRec> record(kFirstFill);
    const std::string where = call("ZPKNthArg", {f, a});
    const int32 status = findings.call(Rule::Returns, {}, where, entry.nthArg, f, a, record.get());
    const ArgInfoRec &info = record.record();
    if (status != StatusFailure) {
        findings.add(Rule::QueryFailures, "arg-fail-status", where + " returned " + std::to_string(status) +
                                            " for a pair that names no argument (want 1)");
    } else if (info.customStringCount != 0) {
        findings.add(Rule::QueryFailures, "arg-fail-count", where + " failed but left customStringCount " +
                                           std::to_string(info.customStringCount) + " (want 0)");
    } else if (!record.bytesUnchanged(0, offsetof(ArgInfoRec, customStringCount))) {
        findings.add(Rule::QueryFailures, "arg-fail-record", where + " failed but changed argType or name (a failing "
                                                "ZPKNthArg writes only customStringCount)");
    }
    if (!record.guardIntact()) findings.add(Rule::QueryFailures, "arg-fail-guard", where + " wrote beyond the end of its record");
}

// A failing ZPKNthCustomString must return 1 and leave an empty text and id -1. Only the first
// text byte is checked for the empty text.
void checkStringFailure(const EntryPoints &entry, int32 f, int32 a, int32 s, Findings &findings) {
    Guarded<CustomStringRec> record(kFirstFill);
    const std::string where = call("ZPKNthCustomString", {f, a, s});
    const int32 status = findings.call(Rule::Returns, {}, where, entry.nthCustomString, f, a, s, record.get());
    const CustomStringRec &info = record.record();
    if (status != StatusFailure) {
        findings.add(Rule::QueryFailures, "string-fail-status", where + " returned " + std::to_string(status) +
                                               " for a triple that names no custom string (want 1)");
    } else if (info.text[0] != '\0' || info.id != -1) {
        findings.add(Rule::QueryFailures, "string-fail-record", where + " failed but did not leave the empty text and id -1");
    }
    if (!record.guardIntact()) {
        findings.add(Rule::QueryFailures, "string-fail-guard", where + " wrote beyond the end of its record");
    }
}

// Uses the first pass's answers. Arguments are probed just outside each successful function's
// clamped argCount. Argument 0 is also probed for function indexes outside the table.
void checkArgFailures(const EntryPoints &entry, int32 functionCount, const Answers &answers,
                      Findings &findings) {
    for (const auto &[f, function] : answers.functions) {
        if (function.status != StatusSuccess) continue;
        for (int32 a : indexesOutside(function.argCount)) checkArgFailure(entry, f, a, findings);
    }
    for (int32 f : indexesOutside(functionCount)) checkArgFailure(entry, f, 0, findings);
}

// Strings are probed just outside each successful custom argument's count, and at index 0 for any
// other successful argument. Index 0 is also probed for the argument one past each function's
// last, and for functions outside the table.
void checkStringFailures(const EntryPoints &entry, int32 functionCount, const Answers &answers,
                         Findings &findings) {
    // Empty when ZPKNthArg is not exported, since run then asked no arguments.
    for (const auto &[key, arg] : answers.args) {
        const auto [f, a] = key;
        if (arg.status != StatusSuccess) continue;
        if (arg.type == CustomArg) {
            for (int32 s : indexesOutside(arg.customStringCount)) checkStringFailure(entry, f, a, s, findings);
        } else {
            checkStringFailure(entry, f, a, 0, findings);
        }
    }
    for (const auto &[f, function] : answers.functions) {
        // argCount here is the clamped count, so this argument index is the first one past the
        // table.
        if (function.status == StatusSuccess) checkStringFailure(entry, f, function.argCount, 0, findings);
    }
    for (int32 f : indexesOutside(functionCount)) checkStringFailure(entry, f, 0, 0, findings);
}

// The optional exports must match what the answers need. ZPKNthArg should exist exactly when some
// function takes arguments, and ZPKNthCustomString exactly when some argument is a custom one.
void checkOptionalExports(const EntryPoints &entry, const Answers &answers, Findings &findings) {
    bool anyArguments = false;
    for (const auto &[f, function] : answers.functions) {
        anyArguments = anyArguments || (function.status == StatusSuccess && function.argCount > 0);
    }
    if (anyArguments && entry.nthArg == nullptr) {
        findings.add(Rule::Exports, "export-arg", "functions take arguments, but ZPKNthArg is not exported");
    }
    if (!anyArguments && entry.nthArg != nullptr) {
        findings.add(Rule::Exports, "export-arg", "ZPKNthArg is exported, but no function takes arguments");
    }
    // Returns early because without ZPKNthArg no argument answers exist.
    if (entry.nthArg == nullptr) return;  // which arguments are custom ones is unknown
    bool anyCustom = false;
    for (const auto &[key, arg] : answers.args) {
        anyCustom = anyCustom || (arg.status == StatusSuccess && arg.type == CustomArg);
    }
    if (anyCustom && entry.nthCustomString == nullptr) {
        findings.add(Rule::Exports, "export-string", "an argument is a custom one, but ZPKNthCustomString is not exported");
    }
    if (!anyCustom && entry.nthCustomString != nullptr) {
        findings.add(Rule::Exports, "export-string", "ZPKNthCustomString is exported, but no argument is a custom one");
    }
}

// The same text offered twice for one argument with different ids: a host cannot tell which the
// user meant.
void checkCustomStringsDistinct(const Answers &answers, const std::map<int32, FunctionAnswer> &functions,
                                Findings &findings) {
    // For each (function, argument), maps each text to the id first seen for it. The same text
    // with the same id, or different texts with one id, pass.
    std::map<ArgKey, std::map<std::string, int32>> seen;
    for (const auto &[key, answer] : answers.strings) {
        const auto [f, a, s] = key;
        if (answer.status != StatusSuccess) continue;
        // Creates the per-argument map on first use.
        auto &texts = seen[{f, a}];
        // Strings come in ascending index order, so the first id stored belongs to the lowest
        // index with that text.
        auto [at, inserted] = texts.emplace(answer.text, answer.id);
        if (!inserted && at->second != answer.id) {
            // functions.at(f) is present because strings were asked only under functions that
            // answered.
            findings.add(Rule::QueryAnswers, "string-duplicate" + std::to_string(f) + "/" + std::to_string(a),
                         "function " + functions.at(f).name + ", argument " + std::to_string(a) +
                             ": custom string '" + answer.text + "' is offered twice, with ids " +
                             std::to_string(at->second) + " and " + std::to_string(answer.id));
        }
    }
}

// Accepts ASCII letters, digits and '_', but not a leading digit. So "_x1" passes while "2x",
// "a-b" and "" fail.
bool isCallableName(const std::string &name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name) {
        const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return true;
}

// The functions whose calculation entry points can be called, with their arguments.
std::vector<DescribedFunction> describeFunctions(const Module &module, const Answers &answers,
                                                 Findings &findings) {
    // A function is described only if its name is non-empty, new and exported under that name. Its
    // arguments are marked unusable if any are missing, failed or mistyped, if a custom argument
    // has no choices, or if any type exceeds MaxArgs.
    std::vector<DescribedFunction> described;
    std::map<std::string, int32> firstIndexOfName;
    for (const auto &[f, function] : answers.functions) {
        if (function.status != StatusSuccess || function.name.empty()) continue;
        // The map walks ascending f, so the lowest index keeps the name, and every later duplicate
        // is reported and skipped.
        auto [at, inserted] = firstIndexOfName.emplace(function.name, f);
        if (!inserted) {
            findings.add(Rule::Exports, "name-twice" + function.name, "function " + function.name + " is announced twice (functions " +
                                                           std::to_string(at->second) + " and " +
                                                           std::to_string(f) + ")");
            continue;
        }
        // A name of the wrong form is reported but still described.
        if (!isCallableName(function.name)) {
            findings.add(Rule::Exports, "name-form" + function.name,
                         "function name '" + function.name +
                             "' is no name a formula can call (letters, digits and '_', not starting with a digit)");
        }
        DescribedFunction entry;
        entry.index = f;
        entry.info.name = function.name;
        entry.info.description = function.description;
        entry.info.calculate = calculationExport(module, function.name);
        if (entry.info.calculate == nullptr) {
            findings.add(Rule::Exports, "not-exported" + function.name,
                         "function " + function.name + " is announced but not exported under that name");
            continue;
        }
        // Starts usable; any later problem with an argument clears it.
        entry.argumentsUsable = true;
        int32 perType[4] = {0, 0, 0, 0};
        for (int32 a = 0; a < function.argCount; ++a) {
            auto arg = answers.args.find({f, a});
            if (arg == answers.args.end() || arg->second.status != StatusSuccess ||
                arg->second.type < DataArrayArg || arg->second.type > CustomArg) {
                entry.argumentsUsable = false;
                // Stops at the first bad argument, which leaves info.args holding only the
                // arguments before it.
                break;
            }
            ArgumentInfo argument{arg->second.type, arg->second.name, {}};
            // Collects choices in index order up to the first string that is missing or failed.
            // Non-custom arguments collect none.
            for (int32 s = 0; s < arg->second.customStringCount && argument.type == CustomArg; ++s) {
                auto text = answers.strings.find({f, a, s});
                if (text == answers.strings.end() || text->second.status != StatusSuccess) break;
                argument.choices.push_back({text->second.text, text->second.id});
            }
            if (argument.type == CustomArg && argument.choices.empty()) entry.argumentsUsable = false;
            // Safe to index because the check above limits type to DataArrayArg..CustomArg.
            ++perType[argument.type];
            entry.info.args.push_back(std::move(argument));
        }
        for (int32 type = DataArrayArg; type <= CustomArg; ++type) {
            // Counts of arguments per type. For example, MaxArgs + 1 numeric arguments are
            // reported and make the arguments unusable.
            if (perType[type] > MaxArgs) {
                findings.add(Rule::Exports, "too-many" + function.name,
                             "function " + function.name + " declares " + std::to_string(perType[type]) + " " +
                                 argumentTypeName(type) + " arguments, more than the " + std::to_string(MaxArgs) + " a record carries");
                entry.argumentsUsable = false;
            }
        }
        described.push_back(std::move(entry));
    }
    return described;
}

}  // namespace

// The order matters. Both required exports must exist, ZPKInfo must succeed and functionCount must
// fall in 0..kMaxFunctions before any table is walked. The failure probes run after both passes,
// so the repeat comparison covers only answers to valid indexes.
ProtocolResult checkProtocol(const Module &module, Findings &findings) {
    const EntryPoints entry = bindEntryPoints(module);
    if (entry.info == nullptr) findings.add(Rule::Loads, "export-info", "ZPKInfo is not exported");
    if (entry.nthFunction == nullptr) findings.add(Rule::Loads, "export-function", "ZPKNthFunction is not exported");
    // Returns an empty result, so nothing further is checked or described.
    if (entry.info == nullptr || entry.nthFunction == nullptr) return {};

    Guarded<LibraryInfoRec> info(kFirstFill);
    // The library record is prepared with the first fill byte before the call.
    const int32 status = findings.call(Rule::Returns, {}, "ZPKInfo()", entry.info, info.get());
    if (status != StatusSuccess) {
        findings.add(Rule::QueryAnswers, "info-status", "ZPKInfo() returned " + std::to_string(status) + " (want 0: it never fails)");
        return {};
    }
    FieldText copyright = readField(info.record().copyright);
    if (!copyright.terminated) {
        findings.add(Rule::QueryAnswers, "info-nul", "ZPKInfo(): copyright is not NUL-terminated within its " + std::to_string(TextFieldSize) + " bytes");
    } else if (std::optional<std::string> problem = characterProblem(copyright.text)) {
        findings.add(Rule::QueryAnswers, "info-chars", "ZPKInfo(): copyright " + *problem);
    }
    if (info.record().interfaceVersion != InterfaceVersion) {
        findings.add(Rule::QueryAnswers, "info-version", "ZPKInfo(): interfaceVersion is " +
                                         std::to_string(info.record().interfaceVersion) + " (want " +
                                         std::to_string(InterfaceVersion) + ")");
    }
    if (!info.guardIntact()) findings.add(Rule::QueryAnswers, "info-guard", "ZPKInfo() wrote beyond the end of its record");
    // Read even if the guard was broken, and range-checked next.
    const int32 functionCount = info.record().functionCount;
    // An out-of-range count stops the check here, since no table would be walked sensibly.
    if (functionCount < 0 || functionCount > kMaxFunctions) {
        findings.add(Rule::QueryAnswers, "info-count", "ZPKInfo(): functionCount is " + std::to_string(functionCount));
        return {};
    }

    // Checking pass: ascending order, first fill byte, reports on.
    const Answers answers = ProtocolPass(entry, kFirstFill, false, findings, true).run(functionCount);
    // Reverse order over the second fill, with its own reports off. Only its answers matter, and
    // compareFunctions compares them with the first pass's answers.
    const Answers again = ProtocolPass(entry, kSecondFill, true, findings, false).run(functionCount);
    compareFunctions(answers, again, findings);

    checkFunctionFailures(entry, functionCount, findings);
    if (entry.nthArg != nullptr) checkArgFailures(entry, functionCount, answers, findings);
    // String probes need ZPKNthCustomString, and also need argument answers, which exist only if
    // ZPKNthArg was exported.
    if (entry.nthCustomString != nullptr) checkStringFailures(entry, functionCount, answers, findings);
    checkOptionalExports(entry, answers, findings);
    // Both arguments come from the first pass.
    checkCustomStringsDistinct(answers, answers.functions, findings);
    // The announced count is returned even when some functions could not be described.
    return ProtocolResult{functionCount, describeFunctions(module, answers, findings)};
}

}  // namespace zpk::host::check
