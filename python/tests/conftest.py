"""What the package's tests share: the build they test (its zpkhost and modules), the price files,
and zpkhost's own output to compare with."""
import csv
import io
import os
import subprocess

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("ZPK_BUILD_DIR") or os.path.join(ROOT, "build", "python")
ZPKHOST = os.path.join(BUILD, "bin", "zpkhost")
MODULES = os.path.join(BUILD, "modules")
BUNDLED = [os.path.join(MODULES, name + ".so") for name in ("Ambrel", "Brevane", "ZENOBAR")]
EXAMPLE_PRICES = os.path.join(ROOT, "examples", "prices.csv")


def pytest_configure(config):
    missing = [path for path in [ZPKHOST, *BUNDLED] if not os.path.exists(path)]
    if missing:
        raise pytest.UsageError("the build to test against lacks %s (set ZPK_BUILD_DIR to a build of the "
                                "python preset)" % ", ".join(missing))


def zpkhost(*args, check=True):
    """zpkhost's stdout, stderr and exit status."""
    done = subprocess.run([ZPKHOST, *args], capture_output=True, text=True, timeout=300)
    if check and done.returncode != 0:
        raise AssertionError("zpkhost %s: exit %d\n%s" % (" ".join(args), done.returncode, done.stderr))
    return done.stdout, done.stderr, done.returncode


def cell_value(text):
    """A printed value as the float32 it was: empty (outside the range) and nan as NaN."""
    return np.float32(np.nan) if text in ("", "nan") else np.float32(text)


def run_columns(prices, formulas, modules=BUNDLED, options=()):
    """zpkhost run's CSV: the dates and, per formula, its values as float32 (NaN where empty)."""
    args = ["run", "--prices", prices, *options]
    for module in modules:
        args += ["--module", module]
    out, _, _ = zpkhost(*args, *formulas)
    rows = list(csv.reader(io.StringIO(out)))
    columns = [np.array([cell_value(row[c + 1]) for row in rows[1:]], dtype=np.float32) for c in range(len(formulas))]
    return [row[0] for row in rows[1:]], columns


def bits(values):
    """Float32 values as their bits, every NaN alike: what "equal to the bit" compares."""
    values = np.asarray(values, dtype=np.float32)
    out = values.view(np.uint32).copy()
    out[np.isnan(values)] = 0x7FC00000
    return out


@pytest.fixture(scope="session")
def gappy_prices(tmp_path_factory):
    """The example prices with the open blank on the first 7 bars and the volume on the last 3, as a
    file may have them: ranges that differ from column to column."""
    with open(EXAMPLE_PRICES, newline="") as f:
        rows = list(csv.reader(f))
    header = [name.lower() for name in rows[0]]
    open_, volume = header.index("open"), header.index("volume")
    for row in rows[1:8]:
        row[open_] = ""
    for row in rows[-3:]:
        row[volume] = ""
    path = tmp_path_factory.mktemp("prices") / "gappy.csv"
    with open(path, "w", newline="") as f:
        csv.writer(f).writerows(rows)
    return str(path)
