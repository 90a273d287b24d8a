"""Bad input raises the exception a Python user expects, with the one line zpkhost would print,
and leaves nothing behind."""
import numpy as np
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


def test_every_bad_input_raises_its_exception_with_one_line(prices):
    for what, call, exception, words in bad_calls(prices):
        with pytest.raises(exception) as raised:
            call()
        message = str(raised.value.args[0])
        assert "\n" not in message, what
        for word in words:
            assert word in message, (what, message)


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
