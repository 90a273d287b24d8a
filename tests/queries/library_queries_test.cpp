// The query entry points of every library, through its loaded module, against the library's own
// table file: the rows below are expanded from the same functions.inc the library is built from,
// so the answers are checked row by row without a name, a text or a count written twice. Every
// record is pre-filled with a byte pattern and compared byte for byte with what the call may write.
#include "plugin_fixture.hpp"

#include "moving_average.hpp"  // the method ids ZENOBAR's choices name

#include "zpk/plugin.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zpk::test {
namespace {

namespace ambrel_table {
// Each table namespace expands the same two .inc files with ZPK_TABLE_FILE naming one library's
// table, so each namespace gets its own kFunctions array. Keeping the arrays in separate
// namespaces stops the identically named arrays from colliding. The macro is undefined afterwards
// so the next namespace can name another table file.
#define ZPK_TABLE_FILE ZPK_TABLE_OF_AMBREL
#include "zpk/table_lists.inc"
#include "zpk/table_rows.inc"
#undef ZPK_TABLE_FILE
}  // namespace ambrel_table

namespace brevane_table {
// Same expansion as above, for Brevane's table file.
#define ZPK_TABLE_FILE ZPK_TABLE_OF_BREVANE
#include "zpk/table_lists.inc"
#include "zpk/table_rows.inc"
#undef ZPK_TABLE_FILE
}  // namespace brevane_table

namespace zenobar_table {
using namespace ::zenobar;
// ZENOBAR's rows name method ids declared in ::zenobar (from moving_average.hpp), so that
// namespace is brought in before its rows are expanded.
#define ZPK_TABLE_FILE ZPK_TABLE_OF_ZENOBAR
#include "zpk/table_lists.inc"
#include "zpk/table_rows.inc"
#undef ZPK_TABLE_FILE
}  // namespace zenobar_table

// The two extreme int32 values serve as indexes far outside any table, on the negative and the
// positive side.
constexpr int32 kMinIndex = std::numeric_limits<int32>::min();
constexpr int32 kMaxIndex = std::numeric_limits<int32>::max();

// One instance of the suite: the module loadPlugin opens, the rows and row count its answers are
// checked against, and the text form used to build every expected record.
struct LibraryCase {
    const char *module;
    const FunctionRow *rows;
    int32 rowCount;
    TextForm form;  // how the library writes every text: the bytes after the NUL kept or cleared
};

// The module string also names each test instance (see INSTANTIATE_TEST_SUITE_P), so it must stay
// a valid, unique gtest name.
const LibraryCase kLibraries[] = {
    {"Ambrel", ambrel_table::kFunctions, countOf(ambrel_table::kFunctions), TextForm::Padded},
    {"Brevane", brevane_table::kFunctions, countOf(brevane_table::kFunctions), TextForm::Padded},
    {"ZENOBAR", zenobar_table::kFunctions, countOf(zenobar_table::kFunctions), TextForm::Plain},
};

// A text as the library must leave it in a field that held the pattern: its characters and a NUL,
// then the pattern kept (plain) or cleared up to the field's 99th byte (padded); the 100th byte is
// never the library's.
template <std::size_t N>
void writeText(char (&field)[N], const std::string &text, TextForm form) {
    // The text must fit in the field with its NUL. Example for "ab" in a 100-byte field: bytes
    // 0..2 hold 'a', 'b', NUL. Padded clears bytes 3..98, plain leaves them as the pattern, and
    // the last byte keeps the pattern in both forms.
    std::memcpy(field, text.c_str(), text.size() + 1);
    if (form == TextForm::Padded) {
        std::fill(field + text.size() + 1, field + N - 1, '\0');
    }
}

// Label of an index pair for failure messages, e.g. function 3, argument -1 gives "3/-1".
std::string pairName(int32 function, int32 arg) {
    return std::to_string(function) + "/" + std::to_string(arg);
}

// Members are initialised in declaration order, and the order matters. library is read by
// loadPlugin, and plugin is read by every symbol lookup below, so neither can move below its
// users.
class LibraryQueries : public ::testing::TestWithParam<LibraryCase> {
protected:
    const LibraryCase &library = GetParam();
    host::Plugin plugin = loadPlugin(library.module);
    // The two required queries go through entryPoint. The optional ones below are looked up raw,
    // so a missing export is nullptr, which the tests compare with what the table calls for.
    ZPKInfoFunction info = entryPoint<ZPKInfoFunction>(plugin, "ZPKInfo");
    ZPKNthFunctionFunction nthFunction = entryPoint<ZPKNthFunctionFunction>(plugin, "ZPKNthFunction");
    // Exported only where the table calls for them.
    ZPKNthArgFunction nthArg = reinterpret_cast<ZPKNthArgFunction>(plugin.module().symbol("ZPKNthArg"));
    ZPKNthCustomStringFunction nthCustomString =
        reinterpret_cast<ZPKNthCustomStringFunction>(plugin.module().symbol("ZPKNthCustomString"));

    // No bounds check: callers pass indexes below rowCount only.
    const FunctionRow &row(int32 index) const { return library.rows[index]; }
    // Calls visit(function, arg, argument row) for every argument of every function, in query order.
    template <class Visit>
    void forEachArgument(Visit visit) const {
        // Function index outer, argument index inner.
        for (int32 f = 0; f < library.rowCount; ++f) {
            for (int32 a = 0; a < row(f).argCount; ++a) visit(f, a, row(f).args[a]);
        }
    }
    // True when any row has an argument; decides whether ZPKNthArg must be exported and whether
    // the argument tests run.
    bool tableHasArguments() const {
        return std::any_of(library.rows, library.rows + library.rowCount,
                           [](const FunctionRow &r) { return r.argCount > 0; });
    }
    // True when any row has at least one CustomArg argument; decides whether ZPKNthCustomString
    // must be exported.
    bool tableHasChoices() const {
        return std::any_of(library.rows, library.rows + library.rowCount, [](const FunctionRow &r) {
            return countOfType(r.args, r.argCount, CustomArg) > 0;
        });
    }
};

// ZPKInfo must write the table's row count and the interface version, and a non-empty notice that
// ends inside the field.
TEST_P(LibraryQueries, InfoCountsTheTableAndReportsTheInterfaceVersion) {
    LibraryInfoRec rec;
    fillPattern(rec);
    ASSERT_EQ(info(&rec), StatusSuccess);
    // Searches only the first 99 bytes: the notice's NUL must come before the last byte, which the
    // library never writes. memchr gives null when no NUL is there.
    const void *nul = std::memchr(rec.copyright, '\0', TextFieldSize - 1);
    ASSERT_NE(nul, nullptr) << "the notice has no NUL within 99 characters";
    const std::size_t length = static_cast<const char *>(nul) - rec.copyright;
    EXPECT_GT(length, 0u);

    // The expected record takes back the library's own notice characters, so the notice text
    // itself is free. What is checked is the count, the version and the bytes after the notice's
    // NUL.
    LibraryInfoRec expected;
    fillPattern(expected);
    writeText(expected.copyright, std::string(rec.copyright, length), library.form);
    expected.functionCount = library.rowCount;
    expected.interfaceVersion = InterfaceVersion;
    EXPECT_TRUE(sameBytes(rec, expected)) << "functionCount " << rec.functionCount << ", interfaceVersion "
                                          << rec.interfaceVersion << ", or the bytes after the notice";
}

// Each row's name, description and argCount must come back byte for byte in the library's text
// form. The name must also be the name of an export of the module.
TEST_P(LibraryQueries, EveryFunctionRowIsAnsweredAndExportedUnderItsName) {
    for (int32 index = 0; index < library.rowCount; ++index) {
        SCOPED_TRACE(row(index).name);
        FunctionInfoRec rec, expected;
        fillPattern(rec);
        fillPattern(expected);
        writeText(expected.name, row(index).name, library.form);
        writeText(expected.description, row(index).description, library.form);
        expected.argCount = row(index).argCount;
        ASSERT_EQ(nthFunction(index, &rec), StatusSuccess);
        EXPECT_TRUE(sameBytes(rec, expected)) << rec.name << " / " << rec.description << " / " << rec.argCount;
        EXPECT_NE(plugin.module().symbol(row(index).name), nullptr) << "the name is not the export";
    }
}

// Indexes one and two past the end, -1 and both int32 extremes must fail and leave every byte of
// the record as it was.
TEST_P(LibraryQueries, FunctionIndexesOutsideTheTableLeaveTheRecordAsItWas) {
    for (int32 index : {library.rowCount, library.rowCount + 1, -1, kMaxIndex, kMinIndex}) {
        FunctionInfoRec rec, before;
        fillPattern(rec);
        before = rec;
        EXPECT_EQ(nthFunction(index, &rec), StatusFailure) << index;
        EXPECT_TRUE(sameBytes(rec, before)) << index;
    }
}

// Each optional query must be exported when the table needs it and absent when it does not.
TEST_P(LibraryQueries, TheOptionalQueriesAreExportedExactlyWhereTheTableCallsForThem) {
    EXPECT_EQ(nthArg != nullptr, tableHasArguments()) << "ZPKNthArg";
    EXPECT_EQ(nthCustomString != nullptr, tableHasChoices()) << "ZPKNthCustomString";
}

// customStringCount is expected to be the row's choice count for a CustomArg only. Any other type
// must report 0, whatever stringCount its row holds.
TEST_P(LibraryQueries, EveryArgumentRowIsAnswered) {
    if (!tableHasArguments()) GTEST_SKIP() << "no function takes arguments";
    ASSERT_NE(nthArg, nullptr);
    forEachArgument([&](int32 f, int32 a, const ArgRow &arg) {
        SCOPED_TRACE(std::string(row(f).name) + " " + arg.name);
        ArgInfoRec rec, expected;
        fillPattern(rec);
        fillPattern(expected);
        expected.argType = arg.type;
        writeText(expected.name, arg.name, library.form);
        expected.customStringCount = arg.type == CustomArg ? arg.stringCount : 0;
        ASSERT_EQ(nthArg(f, a, &rec), StatusSuccess);
        EXPECT_TRUE(sameBytes(rec, expected)) << rec.argType << " " << rec.name << " " << rec.customStringCount;
    });
}

// Pairs tried: function indexes out of the table with argument 0, and function 0 with extreme
// argument indexes. For every function, argCount (one past the last argument) and -1 are added.
// The only byte the call may change is customStringCount, which must become 0.
TEST_P(LibraryQueries, PairsOutsideTheArgumentTableWriteOnlyAZeroCount) {
    if (!tableHasArguments()) GTEST_SKIP() << "no function takes arguments";
    ASSERT_NE(nthArg, nullptr);
    std::vector<std::pair<int32, int32>> failing = {
        {library.rowCount, 0}, {-1, 0}, {kMinIndex, 0}, {kMaxIndex, 0}, {0, kMaxIndex}, {0, kMinIndex}};
    for (int32 f = 0; f < library.rowCount; ++f) {
        failing.emplace_back(f, row(f).argCount);  // one past the last, or any of a function without
        failing.emplace_back(f, -1);
    }
    for (const auto &[function, arg] : failing) {
        ArgInfoRec rec, expected;
        fillPattern(rec);
        fillPattern(expected);
        expected.customStringCount = 0;
        EXPECT_EQ(nthArg(function, arg, &rec), StatusFailure) << pairName(function, arg);
        EXPECT_TRUE(sameBytes(rec, expected)) << pairName(function, arg);
    }
}

// For every argument, each of its stringCount choices must come back with its text and id.
TEST_P(LibraryQueries, EveryChoiceIsAnsweredWithItsId) {
    if (!tableHasChoices()) GTEST_SKIP() << "no argument is a CustomArg";
    ASSERT_NE(nthCustomString, nullptr);
    forEachArgument([&](int32 f, int32 a, const ArgRow &arg) {
        for (int32 s = 0; s < arg.stringCount; ++s) {
            SCOPED_TRACE(std::string(row(f).name) + " " + arg.name + " " + arg.strings[s].text);
            CustomStringRec rec, expected;
            fillPattern(rec);
            fillPattern(expected);
            writeText(expected.text, arg.strings[s].text, library.form);
            expected.id = arg.strings[s].id;
            ASSERT_EQ(nthCustomString(f, a, s, &rec), StatusSuccess);
            EXPECT_TRUE(sameBytes(rec, expected)) << rec.text << " " << rec.id;
        }
    });
}

// Failing triples must leave text[0] as NUL and id as -1, with every other byte as the pattern.
// Example: a function with argCount 2, where argument 0 has no choices and argument 1 has three,
// adds {f,2,0}, {f,-1,0}, {f,0,0}, {f,1,3}, {f,1,-1} and {f,1,kMaxIndex}.
TEST_P(LibraryQueries, TriplesThatNameNoChoiceLeaveAnEmptyTextAndIdMinusOne) {
    if (!tableHasChoices()) GTEST_SKIP() << "no argument is a CustomArg";
    ASSERT_NE(nthCustomString, nullptr);
    std::vector<std::array<int32, 3>> failing = {
        {library.rowCount, 0, 0}, {-1, 0, 0}, {kMinIndex, 0, 0}, {kMaxIndex, 0, 0}};
    for (int32 f = 0; f < library.rowCount; ++f) {
        failing.push_back({f, row(f).argCount, 0});
        failing.push_back({f, -1, 0});
        for (int32 a = 0; a < row(f).argCount; ++a) {
            const int32 count = row(f).args[a].stringCount;
            if (count == 0) {
                failing.push_back({f, a, 0});  // not a CustomArg: not even its first choice
            } else {
                failing.push_back({f, a, count});
                failing.push_back({f, a, -1});
                failing.push_back({f, a, kMaxIndex});
            }
        }
    }
    for (const auto &[function, arg, string] : failing) {
        const std::string triple = pairName(function, arg) + "/" + std::to_string(string);
        CustomStringRec rec, expected;
        fillPattern(rec);
        fillPattern(expected);
        expected.text[0] = '\0';
        expected.id = -1;
        EXPECT_EQ(nthCustomString(function, arg, string, &rec), StatusFailure) << triple;
        EXPECT_TRUE(sameBytes(rec, expected)) << triple;
    }
}

// Each query is answered once before any other call. Failing calls and ZPKInfo then run in
// between, and the same queries are repeated. The first and second answers must match byte for
// byte.
TEST_P(LibraryQueries, AnswersDependOnNothingAskedBefore) {
    // The last function, and the last argument of the last function that takes any.
    const int32 last = library.rowCount - 1;
    // Walks back from the last row to the last one with arguments; it stays -1 when none has any,
    // and then every nthArg call is skipped, nthArg being possibly null. Example: with three rows
    // where only row 1 has two arguments, last is 2, withArgs is 1 and lastArg is 1.
    int32 withArgs = last;
    while (withArgs >= 0 && row(withArgs).argCount == 0) --withArgs;
    const int32 lastArg = withArgs >= 0 ? row(withArgs).argCount - 1 : 0;
    ArgInfoRec argFirst, argAgain;
    FunctionInfoRec fnFirst, fnAgain;
    LibraryInfoRec libFirst, libAgain;
    // Each record type gets its own fill byte, identical for its first and second record, so
    // sameBytes compares only what the calls wrote.
    for (auto *rec : {&argFirst, &argAgain}) fillPattern(*rec, 0x11);
    for (auto *rec : {&fnFirst, &fnAgain}) fillPattern(*rec, 0x22);
    for (auto *rec : {&libFirst, &libAgain}) fillPattern(*rec, 0x33);

    if (withArgs >= 0) ASSERT_EQ(nthArg(withArgs, lastArg, &argFirst), StatusSuccess);  // before any other
    ASSERT_EQ(nthFunction(last, &fnFirst), StatusSuccess);  // before ZPKInfo: no order is needed
    ASSERT_EQ(info(&libFirst), StatusSuccess);
    // The failing calls sit between the two rounds of queries. Any state they leave behind would
    // show in the second answers.
    if (withArgs >= 0) ASSERT_EQ(nthArg(kMaxIndex, kMaxIndex, &argAgain), StatusFailure);
    ASSERT_EQ(nthFunction(library.rowCount + 5, &fnAgain), StatusFailure);
    ASSERT_EQ(info(&libAgain), StatusSuccess);
    ASSERT_EQ(nthFunction(last, &fnAgain), StatusSuccess);
    if (withArgs >= 0) ASSERT_EQ(nthArg(withArgs, lastArg, &argAgain), StatusSuccess);
    EXPECT_TRUE(sameBytes(argFirst, argAgain));
    EXPECT_TRUE(sameBytes(fnFirst, fnAgain));
    EXPECT_TRUE(sameBytes(libFirst, libAgain));
}

// The host's own walk of the protocol must find every function, each with a calculate pointer,
// every argument and every choice count of the table.
TEST_P(LibraryQueries, TheHostSideOfTheProtocolDescribesTheWholeTable) {
    std::string error;
    const auto described = plugin.describe(error);
    ASSERT_TRUE(described.has_value()) << error;
    ASSERT_EQ(described->functions.size(), static_cast<std::size_t>(library.rowCount));
    for (int32 f = 0; f < library.rowCount; ++f) {
        const auto &function = described->functions[f];
        EXPECT_EQ(function.name, row(f).name);
        EXPECT_NE(function.calculate, nullptr) << function.name;
        ASSERT_EQ(function.args.size(), static_cast<std::size_t>(row(f).argCount)) << function.name;
        for (int32 a = 0; a < row(f).argCount; ++a) {
            EXPECT_EQ(function.args[a].choices.size(), static_cast<std::size_t>(row(f).args[a].stringCount))
                << function.name << " " << row(f).args[a].name;
        }
    }
}

// Instances are named by module, e.g. Libraries/LibraryQueries.Foo/Ambrel, instead of by parameter
// index.
INSTANTIATE_TEST_SUITE_P(Libraries, LibraryQueries, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<LibraryCase> &param) {
                             return std::string(param.param.module);
                         });

}  // namespace
}  // namespace zpk::test
