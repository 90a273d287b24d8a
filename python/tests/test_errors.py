"""Bad input raises the exception a Python user expects, with the one line zpkhost would print,
and leaves nothing behind."""
import datetime
import io

import numpy as np
import pandas as pd
import pytest

import zpk
from conftest import BUNDLED, EXAMPLE_PRICES, zpkhost

ZEN_PATH = BUNDLED[2]


@pytest.fixture(scope="module")
def prices():
    return zpk.read_prices(EXAMPLE_PRICES)


def bad_calls(p):
    """(what is wrong, the call, the exception, words its message has)."""
    z, b, a = zpk.load("ZENOBAR"), zpk.load("Brevane"), zpk.load("Ambrel")
    x = p.close.to_numpy()
    return [
        ("unknown function", lambda: z.Nope, AttributeError, ["no function 'Nope'", "MyMov"]),
        ("unknown function as an item", lambda: z["Nope"], KeyError, ["no function 'Nope'"]),
        ("too few arguments", lambda: z.MyMov(x, 10), TypeError, ["needs argument Method", "MyMov(DataArray, Period, Method)"]),
        ("too many arguments", lambda: z.MyMov(x, 10, "S", 4), TypeError, ["takes 3 arguments, 4 given"]),
        ("unknown name", lambda: z.MyMov(x, 10, Mode="S"), TypeError, ["no argument 'Mode'"]),
        ("an argument twice", lambda: z.MyMov(x, 10, "S", Period=4), TypeError, ["Period of MyMov is given twice"]),
        ("a list for a number", lambda: z.MyMov(x, [10], "S"), TypeError, ["Period of MyMov takes a number, not list"]),
        ("a bool for a number", lambda: z.MyMov(x, True, "S"), TypeError, ["takes a number, not bool"]),
        ("a number for a data array", lambda: z.MyMov(5.0, 10, "S"), TypeError, ["DataArray of MyMov takes a data array"]),
        ("texts for a data array", lambda: z.MyMov(np.array(["a", "b"]), 10, "S"), TypeError, ["takes numbers"]),
        ("a float for a choice", lambda: z.MyMov(x, 10, 1.0), TypeError, ["Method of MyMov takes one of its choices"]),
        ("a number for a text", lambda: z.SumArrays(5, prices=p), TypeError, ["takes a text, not int"]),
        ("a text that is no number", lambda: z.MyMov(x, "ten", "S"), ValueError, ["Period of MyMov: 'ten'"]),
        ("unknown choice", lambda: z.MyMov(x, 10, "Q"), ValueError,
         ["'Q' is none of its choices (Simple, S, Triangular, T, Weighted, W, Exponential, E)"]),
        ("unknown choice id", lambda: z.MyMov(x, 10, 9), ValueError, ["9 is the id of none of its choices", "Exponential=3"]),
        ("a 2-D array", lambda: z.MyMov(np.ones((5, 2)), 10, "S"), ValueError, ["1-D array, not one of 2 dimensions"]),
        ("data longer than the prices", lambda: z.MyMov(x[:10], 3, "S", prices=p), ValueError,
         ["has 10 values, but the prices have 2000 bars"]),
        ("no bars at all", lambda: a.AmbrelFunc(), ValueError, ["needs a data argument or prices="]),
        ("a price series without prices", lambda: z.MyMov("close", 3, "S"), ValueError, ["no prices= were given"]),
        ("a frame without a close", lambda: a.AmbrelFunc(prices=p.drop(columns="close")), ValueError, ["no close column"]),
        ("a text Windows-1252 cannot hold", lambda: z.SumArrays("O\u4e00", prices=p), ValueError, ["Windows-1252"]),
        ("the plug-in refuses", lambda: b.ChannelHigh(np.full(len(p), np.nan), 1, 0, prices=p), zpk.ZpkError,
         ["ChannelHigh failed: Invalid Argument(s)"]),
        ("a module that is no module", lambda: zpk.load(EXAMPLE_PRICES), OSError, [EXAMPLE_PRICES, "invalid ELF header"]),
        ("a module that is not there", lambda: zpk.load("/nowhere/M.so"), OSError, ["/nowhere/M.so", "No such file"]),
        ("a price file that is not there", lambda: zpk.read_prices("/nowhere/p.csv"), OSError, ["/nowhere/p.csv", "No such file"]),
        ("a price file that is no price file", lambda: zpk.read_prices(ZEN_PATH), ValueError, [ZEN_PATH]),
        ("a formula that does not parse", lambda: zpk.evaluate(p, "MyMov(close,"), ValueError,
         ["formula 'MyMov(close,' ends where an argument should be (at column 13)"]),
        ("a formula with an unknown function", lambda: zpk.evaluate(p, "Nope(close)"), ValueError,
         ["no function Nope", "zpk.load(MODULE).functions lists"]),
        ("a formula that fails", lambda: zpk.evaluate(p, "ChannelHigh(MyMov(close, 5000, S), 1, 0)"),
         zpk.ZpkError, ["ChannelHigh(MyMov(close, 5000, S), 1, 0) failed: Invalid Argument(s)"]),
    ]


def wrong_types(p):
    """(what, the call, the exception, words its message has): values of the wrong kind for the
    package's own parameters, each a TypeError (or ValueError) naming the parameter."""
    z = zpk.load("ZENOBAR")
    return [
        ("a number for a formula", lambda: zpk.evaluate(p, 5), TypeError, ["formula takes a formula's text"]),
        ("a list holding a number for formulas", lambda: zpk.evaluate(p, ["close", 5]), TypeError, ["formula takes"]),
        ("a number for modules", lambda: zpk.evaluate(p, "close", modules=5), TypeError, ["modules= takes"]),
        ("a number among modules", lambda: zpk.evaluate(p, "close", modules=["ZENOBAR", 5]), TypeError,
         ["modules= takes names, paths or libraries, not int"]),
        ("a number for load", lambda: zpk.load(5), TypeError, ["load takes a module's name or path", "not int"]),
        ("a number for prices=", lambda: z.MyMov("close", 5, "S", prices=5), TypeError, ["prices= takes a DataFrame"]),
        ("a list for prices= of evaluate", lambda: zpk.evaluate([1, 2], "close"), TypeError, ["prices= takes"]),
        ("a number for the source", lambda: zpk.read_prices(5), TypeError, ["source takes a path or a file object"]),
        ("a text for decimal_comma", lambda: zpk.read_prices(EXAMPLE_PRICES, decimal_comma="yes"), TypeError,
         ["decimal_comma= takes True, False or None, not str"]),
        ("a number for columns", lambda: zpk.read_prices(EXAMPLE_PRICES, columns=5), TypeError, ["columns= takes a mapping"]),
        ("a number for date_format", lambda: zpk.read_prices(EXAMPLE_PRICES, date_format=5), TypeError,
         ["date_format= takes a text"]),
        ("a date format that is none", lambda: zpk.read_prices(EXAMPLE_PRICES, date_format="QQ"), ValueError,
         ["date_format="]),
        ("a header without a close", lambda: zpk.read_prices(io.StringIO("Date,Kurs\n2024-01-02,1\n")), ValueError,
         ["the header has no Close column (columns={'Close': NAME} names it)"]),
        ("a column mapped to no header name", lambda: zpk.read_prices(EXAMPLE_PRICES, columns={"Close": "Kurs"}),
         ValueError, ["columns= gives Close as 'Kurs'"]),
        ("a number for formulas of a scan", lambda: zpk.scan(EXAMPLE_PRICES, 5), TypeError, ["formulas takes"]),
        ("a number for where", lambda: zpk.scan(EXAMPLE_PRICES, "close", where=5), TypeError, ["where= takes"]),
        ("a number for at", lambda: zpk.scan(EXAMPLE_PRICES, "close", at=20240628), TypeError,
         ["at= takes a date, a datetime, a pandas Timestamp or a text"]),
        ("a text that is no date for at", lambda: zpk.scan(EXAMPLE_PRICES, "close", at="June"), ValueError,
         ["at='June' is no date"]),
        ("no thread", lambda: zpk.scan(EXAMPLE_PRICES, "close", jobs=-1), ValueError,
         ["jobs=-1: the number of threads is 1 or more"]),
        ("a text for jobs", lambda: zpk.scan(EXAMPLE_PRICES, "close", jobs="2"), TypeError, ["jobs= takes a whole number"]),
        ("a number for batch_size", lambda: zpk.scan(EXAMPLE_PRICES, "close", batch_size=0.5), TypeError,
         ["batch_size= takes a whole number"]),
        ("a number for the prices of a scan", lambda: zpk.scan(5, "close"), TypeError, ["prices takes a folder"]),
        ("a number among the sources", lambda: zpk.scan([EXAMPLE_PRICES, 5], "close"), TypeError, ["prices takes"]),
    ]


def test_every_bad_input_raises_its_exception_with_one_line_in_pythons_words(prices):
    for what, call, exception, words in bad_calls(prices) + wrong_types(prices):
        with pytest.raises(exception) as raised:
            call()
        message = str(raised.value.args[0])
        assert "\n" not in message, what
        for word in words:
            assert word in message, (what, message)
        # Nothing of the binding's own machinery, nor of the command line's options.
        for foreign in ("incompatible function arguments", "pybind11", "_zpk", "--", "zpkhost"):
            assert foreign not in message, (what, message)


@pytest.mark.parametrize("at", ["2019-06-28", datetime.date(2019, 6, 28), datetime.datetime(2019, 6, 28, 15, 30),
                                pd.Timestamp("2019-06-28"), np.datetime64("2019-06-28")])
def test_scan_at_takes_a_date_in_any_of_pythons_forms(at):
    frame = zpk.scan(EXAMPLE_PRICES, "close", at=at)
    assert str(frame.date.iloc[0].date()) == "2019-06-28"


def test_a_plugins_failure_is_a_runtime_error_carrying_its_error_text(prices):
    with pytest.raises(RuntimeError) as raised:
        zpk.load("Brevane").ChannelHigh(np.full(len(prices), np.nan), 1, 0, prices=prices)
    assert isinstance(raised.value, zpk.ZpkError) and raised.value.error_text == "Invalid Argument(s)"


@pytest.mark.parametrize("formula", ["MyMov(close,", "MyMov(close, 1, Q)", "Nope(close)", "MyMov(close, 1, S) >",
                                     "AddN(close)"])
def test_formula_errors_say_what_zpkhost_says(prices, formula):
    _, err, status = zpkhost("run", "--prices", EXAMPLE_PRICES, "--module", ZEN_PATH, formula, check=False)
    assert status == 2
    with pytest.raises(ValueError) as raised:
        zpk.evaluate(prices, formula, modules=ZEN_PATH)
    # The same words, but where zpkhost names a command of its own.
    message = str(raised.value)
    assert message.split("; ")[0] == err.strip()[len("zpkhost: "):].split("; ")[0]
    assert "zpkhost" not in message and "--" not in message


def test_file_errors_say_what_zpkhost_says(tmp_path):
    bad = tmp_path / "bad.csv"
    bad.write_text("Date,Open,High,Low,Close\n2020-01-02,1,2,0.5,1.5\n2020-01-03,1,2,x,1.5\n")
    _, err, _ = zpkhost("run", "--prices", str(bad), "--module", ZEN_PATH, "AddN(close, 1)", check=False)
    with pytest.raises(ValueError) as raised:
        zpk.read_prices(bad)
    assert "zpkhost: " + str(raised.value) == err.strip()
    _, err, _ = zpkhost("run", "--prices", EXAMPLE_PRICES, "--module", str(bad), "AddN(close, 1)", check=False)
    with pytest.raises(OSError) as raised:
        zpk.load(bad)
    assert "zpkhost: " + str(raised.value) == err.strip()


GERMAN = ("Tag;Eroeffnung;Hoch;Tief;Kurs;Umsatz;Bemerkung\n"
          "03.01.2020;1,5;2,5;1,0;2,0;100;x\n02.01.2020;1,0;2,0;0,5;1,5;200;y\n")


@pytest.mark.parametrize("source", [
    lambda path: path,
    lambda path: str(path),
    lambda path: io.StringIO(GERMAN),
    lambda path: io.BytesIO(GERMAN.encode("utf-8")),
    lambda path: open(path, encoding="utf-8"),
    lambda path: open(path, "rb"),
], ids=["Path", "str", "StringIO", "BytesIO", "text file", "binary file"])
def test_read_prices_reads_a_path_or_a_file_object_with_the_readers_options(tmp_path, source):
    path = tmp_path / "german.csv"
    path.write_text(GERMAN, encoding="utf-8")
    options = dict(columns={"Date": "Tag", "Close": "Kurs", "Volume": "Umsatz"}, decimal_comma=True,
                   date_format="DD.MM.YYYY")
    opened = source(path)
    with pytest.warns(zpk.PriceFileNote, match="column Bemerkung not read"):
        prices = zpk.read_prices(opened, **options)
    if hasattr(opened, "close"):
        opened.close()
    out, _, _ = zpkhost("run", "--prices", str(path), "--module", ZEN_PATH, "--columns", "Date=Tag,Close=Kurs,Volume=Umsatz",
                        "--decimal-comma", "yes", "--date-format", "DD.MM.YYYY", "close", "volume")
    assert out.splitlines()[1:] == ["2020-01-02,1.5,200", "2020-01-03,2,100"]
    assert [str(d.date()) for d in prices.index] == ["2020-01-02", "2020-01-03"]
    assert prices.close.tolist() == [1.5, 2.0] and prices.volume.tolist() == [200.0, 100.0]
    assert any("Bemerkung" in note for note in prices.attrs["notes"])


def test_a_file_with_only_the_columns_read_gives_no_note():
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert zpk.read_prices(EXAMPLE_PRICES).attrs["notes"] == []
