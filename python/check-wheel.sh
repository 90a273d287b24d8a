#!/bin/sh
# python/check-wheel.sh WHEEL: installs a wheel of the package as a machine without a compiler
# would: a fresh venv over Debian's python3, pip offline, nothing on the PATH (no cc, c++, cmake),
# then a few calls, a formula and a price file read there.
set -eu
wheel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
venv=$(mktemp -d)/venv
trap 'rm -rf "$(dirname "$venv")"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$venv"
cd "$(dirname "$venv")"
env PATH=/nonexistent CC=false CXX=false "$venv/bin/python" -m pip install --no-index --no-deps --quiet "$wheel"
env PATH=/nonexistent "$venv/bin/python" - <<'PY'
import io, shutil
import numpy as np
import zpk
assert shutil.which("cc") is None and shutil.which("c++") is None and shutil.which("cmake") is None
zen = zpk.load("ZENOBAR")
out = zen.MyMov(np.arange(1.0, 41.0), 5, "S")
assert out.first_valid == 4 and float(out[4]) == 3.0, out
prices = zpk.read_prices(io.StringIO("Date,Open,High,Low,Close\n2024-01-02,1,2,0.5,1.5\n2024-01-03,1,2,0.5,2\n"))
assert zpk.evaluate(prices, "AddN(close, 1)").tolist() == [2.5, 3.0]
chart = zpk.chart(prices, "AddN(close, 1)")
assert chart.to_svg().startswith("<svg") or chart.to_svg().startswith("<?xml"), chart.to_svg()[:40]
assert chart._repr_html_().startswith("<iframe" if zpk.draws_html_charts() else "<")
print("zpk %s from the wheel: %s, %d functions in ZENOBAR" % (zpk.__version__, zpk.__file__, len(zen.functions)))
PY
