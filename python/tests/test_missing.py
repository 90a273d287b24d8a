"""Missing values in what a caller passes: refused with their place by default, carried or skipped
as missing= says, each mode equal to what its definition gives; never looked for in what a formula
computes."""
import io

import numpy as np
import pandas as pd
import pytest

import zpk
from conftest import EXAMPLE_PRICES, bits, run_columns

ZEN = zpk.load("ZENOBAR")
BRE = zpk.load("Brevane")


def with_gaps(values, positions, gap=np.nan):
    out = np.array(values, dtype=np.float64)
    out[list(positions)] = gap
    return out


@pytest.fixture(scope="module")
def prices():
    return zpk.read_prices(EXAMPLE_PRICES).iloc[:300]


def gappy_arguments(close):
    """(what, the data argument with missing values at bars 10 and 11, the index label in the message,
    its numbers as float64 with NaN)."""
    values = with_gaps(close, [10, 11])
    label = str(close.index[10])
    as_list = [None if np.isnan(v) else float(v) for v in values]
    return [
        ("float64 array", values, None, values),
        ("float32 array", values.astype(np.float32), None, values),
        ("Series", pd.Series(values, index=close.index), label, values),
        ("Float64 Series with NA", pd.Series(values, index=close.index).astype("Float64"), label, values),
        ("list with None", as_list, None, values),
        ("Int64 Series with NA", pd.Series(np.round(values), index=close.index).astype("Int64"), label,
         np.round(values)),
    ]


def test_a_missing_value_inside_is_refused_with_its_place(prices):
    for what, values, label, _ in gappy_arguments(prices.close):
        with pytest.raises(ValueError) as raised:
            ZEN.MyMov(values, 5, "S")
        message = str(raised.value)
        assert "argument DataArray of MyMov has a missing value (NaN) at position 10" in message, what
        assert "missing='previous'" in message and "missing='skip'" in message, what
        assert (label is None) == ("(index " not in message), what
        if label is not None:
            assert "(index %s)" % label in message, what


def test_missing_values_at_the_ends_are_the_range_as_before(prices):
    values = with_gaps(prices.close, [0, 1, 2, len(prices) - 1])
    out = ZEN.MyMov(values, 5, "S")
    assert (out.first_valid, out.last_valid) == (7, len(prices) - 2)


@pytest.mark.parametrize("missing", ["raise", "previous", "skip"])
@pytest.mark.parametrize("position", [0, 10, 299])
def test_an_infinity_is_refused_whatever_missing_says(prices, missing, position):
    values = with_gaps(prices.close, [position], np.inf)
    with pytest.raises(ValueError, match="has an infinity at position %d" % position):
        ZEN.MyMov(values, 5, "S", missing=missing)


def test_previous_carries_the_value_before_as_ffill_does(prices):
    for what, values, _, numbers in gappy_arguments(prices.close):
        expected = ZEN.MyMov(pd.Series(numbers).ffill().to_numpy(), 5, "E")
        assert (bits(ZEN.MyMov(values, 5, "E", missing="previous")) == bits(expected)).all(), what


def test_skip_computes_on_the_other_bars_and_lays_the_output_back(prices):
    kept = np.ones(len(prices), dtype=bool)
    kept[[10, 11]] = False
    for what, values, _, numbers in gappy_arguments(prices.close):
        expected = np.full(len(prices), np.nan, dtype=np.float32)
        expected[kept] = ZEN.MyMov(numbers[kept], 5, "E")
        out = ZEN.MyMov(values, 5, "E", missing="skip")
        assert (bits(out) == bits(expected)).all(), what
    out = ZEN.MyMov(gappy_arguments(prices.close)[0][1], 5, "E", missing="skip")
    assert (out.first_valid, out.last_valid) == (4, len(prices) - 1)


def test_skip_leaves_out_the_bars_where_any_series_passed_is_missing(prices):
    # A gap in the data argument and another in the prices' close: both bars are left out.
    high = with_gaps(prices.high, [20])
    frame = prices.copy()
    frame.iloc[30, frame.columns.get_loc("close")] = np.nan
    kept = np.ones(len(prices), dtype=bool)
    kept[[20, 30]] = False
    on_kept = BRE.ChannelHigh(high[kept], 1, 5, prices=prices[kept])
    expected = np.full(len(prices), np.nan, dtype=np.float32)
    expected[kept] = on_kept
    out = BRE.ChannelHigh(high, 1, 5, prices=frame, missing="skip")
    assert isinstance(out, pd.Series) and (bits(out) == bits(expected)).all()
    with pytest.raises(ValueError, match="the close column of the prices has a missing value .* at position 30"):
        BRE.ChannelHigh(prices.high, 1, 5, prices=frame)


def test_evaluate_takes_missing_for_the_prices_and_never_for_what_it_computes(prices):
    frame = prices.copy()
    frame.iloc[40, frame.columns.get_loc("close")] = np.nan
    formula = "MyMov(close, 10, E) - close"
    with pytest.raises(ValueError, match=r"close column of the prices has a missing value \(NaN\) at position 40 "
                                         r"\(index %s\)" % frame.index[40]):
        zpk.evaluate(frame, formula)
    assert (bits(zpk.evaluate(frame, formula, missing="previous")) == bits(zpk.evaluate(frame.ffill(), formula))).all()
    kept = zpk.evaluate(frame.drop(index=frame.index[40]), formula)
    skipped = zpk.evaluate(frame, formula, missing="skip")
    assert np.isnan(skipped.iloc[40]) and skipped.index.equals(frame.index)
    assert (bits(skipped.drop(index=frame.index[40])) == bits(kept)).all()
    # NaN that a formula computes in the middle goes on to the next function as zpkhost run hands it.
    computed = "MyMov(close / (close - close) * 0 + close, 5, S)"
    _, [expected] = run_columns(EXAMPLE_PRICES, [computed])
    assert (bits(zpk.evaluate(EXAMPLE_PRICES, computed)) == bits(expected)).all()


def test_read_prices_missing_modes_read_as_zpkhost_run_reads(tmp_path):
    path = tmp_path / "blank.csv"
    path.write_text("Date,Open,High,Low,Close\n2024-01-02,1,2,0.5,1.5\n2024-01-03,1,2,0.5,\n"
                    "2024-01-04,1,2,,3.5\n2024-01-05,1,2,0.5,4\n")
    with pytest.raises(ValueError) as raised:
        zpk.read_prices(path)
    assert "line 4: the Low cell is blank between Low values" in str(raised.value)
    assert "missing='skip', 'previous' or 'nan' reads the file" in str(raised.value) and "--" not in str(raised.value)
    for missing in ("previous", "skip", "nan"):
        dates, [close, low] = run_columns(str(path), ["close", "low"], options=["--missing", missing])
        frame = zpk.read_prices(path, missing=missing)
        assert [str(d.date()) for d in frame.index] == dates, missing
        assert (bits(frame.close) == bits(close)).all() and (bits(frame.low) == bits(low)).all(), missing
    assert zpk.read_prices(path, missing="skip").attrs["notes"] == [
        "%s: lines 3, 4 skipped for a missing value (missing='skip')" % path]
    # The same text from a file object reads alike.
    from_text = zpk.read_prices(io.StringIO(path.read_text()), missing="previous")
    assert (bits(from_text.close) == bits(zpk.read_prices(path, missing="previous").close)).all()


@pytest.mark.parametrize("call, exception, words", [
    (lambda: ZEN.MyMov([1.0, 2.0], 1, "S", missing="zero"), ValueError, "missing='zero' is none of 'raise'"),
    (lambda: ZEN.MyMov([1.0, 2.0], 1, "S", missing=None), None, None),
    (lambda: ZEN.MyMov([1.0, 2.0], 1, "S", missing=1), TypeError, "missing= takes a text"),
    (lambda: zpk.read_prices(EXAMPLE_PRICES, missing="ffill"), ValueError, "'nan'"),
    (lambda: zpk.evaluate(EXAMPLE_PRICES, "close", missing="nan"), ValueError, "missing='nan' is none of"),
])
def test_missing_takes_its_words_only(call, exception, words):
    if exception is None:
        call()
        return
    with pytest.raises(exception, match=words):
        call()


def test_an_earlier_calls_output_is_handed_on_as_a_formula_hands_it(prices):
    # Its NaN inside its range are what a function computed: the next call takes them as the
    # formula's next call does, whatever missing= says of the caller's own arrays.
    close = prices.close.to_numpy()
    computed = ZEN.AddN(close, 1)
    computed[50] = np.nan  # as a function may leave one inside its range
    outs = [ZEN.MyMov(computed, 5, "S", missing=missing) for missing in ("raise", "previous", "skip")]
    assert all((bits(out) == bits(outs[0])).all() for out in outs)
    # The function's own rule for a NaN handed to it, unchanged: a huge number in its window.
    assert outs[0][50] > 1e37 and outs[0][54] > 1e37 and outs[0][55] < 1e6
    # Beside a caller's array with a gap skipped, it is laid out on the kept bars as it is.
    gappy = with_gaps(close, [20])
    out = BRE.ChannelHigh(gappy, 1, 5, prices=prices, missing="skip")
    kept = np.arange(len(close)) != 20
    assert np.isnan(out.iloc[20]) and (bits(out[kept]) == bits(BRE.ChannelHigh(close[kept], 1, 5, prices=prices[kept]))).all()
    assert np.isnan(ZEN.MyMov(computed, 5, "S", missing="skip", prices=prices.assign(close=gappy)).iloc[20])
    # A plain copy of it is the caller's own array again.
    with pytest.raises(ValueError, match="position 50"):
        ZEN.MyMov(np.array(computed), 5, "S")
