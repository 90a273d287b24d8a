#!/usr/bin/env python3
"""Writes examples/securities/: a few securities in the shapes their price files are downloaded in,
and one download that went wrong, for the scan examples of the docs.

    python3 examples/make_securities.py              # writes examples/securities/
    python3 examples/make_securities.py other/dir    # or any other folder

Each security is a seeded random walk of make_prices.py's bars, so running this again gives the
same files byte for byte. The daily files hold 440 weekdays, to Friday 2025-08-29.

    ACME.csv     Date,Open,High,Low,Close,Adj Close,Volume, oldest first (a quote site's download)
    BRAU.csv     Datum;Eröffnung;Hoch;Tief;Schluss;Volumen, DD.MM.YYYY dates, decimal commas
                 (a German broker's export)
    GLOBEX.csv   Date,Close, newest first (an index level)
    FX5M.csv     Date,Time,Open,High,Low,Close,Volume: five-minute bars of the last four days
    ORBIT.csv    the web page a failed download saved under the security's name
"""

import datetime
import pathlib
import random
import sys

from make_prices import make_bar

LAST_DAY = datetime.date(2025, 8, 29)
DAILY_BARS = 440
INTRADAY_DAYS = 4
BARS_PER_DAY = 78  # 09:30 to 15:55, every five minutes


def weekdays_until(last, count):
    """The `count` weekdays up to and including `last`, oldest first."""
    days = []
    day = last
    while len(days) < count:
        if day.weekday() < 5:
            days.append(day)
        day -= datetime.timedelta(days=1)
    return days[::-1]


def walk(seed, start_price, count):
    """`count` bars (open, high, low, close, volume) of a walk from `start_price`."""
    rng = random.Random(seed)
    close = start_price
    bars = []
    for _ in range(count):
        bar = make_bar(rng, close)
        close = bar[3]
        bars.append(bar)
    return bars


def acme():
    days = weekdays_until(LAST_DAY, DAILY_BARS)
    rows = ["Date,Open,High,Low,Close,Adj Close,Volume"]
    for day, (open_, high, low, close, volume) in zip(days, walk(107, 42.0, DAILY_BARS)):
        # Dividends paid along the way: the adjusted close sits a little below the close.
        rows.append(f"{day.isoformat()},{open_:.2f},{high:.2f},{low:.2f},{close:.2f},{close * 0.97:.4f},{volume}")
    return rows


def german(value):
    return f"{value:.2f}".replace(".", ",")


def brau():
    days = weekdays_until(LAST_DAY, DAILY_BARS)
    rows = ["Datum;Eröffnung;Hoch;Tief;Schluss;Volumen"]
    for day, (open_, high, low, close, volume) in zip(days, walk(102, 18.5, DAILY_BARS)):
        rows.append(f"{day:%d.%m.%Y};{german(open_)};{german(high)};{german(low)};{german(close)};{volume // 10}")
    return rows


def globex():
    days = weekdays_until(LAST_DAY, DAILY_BARS)
    bars = walk(103, 4100.0, DAILY_BARS)
    rows = [f"{day.isoformat()},{bar[3]:.2f}" for day, bar in zip(days, bars)]
    return ["Date,Close", *reversed(rows)]


def fx5m():
    rows = ["Date,Time,Open,High,Low,Close,Volume"]
    # A walk in hundredths of a pip, so that the quotes get their five decimals.
    bars = iter(walk(104, 11000.0, INTRADAY_DAYS * BARS_PER_DAY))
    for day in weekdays_until(LAST_DAY, INTRADAY_DAYS):
        for index in range(BARS_PER_DAY):
            minutes = 9 * 60 + 30 + 5 * index
            *quotes, volume = next(bars)
            open_, high, low, close = (value / 10000 for value in quotes)
            rows.append(f"{day.isoformat()},{minutes // 60:02d}:{minutes % 60:02d},"
                        f"{open_:.5f},{high:.5f},{low:.5f},{close:.5f},{volume // 1000}")
    return rows


def orbit():
    return ["<!DOCTYPE html>",
            "<html><head><title>Too many requests</title></head>",
            "<body>Please try again later.</body></html>"]


def main(argv):
    folder = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).with_name("securities")
    folder.mkdir(parents=True, exist_ok=True)
    files = {"ACME.csv": acme(), "BRAU.csv": brau(), "GLOBEX.csv": globex(), "FX5M.csv": fx5m(),
             "ORBIT.csv": orbit()}
    for name, rows in files.items():
        (folder / name).write_text("\n".join(rows) + "\n", encoding="utf-8", newline="\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
