#!/usr/bin/env bash
# scripts/demo.sh - builds the three plug-ins and zpkhost, then shows what each plug-in offers and
# runs a formula over all three of them on the sample prices (examples/prices.csv), writing a
# chart to build/demo/chart.svg.
#
# The Debian packages it misses (scripts/packages.sh demo) are installed when this runs as root or
# with sudo. The build goes to build/demo (the demo preset), without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/packages.sh --install demo

cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)" >/dev/null

zpkhost=build/demo/bin/zpkhost
modules=build/demo/modules
prices=examples/prices.csv

for library in $(sed -n 's/^set(ZPK_LIBRARIES \(.*\))$/\1/p' cmake/ZpkLibraries.cmake); do
  echo "== zpkhost info $modules/$library.so"
  "$zpkhost" info "$modules/$library.so"
  echo
done

# One formula per column, over all three plug-ins; the chart shows the last half year of it.
echo "== zpkhost run: channels, moving averages, the cycle period and the look-ahead signal"
"$zpkhost" run --prices "$prices" \
  --module "$modules/Brevane.so" --module "$modules/ZENOBAR.so" --module "$modules/Ambrel.so" \
  'ChannelHigh(close, 1, 0)' 'ChannelLow(close, 1, 0)' 'MyMov(close, 20, Exponential)' \
  'MyMov(BrevanePeriod(close), 10, Exponential)' AmbrelFunc \
  --range 2025-03-01: --chart build/demo/chart.svg > build/demo/formula.csv
# The header and the newest bars, where a trader looks.
head -n 1 build/demo/formula.csv
tail -n 5 build/demo/formula.csv
echo
echo "chart written to build/demo/chart.svg"
