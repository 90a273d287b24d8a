"""Price files and tables: read with the host's reader, handed to calls and formulas."""
import os

import numpy as np

from . import _zpk
from ._library import _result, libraries

# A DataFrame's column names as the reader takes a file's header: any letter case, without spaces,
# '_' and '-'.
_COLUMN_NAMES = {"open": "open", "high": "high", "low": "low", "close": "close", "volume": "volume",
                 "vol": "volume", "oi": "oi", "openinterest": "oi", "openint": "oi"}


def _column_key(name):
    return "".join(c for c in str(name).lower() if c not in " _-")


def read_prices(path, date_format=None):
    """The price file at `path` read as `zpkhost run` reads it (every dialect it takes; `date_format`
    as its --date-format), as a DataFrame indexed by date (and time), float32 columns open, high,
    low, close and, where the file has them, volume and oi. OSError naming the file and the reason
    when it cannot be read."""
    import pandas as pd
    data = _zpk.read_prices(os.fspath(path), date_format or "")
    frame = pd.DataFrame(data.columns(), index=_index_of(data), copy=False)
    return frame


def _index_of(data):
    import pandas as pd
    return pd.DatetimeIndex(data.seconds().astype("datetime64[s]"), name="datetime" if data.has_times else "date")


def _dates_of(index, bars):
    """year, month, day, second-of-day (-1 for daily bars) of a DatetimeIndex, or Nones."""
    import pandas as pd
    if not isinstance(index, pd.DatetimeIndex) or len(index) != bars:
        return None, None, None, None
    seconds = (index.hour * 3600 + index.minute * 60 + index.second).to_numpy(dtype=np.int64)
    if not seconds.any():
        seconds = np.full(bars, -1, dtype=np.int64)
    return (index.year.to_numpy(dtype=np.int64), index.month.to_numpy(dtype=np.int64),
            index.day.to_numpy(dtype=np.int64), seconds)


def price_data(prices):
    """The host's table of a DataFrame of prices (columns in any letter case), or of a file path."""
    if isinstance(prices, _zpk.PriceData):
        return prices
    if isinstance(prices, (str, os.PathLike)):
        return _zpk.read_prices(os.fspath(prices), "")
    columns = {}
    for name in prices.columns:
        key = _COLUMN_NAMES.get(_column_key(name))
        if key is not None and key not in columns:
            columns[key] = np.asarray(prices[name])
    missing = [name for name in ("open", "high", "low", "close") if name not in columns]
    if missing:
        raise ValueError("the prices have no %s column (they need open, high, low, close; volume and oi "
                         "are optional)" % ", ".join(missing))
    year, month, day, second = _dates_of(prices.index, len(prices))
    return _zpk.PriceData(len(prices), columns, year, month, day, second)


def evaluate(prices, formula, modules=None):
    """`formula` evaluated on `prices` (a DataFrame or a price file's path) as `zpkhost run`
    evaluates it, with the functions of `modules` (names, paths or libraries; the bundled ones by
    default): a float32 Series on the prices' index, NaN outside the formula's range."""
    table = price_data(prices)
    values, first, last = _zpk.evaluate(libraries(modules), table, formula)
    index = _index_of(table) if isinstance(prices, (str, os.PathLike)) else prices.index
    return _result(values, first, last, index, formula)
