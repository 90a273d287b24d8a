"""Calls from many threads at once give what the same calls give alone, and every plug-in call and
file read lets other Python threads run meanwhile."""
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zpk
from conftest import EXAMPLE_PRICES, bits


def calls(prices):
    z, b = zpk.load("ZENOBAR"), zpk.load("Brevane")
    close = prices.close.to_numpy()
    return [
        lambda: z.MyMov(close, 10, "S"),
        lambda: z.MyMov(close * 1.01, 25, "W"),
        lambda: b.BrevanePeriod(close),
        lambda: b.ChannelHigh(prices.high, 1.5, 0, prices=prices),
        lambda: z.SumArrays("HLC", prices=prices),
        lambda: zpk.evaluate(prices, "MyMov(BrevanePeriod(close), 10, E) - close"),
        lambda: zpk.evaluate(prices, "ChannelLow(low, 1, 14) < close"),
        lambda: zpk.read_prices(EXAMPLE_PRICES).close,
    ]


def test_calls_from_many_threads_give_the_results_of_the_same_calls_alone():
    prices = zpk.read_prices(EXAMPLE_PRICES)
    work = calls(prices)
    alone = [bits(call()) for call in work]
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(lambda i: bits(work[i % len(work)]()), range(16 * len(work))))
    for i, got in enumerate(together):
        assert (got == alone[i % len(work)]).all(), i % len(work)


def long_calls(tmp_path):
    """Calls of some hundreds of milliseconds: a plug-in call, a formula, a file read."""
    rng = np.random.default_rng(7)
    close = (100 + np.cumsum(rng.normal(0, 1, 3_000_000))).astype(np.float32)
    path = tmp_path / "long.csv"
    bars = 100_000  # days from 1800: within the dates pandas holds
    days = np.datetime64("1800-01-01") + np.arange(bars)
    with open(path, "w") as f:
        f.write("Date,Open,High,Low,Close\n")
        f.writelines("%s,%.2f,%.2f,%.2f,%.2f\n" % (d, c, c + 1, c - 1, c) for d, c in zip(days, close[:bars]))
    prices = zpk.read_prices(path)
    zen = zpk.load("ZENOBAR")
    return {
        "plug-in call": lambda: zen.MyMov(close, 400, "W"),
        "formula": lambda: zpk.evaluate(prices, "MyMov(close, 400, W) + MyMov(high, 300, W)"),
        "file read": lambda: zpk.read_prices(path),
    }


@pytest.fixture
def no_forced_switches():
    """The interpreter never takes the GIL from a thread that holds it: another thread runs only
    where the holder lets it go."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    yield
    sys.setswitchinterval(interval)


def test_other_threads_run_during_calls_and_reads(tmp_path, no_forced_switches):
    work = long_calls(tmp_path)
    ticks = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0)  # lets the GIL go, so that the caller gets it back when its call ends

    counter = threading.Thread(target=count)
    counter.start()
    try:
        for what, call in work.items():
            before = ticks[0]
            call()
            assert ticks[0] > before, what + " held the GIL throughout"
    finally:
        stop.set()
        counter.join()
