"""Charts of formulas over prices, drawn by the host's own chart code: inline in a notebook and
saved as HTML, SVG, PNG or PDF."""
import os
from typing import Any, Mapping, Optional, Sequence, Union

from . import _zpk
from ._library import libraries
from ._prices import price_data

# The charting library that draws the interactive page, carried in the package with its license.
_LIBRARY_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lightweight-charts")
_LIBRARY_SCRIPT = "lightweight-charts.standalone.production.js"


def draws_html_charts() -> bool:
    """Whether this package draws interactive HTML charts: it was built with the charting library
    and carries its files."""
    return _zpk.builds_html_charts() and os.path.isfile(os.path.join(_LIBRARY_FOLDER, _LIBRARY_SCRIPT))


class Chart:
    """A chart of formulas over prices: the panes, title and drawing of `zpkhost run --chart`.
    A notebook shows it inline (the interactive page, or the SVG picture where the package has no
    charting library); save() writes it to a file."""

    def __init__(self, native):
        self._native = native

    @property
    def title(self) -> str:
        return self._native.title

    @property
    def formulas(self) -> Sequence[str]:
        return self._native.formulas

    def to_html(self) -> str:
        """The interactive page, self-contained: it opens from disk with no network."""
        return self._drawing("chart.html").decode("utf-8")

    def to_svg(self) -> str:
        """The SVG picture."""
        return self._drawing("chart.svg").decode("utf-8")

    def save(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the chart in the format its file name names: .html, .svg, .png or .pdf."""
        path = os.fspath(path)
        data = self._drawing(path)
        with open(path, "wb") as f:
            f.write(data)

    def _drawing(self, name):
        return self._native.drawing(name, _LIBRARY_FOLDER)

    def _repr_html_(self) -> str:
        if not draws_html_charts():
            return self.to_svg()
        return _framed(self.to_html(), self._native.pane_count)

    def __repr__(self):
        return "<zpk.Chart %s: %s>" % (self.title, ", ".join(self.formulas))


def _framed(page, panes):
    # A notebook's output is part of its own page: the chart's page, with its styles and scripts,
    # goes into a frame of its own so that neither disturbs the other. The page fills its frame,
    # which is as tall as the chart's panes need: the title, the price pane, a lower one for each
    # other pane.
    import html
    height = min(480 + 160 * max(panes - 1, 0), 1120)
    return ('<iframe srcdoc="%s" style="width: 100%%; height: %dpx; border: 0" '
            'sandbox="allow-scripts"></iframe>' % (html.escape(page, quote=True), height))


def chart(prices: Any, formulas: Union[str, Sequence[str]], modules: Any = None, *,
          panes: Optional[Mapping[str, str]] = None, title: Optional[str] = None, missing: str = "raise") -> Chart:
    """A chart of `formulas` evaluated on `prices` (a DataFrame or a price file's path) with the
    functions of `modules` (names, paths or libraries; the bundled ones by default), as
    `zpkhost run --chart` draws it: the prices with the formulas over them or in panes below.

    panes: a formula's pane chosen: {"MyMov(close, 20, S)": "price"} or "own" ("auto", the
    default, lets the pane rule choose). title: the name the chart's title gives the prices (the
    file's name, or "prices"). missing: as zpk.evaluate takes it."""
    if isinstance(formulas, str):
        formulas = [formulas]
    elif not isinstance(formulas, (list, tuple)) or not all(isinstance(f, str) for f in formulas):
        raise TypeError("formulas takes a formula's text or a list of them, not %s" % type(formulas).__name__)
    panes = dict(panes or {})
    unknown = [f for f in panes if f not in formulas]
    if unknown:
        raise ValueError("panes= names %s, which is not one of the formulas" % unknown[0])
    table = price_data(prices, missing)
    skip = missing == "skip" and not isinstance(prices, (str, os.PathLike))
    if title is None:
        title = os.path.basename(os.fspath(prices)) if isinstance(prices, (str, os.PathLike)) else "prices"
    native = _zpk.make_chart(libraries(modules), table, list(formulas), [panes.get(f, "auto") for f in formulas],
                             title, skip)
    return Chart(native)
