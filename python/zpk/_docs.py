"""What Python sees of a plug-in's function: its signature and its docstring, made from the
function's table (the answers to the query protocol), so that any module of the interface, ours
or a third party's, is described alike."""
import inspect
import keyword
import re
import typing

import numpy as np

MISSING_CHOICES = ("raise", "previous", "skip")


def identifier(name):
    """A plug-in's argument name as a Python identifier: spaces and '-' as '_', other characters
    left out, a leading digit or a keyword given a '_' ("DA Initials" is DA_Initials). The call
    matches it to the plug-in's name as it matches any spelling without spaces and '_'."""
    text = re.sub(r"[\s\-]+", "_", name.strip())
    text = re.sub(r"\W", "", text)
    if not text or text[0].isdigit():
        text = "_" + text
    return text + "_" if keyword.iskeyword(text) else text


def _choice_texts(arg):
    return tuple(text for text, _ in arg.get("choices", ()))


def annotation(arg):
    kind = arg["type"]
    if kind == "data":
        return typing.Union[np.ndarray, "pandas.Series", typing.Sequence[typing.Optional[float]], str]
    if kind == "number":
        return typing.Union[float, str]
    if kind == "text":
        return str
    texts = _choice_texts(arg)
    return typing.Union[typing.Literal.__getitem__(texts), int] if texts else int


def signature(info):
    """The function's arguments by their names as identifiers, positional or by name, the
    choices as Literal[...] of their texts; prices= and missing= keyword-only."""
    parameters = []
    taken = set()
    for arg in info["arguments"]:
        name = identifier(arg["name"])
        while name in taken or name in ("prices", "missing"):
            name += "_"
        taken.add(name)
        parameters.append(inspect.Parameter(name, inspect.Parameter.POSITIONAL_OR_KEYWORD, annotation=annotation(arg)))
    parameters.append(inspect.Parameter("prices", inspect.Parameter.KEYWORD_ONLY, default=None,
                                        annotation=typing.Optional["pandas.DataFrame"]))
    parameters.append(inspect.Parameter("missing", inspect.Parameter.KEYWORD_ONLY, default="raise",
                                        annotation=typing.Literal.__getitem__(MISSING_CHOICES)))
    return inspect.Signature(parameters, return_annotation=typing.Union["ZpkArray", "pandas.Series"])


def _parameter_lines(arg):
    name = identifier(arg["name"])
    kind = arg["type"]
    if kind == "data":
        return ["%s : array_like or str" % name,
                "    A series of the bars, the first element the first bar: a numpy array, a pandas "
                "Series, a list of numbers; or a price series' name (\"close\") with prices=."]
    if kind == "number":
        return ["%s : float" % name, "    A number (a text is read as zpkhost run reads it)."]
    if kind == "text":
        return ["%s : str" % name, "    A text, passed in Windows-1252."]
    ids = {}
    for text, choice in arg.get("choices", ()):
        ids.setdefault(choice, []).append(text)
    choices = "; ".join("%s (id %d)" % (" or ".join(texts), choice) for choice, texts in ids.items())
    literal = ", ".join('"%s"' % text for text in _choice_texts(arg))
    return ["%s : {%s} or int" % (name, literal),
            "    One of its choices by its text, in any letter case, or by its id: %s." % choices]


def _example_value(arg):
    kind = arg["type"]
    if kind == "data":
        return "prices.close"
    if kind == "number":
        return "10"
    if kind == "text":
        return '"..."'
    texts = _choice_texts(arg)
    return '"%s"' % texts[0] if texts else "0"


def _notes(sections):
    """The reference entry's sections (Formula, Differences from the textbook, Arguments,
    Lookback, ...) as the paragraphs of numpydoc's Notes, each under its heading."""
    lines = ["Notes", "-----"]
    for heading, text in sections:
        lines += ["**%s**" % heading, "", text.strip(), ""]
    return lines


def docstring(library_name, info, reference=None):
    """The numpydoc docstring of a function: its call and one-line description, then the
    summary of its entry in the library's reference file (what it computes), Parameters, Returns
    and Raises made from its table, the entry's sections as Notes (its formula, how it differs
    from the textbook indicator of its family, the values it accepts, its lookback), and an
    Example. `reference` is the entry ({"summary", "sections"}), None where the library ships no
    reference file (a third party's plug-in gets its table's texts alone)."""
    names = ", ".join(identifier(arg["name"]) for arg in info["arguments"])
    lines = ["%s(%s)" % (info["name"], names), "", info["description"] or info["name"], ""]
    if reference and reference["summary"].strip():
        lines += [reference["summary"].strip(), ""]
    lines += ["Parameters", "----------"]
    for arg in info["arguments"]:
        lines += _parameter_lines(arg)
    lines += ["prices : pandas.DataFrame, optional",
              "    The security's prices (open, high, low, close, optionally volume and oi), for a function "
              "that reads them and for data arguments named by price series.",
              "missing : {\"raise\", \"previous\", \"skip\"}, default \"raise\"",
              "    What to do with a missing value (NaN, NA, None) between the first and last value of a "
              "series passed: refuse it, carry the value before it, or compute on the other bars.",
              "", "Returns", "-------", "ZpkArray or pandas.Series",
              "    float32, one value per bar, NaN outside the range the function reported "
              "(first_valid, last_valid); a Series on the index when pandas came in.",
              "", "Raises", "------",
              "TypeError", "    An argument of the wrong kind, a missing or unknown argument.",
              "ValueError", "    An unknown choice, data of unequal lengths, a missing value with missing=\"raise\".",
              "ZpkError", "    The function refused the call (its error text in ``error_text``).", ""]
    if reference and reference["sections"]:
        lines += _notes(reference["sections"])
    lines += ["Examples", "--------",
              ">>> import zpk",
              ">>> prices = zpk.read_prices(\"examples/prices.csv\")",
              ">>> lib = zpk.load(%r)" % library_name,
              ">>> lib.%s(%s)" % (info["name"], ", ".join(
                  [_example_value(arg) for arg in info["arguments"]] + ["prices=prices"]))]
    return "\n".join(lines)


def library_docstring(library):
    """help(lib): the module and its functions, each with its one-line description."""
    lines = ["The plug-in module %s (%s): %d functions, each called with numpy arrays or pandas Series."
             % (library.name, library.path, len(library.functions)), "", "Functions", "---------"]
    for name in library.functions:
        function = library[name]
        lines.append("%s(%s)" % (name, ", ".join(identifier(a["name"]) for a in function.info["arguments"])))
        lines.append("    " + (function.info["description"] or name))
    return "\n".join(lines)
