"""zpk.chart draws what zpkhost run --chart draws, through the same code: each format saved, the
page shown inline in a notebook (the SVG picture where the package carries no charting library),
and a notebook run by jupyter nbconvert showing it."""
import base64
import html
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import zpk
import zpk._chart
from conftest import BUNDLED, EXAMPLE_PRICES, zpkhost

FORMULAS = ["MyMov(close, 20, S)", "BrevanePeriod(close)", "SignalVolume()"]
SCRIPT = "lightweight-charts.standalone.production.js"

needs_library = pytest.mark.skipif(not zpk.draws_html_charts(), reason="the package carries no charting library")


def host_chart(tmp_path, name):
    """The bytes of zpkhost run --chart NAME over the example prices and FORMULAS."""
    path = tmp_path / ("host-" + name)
    args = ["run", "--prices", EXAMPLE_PRICES, "--chart", str(path)]
    for module in BUNDLED:
        args += ["--module", module]
    zpkhost(*args, *FORMULAS)
    return path.read_bytes()


@pytest.fixture(scope="module")
def example_chart():
    return zpk.chart(EXAMPLE_PRICES, FORMULAS)


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


@pytest.mark.parametrize("name", ["chart.svg", "chart.PNG", "chart.pdf", pytest.param("chart.html", marks=needs_library)])
def test_each_format_is_zpkhosts_chart_to_the_byte(example_chart, tmp_path, name):
    path = tmp_path / name
    example_chart.save(path)
    data = path.read_bytes()
    # A PDF says when it was made; all else is the same to the byte.
    undated = lambda pdf: re.sub(rb"/CreationDate \(D:\d+Z\)", b"", pdf)
    assert undated(data) == undated(host_chart(tmp_path, name))
    kind = name.rsplit(".", 1)[1].lower()
    if kind == "svg":
        root = ET.fromstring(data)
        assert root.tag.endswith("svg")
        assert "prices.csv" in data.decode() and all(f in data.decode() for f in ("MyMov(close, 20, S)", "BrevanePeriod(close)"))
    elif kind == "png":
        width, height = png_size(data)
        assert width == 1200 and 300 <= height <= 8000
    elif kind == "pdf":
        assert data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")
    else:
        page = data.decode()
        with open(os.path.join(zpk._chart._LIBRARY_FOLDER, SCRIPT), encoding="utf-8") as f:
            assert f.read().strip().replace("</", "<\\/") in page
        # The data: every close as float32, in base64.
        closes = zpk.read_prices(EXAMPLE_PRICES)["close"].to_numpy(dtype=np.float32)
        assert base64.b64encode(closes.astype("<f4").tobytes()).decode() in page
        with open(os.path.join(zpk._chart._LIBRARY_FOLDER, "LICENSE"), encoding="utf-8") as f:
            assert "Apache License" in f.read() and "Apache License" in page
        assert all(html.escape(f) in page or f in page for f in FORMULAS)
        assert "zpkDrawChart" in page and "<script" in page and "http" not in re.sub(r"https?://[^\s\"'<>]*", "", page)


def test_a_dataframes_chart_draws_its_bars_under_the_title_given():
    prices = zpk.read_prices(EXAMPLE_PRICES)
    svg = zpk.chart(prices, "MyMov(close, 20, S)", ["ZENOBAR"]).to_svg()
    assert svg == zpk.chart(EXAMPLE_PRICES, "MyMov(close, 20, S)", title="prices").to_svg()
    named = zpk.chart(prices, ["MyMov(close, 20, S)"], title="ACME", panes={"MyMov(close, 20, S)": "own"})
    assert "ACME" in named.title and named.to_svg() != svg


@needs_library
def test_a_notebook_shows_the_page_itself_in_a_frame(example_chart):
    shown = example_chart._repr_html_()
    frame = re.fullmatch(r'<iframe srcdoc="([^"]*)" style="[^"]*height: (\d+)px[^"]*"[^>]*></iframe>', shown)
    assert frame and html.unescape(frame.group(1)) == example_chart.to_html()
    # As tall as the panes need: the prices, and two formulas in panes of their own below.
    one_pane = zpk.chart(EXAMPLE_PRICES, "MyMov(close, 20, S)")._repr_html_()
    assert example_chart._native.pane_count > 1
    assert int(frame.group(2)) > int(re.search(r"height: (\d+)px", one_pane).group(1))


def test_without_the_library_a_notebook_shows_the_svg_and_html_is_refused(example_chart, tmp_path, monkeypatch):
    monkeypatch.setattr(zpk._chart, "_LIBRARY_FOLDER", str(tmp_path / "nowhere"))
    assert not zpk.draws_html_charts()
    assert example_chart._repr_html_() == example_chart.to_svg()
    with pytest.raises((OSError, ValueError), match="lightweight-charts") as refused:
        example_chart.save(tmp_path / "chart.html")
    assert "zpkhost" not in str(refused.value) and "zpk again" in str(refused.value)
    assert not (tmp_path / "chart.html").exists()


@pytest.mark.parametrize("call, error, words", [
    (lambda c, d: c.save(d / "chart.jpg"), ValueError, "jpg"),
    (lambda c, d: c.save(d / "chart"), ValueError, "chart"),
    (lambda c, d: zpk.chart(EXAMPLE_PRICES, "MyMov(close, 20,"), ValueError, ""),
    (lambda c, d: zpk.chart(EXAMPLE_PRICES, 20), TypeError, "formulas"),
    (lambda c, d: zpk.chart(EXAMPLE_PRICES, "AddN(close, 1)", panes={"AddN(close, 2)": "own"}), ValueError, "panes"),
    (lambda c, d: zpk.chart(EXAMPLE_PRICES, "AddN(close, 1)", panes={"AddN(close, 1)": "left"}), ValueError, "panes"),
    (lambda c, d: zpk.chart(EXAMPLE_PRICES, "ChannelHigh(MyMov(close, 5000, S), 1, 0)"), zpk.ZpkError, "ChannelHigh"),
])
def test_what_cannot_be_charted_is_refused_in_one_line(example_chart, tmp_path, call, error, words):
    with pytest.raises(error, match=re.escape(words)) as raised:
        call(example_chart, tmp_path)
    assert "\n" not in str(raised.value)
    assert os.listdir(tmp_path) == []


def test_a_notebook_run_by_nbconvert_holds_the_charts_html(tmp_path):
    jupyter = shutil.which("jupyter")
    # On the python purpose's package list: its absence is a machine set up short, not a pass.
    assert jupyter is not None, "no jupyter: scripts/packages.sh --install python installs jupyter-nbconvert"
    import nbformat
    # The kernel is this interpreter, which has the package installed.
    kernel = tmp_path / "jupyter" / "kernels" / "zpk-test"
    kernel.mkdir(parents=True)
    (kernel / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": "zpk test", "language": "python"}))
    notebook = nbformat.v4.new_notebook()
    notebook.cells = [nbformat.v4.new_code_cell(
        "import zpk\nchart = zpk.chart(%r, %r)\nchart" % (EXAMPLE_PRICES, FORMULAS))]
    path = tmp_path / "chart.ipynb"
    nbformat.write(notebook, str(path))
    env = dict(os.environ, JUPYTER_PATH=str(tmp_path / "jupyter"))
    done = subprocess.run([jupyter, "nbconvert", "--to", "notebook", "--execute", "--inplace",
                           "--ExecutePreprocessor.kernel_name=zpk-test", str(path)],
                          capture_output=True, text=True, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    outputs = nbformat.read(str(path), as_version=4).cells[0].outputs
    shown = outputs[0]["data"]["text/html"]
    expected = zpk.chart(EXAMPLE_PRICES, FORMULAS)._repr_html_()
    assert shown == expected
    assert ("<iframe srcdoc=" in shown) == zpk.draws_html_charts()
