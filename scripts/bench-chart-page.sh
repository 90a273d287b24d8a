#!/usr/bin/env bash
# The interactive chart of 1,000,000 one-minute bars with three calls, in Debian's headless
# chromium: the page's size per bar, its time to ready, the time of a wheel zoom and the longest
# frame of a pan (medians of three loads); then the scan report of 5,000 securities of 2,000 daily
# bars (bench/many_securities.py): its size, its time to ready and the time of a sort. Uses the default build (zpkhost, the modules and the playwright-core its configure
# took from npm) and writes into build/chart-page-bench/. Not part of CI: it times, and a loaded
# machine times slowly.
#
#   scripts/bench-chart-page.sh [BARS] [REPETITIONS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bars=${1:-1000000}
repetitions=${2:-3}
build="$root/build/default"
work="$root/build/chart-page-bench"

cmake -S "$root" --preset default >/dev/null
cmake --build "$build" --target zpkhost Brevane ZENOBAR -j"${ZPK_JOBS:-2}" >/dev/null
playwright=$(ls -d "$build"/npm/playwright-core-*/package | tail -n 1)

mkdir -p "$work"
prices="$work/prices-$bars.csv"
[ -f "$prices" ] || python3 "$root/bench/large_prices.py" "$prices" "$bars"
"$build/bin/zpkhost" run --prices "$prices" -m Brevane -m ZENOBAR \
    'MyMov(close, 20, Exponential)' 'ChannelHigh(close, 1, 0)' 'MyMov(BrevanePeriod(close), 10, Exponential)' \
    --chart "$work/chart.html" >/dev/null
echo "bench-chart-page: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg), $(chromium --version 2>/dev/null)"
node "$root/bench/chart_page_bench.mjs" "$playwright" "$(command -v chromium)" "$work/chart.html" "$bars" "$repetitions"

securities="$work/securities"
if [ ! -d "$securities" ]; then
  rm -rf "$securities.part"
  python3 "$root/bench/many_securities.py" "$securities.part" 5000 2000
  mv "$securities.part" "$securities"
fi
"$build/bin/zpkhost" scan --prices "$securities" -m Brevane -m ZENOBAR \
    'close > ChannelHigh(high, 1, 0)' 'close - MyMov(close, 20, Simple)' --report "$work/report.html" >/dev/null
node "$root/bench/scan_report_bench.mjs" "$playwright" "$(command -v chromium)" "$work/report.html" 5000 "$repetitions"
