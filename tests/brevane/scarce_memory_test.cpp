// BrevanePeriod through the loaded module when its scratch memory cannot be had: run under a lowered
// address-space limit, the call fails with the library's message and writes nothing.
#include "address_space_limit.hpp"
#include "brevane_module.hpp"

namespace zpk::test {
namespace {

using BrevanePeriodTest = BrevaneTest;

TEST_F(BrevanePeriodTest, ScratchMemoryThatCannotBeObtainedFailsTheCalculation) {
    // The call's only scratch that grows with the bars is the period array, here 16 MiB; the engine
    // itself keeps a few hundred bytes. The call frame holds its copies of the input before the
    // limit is lowered, so the room left is for the call alone: not enough for the period array.
    const int32 last = 4 * 1024 * 1024 - 1;
    CallFrame call(last + 1);
    call.addData(Series(randomPrices(last + 1, 9)));
    int32 status;
    {
        AddressSpaceLimit limit(8u << 20);
        if (!limit.enforced()) GTEST_SKIP() << "the address-space limit is not enforced here";
        status = call.call(brevanePeriod);
    }
    // The period array was not obtained: nothing was measured or copied.
    expectFailed(call, status, "Hilbert Period Calculation Failed");
}

}  // namespace
}  // namespace zpk::test
