"""Scans: formulas over many securities, on the local cores or on a Dask cluster."""
import math
import os

from typing import Any, Optional, Sequence, Union

import numpy as np

from . import _zpk
from ._library import Library, bundled_modules, libraries, load_name
from ._prices import price_data


def _formula_list(formulas):
    if isinstance(formulas, str):
        return [formulas]
    if not isinstance(formulas, (list, tuple)) or not all(isinstance(f, str) for f in formulas):
        raise TypeError("formulas takes a formula's text or a list of them, not %s" % _type_text(formulas))
    return list(formulas)


def _type_text(value):
    if isinstance(value, (list, tuple)):
        kinds = sorted({type(item).__name__ for item in value})
        return "a %s of %s" % (type(value).__name__, ", ".join(kinds) or "nothing")
    return type(value).__name__


def _optional_text(value, name, what):
    if value is not None and not isinstance(value, str):
        raise TypeError("%s= takes %s or None, not %s" % (name, what, type(value).__name__))
    return value


def _count(value, name, what):
    """A positive whole number or None: jobs=, batch_size=."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s= takes a whole number of %s (or None), not %s" % (name, what, type(value).__name__))
    if value < 1:
        raise ValueError("%s=%d: the number of %s is 1 or more (None for the default)" % (name, value, what))
    return int(value)


def _sources(prices):
    if isinstance(prices, (str, os.PathLike)):
        return [os.fspath(prices)]
    if isinstance(prices, (list, tuple)) and all(isinstance(p, (str, os.PathLike)) for p in prices):
        return [os.fspath(p) for p in prices]
    raise TypeError("prices takes a folder, a glob, a file or a list of them, or a mapping of symbol to "
                    "DataFrame, not %s" % _type_text(prices))


def _worker_load_names(modules):
    """What a cluster's worker loads: a bundled library by name (from its own installed package),
    any other module by its absolute path (which every worker must read)."""
    if modules is None:
        return list(bundled_modules())
    if isinstance(modules, (str, os.PathLike, Library)):
        modules = [modules]
    return [module._load_name if isinstance(module, Library) else load_name(module) for module in modules]


def _at_text(at):
    """at= as the host reads a date: a text as it stands; a date, datetime or pandas Timestamp by
    its day, YYYY-MM-DD (a scan looks at the last bar on or before a day)."""
    import datetime
    if at is None or isinstance(at, str):
        return at
    if isinstance(at, np.datetime64):
        import pandas as pd
        at = pd.Timestamp(at)
    if isinstance(at, datetime.date):  # a datetime and a Timestamp are dates too
        return at.strftime("%Y-%m-%d")
    raise TypeError("at= takes a date, a datetime, a pandas Timestamp or a text such as '2024-06-28', not %s"
                    % type(at).__name__)


def _scan_batch(modules, formulas, where, at, date_format, files):
    """One task on a worker: a batch of (symbol, path) scanned with the modules this worker process
    has loaded (each once, on its first task), rows as plain tuples. Runs on the worker's thread;
    a bad file is its row's error, never the task's."""
    return _zpk.scan_files(libraries(modules), formulas, where, at, date_format, files, 1)


def _batches(files, client, batch_size):
    if batch_size is None:
        workers = max(1, sum(client.nthreads().values()))
        batch_size = max(1, min(500, math.ceil(len(files) / (workers * 4))))
    return [files[i:i + batch_size] for i in range(0, len(files), batch_size)]


def _rows_on_cluster(client, modules, formulas, where, at, date_format, files, batch_size):
    load_names = _worker_load_names(modules)
    futures = [client.submit(_scan_batch, load_names, formulas, where, at, date_format, batch, pure=False)
               for batch in _batches(files, client, batch_size)]
    rows = []
    for batch_rows in client.gather(futures):
        rows.extend(batch_rows)
    return rows


def _frame(rows, formulas):
    import pandas as pd
    seconds = [row[2] for row in rows]
    dates = np.array([np.datetime64(s, "s") if s is not None else np.datetime64("NaT") for s in seconds],
                     dtype="datetime64[s]")
    data = {"symbol": [row[0] for row in rows], "date": dates}
    for c, formula in enumerate(formulas):
        data[formula] = np.array([np.nan if row[3][c] is None else row[3][c] for row in rows], dtype=np.float32)
    data["error"] = [row[5] for row in rows]
    return pd.DataFrame(data, columns=["symbol", "date", *formulas, "error"])


def scan(prices: Any, formulas: Union[str, Sequence[str]], modules: Any = None, where: Optional[str] = None,
         at: Any = None, client: Any = None, date_format: Optional[str] = None, jobs: Optional[int] = None,
         batch_size: Optional[int] = None) -> Any:
    """The table `zpkhost scan` prints, as a DataFrame: symbol, date (of the bar looked at), one
    float32 column per formula (NaN where the formula has no value there), error (None, or what is
    wrong with that security). Rows: the securities `where` keeps, by symbol, then the failed ones.

    prices: a folder, a glob, a file or a list of them; or, on the local cores only, a mapping of
    symbol to DataFrame. modules: names, paths or libraries (the bundled ones by default). at: the
    last bar on or before this date instead of the last bar. client: a dask.distributed Client to
    scan on its cluster, tasks of `batch_size` files; otherwise `jobs` local threads (all cores).

    ValueError for a formula or date that cannot be used, OSError for sources that name no file."""
    formulas = _formula_list(formulas)
    libs = libraries(modules)
    where = _optional_text(where, "where", "a formula's text")
    at = _at_text(at)
    date_format = _optional_text(date_format, "date_format", "a text such as 'DD.MM.YYYY'") or ""
    workers = _count(jobs, "jobs", "threads") or 0
    batch_size = _count(batch_size, "batch_size", "files")
    if hasattr(prices, "items") and not isinstance(prices, (str, os.PathLike)):
        if client is not None:
            raise ValueError("a mapping of DataFrames scans on the local cores only: give a cluster price files "
                             "its workers can read")
        tables = [(str(symbol), price_data(frame)) for symbol, frame in prices.items()]
        rows = _zpk.scan_tables(libs, formulas, where, at, tables, workers)
    else:
        sources = _sources(prices)
        files = _zpk.security_files(sources)
        if client is None:
            rows = _zpk.scan_files(libs, formulas, where, at, date_format, files, workers)
        else:
            _zpk.scan_files(libs, formulas, where, at, date_format, [], 1)  # formulas checked here, once
            rows = _rows_on_cluster(client, modules, formulas, where, at, date_format, files, batch_size)
    return _frame(_zpk.select_rows(rows), formulas)
