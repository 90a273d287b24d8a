// The floating-point control words around a call into a plug-in: the checker's own default
// environment, or the kind a host may run with (exceptions unmasked, rounding toward zero,
// flush-to-zero, and on 32-bit x86 an x87 unit in extended precision with its exceptions unmasked).
// A call is made with one of them loaded and the controls are read back the moment it returns,
// before the checker does any arithmetic of its own.
#ifndef ZPK_HOST_CHECK_FLOAT_ENVIRONMENT_HPP
#define ZPK_HOST_CHECK_FLOAT_ENVIRONMENT_HPP

#include <cstdint>
#include <string>

namespace zpk::host::check {

// The control bits only: flags a call raises (inexact, say) are its own business.
struct FloatControls {
    std::uint32_t mxcsr = 0;  // SSE control bits, 0 where the target has none
    std::uint16_t x87 = 0;    // x87 control word on 32-bit x86, else 0

    bool operator==(const FloatControls &o) const { return mxcsr == o.mxcsr && x87 == o.x87; }
    bool operator!=(const FloatControls &o) const { return !(*this == o); }
};

// Whether this target has control words the checker can set (x86 and x86-64).
bool floatControlsAvailable();

FloatControls defaultControls();
FloatControls hostControls();

// "MXCSR 0x9F80, x87 0x0F72"
std::string describeControls(const FloatControls &controls);
// What differs between the controls a call was given and those it returned with.
std::string describeChange(const FloatControls &given, const FloatControls &returned);

// Loads `controls` (with every exception flag cleared) and returns the controls that were loaded
// before.
FloatControls loadControls(const FloatControls &controls);
// The control bits as they are now.
FloatControls currentControls();

// Runs `call` under `controls` and gives back what it returned with; the controls from before are
// loaded again afterwards.
template <class Call>
FloatControls runUnderControls(const FloatControls &controls, Call &&call) {
    const FloatControls before = loadControls(controls);
    call();
    const FloatControls after = currentControls();
    loadControls(before);
    return after;
}

}  // namespace zpk::host::check

#endif
