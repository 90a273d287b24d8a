"""What the Python package adds, side by side with its C++ twin in one run.

    /usr/bin/python3 python/bench/python_bench.py BUILD_DIR [--securities 5000] [--bars 2000]

BUILD_DIR: a build of the python preset with ZPK_BUILD_BENCH=ON (for zpk_python_call_twin), whose
package is importable (installed into the running interpreter's venv, or on PYTHONPATH).

1. A call: MyMov(close, 5, Simple) on 16 bars (11 of them computed) and MyMov(close, 20, Simple)
   on 1,000,000 bars, from Python (numpy in, numpy out) and through the host's calculation in C++;
   nanoseconds a call, medians of 7 rounds. Beside them on 1,000,000 bars, the same averages by
   numpy's and pandas' own means: a convolution, rolling(20).mean(), ewm(span=20).mean().
2. Two threads calling at once against the same calls one after the other.
3. A scan of a generated folder: zpkhost scan --jobs 2, zpk.scan on the local cores (jobs=2), and
   zpk.scan on a LocalCluster of two worker processes.
"""
import argparse
import logging
import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import zpk


def close_like(bars):
    return (100.0 + 10.0 * np.sin(np.arange(bars) * 0.01)).astype(np.float32)


def median_ns(call, calls, rounds=7):
    spent = []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(calls):
            call()
        spent.append((time.perf_counter_ns() - start) / calls)
    return sorted(spent)[rounds // 2]


def bench_calls(build):
    """What a call from Python adds to the same call through the host's calculation."""
    zen = zpk.load("ZENOBAR")
    twin = os.path.join(build, "bin", "zpk_python_call_twin")
    module = os.path.join(build, "modules", "ZENOBAR.so")
    print("1. MyMov(close, PERIOD, Simple): nanoseconds a call (median of 7 rounds)")
    print("   %10s %6s %12s %12s %12s %12s" % ("bars", "period", "C++ host", "Python f32", "added", "Python f64"))
    # A period shorter than the bars, so that the short call computes bars, not only its frame.
    for bars, period, calls in ((16, 5, 100_000), (1_000_000, 20, 20)):
        close = close_like(bars)
        close64 = close.astype(np.float64)
        host = float(subprocess.check_output([twin, module, "MyMov", str(period), "0", str(bars), str(calls)], text=True))
        python = median_ns(lambda: zen.MyMov(close, period, "S"), calls)
        assert not np.isnan(zen.MyMov(close, period, "S")).all()
        python64 = median_ns(lambda: zen.MyMov(close64, period, "S"), calls)
        print("   %10d %6d %12.0f %12.0f %12.0f %12.0f" % (bars, period, host, python, python - host, python64))


def bench_peers():
    """The same averages on 1,000,000 bars by zpk and by numpy's and pandas' own means, in one run."""
    import pandas as pd
    zen = zpk.load("ZENOBAR")
    bars, calls = 1_000_000, 20
    close = close_like(bars)
    close64 = close.astype(np.float64)
    series = pd.Series(close64)
    window = np.full(20, 1 / 20)
    rows = [
        ("simple, 20 bars", "zen.MyMov(close, 20, 'S')", lambda: zen.MyMov(close, 20, "S")),
        ("", "np.convolve(close, ones(20)/20, 'valid')", lambda: np.convolve(close64, window, "valid")),
        ("", "pd.Series.rolling(20).mean()", lambda: series.rolling(20).mean()),
        ("exponential, 20", "zen.MyMov(close, 20, 'E')", lambda: zen.MyMov(close, 20, "E")),
        ("", "pd.Series.ewm(span=20, adjust=False).mean()", lambda: series.ewm(span=20, adjust=False).mean()),
        ("weighted, 20", "zen.MyMov(close, 20, 'W')", lambda: zen.MyMov(close, 20, "W")),
        ("", "np.convolve(close, weights 1..20)", lambda: np.convolve(close64, np.arange(20, 0, -1) / 210, "valid")),
    ]
    print("1b. 1,000,000 bars, milliseconds a call (median of 7 rounds), each against zpk's in its group")
    base = None
    for group, what, call in rows:
        ms = median_ns(call, calls) / 1e6
        base = ms if group else base
        print("   %-16s %-46s %8.2f ms  %5.2fx zpk's time" % (group, what, ms, ms / base))


def bench_threads():
    zen = zpk.load("ZENOBAR")
    close = close_like(1_000_000)
    calls = 10

    def work():
        for _ in range(calls):
            zen.MyMov(close, 400, "W")

    start = time.perf_counter()
    work()
    work()
    alone = time.perf_counter() - start
    threads = [threading.Thread(target=work) for _ in range(2)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    together = time.perf_counter() - start
    print("2. 2 x %d calls of MyMov(close, 400, W) on 1,000,000 bars: one after the other %.2f s, "
          "two threads at once %.2f s (%.2fx)" % (calls, alone, together, alone / together))


def write_securities(folder, securities, bars):
    rng = np.random.default_rng(11)
    days = np.datetime64("2000-01-03") + np.arange(bars)
    day_text = [str(d) for d in days]
    for s in range(securities):
        close = 50 + np.cumsum(rng.normal(0, 0.5, bars))
        close = np.abs(close) + 1
        rows = ["%s,%.2f,%.2f,%.2f,%.2f,%d\n" % (day_text[i], close[i], close[i] + 0.5, close[i] - 0.5, close[i],
                                                  1000 + i) for i in range(bars)]
        with open(os.path.join(folder, "S%05d.csv" % s), "w") as f:
            f.write("Date,Open,High,Low,Close,Volume\n")
            f.writelines(rows)


def bench_scan(build, securities, bars):
    import distributed
    formulas = ["MyMov(close, 20, S)", "close - MyMov(BrevanePeriod(close), 10, E)"]
    zpkhost = os.path.join(build, "bin", "zpkhost")
    modules = [os.path.join(build, "modules", name + ".so") for name in ("Ambrel", "Brevane", "ZENOBAR")]
    with tempfile.TemporaryDirectory() as folder:
        start = time.perf_counter()
        write_securities(folder, securities, bars)
        print("3. scan of %d securities of %d bars (written in %.0f s), formulas %s"
              % (securities, bars, time.perf_counter() - start, formulas))
        args = [zpkhost, "scan", "--jobs", "2", "--prices", folder]
        for module in modules:
            args += ["--module", module]
        start = time.perf_counter()
        subprocess.run(args + formulas, check=False, stdout=subprocess.DEVNULL)
        host = time.perf_counter() - start
        print("   zpkhost scan --jobs 2      %7.2f s" % host, flush=True)
        # A session's first scan also imports pandas (about 0.4 s here) and loads the modules: paid
        # once, before the clock, as a session that has scanned before has paid it.
        first_files = sorted(os.path.join(folder, name) for name in os.listdir(folder))[:8]
        zpk.scan(first_files, formulas, jobs=2)
        start = time.perf_counter()
        zpk.scan(folder, formulas, jobs=2)
        local = time.perf_counter() - start
        print("   zpk.scan(jobs=2)           %7.2f s  (%.2f of zpkhost's speed)" % (local, host / local), flush=True)
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                                      silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
            # Workers started, zpk imported and the modules loaded in each worker process, before the
            # clock: eight one-file tasks, which the scheduler spreads over both workers.
            zpk.scan(first_files, formulas, client=client, batch_size=1)
            start = time.perf_counter()
            frame = zpk.scan(folder, formulas, client=client)
            cluster_seconds = time.perf_counter() - start
        print("   zpk.scan(client=2 workers) %7.2f s  (%.2f of zpkhost's speed), %d rows"
              % (cluster_seconds, host / cluster_seconds, len(frame)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--securities", type=int, default=5000)
    parser.add_argument("--bars", type=int, default=2000)
    parser.add_argument("--scan-only", action="store_true")
    parser.add_argument("--calls-only", action="store_true", help="the calls and threads, no scan")
    options = parser.parse_args()
    # The load says how far the figures of a shared machine can be trusted.
    print("zpk %s, Python %s, numpy %s, %d processors, load %.1f %.1f %.1f"
          % ((zpk.__version__, sys.version.split()[0], np.__version__, os.cpu_count()) + os.getloadavg()))
    if not options.scan_only:
        bench_calls(options.build)
        bench_peers()
        bench_threads()
    if not options.calls_only:
        bench_scan(options.build, options.securities, options.bars)


if __name__ == "__main__":
    main()
