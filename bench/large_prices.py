#!/usr/bin/env python3
"""bench/large_prices.py FILE [BARS]: a seeded random walk of one-minute bars (09:30 to 16:00 on
weekdays), 1,000,000 of them by default: the same file every time, for the chart page benchmark."""
import datetime
import random
import sys


def main():
    path = sys.argv[1]
    bars = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    rng = random.Random(7)
    day = datetime.date(2022, 1, 3)
    price = 100.0
    written = 0
    with open(path, "w", encoding="ascii") as out:
        out.write("Date,Time,Open,High,Low,Close,Volume\n")
        while written < bars:
            if day.weekday() < 5:
                for minute in range(9 * 60 + 30, 16 * 60):
                    if written == bars:
                        break
                    opening = price
                    price = max(1.0, price * (1 + rng.gauss(0, 0.001)))
                    high = max(opening, price) * (1 + abs(rng.gauss(0, 0.0005)))
                    low = min(opening, price) * (1 - abs(rng.gauss(0, 0.0005)))
                    out.write(f"{day:%Y-%m-%d},{minute // 60:02d}:{minute % 60:02d},{opening:.2f},{high:.2f},"
                              f"{low:.2f},{price:.2f},{rng.randint(100, 9000)}\n")
                    written += 1
            day += datetime.timedelta(days=1)


if __name__ == "__main__":
    main()
