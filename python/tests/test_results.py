"""The results as a notebook shows them: the command line's summary as the
repr, the summary as DataFrames with units, case errors as CaseError, and a
docstring on every public name."""
import inspect
import json
import os
import subprocess

import pandas as pd
import pytest

import reformer
from reformer import calculators, host, kinetics
from reformer import case as case_module
from reformer import summary as summary_module

HOST = os.environ.get("REFORMER_HOST_PROGRAM")


@pytest.fixture(scope="module")
def results():
    return reformer.Case.builtin().solve(tanks=2)


@pytest.mark.skipif(not HOST, reason="reformer-host is not built")
def test_repr_is_the_summary_the_host_prints(tmp_path, results):
    done = subprocess.run([HOST, "solve", "--quiet", "--tanks", "2", "--out", str(tmp_path)],
                          capture_output=True, text=True, check=True)
    lines = done.stdout.splitlines()
    start = lines.index(next(line for line in lines if line.startswith("reactor  inlet T/K")))
    end = lines.index(next(line for line in lines if line.startswith("H2/HC at R1 inlet"))) + 1
    shown = repr(results).splitlines()
    assert shown[0].startswith("builtin: converged in ")
    assert shown[2:] == lines[start:end]
    # The same text from the host's own results document.
    document = json.loads((tmp_path / "results.json").read_text())
    assert summary_module.text(document).splitlines() == lines[start:end]


def test_summary_is_tables_with_units_in_kelvin(results):
    summary = results.summary
    assert set(summary) >= {"case", "solve", "reactors", "heaters", "products"}
    assert "calculators" not in summary
    for name in ("solve", "products", "reactors", "heaters"):
        frame = summary[name]
        assert isinstance(frame, pd.DataFrame), name
        described = frame.index if name in ("solve", "products") else frame.columns
        assert set(frame.attrs["units"]) == set(described), name
    reactors = summary["reactors"]
    assert list(reactors.index) == ["R1", "R2", "R3"]
    assert reactors.attrs["units"]["inlet T"] == "K"
    assert reactors.loc["R1", "inlet T"] == results.profiles["T"].iloc[0]
    assert summary["heaters"].attrs["units"] == {"duty": "MW", "peak wall T": "K", "TST duty": "MW"}
    products = summary["products"]
    assert products.loc["C5+ LV %", "value"] == results.products["C5+ LV %"]
    assert products.attrs["units"]["C5+ LV %"] == "LV %"
    profiles, streams = results.profiles, results.streams
    for units, described in ((profiles.attrs["units"], profiles.columns), (streams.attrs["units"], streams.index)):
        assert set(units) == set(described)
        assert units["T"] == "K"


def test_html_shows_every_reactor_and_heater_with_units(results):
    shown = results._repr_html_()
    for name in list(results.reactors.index) + list(results.heaters.index):
        assert f"<th>{name}</th>" in shown, name
    assert "inlet T (K)" in shown and "duty (MW)" in shown
    assert shown.startswith("<p><b>builtin: converged in ")


@pytest.mark.parametrize("make, named", [
    (lambda: reformer.Case.load("/no/such/case.json"), "/no/such/case.json"),
    (lambda: reformer.Case.from_dict({**reformer.Case.builtin().data, "tankz": 3}), "tankz"),
], ids=["missing file", "unknown field"])
def test_a_refused_case_is_a_case_error_and_a_value_error(make, named):
    with pytest.raises(reformer.CaseError, match=named) as raised:
        make()
    assert isinstance(raised.value, ValueError)


def _public(module):
    """(name, object) of every public function, class, method and property."""
    names = getattr(module, "__all__", None)
    if names is None:
        names = [n for n, v in vars(module).items()
                 if not n.startswith("_") and getattr(v, "__module__", None) == module.__name__]
    for name in names:
        value = getattr(module, name)
        if not callable(value) or inspect.ismodule(value):
            continue
        yield f"{module.__name__}.{name}", value
        if inspect.isclass(value):
            for member, attribute in vars(value).items():
                if member.startswith("_"):
                    continue
                if isinstance(attribute, (property, classmethod, staticmethod)) or callable(attribute):
                    yield f"{module.__name__}.{name}.{member}", attribute


def test_every_public_name_has_a_docstring():
    from reformer import plot
    undocumented = [name for module in (reformer, case_module, kinetics, calculators, host, plot, summary_module)
                    for name, value in _public(module) if not (inspect.getdoc(value) or "").strip()]
    assert undocumented == []


def test_the_temperature_plot_is_in_kelvin_unless_asked_for_celsius(results):
    from reformer import plot
    kelvin = plot.temperature(results).axes[0].lines[0].get_ydata()
    celsius_axes = plot.temperature(results, unit="°C").axes[0]
    assert list(kelvin) == list(results.profiles["T"])
    assert list(celsius_axes.lines[0].get_ydata()) == list(results.profiles["T"] - 273.15)
    assert celsius_axes.get_ylabel() == "temperature (°C)"
    with pytest.raises(ValueError, match="unit must be one of K, °C"):
        plot.temperature(results, unit="F")
