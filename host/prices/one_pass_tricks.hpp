// The tricks of the one-pass reading, each of which a build may leave out: the read benchmark
// builds the reading once more without each, in a namespace of its own, and times it beside the
// reading that has them all (bench/CMakeLists.txt, docs/performance.md). zpkhost has them all.
//   ZPK_WITHOUT_DIGIT_WORDS      numbers read a digit at a time, never eight characters at once
//   ZPK_WITHOUT_PAGE_RELEASE     the pages of a mapped file kept until the reading ends
//   ZPK_WITHOUT_SAME_DAY_CLOCK   a stamp's day read also when it is the day of the stamp before
//   ZPK_WITHOUT_SAME_MONTH_DAYS  a day read whole also when it is in the month of the day before
//   ZPK_WITHOUT_FORCED_INLINING  what is inlined into the reading of a row left to the compiler
#ifndef ZPK_HOST_ONE_PASS_TRICKS_HPP
#define ZPK_HOST_ONE_PASS_TRICKS_HPP

// The namespace of this build of the reading, inline in zpk::host: zpkhost's is `every_trick`.
#ifndef ZPK_ONE_PASS_VARIANT
#define ZPK_ONE_PASS_VARIANT every_trick
#endif

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(ZPK_WITHOUT_DIGIT_WORDS)
#define ZPK_DIGITS_IN_WORDS 1
#else
#define ZPK_DIGITS_IN_WORDS 0
#endif

// Where a function is called for every cell, and its call would cost more than its work.
#if defined(__GNUC__) && !defined(ZPK_WITHOUT_FORCED_INLINING)
#define ZPK_INLINE_CELL_READING __attribute__((always_inline)) inline
#else
#define ZPK_INLINE_CELL_READING inline
#endif

#endif
