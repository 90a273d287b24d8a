// BrevanePeriod through the loaded module for a caller that unmasks floating-point exceptions.
#include "brevane_module.hpp"

#include <cfenv>
#include <limits>

namespace zpk::test {
namespace {

using BrevanePeriodTest = BrevaneTest;

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
TEST_F(BrevanePeriodTest, RunsWithTheCallersFloatingPointTrapsMaskedAndRestoresThem) {
    // Infinite prices make the filters subtract infinities (an invalid operation); a host with
    // unmasked exceptions must neither trap nor see its flags or masks changed.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values(64);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = i % 3 ? inf : -inf;
    CallFrame call(values.size());
    call.addData(Series(values));

    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
    const int32 status = call.call(brevanePeriod);
    const int enabled = fegetexcept();
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    fedisableexcept(FE_ALL_EXCEPT);

    expectSucceeded(call, status, 6, 63);
    EXPECT_EQ(enabled, FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
    EXPECT_EQ(raised, 0);
    for (int32 bar = 6; bar <= 63; ++bar) {
        EXPECT_TRUE(call.output()[bar] >= 1.2f && call.output()[bar] <= 50.0f) << "bar " << bar;
    }
}
#endif

}  // namespace
}  // namespace zpk::test
