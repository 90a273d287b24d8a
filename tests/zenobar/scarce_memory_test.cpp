// MyMov through the loaded module when its scratch series cannot be had: run under a lowered
// address-space limit, the call fails with the library's message and writes nothing.
#include "address_space_limit.hpp"
#include "moving_average.hpp"
#include "zenobar_fixture.hpp"

namespace zpk::test {
namespace {

TEST_F(ZenobarTest, ATriangularScratchSeriesThatCannotBeObtainedFailsTheCall) {
    // Source and output are the host's and exist already; the scratch series of as many bars
    // cannot be mapped under a limit a few megabytes above what is in use.
    const int32 bars = 8 << 20;
    CallFrame call(bars + 2);
    call.setPrice('C', Series({}, 1, bars));
    call.addData(Series(std::vector<float>(bars + 2, 1.0f), 1, bars));
    call.addNumber(3);
    call.addCustom(zenobar::TriangularMethod);
    const TextField before = errorTextOf(call);
    const CalcFunction myMov = calculation("MyMov");

    int32 status;
    {
        AddressSpaceLimit limit(8u << 20);
        if (!limit.enforced()) GTEST_SKIP() << "the address-space limit is not enforced here";
        // Called on the records directly: noting what the inputs hold, as the frame's call does,
        // would take copies of them under the limit.
        status = myMov(&call.prices, &call.data, &call.numeric, &call.strings, &call.custom, &call.result);
    }
    EXPECT_EQ(status, StatusFailure);
    expectPlainMessage(call, before, "Not enough memory");
    expectRange(call, 0, -1);
    EXPECT_TRUE(call.outputUntouched());
}

}  // namespace
}  // namespace zpk::test
