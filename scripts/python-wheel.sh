#!/bin/sh
# scripts/python-wheel.sh [OUT_DIR]: the Python package as a wheel for Debian's python3, made once
# and installed on any machine of the same Debian and architecture with `pip install` offline and
# no compiler (the extension and the three modules are inside it). Builds the python preset, makes
# the wheel from it into OUT_DIR (build/release by default), then installs it into a fresh venv
# with no compiler on the PATH and makes a few calls there.
set -eu
cd "$(dirname "$0")/.."
out=${1:-build/release}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cmake --preset python >/dev/null
cmake --build --preset python --target zpk_python Ambrel Brevane ZENOBAR
rm -f "$out"/zpk-*.whl
ZPK_BUILD_DIR="$PWD/build/python" /usr/bin/python3 -m pip wheel --no-build-isolation --no-index --no-deps \
  --wheel-dir "$out" ./python
wheel=$(ls "$out"/zpk-*.whl)
python/check-wheel.sh "$wheel"
ls -l "$wheel"
