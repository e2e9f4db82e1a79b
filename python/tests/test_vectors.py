"""Planning vectors: the exact deltas agree with the differences of solves
within the differences' own error, written as a planning model reads them;
tuning inputs as case fields move what a fit moves, and sampled prediction
intervals agree with the linearised ones."""
import math

import numpy as np
import pandas as pd
import pytest

pytest.importorskip("dask.distributed")

import reformer  # noqa: E402
from reformer import uncertainty, vectors  # noqa: E402
from reformer.__main__ import main  # noqa: E402

TANKS = 2


def test_the_command_writes_exact_deltas_that_agree_with_the_differences(client, tmp_path, capsys):
    feeds = tmp_path / "feeds.csv"
    feeds.write_text("feed\nbase\n")
    grid = tmp_path / "grid.csv"
    grid.write_text("severity,reactors.inlet_temperature_K,reactors.h2_hc_ratio\nT768,768.15,\nT778,778.15,5.0\n")
    assert main(["vectors", "--feeds", str(feeds), "--severities", str(grid), "--out", str(tmp_path / "v"),
                 "--tanks", str(TANKS), "--scheduler", client.scheduler.address]) == 0
    assert "times as long" in capsys.readouterr().out
    products = [p for p, _, _ in vectors.PRODUCTS]
    bases = []
    for point in ("base_T768", "base_T778"):
        exact = pd.read_csv(tmp_path / "v" / f"{point}.csv", index_col="product")
        assert list(exact.index) == products and list(exact.columns) == ["base"] + vectors.DELTAS
        differenced = pd.read_csv(tmp_path / "v" / f"{point}.differences.csv", index_col="product")
        for delta in vectors.DELTAS:
            gap = (exact[delta] - differenced[delta]).abs()
            # The differences' error, and what the solve's tolerance leaves in each of them.
            allowed = 2 * differenced[f"{delta} error"] + 1e-7 * (1 + exact["base"].abs()) / vectors.STEPS[delta]
            assert (gap <= allowed).all(), (point, delta, pd.concat([gap, allowed], axis=1))
        bases.append(exact["base"])
    alone = reformer.Case.builtin().data
    alone["reactors"]["inlet_temperature_K"] = [778.15] * 3
    alone["reactors"]["h2_hc_ratio"] = 5.0
    solved = reformer.Case.from_dict(alone).solve(tanks=TANKS).sensitivities([])["value"]
    assert bases[1].tolist() == pytest.approx([solved[o] for _, o, _ in vectors.PRODUCTS], rel=1e-9)
    assert bases[1]["C5+ RON"] > bases[0]["C5+ RON"]


def test_a_feed_property_moves_the_composition_it_names_and_keeps_its_sum():
    document = reformer.Case.builtin().data
    z = document["feed"]["composition"]
    for delta, family in (("N+2A", lambda k: vectors._family(k)), ("heavy end", None)):
        moves = vectors.feed_moves(document)[delta]
        assert sum(moves.values()) == pytest.approx(0, abs=1e-15)
        if family:
            share = {f: sum(moves.get(k, 0) for k in z if family(k) == f) for f in "PNA"}
            assert share["P"] == pytest.approx(-0.01 * sum(z.values())) and share["A"] == 0
            assert share["N"] == pytest.approx(0.01 * sum(z.values()))
    assert vectors._family("CP") == "N" and vectors._family("C5") == "P" and vectors._family("N5_9") == "N"
    with pytest.raises(ValueError, match="known"):
        vectors._fields(document, "density", 1.0)


def test_tuning_inputs_as_case_fields_move_what_the_fit_moves():
    document = reformer.Case.builtin().data
    base = reformer.Case.builtin().solve(tanks=TANKS)
    fields = uncertainty.tuning_fields(document, {"dehydrogenation": 0.1, "RON bias": 1.5})
    moved = reformer.Case.from_dict(uncertainty._with(document, fields)).solve(tanks=TANKS)
    shift = moved.variables.filter(like="REACT_AC log factor entry") - base.variables.filter(like="REACT_AC log factor entry")
    used = [name for name in shift.index if "unused" not in name]
    family = [name for name in used if " <-> A_" in name]  # the dehydrogenation entries
    assert len(family) == 9
    assert shift[family].to_numpy() == pytest.approx(0.1, abs=1e-12)
    assert np.abs(shift[[n for n in used if n not in family]].to_numpy()).max() < 1e-12
    undone = uncertainty._with(document, uncertainty.tuning_fields(document, {"dehydrogenation": 0.1}))
    ron = reformer.Case.from_dict(undone).solve(tanks=TANKS).products["C5+ RON"]
    assert moved.products["C5+ RON"] - ron == pytest.approx(1.5, abs=1e-10)
    for name in ("coke from aromatics", "no such input"):
        with pytest.raises(ValueError, match="not a case field"):
            uncertainty.tuning_fields(document, {name: 0.1})


def test_a_fit_input_fitted_per_run_enters_at_its_mean_over_the_runs():
    estimate = {"identifiable": True, "fit": ["hydrocracking", "RON bias"], "per run": ["RON bias"],
                "runs": ["A", "B"], "parameters": [{"value": -0.25}, {"value": 1.0}, {"value": 2.0}],
                "covariance": [4.0, 0.0, 0.0, 0.0, 1.0, 0.5, 0.0, 0.5, 3.0]}
    names, mean, covariance = uncertainty.fit_inputs(estimate)
    assert names == ["hydrocracking", "RON bias"]
    assert mean.tolist() == [-0.25, 1.5]
    assert covariance.tolist() == [[4.0, 0.0], [0.0, 1.25]]
    with pytest.raises(ValueError, match="no covariance"):
        uncertainty.fit_inputs({**estimate, "identifiable": False})


def test_sampled_prediction_intervals_agree_with_the_linearised_ones(client):
    sd = {"dehydrogenation": 0.05, "hydrocracking": 0.03, "RON bias": 0.3, "LTENDC position factor 2": 0.05}
    estimate = {"identifiable": True, "fit": list(sd), "per run": [], "runs": ["A"],
                "parameters": [{"value": v} for v in (0.06, -0.35, 1.08, 1.0)],
                "covariance": np.diag([s * s for s in sd.values()]).ravel().tolist()}
    table, draws, batch = uncertainty.predict(estimate, n=40, seed=3, tanks=TANKS, client=client)
    assert len(draws) == 40 and batch["converged"].all()
    assert table.attrs["failed"] == 0
    for output in ("C5+ LV %", "H2 wt %", "C5+ RON", "R3 coke kg/h", "charge heater duty MW"):
        row = table.loc[output]
        assert row["sd"] == pytest.approx(row["linear sd"], rel=0.35), output
        assert abs(row["mean"] - row["prediction"]) < 3 * row["linear sd"] / math.sqrt(40) + 0.05 * row["linear sd"]
        assert row["linear low"] < row["q2.5"] + row["linear sd"] and row["q97.5"] - row["linear sd"] < row["linear high"]
