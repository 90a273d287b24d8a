#!/bin/sh
# scripts/reference.sh [BUILD]: writes the function reference and draws every picture of the docs.
#
#  - docs/functions/<library>.md: `zpkhost info LIBRARY --format markdown`, the page made from the
#    module's own tables and the reference file beside it (<library>/functions.md in the sources),
#    and docs/functions/<library>.html, the same page for a browser (the release archive's);
#  - docs/functions/<Function>.svg: each entry's example, run exactly as its page shows it (from the
#    repository's top, the chart written here), with that command line kept in the SVG's <desc>,
#    which tests/docs/reference_documented.cmake checks against the page;
#  - docs/workbench-chart.svg: the README's chart, the demo's formula over the sample prices.
#
# BUILD is a build folder of this machine with zpkhost and the modules built (default:
# build/default, e.g. `cmake --preset default && cmake --build build/default --target zpkhost
# libraries`). Nothing is replaced unless every page and picture was made.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/default}
if [ ! -x "$build/bin/zpkhost" ]; then
  echo "reference.sh: no $build/bin/zpkhost: build zpkhost and the libraries first" >&2
  exit 2
fi
# The pages' commands name zpkhost bare and the modules by name, as a user with it on the PATH does.
case $build in
  /*) PATH="$build/bin:$PATH" ;;
  *) PATH="$PWD/$build/bin:$PATH" ;;
esac
export PATH

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

# The command line as the text of an XML element.
xml_text() {
  printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'
}

# draw COMMAND TARGET: runs COMMAND (a zpkhost run line ending in --chart NAME.svg) with its chart
# written to the staging folder as TARGET, and keeps COMMAND in the SVG's first <desc>.
draw() {
  command=$1
  target=$2
  chart=${command##* --chart }
  drawn="$staging/$(basename "$target")"
  eval "${command% --chart *} --chart \"\$drawn\"" >/dev/null
  desc="<desc>$(xml_text "$command")</desc>"
  # Right after the opening tag of the root element.
  awk -v desc="$desc" 'done == 0 && /<svg[ >]/ { i = index($0, ">"); if (i > 0) { $0 = substr($0, 1, i) desc substr($0, i + 1); done = 1 } } { print }' \
    "$drawn" > "$drawn.desc"
  mv "$drawn.desc" "$drawn"
  echo "$target" >> "$staging/targets"
  [ "$(basename "$chart")" = "$(basename "$target")" ] || { echo "reference.sh: $command draws $chart, not $target" >&2; exit 1; }
}

: > "$staging/targets"
for library in $(sed -n 's/^set(ZPK_LIBRARIES \(.*\))$/\1/p' cmake/ZpkLibraries.cmake); do
  page="docs/functions/$(echo "$library" | tr 'A-Z' 'a-z').md"
  zpkhost info "$library" --format markdown > "$staging/$(basename "$page")"
  zpkhost info "$library" --format html > "$staging/$(basename "$page" .md).html"
  echo "$page" >> "$staging/targets"
  echo "${page%.md}.html" >> "$staging/targets"
  grep '^zpkhost run ' "$staging/$(basename "$page")" | while IFS= read -r command; do
    draw "$command" "docs/functions/${command##* --chart }"
  done
done

# The README's chart: channels, moving averages, the cycle period and the look-ahead signal.
draw "zpkhost run --prices examples/prices.csv --module Brevane --module ZENOBAR --module Ambrel \
'ChannelHigh(close, 1, 0)' 'ChannelLow(close, 1, 0)' 'MyMov(close, 20, Exponential)' \
'MyMov(BrevanePeriod(close), 10, Exponential)' AmbrelFunc --range 2025-03-01: --chart workbench-chart.svg" \
  docs/workbench-chart.svg

mkdir -p docs/functions
while IFS= read -r target; do
  cp "$staging/$(basename "$target")" "$target"
  echo "wrote $target"
done < "$staging/targets"
