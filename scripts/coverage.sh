#!/usr/bin/env bash
# scripts/coverage.sh [CTEST ARGUMENTS...] - which lines and branches of the libraries and the
# host the tests reach. Builds the coverage preset (gcc's gcov counters, unoptimised) in
# build/coverage, runs its tests (extra words go to ctest: -R brevane, -L docs, ...) and writes an
# HTML report of brevane/, ambrel/, zenobar/, include/ and host/ with gcovr:
#   build/coverage/report/index.html   a page per file, every line and branch marked
#   build/coverage/report/summary.txt  the lines per file, with the numbers of those not reached
#   build/coverage/report/coverage.json  everything gcov counted, for gcovr --add-tracefile
# Branches that only a thrown exception takes, and those the compiler proves unreachable, are left
# out. Run by hand and before a release, never by CI: a full extra build (ZPK_JOBS sets its
# parallelism, default the number of processors). There is no threshold: read what no test reaches
# (docs/reliability.md lists what cannot be reached and why). Needs gcovr:
# scripts/packages.sh --install coverage.
set -uo pipefail
cd "$(dirname "$0")/.."

if ! command -v gcovr >/dev/null 2>&1; then
  echo "coverage: gcovr is not installed (scripts/packages.sh --install coverage)" >&2
  exit 2
fi
jobs="${ZPK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
build=build/coverage
report="$build/report"

cmake --preset coverage || exit 1
cmake --build --preset coverage -j "$jobs" || exit 1
# The counters of an earlier run would add to this one's.
find "$build" -name '*.gcda' -delete
ctest --preset coverage -j "$jobs" "$@"
tests=$?

rm -rf "$report"
mkdir -p "$report"
# The counters read once into a tracefile, then the page and the text made from it.
gcovr --root . --object-directory "$build" -j "$jobs" \
  --filter 'brevane/' --filter 'ambrel/' --filter 'zenobar/' --filter 'include/' --filter 'host/' \
  --exclude-throw-branches --exclude-unreachable-branches \
  --json "$report/coverage.json" || exit 1
gcovr --root . --add-tracefile "$report/coverage.json" --html-details "$report/index.html" || exit 1
gcovr --root . --add-tracefile "$report/coverage.json" --output "$report/summary.txt" || exit 1
echo "coverage: $report/index.html ($report/summary.txt as text)"
if [ "$tests" -ne 0 ]; then
  echo "coverage: some tests failed (above); the report counts what the others reached" >&2
fi
exit "$tests"
