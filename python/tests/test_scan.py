"""Scans give zpkhost scan's rows, on the local cores and on a cluster of worker processes."""
import csv
import io
import logging
import os
import shutil

import numpy as np
import pytest

import zpk
from conftest import BUNDLED, EXAMPLE_PRICES, bits, cell_value, zpkhost

FORMULAS = ["MyMov(close, 20, S)", "volume / 1000", "ChannelHigh(MyMov(close, 100, S), 1, 0)",
            "close - MyMov(BrevanePeriod(close), 10, E)"]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """Securities of different lengths, one without volumes, one whose short history fails a
    formula, one that is no price file."""
    folder = tmp_path_factory.mktemp("securities")
    with open(EXAMPLE_PRICES) as f:
        lines = f.readlines()
    for symbol, bars in [("AAA", 300), ("CCC", 2000), ("DDD", 900), ("BBB", 40), ("EEE", 1200)]:
        (folder / (symbol + ".csv")).write_text("".join(lines[:1 + bars]))
    without_volume = ["%s\n" % ",".join(line.rstrip("\n").split(",")[:5]) for line in lines[:600]]
    (folder / "NOV.csv").write_text("".join(without_volume))
    (folder / "BAD.csv").write_text("Date,Open,High,Low,Close\n2020-01-02,1,2,0.5,1.5\n2020-01-03,1,2,x,1.5\n")
    return str(folder)


def zpkhost_scan(sources, formulas, *options):
    args = ["scan", "--jobs", "2"]
    for source in sources:
        args += ["--prices", source]
    for module in BUNDLED:
        args += ["--module", module]
    out, _, status = zpkhost(*args, *formulas, *options, check=False)
    assert status in (0, 1), out
    rows = list(csv.reader(io.StringIO(out)))
    assert rows[0] == ["Symbol", "Date", *formulas, "Error"]
    return rows[1:]


def assert_same_rows(frame, rows, formulas):
    assert list(frame.columns) == ["symbol", "date", *formulas, "error"]
    assert list(frame.symbol) == [row[0] for row in rows]
    dates = ["" if np.isnat(d) else str(d)[:10] for d in frame.date.to_numpy()]
    assert dates == [row[1] for row in rows]
    for c, formula in enumerate(formulas):
        assert frame[formula].dtype == np.float32
        expected = np.array([cell_value(row[2 + c]) for row in rows], dtype=np.float32)
        assert (bits(frame[formula]) == bits(expected)).all(), formula
    assert [e if e is not None else "" for e in frame.error] == [row[-1] for row in rows]


@pytest.mark.parametrize("options", [{}, {"where": "close > MyMov(close, 50, S)"}, {"at": "2019-06-28"}])
def test_local_scan_of_a_folder_gives_zpkhost_scans_rows(folder, options):
    flags = [word for name, value in options.items() for word in ("--" + name, value)]
    rows = zpkhost_scan([folder], FORMULAS, *flags)
    assert_same_rows(zpk.scan(folder, FORMULAS, **options), rows, FORMULAS)
    assert_same_rows(zpk.scan(folder, FORMULAS, jobs=1, **options), rows, FORMULAS)


def test_failed_rows_say_why_after_the_others(folder):
    frame = zpk.scan(folder, FORMULAS)
    errors = dict(zip(frame.symbol, frame.error))
    assert "line 3: Low 'x' is not a number" in errors["BAD"]
    assert "no Volume column" in errors["NOV"]
    assert "ChannelHigh(MyMov(close, 100, S), 1, 0) failed" in errors["BBB"]
    assert list(frame.symbol[-3:]) == ["BAD", "BBB", "NOV"]


def test_sources_as_a_glob_a_list_and_a_mapping(folder):
    everything = zpk.scan(folder, FORMULAS)
    by_glob = zpk.scan(os.path.join(folder, "???.csv"), FORMULAS)
    assert list(by_glob.symbol) == list(everything.symbol)
    files = [os.path.join(folder, name) for name in ("CCC.csv", "AAA.csv")]
    listed = zpk.scan(files, FORMULAS[0])
    assert list(listed.symbol) == ["AAA", "CCC"]
    frames = {symbol: zpk.read_prices(os.path.join(folder, symbol + ".csv")) for symbol in ("AAA", "CCC", "DDD", "EEE")}
    mapped = zpk.scan(frames, FORMULAS, at="2019-06-28")
    from_files = zpk.scan([os.path.join(folder, s + ".csv") for s in frames], FORMULAS, at="2019-06-28")
    for formula in FORMULAS:
        assert (bits(mapped[formula]) == bits(from_files[formula])).all()
    assert list(mapped.date) == list(from_files.date)


def test_scan_input_errors_are_raised_before_anything_is_scanned(folder, tmp_path):
    with pytest.raises(ValueError, match="ends where an argument should be"):
        zpk.scan(folder, "MyMov(close,")
    with pytest.raises(ValueError, match="no function Nope"):
        zpk.scan(folder, "Nope(close)")
    with pytest.raises(ValueError, match="is no date"):
        zpk.scan(folder, FORMULAS, at="someday")
    with pytest.raises(OSError):
        zpk.scan(str(tmp_path / "none"), FORMULAS)


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=logging.ERROR, timeout=120)
    client = distributed.Client(cluster, timeout=120)
    yield client
    client.close()
    cluster.close()


def loaded_modules():
    return sorted(os.path.basename(path) for path in zpk._library._loaded)


def test_cluster_scan_with_a_bad_file_gives_zpkhost_scans_rows_on_the_workers(folder, client):
    assert all(not names for names in client.run(loaded_modules).values())
    rows = zpkhost_scan([folder], FORMULAS)
    frame = zpk.scan(folder, FORMULAS, client=client, batch_size=2)
    assert_same_rows(frame, rows, FORMULAS)
    # The tasks ran in the worker processes, which loaded the modules there, once each.
    on_workers = client.run(loaded_modules)
    assert len(on_workers) == 2 and all(names == ["Ambrel.so", "Brevane.so", "ZENOBAR.so"] for names in on_workers.values())
    where = "close > MyMov(close, 50, S)"
    assert_same_rows(zpk.scan(folder, FORMULAS, where=where, client=client), zpkhost_scan([folder], FORMULAS, "--where", where),
                     FORMULAS)


def test_cluster_scan_refuses_what_its_workers_cannot_have(folder, client):
    with pytest.raises(ValueError, match="local cores only"):
        zpk.scan({"AAA": zpk.read_prices(os.path.join(folder, "AAA.csv"))}, FORMULAS, client=client)
    with pytest.raises(ValueError, match="ends where an argument should be"):
        zpk.scan(folder, "MyMov(close,", client=client)
