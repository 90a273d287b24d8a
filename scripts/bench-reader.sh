#!/usr/bin/env bash
# scripts/bench-reader.sh - zpkhost's price-file reader beside pandas.read_csv(..., parse_dates=...)
# on the same files in the same run. Builds zpkhost in build/perf (Release), writes the files into a
# temporary folder (a 400,000-row file of minute bars, a 100,000-row daily file, and the daily file
# in semicolons and decimal commas), then runs each program on each file three times, taking turns,
# and prints a table of medians: CPU time (user + system) per row and peak resident memory.
#
#   zpkhost:  the whole process of `zpkhost scan --prices FILE close` (reads the file, looks at its
#             last bar).
#   pandas:   the whole process of `python3 -c "import pandas; pandas.read_csv(FILE, ...)"`, and the
#             read_csv call alone (process CPU time around it, without starting Python and importing
#             pandas). Two ratios: pandas' whole process over zpkhost's (both whole processes, as
#             the aim of ten times is set), and the call alone over zpkhost's whole process (the
#             stricter one: zpkhost's start counts, Python's does not).
#
#   scripts/bench-reader.sh [ROWS]      (ROWS: rows of the minute file, 400000 by default)
#
# Needs Debian's python3-pandas under /usr/bin/python3. The machine's load is printed before and
# after: other work on a shared machine moves the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-400000}
python=/usr/bin/python3
cmake -S . -B build/perf -DCMAKE_BUILD_TYPE=Release -DZPK_BUILD_BENCH=ON -DZPK_BUILD_TESTS=OFF >/dev/null
cmake --build build/perf --target zpkhost zpk_process_usage -j "${ZPK_JOBS:-2}" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "processors: $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u '+%Y-%m-%d')"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$python" - "$work" "$rows" build/perf/bin/zpkhost build/perf/bin/zpk_process_usage <<'EOF'
import os, random, statistics, subprocess, sys

work, rows, zpkhost, process_usage = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def write(path, header, lines):
    with open(path, "w", newline="") as f:
        f.write(header)
        f.writelines(lines)

def walk(count, seed):
    rnd = random.Random(seed)
    price = 100.0
    for _ in range(count):
        open_ = price
        price *= 1.0 + rnd.gauss(0.0, 0.001)
        high = max(open_, price) * (1.0 + rnd.random() * 0.001)
        low = min(open_, price) * (1.0 - rnd.random() * 0.001)
        yield open_, high, low, price, rnd.randint(100, 100000)

def minute_file(path, count):
    lines = []
    for i, (o, h, l, c, v) in enumerate(walk(count, 1)):
        day, minute = divmod(i, 24 * 60)
        y, rest = divmod(day, 336)
        m, d = divmod(rest, 28)
        lines.append("%04d-%02d-%02d %02d:%02d:00,%.2f,%.2f,%.2f,%.2f,%d\n" %
                     (2000 + y, m + 1, d + 1, minute // 60, minute % 60, o, h, l, c, v))
    write(path, "Date,Open,High,Low,Close,Volume\n", lines)

def daily_file(path, count, semicolons):
    lines = []
    for i, (o, h, l, c, v) in enumerate(walk(count, 2)):
        y, rest = divmod(i, 336)
        m, d = divmod(rest, 28)
        if semicolons:
            cells = ["%02d.%02d.%04d" % (d + 1, m + 1, 1800 + y)] + [("%.2f" % x).replace(".", ",") for x in (o, h, l, c)]
            lines.append(";".join(cells + [str(v)]) + "\n")
        else:
            lines.append("%04d-%02d-%02d,%.2f,%.2f,%.2f,%.2f,%d\n" % (1800 + y, m + 1, d + 1, o, h, l, c, v))
    header = "Date;Open;High;Low;Close;Volume\n" if semicolons else "Date,Open,High,Low,Close,Volume\n"
    write(path, header, lines)

files = [
    ("minute bars, date-time stamps", os.path.join(work, "minutes.csv"), rows, "{}", "dict(parse_dates=['Date'])"),
    ("daily bars, YYYY-MM-DD", os.path.join(work, "daily.csv"), 100000, "{}", "dict(parse_dates=['Date'])"),
    ("daily bars, semicolons, decimal commas, DD.MM.YYYY", os.path.join(work, "daily-de.csv"), 100000, "{}",
     "dict(sep=';', decimal=',', parse_dates=['Date'], dayfirst=True)"),
]
minute_file(files[0][1], files[0][2])
daily_file(files[1][1], files[1][2], False)
daily_file(files[2][1], files[2][2], True)

def measured(command):
    """CPU seconds (user + system) and peak resident kilobytes of one process running `command`.
    It is started by zpk_process_usage: a child of this Python process would count Python's
    resident pages from before it ran the command in its peak."""
    result = subprocess.run([process_usage] + command, stdout=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command))
    seconds, kilobytes = result.stdout.split()
    return float(seconds), int(kilobytes)

def pandas_command(path, options):
    script = ("import resource, sys, time, pandas\n"
              "start = time.process_time()\n"
              "frame = pandas.read_csv(%r, **%s)\n"
              "print(time.process_time() - start, file=sys.stderr)\n" % (path, options))
    return [sys.executable, "-c", script]

def pandas_call(path, options):
    """CPU seconds of the read_csv call alone, from the process itself."""
    result = subprocess.run(pandas_command(path, options), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=True)
    return float(result.stderr.strip().splitlines()[-1])

print()
print("%-52s %9s %9s %9s %7s %7s %8s %8s %8s %9s" % ("file (rows, MB)", "zpkhost", "pandas", "pd.call", "whole",
                                                       "call", "RSS MB", "x file", "pd RSS", "rows"))
for name, path, count, _, options in files:
    ours, theirs, calls, ours_rss, theirs_rss = [], [], [], [], []
    for _ in range(3):
        seconds, rss = measured([zpkhost, "scan", "--prices", path, "close", "--jobs", "1"])
        ours.append(seconds)
        ours_rss.append(rss)
        seconds, rss = measured(pandas_command(path, options))
        theirs.append(seconds)
        theirs_rss.append(rss)
        calls.append(pandas_call(path, options))
    size_mb = os.path.getsize(path) / 1e6
    ns = lambda s: statistics.median(s) / count * 1e9
    print("%-52s %6.0f ns %6.0f ns %6.0f ns %6.1fx %6.1fx %8.1f %8.2f %8.1f %9d" % (
        "%s (%.1f MB)" % (name, size_mb), ns(ours), ns(theirs), ns(calls),
        statistics.median(theirs) / statistics.median(ours), statistics.median(calls) / statistics.median(ours),
        statistics.median(ours_rss) / 1024, statistics.median(ours_rss) * 1024 / os.path.getsize(path),
        statistics.median(theirs_rss) / 1024, count))
print()
print("zpkhost and pandas: CPU of the whole process per row; pd.call: pandas' read_csv call alone;")
print("whole: pandas / zpkhost; call: pd.call / zpkhost; RSS: zpkhost's peak resident memory, x file: that")
print("over the file's size;")
print("medians of three runs, taking turns.")
EOF
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
