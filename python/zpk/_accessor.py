"""prices.zpk: the functions and formulas on a DataFrame of prices, for the pandas habit."""
import pandas as pd

from ._library import bundled_modules, load
from ._prices import evaluate


@pd.api.extensions.register_dataframe_accessor("zpk")
class PricesAccessor:
    """The bundled libraries' functions and `evaluate` on a DataFrame of prices (open, high, low,
    close, optionally volume and oi): `prices.zpk.MyMov(20, "E")` is
    `zen.MyMov(prices.close, 20, "E", prices=prices)`, a data argument not given being the close;
    `prices.zpk.evaluate("MyMov(close, 20, E)")` is `zpk.evaluate(prices, ...)`."""

    def __init__(self, prices):
        self._prices = prices

    def evaluate(self, formula, modules=None, *, missing="raise"):
        return evaluate(self._prices, formula, modules, missing=missing)

    def _function(self, name):
        for module in bundled_modules():
            library = load(module)
            if name in library.functions:
                return library[name]
        return None

    def __getattr__(self, name):
        function = None if name.startswith("_") else self._function(name)
        if function is None:
            raise AttributeError("no bundled function '%s' (prices.zpk has %s)" % (name, ", ".join(self._names())))
        return _OnPrices(function, self._prices)

    def _names(self):
        return [name for module in bundled_modules() for name in load(module).functions]

    def __dir__(self):
        return sorted(set(list(super().__dir__()) + self._names()))


class _OnPrices:
    """A function called on the accessor's prices; its data arguments default to the close."""

    def __init__(self, function, prices):
        self._function = function
        self._prices = prices
        self.__doc__ = function.__doc__
        self.__name__ = function.name

    def __call__(self, *args, missing="raise", **kwargs):
        arguments = self._function.info["arguments"]
        if len(args) < len(arguments):
            # The data arguments not named take the close; the values given fill the others in order.
            named = set(kwargs)
            given = iter(args)
            placed = {}
            for arg in arguments:
                if arg["name"] in named:
                    continue
                if arg["type"] == "data" and len(args) + len(named) < len(arguments):
                    placed[arg["name"]] = "close"
                    continue
                value = next(given, None)
                if value is not None:
                    placed[arg["name"]] = value
            kwargs.update(placed)
            args = ()
        return self._function(*args, prices=self._prices, missing=missing, **kwargs)
