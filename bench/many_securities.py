#!/usr/bin/env python3
"""bench/many_securities.py FOLDER [SECURITIES] [BARS]: seeded random walks of daily bars with
volumes, one price file each (S0000.csv, S0001.csv, ...; 5,000 of 2,000 bars by default): the same
folder every time, for the scan report benchmark."""
import datetime
import os
import random
import sys


def write_security(path, bars, rng):
    day = datetime.date(2018, 1, 1)
    price = rng.uniform(5, 500)
    rows = ["Date,Open,High,Low,Close,Volume"]
    while len(rows) <= bars:
        if day.weekday() < 5:
            opening = price
            price = max(0.5, price * (1 + rng.gauss(0, 0.02)))
            high = max(opening, price) * (1 + abs(rng.gauss(0, 0.005)))
            low = min(opening, price) * (1 - abs(rng.gauss(0, 0.005)))
            rows.append(f"{day:%Y-%m-%d},{opening:.2f},{high:.2f},{low:.2f},{price:.2f},{rng.randint(1000, 5_000_000)}")
        day += datetime.timedelta(days=1)
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(rows) + "\n")


def main():
    folder = sys.argv[1]
    securities = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    bars = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    rng = random.Random(11)
    os.makedirs(folder, exist_ok=True)
    for number in range(securities):
        write_security(os.path.join(folder, f"S{number:04d}.csv"), bars, rng)


if __name__ == "__main__":
    main()
