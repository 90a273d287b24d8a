#!/usr/bin/env bash
# scripts/bench-scan.sh - builds zpkhost's scan benchmark in build/perf (the bench preset)
# and runs it: a generated folder of 5,000 securities of 2,000 bars scanned with 1 and 2 workers,
# then reading, evaluating and writing on their own. Extra words go to the benchmark
# (--benchmark_repetitions=3, --benchmark_filter=Scan, ...). The machine's load is printed before
# and after: other work on the machine moves the figures, the two-worker ones most.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target zpk_scan_bench -j "$(nproc)" >/dev/null
echo "processors: $(nproc); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
build/perf/bin/zpk_scan_bench "$@"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
