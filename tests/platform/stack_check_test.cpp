// A caller that checks the stack: every export of the three modules, bound by name, called many
// times in a row through a thunk that compares the stack pointer before and after each call. An
// export that leaves its arguments to the caller, or removes the wrong number of bytes, lets the
// host's stack drift a little with every call and crashes it much later; here it fails at once,
// with its name. The thunk itself is tested with the protocol layer. ZPK_MODULE_DIR points the
// test at another folder of modules (a release archive).
#include "plugin_fixture.hpp"
#include "protocol/stack_checked_call.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zpk::test {
namespace {

using host::callStackChecked;
using host::StackCheckedResult;

// The load notification: module handle, reason, reserved.
using LoadNotification = int32(ZPK_CALL *)(void *, int32, void *);

// Enough calls in a row that a drift of a few bytes per call would have left the thread's frame;
// fewer for each of the many index combinations of a query sweep.
constexpr int kCallsInARow = 300;
constexpr int kCallsPerIndex = 10;

// The names a loaded module exports. On Windows read from the image's own export table, so that an
// export no table mentions is called too; elsewhere the query entry points and DLLMAIN where
// present, and the names the module's function table announces.
#if defined(_WIN32)
std::vector<std::string> exportedNames(const std::string &path, const host::Plugin &) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        ADD_FAILURE() << "LoadLibrary(" << path << ") failed";
        return {};
    }
    const auto *base = reinterpret_cast<const unsigned char *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &entry =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    if (entry.Size != 0) {
        const auto *dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + entry.VirtualAddress);
        const auto *nameRvas = reinterpret_cast<const DWORD *>(base + dir->AddressOfNames);
        for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
            names.emplace_back(reinterpret_cast<const char *>(base + nameRvas[i]));
        }
    }
    FreeLibrary(module);
    return names;
}
#else
std::vector<std::string> exportedNames(const std::string &, const host::Plugin &plugin) {
    std::vector<std::string> names;
    for (const char *name :
         {"ZPKInfo", "ZPKNthFunction", "ZPKNthArg", "ZPKNthCustomString", "DLLMAIN"}) {
        if (plugin.module().symbol(name) != nullptr) names.emplace_back(name);
    }
    const auto info = reinterpret_cast<ZPKInfoFunction>(plugin.module().symbol("ZPKInfo"));
    const auto nth = reinterpret_cast<ZPKNthFunctionFunction>(plugin.module().symbol("ZPKNthFunction"));
    if (info == nullptr || nth == nullptr) return names;
    LibraryInfoRec lib{};
    info(&lib);
    for (int32 i = 0; i < lib.functionCount; ++i) {
        FunctionInfoRec function{};
        if (nth(i, &function) == StatusSuccess) names.emplace_back(function.name);
    }
    return names;
}
#endif

// Prices a calculation can work on: 300 bars of a slow wave.
Series wave(float level) {
    std::vector<float> values(300);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = level + static_cast<float>((i * 37) % 23) - static_cast<float>(i % 11) * 0.5f;
    }
    return Series(values);
}

// The records a host fills for `function` from its argument descriptions; with `extraNumber`, one
// numeric argument more than it takes, a call every library that checks counts rejects.
void fillAsDescribed(CallFrame &records, const host::FunctionInfo &function, bool extraNumber) {
    records.setPrices(wave(100), wave(104), wave(96), wave(101), wave(5000), wave(1));
    for (const host::ArgumentInfo &arg : function.args) {
        switch (arg.type) {
        case DataArrayArg: records.addData(wave(101)); break;
        case NumericArg: records.addNumber(2); break;
        case StringArg: records.addText("OHLC"); break;
        case CustomArg: records.addCustom(arg.choices.empty() ? 0 : arg.choices.front().id); break;
        }
    }
    if (extraNumber) records.addNumber(1);
}

class StackCheckTest : public ::testing::TestWithParam<const char *> {
protected:
    // Calls `call` kCallsInARow times; fails at the first call that moved the stack pointer or
    // changed a kept register, naming the export.
    static void expectKeepsTheStack(const std::string &what, const std::function<StackCheckedResult()> &call,
                                    int times = kCallsInARow) {
        for (int i = 0; i < times; ++i) {
            const StackCheckedResult checked = call();
            if (checked.stackDifference != 0 || checked.registersChanged != 0 ||
                (checked.status != StatusSuccess && checked.status != StatusFailure)) {
                ADD_FAILURE() << what << ", call " << i + 1 << ": the stack pointer moved by "
                              << checked.stackDifference << " bytes, kept registers "
                              << (checked.registersChanged ? "changed" : "kept") << ", status "
                              << checked.status;
                return;
            }
        }
    }
};

TEST_P(StackCheckTest, EveryExportRemovesExactlyItsArguments) {
    const std::string name = GetParam();
    const std::string path = modulePath(name);
    host::Plugin plugin = loadPlugin(name);
    std::string error;
    const auto described = plugin.describe(error);
    ASSERT_TRUE(described) << error;

    const std::vector<std::string> names = exportedNames(path, plugin);
    ASSERT_FALSE(names.empty()) << path << " exports nothing";
    std::vector<std::string> called;
    for (const std::string &exportName : names) {
        SCOPED_TRACE(exportName);
        void *address = plugin.module().symbol(exportName.c_str());
        ASSERT_NE(address, nullptr) << "exported, but not found by name";
        called.push_back(exportName);

        if (exportName == "ZPKInfo") {
            expectKeepsTheStack(exportName, [&] {
                LibraryInfoRec info;
                return callStackChecked(reinterpret_cast<ZPKInfoFunction>(address), &info);
            });
        } else if (exportName == "ZPKNthFunction") {
            const int32 count = static_cast<int32>(described->functions.size());
            for (int32 index : {0, count - 1, count, -1}) {
                expectKeepsTheStack(exportName + "(" + std::to_string(index) + ")", [&] {
                    FunctionInfoRec info;
                    return callStackChecked(reinterpret_cast<ZPKNthFunctionFunction>(address), index,
                                            &info);
                });
            }
        } else if (exportName == "ZPKNthArg") {
            for (int32 f = -1; f <= static_cast<int32>(described->functions.size()); ++f) {
                for (int32 a = -1; a <= 3; ++a) {
                    expectKeepsTheStack(exportName, [&] {
                        ArgInfoRec info;
                        return callStackChecked(reinterpret_cast<ZPKNthArgFunction>(address), f, a, &info);
                    }, kCallsPerIndex);
                }
            }
        } else if (exportName == "ZPKNthCustomString") {
            for (int32 f = -1; f <= static_cast<int32>(described->functions.size()); ++f) {
                for (int32 a = -1; a <= 2; ++a) {
                    for (int32 s = -1; s <= 8; s += 3) {
                        expectKeepsTheStack(exportName, [&] {
                            CustomStringRec info;
                            return callStackChecked(
                                reinterpret_cast<ZPKNthCustomStringFunction>(address), f, a, s, &info);
                        }, kCallsPerIndex);
                    }
                }
            }
        } else if (exportName == "DLLMAIN") {
            // Thread attach and detach: notifications a loaded module may receive at any time.
            for (int32 reason : {2, 3}) {
                expectKeepsTheStack(exportName, [&] {
                    return callStackChecked(reinterpret_cast<LoadNotification>(address), nullptr, reason,
                                            nullptr);
                });
            }
        } else {
            const auto function = std::find_if(
                described->functions.begin(), described->functions.end(),
                [&](const host::FunctionInfo &f) { return f.name == exportName; });
            ASSERT_NE(function, described->functions.end())
                << "exported, but neither a query entry point nor a function of the table";
            for (bool rejected : {false, true}) {
                CallFrame records(300);
                fillAsDescribed(records, *function, rejected);
                expectKeepsTheStack(exportName + (rejected ? " (one argument too many)" : ""), [&] {
                    return callStackChecked(reinterpret_cast<CalcFunction>(address), &records.prices,
                                            &records.data, &records.numeric, &records.strings,
                                            &records.custom, &records.result);
                });
            }
        }
    }
    // Every function the table announces was among the exports called.
    for (const host::FunctionInfo &function : described->functions) {
        EXPECT_NE(std::find(called.begin(), called.end(), function.name), called.end())
            << function.name << " is announced but was not called";
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, StackCheckTest, ::testing::ValuesIn(kLibraries),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace zpk::test
