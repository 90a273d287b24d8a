"""Someone else's plug-in, built from the SDK's template, loaded by path."""
import os

import numpy as np

import zpk
from conftest import EXAMPLE_PRICES, MODULES, bits, run_columns

PLUGIN = os.path.join(MODULES, "MyPlugin.so")


def test_a_template_plugin_by_path_gives_zpkhost_runs_bits():
    plugin = zpk.load(PLUGIN)
    assert plugin.functions == ["Momentum"] and plugin.path == PLUGIN
    assert [arg["name"] for arg in plugin.Momentum.info["arguments"]] == ["Data", "Periods"]
    _, (expected, nested) = run_columns(EXAMPLE_PRICES, ["Momentum(close, 5)", "MyMov(Momentum(close, 3), 4, S)"],
                                        modules=[PLUGIN, os.path.join(MODULES, "ZENOBAR.so")])
    prices = zpk.read_prices(EXAMPLE_PRICES)
    assert (bits(plugin.Momentum(prices.close, Periods=5)) == bits(expected)).all()
    assert (bits(zpk.evaluate(prices, "Momentum(close, 5)", modules=PLUGIN)) == bits(expected)).all()
    combined = zpk.load("ZENOBAR").MyMov(plugin.Momentum(prices.close.to_numpy(), 3), 4, "S")
    assert (bits(combined) == bits(nested)).all() and np.isnan(combined[:3]).all()
