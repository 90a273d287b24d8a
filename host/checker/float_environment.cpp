#include "checker/float_environment.hpp"

#include "zpk/zpk.h"

#include <cstdio>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define ZPK_CHECK_X86 1
#include <xmmintrin.h>
#else
#define ZPK_CHECK_X86 0
#endif

#if defined(__i386__) || defined(_M_IX86)
#define ZPK_CHECK_X87 1
#else
#define ZPK_CHECK_X87 0
#endif

namespace zpk::host::check {

namespace {

constexpr std::uint32_t kCsrFlags = 0x3F;        // the six exception flags
constexpr std::uint32_t kCsrDefault = DefaultMxcsr;  // all masked, round to nearest
constexpr std::uint32_t kCsrUnmasked = 0x0680;    // invalid, divide-by-zero and overflow mask bits
constexpr std::uint32_t kCsrTowardZero = 0x6000;
constexpr std::uint32_t kCsrFlushToZero = 0x8000;

constexpr std::uint16_t kX87Default = DefaultX87Control;
// Precision control 11 (64-bit significand), rounding toward zero, invalid, divide-by-zero and
// overflow unmasked.
constexpr std::uint16_t kX87Host = 0x0F72;

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace

bool floatControlsAvailable() { return ZPK_CHECK_X86 != 0; }

FloatControls defaultControls() {
    FloatControls controls;
#if ZPK_CHECK_X86
    controls.mxcsr = kCsrDefault;
#endif
#if ZPK_CHECK_X87
    controls.x87 = kX87Default;
#endif
    return controls;
}

FloatControls hostControls() {
    FloatControls controls;
#if ZPK_CHECK_X86
    controls.mxcsr = (kCsrDefault & ~kCsrUnmasked) | kCsrTowardZero | kCsrFlushToZero;
#endif
#if ZPK_CHECK_X87
    controls.x87 = kX87Host;
#endif
    return controls;
}

std::string describeControls(const FloatControls &controls) {
    std::string text = "MXCSR " + hex(controls.mxcsr, 4);
    if (ZPK_CHECK_X87) text += ", x87 control word " + hex(controls.x87, 4);
    return text;
}

std::string describeChange(const FloatControls &given, const FloatControls &returned) {
    std::string text;
    if (given.mxcsr != returned.mxcsr) {
        text = "MXCSR " + hex(given.mxcsr, 4) + " became " + hex(returned.mxcsr, 4);
    }
    if (given.x87 != returned.x87) {
        if (!text.empty()) text += " and ";
        text += "the x87 control word " + hex(given.x87, 4) + " became " + hex(returned.x87, 4);
    }
    return text;
}

FloatControls currentControls() {
    FloatControls controls;
#if ZPK_CHECK_X86
    controls.mxcsr = _mm_getcsr() & ~kCsrFlags;
#endif
#if ZPK_CHECK_X87
    std::uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word) : : "memory");
    controls.x87 = word;
#endif
    return controls;
}

FloatControls loadControls(const FloatControls &controls) {
    const FloatControls before = currentControls();
#if ZPK_CHECK_X87
    std::uint16_t word = controls.x87;
    // Pending x87 exceptions are cleared first: with them unmasked they would trap at once.
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
#endif
#if ZPK_CHECK_X86
    _mm_setcsr(controls.mxcsr & ~kCsrFlags);
#endif
    return before;
}

}  // namespace zpk::host::check
