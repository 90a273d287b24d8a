"""The ZPK indicator libraries from Python.

Every function of a plug-in module is a Python function over numpy arrays and pandas Series, giving
the bits `zpkhost run` gives; formulas are evaluated as `zpkhost run` evaluates them, and scans
give the rows of `zpkhost scan`, on the local cores or on a Dask cluster.

    import zpk
    prices = zpk.read_prices("prices.csv")
    zen = zpk.load("ZENOBAR")
    zen.MyMov(prices.close, Period=20, Method="Exponential")
    zpk.evaluate(prices, "MyMov(BrevanePeriod(close), 10, E)")
    zpk.chart(prices, ["MyMov(close, 20, S)"]).save("chart.png")   # or shown inline in a notebook
    zpk.scan("prices/", ["MyMov(close, 20, S)"], where="close > MyMov(close, 20, S)")
"""
from . import _zpk
from ._chart import Chart, chart, draws_html_charts
from ._library import Function, Library, ZpkArray, ZpkError, bundled_modules, load
from ._prices import PriceFileNote, evaluate, read_prices
from ._scan import scan

__version__ = _zpk.__version__

__all__ = ["Chart", "Function", "Library", "PriceFileNote", "ZpkArray", "ZpkError", "bundled_modules", "chart", "draws_html_charts",
           "evaluate", "load", "read_prices", "scan", "__version__"]

try:  # the DataFrame accessor prices.zpk, where pandas is installed
    from . import _accessor  # noqa: F401
except ImportError:
    pass
