"""Direct calls and formulas give zpkhost run's bits; what goes in and comes out of a call."""
import copy
import pickle

import numpy as np
import pandas as pd
import pytest

import zpk
from conftest import BUNDLED, EXAMPLE_PRICES, bits, run_columns

SIGNALS = [name for name in zpk.load("ZENOBAR").functions if name.startswith("Signal")]


def direct_calls():
    """(formula, the same as a direct call on the prices p), every function of the three libraries."""
    z, b, a = zpk.load("ZENOBAR"), zpk.load("Brevane"), zpk.load("Ambrel")
    table = [
        ("MyMov(close, 10, Simple)", lambda p: z.MyMov(p.close, 10, "Simple")),
        ("MyMov(close, 7, T)", lambda p: z.MyMov(p.close, Period=7, Method="t")),
        ("MyMov(high, 20, Weighted)", lambda p: z["MyMov"](p.high.to_numpy(), 20, 2)),
        ("MyMov(close, 12, Exponential)", lambda p: z.MyMov(DataArray=p.close, Period=12, Method="Exponential")),
        ("MyMov(open, 3.5, S)", lambda p: z.MyMov(p.open.astype(np.float64), np.float32(3.5), "S")),
        ("AddN(low, 2.5)", lambda p: z.AddN(p.low, 2.5)),
        ("AddN(close, -1e3)", lambda p: z.AddN(list(p.close), Increment="-1e3")),
        ("SumArrays(\"OHLC\")", lambda p: z.SumArrays("OHLC", prices=p)),
        ("SumArrays('hlcv')", lambda p: z.SumArrays(DA_Initials="hlcv", prices=p)),
        ("BrevanePeriod(close)", lambda p: b.BrevanePeriod(p.close)),
        ("ChannelHigh(high, 1.5, 0)", lambda p: b.ChannelHigh(p.high, 1.5, 0, prices=p)),
        ("ChannelLow(low, 1, 14)", lambda p: b.ChannelLow(p.low, 1, AlternatePeriod=14, prices=p)),
        ("MyMov(BrevanePeriod(close), 10, E)", lambda p: z.MyMov(b.BrevanePeriod(p.close.to_numpy()), 10, "E")),
        ("ChannelHigh(AddN(high, 1), 1, 0)", lambda p: b.ChannelHigh(z.AddN(p.high, 1), 1, 0, prices=p)),
        ("AmbrelFunc", lambda p: a.AmbrelFunc(prices=p)),
        ("MyMov(close, 5, S)", lambda p: z.MyMov("close", 5, "S", prices=p)),
    ]
    table += [(name, lambda p, name=name: z[name](prices=p)) for name in SIGNALS]
    return table


EXPRESSIONS = ["close - MyMov(close, 20, S)", "MyMov(close - open, 10, S) > 0 and volume > 1e6",
               "(high + low) / 2", "ChannelHigh(high, 1, 0) / 0"]


@pytest.fixture(scope="module", params=["example", "gappy"])
def price_file(request, gappy_prices):
    return EXAMPLE_PRICES if request.param == "example" else gappy_prices


@pytest.fixture(scope="module")
def expected(price_file):
    formulas = [formula for formula, _ in direct_calls()] + EXPRESSIONS
    dates, columns = run_columns(price_file, formulas)
    return dates, dict(zip(formulas, columns))


def test_every_function_called_directly_gives_zpkhost_runs_bits(price_file, expected):
    prices = zpk.read_prices(price_file)
    for formula, call in direct_calls():
        got = call(prices)
        assert len(got) == len(prices), formula
        assert np.asarray(got).dtype == np.float32, formula
        assert (bits(got) == bits(expected[1][formula])).all(), formula


def test_formulas_evaluate_to_zpkhost_runs_bits(price_file, expected):
    prices = zpk.read_prices(price_file)
    for formula in expected[1]:
        got = zpk.evaluate(prices, formula)
        assert got.dtype == np.float32 and got.index.equals(prices.index), formula
        assert (bits(got) == bits(expected[1][formula])).all(), formula
    assert [str(d.date()) for d in prices.index] == expected[0]


def test_result_range_is_the_reported_range_in_0_based_positions():
    zen = zpk.load("ZENOBAR")
    close = zpk.read_prices(EXAMPLE_PRICES).close.to_numpy()
    out = zen.MyMov(close, 10, "S")
    assert isinstance(out, zpk.ZpkArray) and (out.first_valid, out.last_valid) == (9, len(close) - 1)
    assert np.isnan(out[:9]).all() and not np.isnan(out[9:]).any()
    # Derived arrays carry no range: a slice's positions would be another array's.
    assert out[5:].first_valid is None and (out + 1).last_valid is None
    gappy = close.copy()
    gappy[:4] = np.nan
    gappy[-2:] = np.nan
    out = zen.MyMov(gappy, 3, "S")
    assert (out.first_valid, out.last_valid) == (6, len(close) - 3)
    everything_nan = zen.MyMov(np.full(30, np.nan), 3, "S")
    assert everything_nan.first_valid is None and np.isnan(everything_nan).all()


def test_series_in_gives_series_out_on_the_same_index():
    index = pd.date_range("2020-01-01", periods=40, freq="D")
    close = pd.Series(np.linspace(10, 50, 40), index=index)
    out = zpk.load("ZENOBAR").MyMov(close, 5, "S")
    assert isinstance(out, pd.Series) and out.index.equals(index) and out.dtype == np.float32
    assert out.name == "MyMov(DataArray, 5, S)" and (out.attrs["first_valid"], out.attrs["last_valid"]) == (4, 39)
    assert (bits(out) == bits(zpk.load("ZENOBAR").MyMov(close.to_numpy(), 5, "S"))).all()


def test_input_is_rounded_to_float32_once_whatever_its_type():
    zen = zpk.load("ZENOBAR")
    values = np.linspace(1.0, 2.0, 50) ** 3
    as_float32 = zen.MyMov(values.astype(np.float32), 4, "W")
    byte_swapped = (values.astype(">f8"), values.astype(np.float32).astype(">f4"))
    strided = (np.repeat(values, 2)[::2], np.repeat(values.astype(np.float32), 3)[::3])
    for same in (values, list(values), pd.Series(values), values[::-1][::-1]) + byte_swapped + strided:
        assert (bits(zen.MyMov(same, 4, "W")) == bits(as_float32)).all()
    # A number given as an array of no dimensions is a number.
    assert (bits(zen.MyMov(values, np.array(4), "W")) == bits(as_float32)).all()
    integers = np.arange(50, dtype=np.int64)
    assert (bits(zen.MyMov(integers, 4, "W")) == bits(zen.MyMov(integers.astype(np.float32), 4, "W"))).all()


def test_metadata_and_help():
    zen = zpk.load("zenobar")
    assert zen is zpk.load("ZENOBAR") and "MyMov" in zen.functions and "MyMov" in dir(zen)
    info = zen.MyMov.info
    assert info["name"] == "MyMov" and info["description"]
    assert [arg["name"] for arg in info["arguments"]] == ["DataArray", "Period", "Method"]
    assert [arg["type"] for arg in info["arguments"]] == ["data", "number", "custom"]
    assert ("Exponential", 3) in info["arguments"][2]["choices"]
    assert "Period : float" in zen.MyMov.__doc__ and "Exponential or E (id 3)" in zen.MyMov.__doc__
    assert zpk.__version__ == open(EXAMPLE_PRICES.replace("examples/prices.csv", "VERSION")).read().strip()
    assert sorted(zpk.bundled_modules()) == ["Ambrel", "Brevane", "ZENOBAR"]


def test_libraries_and_functions_pickle_by_name_or_path():
    # As Dask pickles what a task holds: loaded again where it lands, from the same file.
    zen = zpk.load("ZENOBAR")
    assert pickle.loads(pickle.dumps(zen)) is zen
    assert pickle.loads(pickle.dumps(zen.MyMov)) is zen.MyMov
    by_path = zpk.load(BUNDLED[1])
    assert pickle.loads(pickle.dumps(by_path)) is by_path and by_path._load_name == BUNDLED[1]


def test_read_prices_gives_float32_columns_by_date(gappy_prices):
    prices = zpk.read_prices(gappy_prices)
    assert list(prices.columns) == ["open", "high", "low", "close", "volume"]
    assert all(prices[c].dtype == np.float32 for c in prices.columns)
    assert prices.index.name == "date" and prices.index.is_monotonic_increasing
    assert prices.open.isna().sum() == 7 and prices.volume.isna().sum() == 3
    assert prices.open.iloc[7:].notna().all() and prices.volume.iloc[:-3].notna().all()


def test_read_prices_takes_the_readers_dialects_and_date_format(tmp_path):
    semicolons = tmp_path / "semicolons.csv"
    semicolons.write_text("Date;Open;High;Low;Close\n03.01.2020;1,5;2,5;1,0;2,0\n02.01.2020;1,0;2,0;0,5;1,5\n")
    prices = zpk.read_prices(semicolons, date_format="DD.MM.YYYY")
    assert [str(d.date()) for d in prices.index] == ["2020-01-02", "2020-01-03"]
    assert prices.close.tolist() == [1.5, 2.0]
    intraday = tmp_path / "intraday.csv"
    intraday.write_text("Date,Time,Open,High,Low,Close,Volume,OpenInterest\n"
                        "2020-01-02,09:30,1,2,0.5,1.5,100,7\n2020-01-02,09:35,1.5,2,1,1.75,200,8\n")
    prices = zpk.read_prices(intraday)
    assert list(prices.columns) == ["open", "high", "low", "close", "volume", "oi"]
    assert [str(d) for d in prices.index] == ["2020-01-02 09:30:00", "2020-01-02 09:35:00"]


def test_evaluate_takes_modules_by_name_path_or_library():
    prices = zpk.read_prices(EXAMPLE_PRICES)
    expected = zpk.evaluate(prices, "MyMov(close, 10, S)")
    for modules in ("ZENOBAR", [BUNDLED[2]], zpk.load("ZENOBAR"), [zpk.load("Brevane"), "zenobar"]):
        assert (bits(zpk.evaluate(prices, "MyMov(close, 10, S)", modules=modules)) == bits(expected)).all()
    # A frame in any letter case of its columns, and the file's path itself.
    upper = prices.rename(columns=str.upper)
    assert (bits(zpk.evaluate(upper, "MyMov(close, 10, S)")) == bits(expected)).all()
    assert (bits(zpk.evaluate(EXAMPLE_PRICES, "MyMov(close, 10, S)")) == bits(expected)).all()


def test_a_choice_gives_its_ids_bits_by_any_spelling_call_after_call():
    zen = zpk.load("ZENOBAR")
    close = np.linspace(10.0, 20.0, 40, dtype=np.float32)
    by_id = bits(zen.MyMov(close, 5, 3))
    for _ in range(2):  # the second round reads the spellings the first one learnt
        for spelling in ("Exponential", "E", "e", "EXPONENTIAL", "exponential", 3, np.int32(3)):
            assert (bits(zen.MyMov(close, 5, Method=spelling)) == by_id).all(), spelling
        with pytest.raises(ValueError, match="'Q' is none of its choices"):
            zen.MyMov(close, 5, "Q")
    assert (bits(zen.MyMov(close, 5, "S")) != by_id).any()


def test_pandas_in_gives_a_series_on_its_index_for_every_call():
    # Every direct call given a Series or prices= a DataFrame: a Series on the prices' index.
    prices = zpk.read_prices(EXAMPLE_PRICES)
    for formula, call in direct_calls():
        got = call(prices)
        if isinstance(got, zpk.ZpkArray):
            continue  # a call given numpy arrays alone
        assert isinstance(got, pd.Series) and got.index.equals(prices.index), formula
        assert got.attrs["first_valid"] is not None, formula
    z, a = zpk.load("ZENOBAR"), zpk.load("Ambrel")
    for call in (lambda: z.SumArrays("OHLC", prices=prices), lambda: a.AmbrelFunc(prices=prices),
                 lambda: z.MyMov(prices.close.to_numpy(), 5, "S", prices=prices),
                 lambda: z[SIGNALS[0]](prices=prices)):
        assert isinstance(call(), pd.Series) and call().index.equals(prices.index)


@pytest.mark.parametrize("call, name", [
    (lambda z, p: z.MyMov(p.close, 20, "E"), "MyMov(close, 20, E)"),
    (lambda z, p: z.MyMov(p.close, Period=20.5, Method=3), "MyMov(close, 20.5, Exponential)"),
    (lambda z, p: z.MyMov("high", 7, "w", prices=p), "MyMov(high, 7, w)"),
    (lambda z, p: z.MyMov(p.close.to_numpy(), 20, "S", prices=p), "MyMov(DataArray, 20, S)"),
    (lambda z, p: z.SumArrays("OHLC", prices=p), 'SumArrays("OHLC")'),
    (lambda z, p: z.AddN(p.low, "-1e3"), "AddN(low, -1e3)"),
])
def test_an_output_is_named_as_the_call_reads(call, name):
    assert call(zpk.load("ZENOBAR"), zpk.read_prices(EXAMPLE_PRICES)).name == name


def test_the_range_goes_with_a_pickled_or_copied_output():
    prices = zpk.read_prices(EXAMPLE_PRICES)
    zen = zpk.load("ZENOBAR")
    array, series = zen.MyMov(prices.close.to_numpy(), 20, "E"), zen.MyMov(prices.close, 20, "E")
    for same in (pickle.loads(pickle.dumps(array)), copy.copy(array), copy.deepcopy(array)):
        assert isinstance(same, zpk.ZpkArray) and (same.first_valid, same.last_valid) == (19, len(prices) - 1)
        assert (bits(same) == bits(array)).all()
    for same in (pickle.loads(pickle.dumps(series)), copy.copy(series), copy.deepcopy(series), series.copy()):
        assert same.attrs == {"first_valid": 19, "last_valid": len(prices) - 1} and same.name == series.name


@pytest.mark.parametrize("accessor, direct", [
    (lambda p: p.zpk.MyMov(20, "E"), lambda z, b, p: z.MyMov(p.close, 20, "E")),
    (lambda p: p.zpk.MyMov(p.high, 7, "W"), lambda z, b, p: z.MyMov(p.high, 7, "W")),
    (lambda p: p.zpk.MyMov(Period=5, Method="S"), lambda z, b, p: z.MyMov(p.close, 5, "S")),
    (lambda p: p.zpk.ChannelHigh(1, 0), lambda z, b, p: b.ChannelHigh(p.close, 1, 0, prices=p)),
    (lambda p: p.zpk.SumArrays("HL"), lambda z, b, p: z.SumArrays("HL", prices=p)),
    (lambda p: p.zpk.evaluate("MyMov(close, 10, E) - close"), lambda z, b, p: zpk.evaluate(p, "MyMov(close, 10, E) - close")),
])
def test_the_dataframe_accessor_calls_on_the_frames_prices(accessor, direct):
    prices = zpk.read_prices(EXAMPLE_PRICES)
    got = accessor(prices)
    expected = direct(zpk.load("ZENOBAR"), zpk.load("Brevane"), prices)
    assert isinstance(got, pd.Series) and got.index.equals(prices.index) and got.name == expected.name
    assert (bits(got) == bits(expected)).all()


def test_evaluate_of_a_list_of_formulas_gives_a_dataframe_one_column_each():
    prices = zpk.read_prices(EXAMPLE_PRICES)
    formulas = ["MyMov(close, 20, S)", "close - MyMov(close, 50, E)", "volume > 1e6"]
    frame = zpk.evaluate(prices, formulas)
    assert isinstance(frame, pd.DataFrame) and list(frame.columns) == formulas and frame.index.equals(prices.index)
    for formula in formulas:
        assert (bits(frame[formula]) == bits(zpk.evaluate(prices, formula))).all()
    assert list(prices.zpk.evaluate(formulas).columns) == formulas
