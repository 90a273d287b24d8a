"""What Python's tools see of the package: every function's name, signature and numpydoc
docstring, help() and dir() of a library, and the type stubs as mypy reads them."""
import inspect
import os
import pydoc
import subprocess
import sys
import typing

import pytest

import zpk
from conftest import ROOT

LIBRARIES = ["ZENOBAR", "Brevane", "Ambrel"]


@pytest.mark.parametrize("library, name, parameters", [
    ("ZENOBAR", "MyMov", ["DataArray", "Period", "Method", "prices", "missing"]),
    ("ZENOBAR", "SumArrays", ["DA_Initials", "prices", "missing"]),
    ("ZENOBAR", "SignalVolume", ["prices", "missing"]),
    ("Brevane", "ChannelHigh", ["UserPriceArray", "PeriodMultiplier", "AlternatePeriod", "prices", "missing"]),
])
def test_a_function_has_a_signature_by_identifiers_with_keyword_only_options(library, name, parameters):
    function = zpk.load(library)[name]
    signature = inspect.signature(function)
    assert list(signature.parameters) == parameters
    kinds = [p.kind for p in signature.parameters.values()]
    assert kinds[-2:] == [inspect.Parameter.KEYWORD_ONLY] * 2
    assert set(kinds[:-2]) <= {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    assert signature.parameters["missing"].default == "raise"
    # The identifiers are names the call takes.
    assert (function.__name__, function.__qualname__) == (name, "%s.%s" % (zpk.load(library).name, name))


def test_a_choice_is_a_literal_of_its_texts():
    method = inspect.signature(zpk.load("ZENOBAR").MyMov).parameters["Method"].annotation
    literal, number = typing.get_args(method)
    assert typing.get_args(literal) == ("Simple", "S", "Triangular", "T", "Weighted", "W", "Exponential", "E")
    assert number is int


def test_every_functions_docstring_has_the_numpydoc_sections():
    for library in LIBRARIES:
        lib = zpk.load(library)
        for name in lib.functions:
            doc = lib[name].__doc__
            assert doc.splitlines()[2] == lib[name].info["description"], name
            positions = [doc.index("\n%s\n%s\n" % (section, "-" * len(section)))
                         for section in ("Parameters", "Returns", "Raises", "Examples")]
            assert positions == sorted(positions), name
            assert ">>> lib.%s(" % name in doc, name


@pytest.mark.parametrize("library, name, words", [
    # Each entry's own words, as the library's reference file (beside the module) says them.
    ("ZENOBAR", "MyMov", ["2/n", "Lookback"]),
    ("ZENOBAR", "SignalTre2", ["Lookback"]),
    ("Brevane", "ChannelLow", ["Lookback", "100000"]),
    ("Ambrel", "AmbrelFunc", ["next"]),
])
def test_our_functions_docstrings_carry_their_reference_entry(library, name, words):
    lib = zpk.load(library)
    doc = lib[name].__doc__
    notes = doc.index("\nNotes\n-----\n")
    assert doc.index("\nRaises\n") < notes < doc.index("\nExamples\n")
    for word in words:
        assert word in doc, (name, word)


def test_a_module_without_a_reference_file_has_its_tables_texts_alone(tmp_path):
    import shutil
    bundled = zpk.load("Ambrel").path
    copy = tmp_path / os.path.basename(bundled)
    shutil.copyfile(bundled, copy)
    doc = zpk.load(str(copy)).AmbrelFunc.__doc__
    assert "\nNotes\n" not in doc and "\nParameters\n" in doc


def test_a_reference_file_not_of_its_form_warns_and_the_module_still_loads(tmp_path):
    import shutil
    bundled = zpk.load("Ambrel").path
    copy = tmp_path / os.path.basename(bundled)
    shutil.copyfile(bundled, copy)
    (tmp_path / (os.path.splitext(copy.name)[0] + ".md")).write_text("# Ambrel\n\n## AmbrelFunc\nno example\n")
    with pytest.warns(UserWarning, match="reference file"):
        lib = zpk.load(str(copy))
    assert "\nNotes\n" not in lib.AmbrelFunc.__doc__


def test_help_of_a_library_lists_its_functions_with_their_descriptions_and_dir_each_once():
    zen = zpk.load("ZENOBAR")
    text = pydoc.render_doc(zen, renderer=pydoc.plaintext)
    for name in zen.functions:
        assert "%s(" % name in text and zen[name].info["description"] in text, name
    names = dir(zen)
    assert len(names) == len(set(names)) and set(zen.functions) <= set(names)
    assert "My Moving Average" in pydoc.render_doc(zen.MyMov, renderer=pydoc.plaintext)


def test_a_function_named_for_dask_reads_as_its_name():
    from dask.utils import funcname
    assert funcname(zpk.load("ZENOBAR").MyMov) == "MyMov"


USER_SCRIPT = '''
import io
from typing import List

import numpy as np
import zpk

zen: zpk.Library = zpk.load("ZENOBAR")
names: List[str] = zen.functions
prices = zpk.read_prices(io.StringIO("Date,Close\\\\n2024-01-02,1\\\\n"), missing="previous", decimal_comma=False)
out = zen.MyMov(np.arange(30.0), 5, "E", missing="skip")
frame = zpk.evaluate(prices, ["close", "close * 2"])
rows = zpk.scan("examples/securities", "close", jobs=2)
version: str = zpk.__version__
'''


def test_mypy_passes_on_a_script_that_uses_the_package(tmp_path):
    script = tmp_path / "use_zpk.py"
    script.write_text(USER_SCRIPT)
    config = tmp_path / "mypy.ini"
    # pandas as Debian has it ships neither stubs nor py.typed.
    config.write_text("[mypy]\nstrict_optional = True\n\n[mypy-pandas.*]\nignore_missing_imports = True\n")
    done = subprocess.run([sys.executable, "-m", "mypy", "--config-file", str(config), "--cache-dir", str(tmp_path / "cache"),
                           str(script)], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    # A wrong call is caught before it runs.
    script.write_text(USER_SCRIPT + "zpk.read_prices(io.StringIO(''), missing=3)\n")
    done = subprocess.run([sys.executable, "-m", "mypy", "--config-file", str(config), "--cache-dir", str(tmp_path / "cache"),
                           str(script)], capture_output=True, text=True, timeout=600)
    assert done.returncode == 1 and 'Argument "missing" to "read_prices" has incompatible type "int"' in done.stdout


def test_stubtest_finds_the_extensions_stub_true_to_it():
    allowlist = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stubtest-allowlist.txt")
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--allowlist", allowlist, "zpk._zpk"],
                          capture_output=True, text=True, timeout=600, cwd=ROOT)
    assert done.returncode == 0, done.stdout + done.stderr
