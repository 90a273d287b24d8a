// Test support: load a built plug-in the way the host does (by path, entry points by name); the
// call frame of the host builds the six records of a calculation call.
#ifndef ZPK_TESTS_PLUGIN_FIXTURE_HPP
#define ZPK_TESTS_PLUGIN_FIXTURE_HPP

#include "protocol/call_frame.hpp"
#include "protocol/loaded_plugin.hpp"
#include "zpk/zpk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zpk::test {

// The project's plug-in libraries, by module name, as the build lists them.
inline const char *const kLibraries[] = {ZPK_LIBRARY_NAMES};

// Where the built module `name` (one of kLibraries, or a test plug-in) lies: the folder the build put it in,
// or ZPK_MODULE_DIR when set (for runs where the build folder is seen under another path).
std::string modulePath(const std::string &name);

// Loads the module `name` and fails the test if it does not load.
host::Plugin loadPlugin(const std::string &name);

// The export `name` of `plugin`, cast to `Fn`; fails the test if it is missing.
template <class Fn>
Fn entryPoint(const host::Plugin &plugin, const char *name) {
    void *address = plugin.module().symbol(name);
    EXPECT_NE(address, nullptr) << name << " is not exported";
    return reinterpret_cast<Fn>(address);
}

using host::bitsOf;
using host::floatFromBits;

// Fills a record with a repeating byte, so that untouched bytes can be recognised afterwards.
template <class Record>
void fillPattern(Record &record, unsigned char byte = 0xA5) {
    std::memset(static_cast<void *>(&record), byte, sizeof record);
}

template <class Record>
bool sameBytes(const Record &a, const Record &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The output value a call under test finds in every output entry: a quiet NaN no computation
// produces, so an entry that still holds it was not written.
constexpr std::uint32_t kUntouchedBits = host::kPatternFill.outputBits;

// The six records of one call, built as the host builds them; everything the library must not
// depend on holds a byte pattern.
using host::CallFrame;
using host::Series;

}  // namespace zpk::test

#endif
