// The tricks of the one-pass reading, each of which a build may leave out: the read benchmark
// builds the reading once more without each, in a namespace of its own, and times it beside the
// reading that has them all (bench/CMakeLists.txt, docs/performance.md). zpkhost has them all.
//   ZPK_WITHOUT_PAGE_RELEASE     the pages of a mapped file kept until the reading ends
//   ZPK_WITHOUT_SAME_MONTH_DAYS  a day read whole also when it is in the month of the day before
#ifndef ZPK_HOST_ONE_PASS_TRICKS_HPP
#define ZPK_HOST_ONE_PASS_TRICKS_HPP

// The namespace of this build of the reading, inline in zpk::host: zpkhost's is `every_trick`.
#ifndef ZPK_ONE_PASS_VARIANT
#define ZPK_ONE_PASS_VARIANT every_trick
#endif

#endif
