"""Price files and tables: read with the host's reader, handed to calls and formulas."""
import os
import warnings
from typing import IO, Any, Mapping, Optional, Sequence, Union

import numpy as np

from . import _zpk
from ._library import _result, libraries

# A DataFrame's column names as the reader takes a file's header: any letter case, without spaces,
# '_' and '-'.
_COLUMN_NAMES = {"open": "open", "high": "high", "low": "low", "close": "close", "volume": "volume",
                 "vol": "volume", "oi": "oi", "openinterest": "oi", "openint": "oi"}


def _column_key(name):
    return "".join(c for c in str(name).lower() if c not in " _-")


_READ_MISSING = {"raise": "", "previous": "previous", "skip": "skip", "nan": "nan"}


def _missing_word(missing, choices=("raise", "previous", "skip")):
    if not isinstance(missing, str):
        raise TypeError("missing= takes a text (%s), not %s"
                        % (", ".join(repr(c) for c in choices), type(missing).__name__))
    if missing not in choices:
        raise ValueError("missing=%r is none of %s" % (missing, ", ".join(repr(c) for c in choices)))
    return missing


def _columns_option(columns):
    if columns is None:
        return ""
    if isinstance(columns, str):
        return columns
    if hasattr(columns, "items"):
        return ",".join("%s=%s" % (column, name) for column, name in columns.items())
    raise TypeError("columns= takes a mapping such as {'Date': 'Tag', 'Close': 'Kurs'}, not %s"
                    % type(columns).__name__)


def _decimal_comma_option(decimal_comma):
    if decimal_comma is None:
        return ""
    if isinstance(decimal_comma, bool):
        return "yes" if decimal_comma else "no"
    raise TypeError("decimal_comma= takes True, False or None, not %s" % type(decimal_comma).__name__)


def _date_format_option(date_format):
    if date_format is None:
        return ""
    if isinstance(date_format, str):
        return date_format
    raise TypeError("date_format= takes a text such as 'DD.MM.YYYY', not %s" % type(date_format).__name__)


def read_prices(source: Union[str, "os.PathLike[str]", IO[str], IO[bytes]], date_format: Optional[str] = None, *,
                missing: str = "raise", decimal_comma: Optional[bool] = None,
                columns: Union[None, str, Mapping[str, str]] = None) -> Any:
    """The price file `source` read as `zpkhost run` reads it, as a DataFrame indexed by date (and
    time), float32 columns open, high, low, close and, where the file has them, volume and oi.

    source: a path, or a file object open for reading in text or binary mode (a StringIO).
    date_format: how every date is written ("DD.MM.YYYY"); told from the file when None.
    missing: what to do with a blank cell between a column's values: "raise" (the default),
    "previous" (the value before it carried), "skip" (its row left out) or "nan" (left as NaN; the
    functions' numeric rules take NaN as a very large number, so an indicator over it gives figures
    that look like answers: use "nan" only to look at the file).
    decimal_comma: True or False when the file's commas inside numbers are (or are not) its decimal
    marks; told from the file when None.
    columns: the header's names for the columns the reader does not know, {"Date": "Tag", "Close":
    "Kurs"}.

    The reader's notes (rows it passed over) are in `frame.attrs["notes"]`. OSError naming the file
    and the reason when it cannot be opened, ValueError when it is no price file these options read.
    """
    import pandas as pd
    options = dict(date_format=_date_format_option(date_format),
                   missing=_READ_MISSING[_missing_word(missing, tuple(_READ_MISSING))],
                   decimal_comma=_decimal_comma_option(decimal_comma), columns=_columns_option(columns))
    if isinstance(source, (str, os.PathLike)):
        data = _zpk.read_prices(os.fspath(source), **options)
    elif hasattr(source, "read"):
        text = source.read()
        if isinstance(text, str):
            text = text.encode("utf-8")
        if not isinstance(text, bytes):
            raise TypeError("source's read() gave %s, not text or bytes" % type(text).__name__)
        data = _zpk.parse_prices(text, _source_name(source), **options)
    else:
        raise TypeError("source takes a path or a file object open for reading, not %s" % type(source).__name__)
    frame = pd.DataFrame(data.columns(), index=_index_of(data), copy=False)
    notes = list(data.notes)
    if data.unused_columns:
        notes.append("%s: column%s %s not read (the reader takes Date, Time, Open, High, Low, Close, Volume, "
                     "OpenInterest; columns= names others)"
                     % (_source_name(source), "s" if len(data.unused_columns) > 1 else "",
                        ", ".join(data.unused_columns)))
        warnings.warn(PriceFileNote(notes[-1]), stacklevel=2)
    frame.attrs["notes"] = notes
    return frame


class PriceFileNote(UserWarning):
    """What read_prices passed over in a file (columns it does not read), shown once as a warning
    and kept in the frame's attrs["notes"]."""


def _source_name(source):
    if isinstance(source, (str, os.PathLike)):
        return os.fspath(source)
    return str(getattr(source, "name", "<" + type(source).__name__ + ">"))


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


def price_data(prices, missing=None):
    """The host's table of a DataFrame of prices (columns in any letter case), or of a file path;
    a missing value between a column's values refused, carried or left for a call to skip as
    `missing` says."""
    if isinstance(prices, _zpk.PriceData):
        return prices
    missing = _missing_word("raise" if missing is None else missing)
    if isinstance(prices, (str, os.PathLike)):
        return _zpk.read_prices(os.fspath(prices), missing=_READ_MISSING[missing])
    if not hasattr(prices, "columns") or not hasattr(prices, "index"):
        raise TypeError("prices= takes a DataFrame of open, high, low, close (volume, oi) or a price file's path, "
                        "not %s" % type(prices).__name__)
    columns = {}
    for name in prices.columns:
        key = _COLUMN_NAMES.get(_column_key(name))
        if key is not None and key not in columns:
            columns[key] = prices[name]
    missing_columns = [name for name in ("open", "high", "low", "close") if name not in columns]
    if missing_columns:
        raise ValueError("the prices have no %s column (they need open, high, low, close; volume and oi "
                         "are optional)" % ", ".join(missing_columns))
    year, month, day, second = _dates_of(prices.index, len(prices))
    return _zpk.PriceData(len(prices), columns, year, month, day, second, missing, prices.index)


def evaluate(prices: Any, formula: Union[str, Sequence[str]], modules: Any = None, *, missing: str = "raise") -> Any:
    """`formula` evaluated on `prices` (a DataFrame or a price file's path) as `zpkhost run`
    evaluates it, with the functions of `modules` (names, paths or libraries; the bundled ones by
    default): a float32 Series on the prices' index, NaN outside the formula's range, named by the
    formula; a list of formulas gives a DataFrame of such columns.

    missing: what to do with a missing value between the values of a price column: "raise" (the
    default), "previous" (the value before it carried) or "skip" (the formula computed on the other
    bars, NaN on that bar). Only the prices given are looked at, never what the formula computes."""
    if isinstance(formula, str):
        formulas = [formula]
    elif isinstance(formula, (list, tuple)) and all(isinstance(f, str) for f in formula):
        formulas = list(formula)
    else:
        raise TypeError("formula takes a formula's text or a list of them, not %s" % type(formula).__name__)
    table = price_data(prices, missing)
    skip = missing == "skip" and not isinstance(prices, (str, os.PathLike))
    libs = libraries(modules)
    index = _index_of(table) if isinstance(prices, (str, os.PathLike)) else prices.index
    results = [_result(*_zpk.evaluate(libs, table, text, skip), index, text) for text in formulas]
    if isinstance(formula, str):
        return results[0]
    import pandas as pd
    return pd.concat(results, axis=1) if results else pd.DataFrame(index=index)
