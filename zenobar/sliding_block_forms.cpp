#include "sliding_block_forms.hpp"

#include "moving_average.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define ZENOBAR_VECTOR_FORMS 1
#else
#define ZENOBAR_VECTOR_FORMS 0
#endif

// Why the vector forms give the bits of the reference ones.
//
// The entering test is the same comparisons and the same two roundings in every lane; a NaN fails
// every comparison in a lane as in a scalar register.
//
// For the stored averages:
//
// Division and the conversion from double to float are correctly rounded in every lane, as in a
// scalar register, under the same rounding mode. The clamp is built from the IEEE minimum and
// maximum of magnitudes, which equal the comparisons of clampToSingle for every number; the
// instructions return their second operand when the first is a NaN, so a NaN magnitude becomes
// kClampUpper, and the sign put back is that of the input except for a NaN, which clamps to
// +kClampUpper. Zeros of either sign are passed through as they are. Where the clamp keeps every
// sum of a group as it is (a magnitude from kClampLower·divisor to kClampUpper), it keeps their
// quotients as they are too (the divisor is at least 1, and rounding is monotonic), and the group
// is only divided and rounded.
//
// GCC for Windows does not align the stack to 32 bytes: the AVX2 forms pass no 256-bit value to
// another function, keep every one in registers on x86-64, and what 32-bit code, with its eight
// registers, spills GCC stores and reads with unaligned moves. The tests run them under Wine.

namespace zenobar {

namespace {

bool heldDifferencesReference(const float32 *entering, const float32 *leaving, std::size_t count,
                             double topBound, double grainProbe, double *differences) {
    bool all = true;
    for (std::size_t k = 0; k < count; ++k) {
        const double x = entering[k];
        all = all && std::fabs(x) < topBound && (x + grainProbe) - grainProbe == x;
        differences[k] = x - static_cast<double>(leaving[k]);
    }
    return all;
}

void storeAveragesReference(const double *sums, std::size_t count, double divisor, float32 *out) {
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = windowAverageValue(sums[k], divisor);
    }
}

void averagesAfreshReference(const float32 *values, std::size_t windows, int32 n, bool weighted, double divisor,
                            float32 *out) {
    for (std::size_t w = 0; w < windows; ++w) {
        out[w] = windowAverageValue(windowSumAfresh(values, static_cast<Bar>(w), n, weighted), divisor);
    }
}

template <bool Weighted>
bool slideReference(const SlideBlock &b, double &plain, double &weighted) {
    double p = plain;
    double w = weighted;
    for (std::size_t k = 0; k < b.count; ++k) {
        const double x = b.entering[k];
        if (!(std::fabs(x) < b.topBound && (x + b.grainProbe) - b.grainProbe == x)) {
            return false;
        }
        if (Weighted) {
            w = w + (b.weight * x - p);
        }
        p = p + (x - static_cast<double>(b.leaving[k]));
        b.out[k] = windowAverageValue(Weighted ? w : p, b.divisor);
    }
    plain = p;
    weighted = w;
    return true;
}

// The bars of `b` from `k` on.
SlideBlock restOf(const SlideBlock &b, std::size_t k) {
    SlideBlock rest = b;
    rest.entering += k;
    rest.leaving += k;
    rest.count -= k;
    rest.out += k;
    return rest;
}

constexpr SlidingBlockForm kReferenceForm{"reference", heldDifferencesReference, storeAveragesReference,
                                     averagesAfreshReference, slideReference<false>, slideReference<true>};

#if ZENOBAR_VECTOR_FORMS

// Where a group of `width` values starts that begins at `group` of `count` (at least `width`): the
// last group is moved back to end with the last value, and so computes some values of the group
// before it again, to the same bits.
std::size_t lastGroupOverlaps(std::size_t group, std::size_t count, std::size_t width) {
    return std::min(group, count - width);
}

// Two adjacent floats widened to two doubles. The 64-bit load names no double, so a float array
// aligned to 4 bytes only is read as what it is.
inline __m128d twoFloatsWidened(const float32 *at) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at))));
}

bool heldDifferencesSse2(const float32 *entering, const float32 *leaving, std::size_t count, double topBound,
                         double grainProbe, double *differences) {
    const __m128d top = _mm_set1_pd(topBound);
    const __m128d probe = _mm_set1_pd(grainProbe);
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d held = _mm_cmpeq_pd(top, top);  // all bits set
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m128d x = twoFloatsWidened(entering + k);
        const __m128d old = twoFloatsWidened(leaving + k);
        held = _mm_and_pd(held, _mm_cmplt_pd(_mm_andnot_pd(sign, x), top));
        held = _mm_and_pd(held, _mm_cmpeq_pd(_mm_sub_pd(_mm_add_pd(x, probe), probe), x));
        _mm_storeu_pd(differences + k, _mm_sub_pd(x, old));
    }
    const bool rest = heldDifferencesReference(entering + k, leaving + k, count - k, topBound, grainProbe,
                                              differences + k);
    return _mm_movemask_pd(held) == 3 && rest;
}

// clampToSingle in each lane of two doubles.
inline __m128d clampLanes(__m128d x) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d magnitude = _mm_andnot_pd(sign, x);
    const __m128d confined =
        _mm_max_pd(_mm_min_pd(magnitude, _mm_set1_pd(kClampUpper)), _mm_set1_pd(kClampLower));
    const __m128d signOfNumber = _mm_and_pd(_mm_and_pd(x, sign), _mm_cmpord_pd(x, x));
    const __m128d zero = _mm_cmpeq_pd(x, _mm_setzero_pd());
    return _mm_or_pd(_mm_and_pd(zero, x), _mm_andnot_pd(zero, _mm_or_pd(confined, signOfNumber)));
}

// The stored averages of two sums; `kept` says whether the clamps keep both sums as they are
// (then they keep the quotients too, and are left out).
inline __m128 storedPair(__m128d sums, __m128d divisor, bool kept) {
    if (kept) {
        return _mm_cvtpd_ps(_mm_div_pd(sums, divisor));
    }
    return _mm_cvtpd_ps(clampLanes(_mm_div_pd(clampLanes(sums), divisor)));
}

// True if the clamps keep both sums as they are: magnitudes from smallestKept (kClampLower times the
// divisor) to kClampUpper.
inline bool keptPair(__m128d sums, __m128d smallestKept) {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), sums);
    const __m128d within =
        _mm_and_pd(_mm_cmpge_pd(magnitude, smallestKept), _mm_cmple_pd(magnitude, _mm_set1_pd(kClampUpper)));
    return _mm_movemask_pd(within) == 3;
}

void storeAveragesSse2(const double *sums, std::size_t count, double divisor, float32 *out) {
    const __m128d d = _mm_set1_pd(divisor);
    const __m128d smallestKept = _mm_set1_pd(static_cast<double>(kClampLower) * divisor);
    if (count < 4) {
        storeAveragesReference(sums, count, divisor, out);
        return;
    }
    for (std::size_t group = 0; group < count; group += 4) {
        const std::size_t k = lastGroupOverlaps(group, count, 4);
        const __m128d x0 = _mm_loadu_pd(sums + k);
        const __m128d x1 = _mm_loadu_pd(sums + k + 2);
        const bool kept = keptPair(x0, smallestKept) && keptPair(x1, smallestKept);
        _mm_storeu_ps(out + k, _mm_movelh_ps(storedPair(x0, d, kept), storedPair(x1, d, kept)));
    }
}

// Two windows side by side, each adding its terms in bar order, and their averages stored. A term
// of weight 1 is the widened value itself: multiplying it by 1 changes no bit.
void averagesAfreshSse2(const float32 *values, std::size_t windows, int32 n, bool weighted, double divisor,
                        float32 *out) {
    if (windows < 2) {
        averagesAfreshReference(values, windows, n, weighted, divisor, out);
        return;
    }
    const __m128d d = _mm_set1_pd(divisor);
    const __m128d smallestKept = _mm_set1_pd(static_cast<double>(kClampLower) * divisor);
    for (std::size_t group = 0; group < windows; group += 2) {
        const std::size_t w = lastGroupOverlaps(group, windows, 2);
        __m128d sum = _mm_setzero_pd();
        for (int32 j = 0; j < n; ++j) {
            const __m128d x = twoFloatsWidened(values + w + j);
            sum = _mm_add_pd(sum, weighted ? _mm_mul_pd(_mm_set1_pd(static_cast<double>(j) + 1.0), x) : x);
        }
        _mm_storel_pi(reinterpret_cast<__m64 *>(out + w), storedPair(sum, d, keptPair(sum, smallestKept)));
    }
}

// True if the clamps keep every window sum of the block as it is, from the run's magnitudes alone:
// a nonzero sum is a multiple of 2^grain, so at least kClampLower·divisor in magnitude when 2^grain
// is (grainProbe is 1.5·2^(grain + 52), +infinity for a run of zeros), and below weights·2^top,
// which half of kClampUpper bounds with room for the rounding of the weights of a huge n; a zero
// sum is kept too. The averages of the block are then only divided and rounded.
bool clampsKeepEverySum(const SlideBlock &b, bool weighted) {
    const double weights = weighted ? b.weight * (b.weight + 1.0) / 2.0 : b.weight;
    return weights * b.topBound <= 0.5 * static_cast<double>(kClampUpper) &&
           b.grainProbe >= 0x1.8p52 * (static_cast<double>(kClampLower) * b.divisor);
}

// Two bars at a time: each sum is the carried one plus the bar's own term, or plus the terms of both
// bars (their sum added first); the averages stored as storeAveragesSse2 stores them.
template <bool Weighted>
bool slideSse2(const SlideBlock &b, double &plain, double &weighted) {
    const __m128d top = _mm_set1_pd(b.topBound);
    const __m128d probe = _mm_set1_pd(b.grainProbe);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d n = _mm_set1_pd(b.weight);
    const __m128d divisor = _mm_set1_pd(b.divisor);
    const __m128d smallestKept = _mm_set1_pd(static_cast<double>(kClampLower) * b.divisor);
    const __m128d zero = _mm_setzero_pd();
    __m128d held = _mm_cmpeq_pd(top, top);  // all bits set
    __m128d plainCarry = _mm_set1_pd(plain);
    __m128d weightedCarry = _mm_set1_pd(weighted);
    // The block's fields as locals: the stores into out may alias anything, and would make the
    // compiler read them again after each one.
    const float32 *entering = b.entering;
    const float32 *leaving = b.leaving;
    float32 *out = b.out;
    const std::size_t count = b.count;
    const bool everySumKept = clampsKeepEverySum(b, Weighted);
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const __m128d x = twoFloatsWidened(entering + k);
        held = _mm_and_pd(held, _mm_cmplt_pd(_mm_andnot_pd(sign, x), top));
        held = _mm_and_pd(held, _mm_cmpeq_pd(_mm_sub_pd(_mm_add_pd(x, probe), probe), x));
        const __m128d d = _mm_sub_pd(x, twoFloatsWidened(leaving + k));
        const __m128d p = _mm_add_pd(plainCarry, _mm_add_pd(d, _mm_unpacklo_pd(zero, d)));
        __m128d sums = p;
        if (Weighted) {
            // The plain sums before each difference, exact, so taking the difference off again gives them.
            const __m128d t = _mm_sub_pd(_mm_mul_pd(n, x), _mm_sub_pd(p, d));
            sums = _mm_add_pd(weightedCarry, _mm_add_pd(t, _mm_unpacklo_pd(zero, t)));
            weightedCarry = _mm_unpackhi_pd(sums, sums);
        }
        plainCarry = _mm_unpackhi_pd(p, p);
        _mm_storel_pi(reinterpret_cast<__m64 *>(out + k),
                      storedPair(sums, divisor, everySumKept || keptPair(sums, smallestKept)));
    }
    double p = _mm_cvtsd_f64(plainCarry);
    double w = _mm_cvtsd_f64(weightedCarry);
    if (_mm_movemask_pd(held) != 3 || !slideReference<Weighted>(restOf(b, k), p, w)) {
        return false;
    }
    plain = p;
    weighted = w;
    return true;
}

// The same in four lanes. Everything is written out in the functions that carry the target, so
// that no 256-bit value is passed to another function.
__attribute__((target("avx2"))) bool heldDifferencesAvx2(const float32 *entering, const float32 *leaving,
                                                         std::size_t count, double topBound, double grainProbe,
                                                         double *differences) {
    const __m256d top = _mm256_set1_pd(topBound);
    const __m256d probe = _mm256_set1_pd(grainProbe);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d held = _mm256_cmp_pd(top, top, _CMP_EQ_UQ);  // all bits set
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(entering + k));
        const __m256d old = _mm256_cvtps_pd(_mm_loadu_ps(leaving + k));
        held = _mm256_and_pd(held, _mm256_cmp_pd(_mm256_andnot_pd(sign, x), top, _CMP_LT_OQ));
        held = _mm256_and_pd(held, _mm256_cmp_pd(_mm256_sub_pd(_mm256_add_pd(x, probe), probe), x, _CMP_EQ_OQ));
        _mm256_storeu_pd(differences + k, _mm256_sub_pd(x, old));
    }
    const bool all = _mm256_movemask_pd(held) == 0xF;
    const bool rest = heldDifferencesReference(entering + k, leaving + k, count - k, topBound, grainProbe,
                                              differences + k);
    return all && rest;
}

// In each lane, whether the clamps keep the sum as it is: magnitudes from smallestKept (kClampLower
// times the divisor) to kClampUpper.
__attribute__((target("avx2"), always_inline)) inline __m256d clampsKeepQuad(__m256d x, __m256d smallestKept) {
    const __m256d m = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    return _mm256_and_pd(_mm256_cmp_pd(m, smallestKept, _CMP_GE_OQ),
                         _mm256_cmp_pd(m, _mm256_set1_pd(kClampUpper), _CMP_LE_OQ));
}

// The stored averages of four sums, written out where it is used so that its values stay in
// registers: storedPair in four lanes.
__attribute__((target("avx2"), always_inline)) inline __m128 storedQuad(__m256d x, __m256d divisor,
                                                                       __m256d smallestKept) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d upper = _mm256_set1_pd(kClampUpper);
    if (_mm256_movemask_pd(clampsKeepQuad(x, smallestKept)) == 0xF) {
        return _mm256_cvtpd_ps(_mm256_div_pd(x, divisor));
    }
    const __m256d lower = _mm256_set1_pd(kClampLower);
    const __m256d zero = _mm256_setzero_pd();
    for (int pass = 0; pass < 2; ++pass) {
        const __m256d confined = _mm256_max_pd(_mm256_min_pd(_mm256_andnot_pd(sign, x), upper), lower);
        const __m256d signOfNumber = _mm256_and_pd(_mm256_and_pd(x, sign), _mm256_cmp_pd(x, x, _CMP_ORD_Q));
        const __m256d isZero = _mm256_cmp_pd(x, zero, _CMP_EQ_OQ);
        x = _mm256_blendv_pd(_mm256_or_pd(confined, signOfNumber), x, isZero);
        if (pass == 0) {
            x = _mm256_div_pd(x, divisor);
        }
    }
    return _mm256_cvtpd_ps(x);
}

__attribute__((target("avx2"))) void storeAveragesAvx2(const double *sums, std::size_t count, double divisor,
                                                        float32 *out) {
    if (count < 4) {
        storeAveragesSse2(sums, count, divisor, out);
        return;
    }
    const __m256d d = _mm256_set1_pd(divisor);
    const __m256d smallestKept = _mm256_set1_pd(static_cast<double>(kClampLower) * divisor);
    for (std::size_t group = 0; group < count; group += 4) {
        const std::size_t k = lastGroupOverlaps(group, count, 4);
        _mm_storeu_ps(out + k, storedQuad(_mm256_loadu_pd(sums + k), d, smallestKept));
    }
}

// The sums of lanes 0 .. k in each lane k: lane 3 adds (v3 + v2) + (v1 + v0).
__attribute__((target("avx2"), always_inline)) inline __m256d prefixSums(__m256d v) {
    const __m256d shiftedOne =
        _mm256_blend_pd(_mm256_permute4x64_pd(v, _MM_SHUFFLE(2, 1, 0, 0)), _mm256_setzero_pd(), 0x1);
    const __m256d pairs = _mm256_add_pd(v, shiftedOne);
    return _mm256_add_pd(pairs, _mm256_permute2f128_pd(pairs, pairs, 0x08));
}

template <bool Weighted>
__attribute__((target("avx2"))) bool slideAvx2(const SlideBlock &b, double &plain, double &weighted) {
    const __m256d top = _mm256_set1_pd(b.topBound);
    const __m256d probe = _mm256_set1_pd(b.grainProbe);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d n = _mm256_set1_pd(b.weight);
    const __m256d divisor = _mm256_set1_pd(b.divisor);
    const __m256d smallestKept = _mm256_set1_pd(static_cast<double>(kClampLower) * b.divisor);
    __m256d held = _mm256_cmp_pd(top, top, _CMP_EQ_UQ);  // all bits set
    __m256d plainCarry = _mm256_set1_pd(plain);
    __m256d weightedCarry = _mm256_set1_pd(weighted);
    // The block's fields as locals, as in slideSse2.
    const float32 *entering = b.entering;
    const float32 *leaving = b.leaving;
    float32 *out = b.out;
    const std::size_t count = b.count;
    const bool everySumKept = clampsKeepEverySum(b, Weighted);
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(entering + k));
        held = _mm256_and_pd(held, _mm256_cmp_pd(_mm256_andnot_pd(sign, x), top, _CMP_LT_OQ));
        held = _mm256_and_pd(held, _mm256_cmp_pd(_mm256_sub_pd(_mm256_add_pd(x, probe), probe), x, _CMP_EQ_OQ));
        const __m256d d = _mm256_sub_pd(x, _mm256_cvtps_pd(_mm_loadu_ps(leaving + k)));
        const __m256d p = _mm256_add_pd(plainCarry, prefixSums(d));
        __m256d sums = p;
        if (Weighted) {
            // The plain sums before each difference, exact, so taking the difference off again gives them.
            const __m256d t = _mm256_sub_pd(_mm256_mul_pd(n, x), _mm256_sub_pd(p, d));
            sums = _mm256_add_pd(weightedCarry, prefixSums(t));
            weightedCarry = _mm256_permute4x64_pd(sums, _MM_SHUFFLE(3, 3, 3, 3));
        }
        plainCarry = _mm256_permute4x64_pd(p, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_storeu_ps(out + k, everySumKept ? _mm256_cvtpd_ps(_mm256_div_pd(sums, divisor))
                                            : storedQuad(sums, divisor, smallestKept));
    }
    double p = _mm256_cvtsd_f64(plainCarry);
    double w = _mm256_cvtsd_f64(weightedCarry);
    const bool allHeld = _mm256_movemask_pd(held) == 0xF;
    if (!allHeld || !slideReference<Weighted>(restOf(b, k), p, w)) {
        return false;
    }
    plain = p;
    weighted = w;
    return true;
}

// Up to four groups of four windows summed side by side, the groups starting at `starts`: each
// bar's term is added to every group's sum before the next bar's, so the sums stay in registers
// and the loop over the bars is paid once for all of them. Each window still adds its own terms in
// bar order from +0.
template <int Groups>
__attribute__((target("avx2"), always_inline)) inline void averageWindowGroupsAvx2(
    const float32 *values, const std::size_t (&starts)[4], int32 n, bool weighted, __m256d divisor,
    __m256d smallestKept, float32 *out) {
    __m256d sums[Groups];
    for (int g = 0; g < Groups; ++g) {
        sums[g] = _mm256_setzero_pd();
    }
    for (int32 j = 0; j < n; ++j) {
        const __m256d weight = _mm256_set1_pd(static_cast<double>(j) + 1.0);
        for (int g = 0; g < Groups; ++g) {
            const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(values + starts[g] + j));
            sums[g] = _mm256_add_pd(sums[g], weighted ? _mm256_mul_pd(weight, x) : x);
        }
    }
    // One test for all the groups: the clamps usually keep every sum, and then each group's
    // averages are only divided and rounded.
    __m256d kept = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (int g = 0; g < Groups; ++g) {
        kept = _mm256_and_pd(kept, clampsKeepQuad(sums[g], smallestKept));
    }
    if (_mm256_movemask_pd(kept) == 0xF) {
        for (int g = 0; g < Groups; ++g) {
            _mm_storeu_ps(out + starts[g], _mm256_cvtpd_ps(_mm256_div_pd(sums[g], divisor)));
        }
        return;
    }
    for (int g = 0; g < Groups; ++g) {
        _mm_storeu_ps(out + starts[g], storedQuad(sums[g], divisor, smallestKept));
    }
}

__attribute__((target("avx2"))) void averagesAfreshAvx2(const float32 *values, std::size_t windows, int32 n,
                                                         bool weighted, double divisor, float32 *out) {
    if (windows < 4) {
        averagesAfreshSse2(values, windows, n, weighted, divisor, out);
        return;
    }
    const __m256d d = _mm256_set1_pd(divisor);
    const __m256d smallestKept = _mm256_set1_pd(static_cast<double>(kClampLower) * divisor);
    for (std::size_t first = 0; first < windows; first += 16) {
        std::size_t starts[4];
        for (std::size_t g = 0; g < 4; ++g) {
            starts[g] = lastGroupOverlaps(first + 4 * g, windows, 4);
        }
        switch (std::min<std::size_t>((windows - first + 3) / 4, 4)) {
        case 1:
            averageWindowGroupsAvx2<1>(values, starts, n, weighted, d, smallestKept, out);
            break;
        case 2:
            averageWindowGroupsAvx2<2>(values, starts, n, weighted, d, smallestKept, out);
            break;
        case 3:
            averageWindowGroupsAvx2<3>(values, starts, n, weighted, d, smallestKept, out);
            break;
        default:
            averageWindowGroupsAvx2<4>(values, starts, n, weighted, d, smallestKept, out);
            break;
        }
    }
}

// The processor's features as the compiler's runtime read them before any call of the module
// (AVX2 only where the operating system saves the 256-bit registers too): reading them takes no
// lock and keeps no state of the module's own.
bool processorRunsAvx2() { return __builtin_cpu_supports("avx2"); }

// The reference form first and the widest last.
constexpr SlidingBlockForm kForms[] = {
    kReferenceForm,
    {"SSE2", heldDifferencesSse2, storeAveragesSse2, averagesAfreshSse2, slideSse2<false>, slideSse2<true>},
    {"AVX2", heldDifferencesAvx2, storeAveragesAvx2, averagesAfreshAvx2, slideAvx2<false>, slideAvx2<true>},
};

std::size_t runnableCount() { return processorRunsAvx2() ? 3 : 2; }

#else

constexpr SlidingBlockForm kForms[] = {kReferenceForm};

std::size_t runnableCount() { return 1; }

#endif

}  // namespace

SlidingBlockForms runnableSlidingBlockForms() { return SlidingBlockForms{kForms, runnableCount()}; }

const SlidingBlockForm &chosenSlidingBlockForm() { return kForms[runnableCount() - 1]; }

}  // namespace zenobar
