"""The Python examples of the function reference (docs/functions/*.md): each runs as the page shows
it, from the repository's top, and gives to the bit what the page's zpkhost example prints."""
import glob
import os
import re
import shlex

import numpy as np
import pytest

import zpk
from conftest import ROOT, bits, run_columns

PAGES = sorted(glob.glob(os.path.join(ROOT, "docs", "functions", "*.md")))


def examples():
    """(page, zpkhost command words, Python lines) of every entry's example."""
    found = []
    for page in PAGES:
        text = open(page, encoding="utf-8").read()
        for command, python in re.findall(r"```sh\n(zpkhost run [^\n]*)\n```\n\n```python\n(.*?)\n```", text, re.S):
            found.append((os.path.basename(page), shlex.split(command), python.splitlines()))
    return found


def test_every_page_has_examples():
    assert PAGES, "no docs/functions pages"
    assert len(examples()) >= 14


@pytest.mark.parametrize("page, command, python", examples(), ids=lambda value: value if isinstance(value, str) else None)
def test_a_python_example_gives_what_its_zpkhost_example_prints(page, command, python, monkeypatch):
    monkeypatch.chdir(ROOT)
    assert python[0] == "import zpk"
    # The zpkhost command's formulas and range, its modules left to zpkhost's bundled ones.
    words = command[2:]
    formulas, date_range = [], None
    i = 0
    while i < len(words):
        if words[i] in ("--prices", "--module", "--chart"):
            i += 2
        elif words[i] == "--range":
            date_range = words[i + 1]
            i += 2
        else:
            formulas.append(words[i])
            i += 1
    assert len(formulas) == len(python) - 1
    dates, columns = run_columns("examples/prices.csv", formulas)
    if date_range:
        start, _, end = date_range.partition(":")
        keep = [(not start or d >= start) and (not end or d <= end) for d in dates]
    else:
        keep = [True] * len(dates)
    for line, column in zip(python[1:], columns):
        series = eval(line, {"zpk": zpk})
        assert [d.strftime("%Y-%m-%d") for d in series.index] == [d for d, k in zip(dates, keep) if k], line
        np.testing.assert_array_equal(bits(series.to_numpy()), bits(column[np.array(keep)]), err_msg=line)
