"""Plug-in modules loaded by name or path, and their functions as Python callables."""
import os
import threading
from typing import Any, Dict, List, Optional, Sequence, Union

import numpy as np

from . import _docs, _zpk

_MODULES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "modules")


class ZpkError(RuntimeError):
    """A plug-in's call failed: the message names the call, `error_text` is what the plug-in said."""

    def __init__(self, message: str, error_text: str = "") -> None:
        super().__init__(message)
        self.error_text = error_text


class ZpkArray(np.ndarray):
    """A function's output: float32, NaN outside the range the function reported, which
    `first_valid` and `last_valid` give as 0-based positions (None when the range is empty).
    Arrays derived from it (slices, arithmetic) have no range: None."""

    # The range lives in slots, not in an instance dict: an array with a dict costs a short call
    # more to make and to free. Derived arrays leave the slots unset and read None, without a
    # Python-level __array_finalize__ on every view.
    __slots__ = ("_first_valid", "_last_valid")

    def _range_end(slot):
        return property(lambda self: getattr(self, slot, None),
                        lambda self, position: setattr(self, slot, position))

    first_valid = _range_end("_first_valid")
    last_valid = _range_end("_last_valid")
    del _range_end

    # A pickled or copied output is the same output: its range goes with it.
    def __reduce__(self):
        constructor, arguments, state = super().__reduce__()
        return constructor, arguments, (state, self.first_valid, self.last_valid)

    def __setstate__(self, state):
        array_state, first, last = state
        super().__setstate__(array_state)
        self._first_valid, self._last_valid = first, last

    def __copy__(self):
        return self._with_range(np.ndarray.__copy__(self))

    def __deepcopy__(self, memo):
        return self._with_range(np.ndarray.__deepcopy__(self, memo))

    def _with_range(self, out):
        out._first_valid, out._last_valid = self.first_valid, self.last_valid
        return out


def _float_values(values):
    """A data argument whose numpy form holds Python objects, as float64 with NaN for its missing
    values: pandas' nullable columns (Float64, Int64 with NA), a list holding None. None when it is
    no sequence of numbers and missing values."""
    to_numpy = getattr(values, "to_numpy", None)
    try:
        if to_numpy is not None and not isinstance(values, np.ndarray):
            return np.asarray(to_numpy(dtype=np.float64, na_value=np.nan))
        items = [np.nan if item is None or _is_na(item) else item for item in values]
        if not all(isinstance(item, (int, float, np.integer, np.floating)) and not isinstance(item, bool)
                   for item in items):
            return None
        return np.asarray(items, dtype=np.float64)
    except (TypeError, ValueError):
        return None


def _is_na(item):
    # pandas' NA is its own type; a module that never saw pandas has none.
    return type(item).__name__ == "NAType"


def _argument_text(arg, value):
    """An argument as a formula writes it: a price series or a Series by its name, a number as
    written, a text in quotes, a choice by its text."""
    kind = arg["type"]
    if isinstance(value, str):
        return '"%s"' % value if kind == "text" else value
    if kind == "data":
        name = getattr(value, "name", None) if not isinstance(value, np.ndarray) else None
        return str(name) if name is not None else arg["name"]
    if kind == "custom" and isinstance(value, (int, np.integer)):
        for text, choice in arg.get("choices", ()):
            if choice == value:
                return text
    if isinstance(value, (int, float, np.integer, np.floating)) or np.ndim(value) == 0:
        return format(float(value), "g")
    return str(value)


def _call_result(values, first, last, index, function, arguments):
    """A call's output when pandas came in: a Series on `index` named as the call reads."""
    texts = [_argument_text(arg, value) for arg, value in zip(function.info["arguments"], arguments)]
    return _result(values, first, last, index, "%s(%s)" % (function.name, ", ".join(texts)))


def _result(values, first, last, index, name):
    if index is not None:
        import pandas as pd
        series = pd.Series(values, index=index, name=name, copy=False)
        series.attrs["first_valid"] = first
        series.attrs["last_valid"] = last
        return series
    out = values.view(ZpkArray)
    out._first_valid = first
    out._last_valid = last
    return out


class Function(_zpk.NativeFunction):
    """One function of a loaded module: call it with the plug-in's arguments by position or name,
    and the security's prices as prices= (a DataFrame) for a function that reads them."""

    def __init__(self, library, index):
        # Calls go straight to the native part, which makes a ZpkArray itself and hands an output
        # from pandas Series to _result.
        super().__init__(library._native, index, ZpkArray, _call_result)
        self.library = library
        self.info = library._native.function_info(index)
        self.name = self.info["name"]
        # What inspect, help() and tools such as Dask read of a function.
        self.__name__ = self.name
        self.__qualname__ = "%s.%s" % (library.name, self.name)
        self.__module__ = "zpk"
        self.__signature__ = _docs.signature(self.info)
        self.__doc__ = _docs.docstring(library.name, self.info, (library._reference or {}).get(self.name))

    def help(self) -> None:
        print(self.__doc__)

    def __reduce__(self):
        # By its library and name: a pickled function (a Dask task's) is looked up where it lands.
        return (_function_named, (self.library, self.name))

    def __repr__(self):
        args = ", ".join(arg["name"] for arg in self.info["arguments"])
        return "<zpk function %s.%s(%s)>" % (self.library.name, self.name, args)


class Library:
    """A module of this interface, loaded once, its functions as attributes and items."""

    def __init__(self, native, load_name):
        self._native = native
        # What load() takes to find this module again in another process: a bundled name or a path.
        self._load_name = load_name
        names = native.function_names
        self.functions = list(names)
        # The prose of the reference file beside the module, for the functions' docstrings.
        self._reference = native.reference()
        self._by_name = {}
        for index, name in enumerate(names):
            self._by_name.setdefault(name, Function(self, index))
        # Each function is also an attribute of its own, found without a call of __getattr__ (a
        # short call would notice one); a name the library already has for itself keeps its meaning.
        for name, function in self._by_name.items():
            if name not in self.__dict__ and not hasattr(type(self), name):
                self.__dict__[name] = function
        self.__doc__ = _docs.library_docstring(self)

    @property
    def name(self) -> str:
        return self._native.name

    @property
    def path(self) -> str:
        return self._native.path

    @property
    def copyright(self) -> str:
        return self._native.copyright

    def __getitem__(self, name: str) -> Function:
        try:
            return self._by_name[name]
        except KeyError:
            raise KeyError(self._unknown(name)) from None

    def __getattr__(self, name: str) -> Function:
        if name.startswith("__") or name == "_by_name":
            raise AttributeError(name)
        try:
            return self._by_name[name]
        except KeyError:
            raise AttributeError(self._unknown(name)) from None

    def _unknown(self, name):
        return "module '%s' has no function '%s' (its functions: %s)" % (self.path, name, ", ".join(self.functions))

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self.functions))

    def __reduce__(self):
        # A bundled library by name (the package where it lands has its own), another by path.
        return (load, (self._load_name,))

    def __repr__(self):
        return "<zpk library %s (%s), %d functions>" % (self.name, self.path, len(self.functions))


def bundled_modules() -> Dict[str, str]:
    """The libraries the package carries, by name: their module files."""
    found = {}
    if os.path.isdir(_MODULES_DIR):
        for entry in sorted(os.listdir(_MODULES_DIR)):
            stem, suffix = os.path.splitext(entry)
            if suffix == ".so":
                found[stem] = os.path.join(_MODULES_DIR, entry)
    return found


def load_name(name_or_path):
    """A bundled library's name as it is spelt, or the absolute path of any other module."""
    text = os.fspath(name_or_path)
    for name in bundled_modules():
        if text.lower() == name.lower():
            return name
    return os.path.abspath(text)


def _function_named(library, name):
    return library[name]


# Modules loaded in this process, by file. A process loads a module once and every caller shares
# it: its answers to the queries never change, and loading again would only repeat them.
_loaded = {}
_loading = threading.Lock()


def load(name_or_path: Union[str, "os.PathLike[str]", Library]) -> Library:
    """The library `name_or_path`: a bundled one by name ("ZENOBAR"), or any module of this
    interface by path. OSError naming the path and the reason when it does not load."""
    if isinstance(name_or_path, Library):
        return name_or_path
    if not isinstance(name_or_path, (str, os.PathLike)):
        raise TypeError("load takes a module's name or path (str or os.PathLike), not %s" % type(name_or_path).__name__)
    name = load_name(name_or_path)
    path = bundled_modules().get(name, os.fspath(name_or_path))
    key = os.path.realpath(path)
    with _loading:
        library = _loaded.get(key)
        if library is None:
            library = Library(_zpk.load_library(path), name)
            _loaded[key] = library
    return library


def libraries(modules):
    """The native libraries of `modules`: None for the bundled ones, else names, paths or
    libraries, one or a list."""
    if modules is None:
        modules = list(bundled_modules())
    elif isinstance(modules, (str, os.PathLike, Library)):
        modules = [modules]
    elif not isinstance(modules, (list, tuple)):
        raise TypeError("modules= takes a module's name, path or library, or a list of them, not %s"
                        % type(modules).__name__)
    for module in modules:
        if not isinstance(module, (str, os.PathLike, Library)):
            raise TypeError("modules= takes names, paths or libraries, not %s" % type(module).__name__)
    return [load(module)._native for module in modules]
