"""Batches on a local Dask cluster of two worker processes: each row is the
case solved alone, failures carry their reason, and a batch resumes from
what it wrote."""
import math

import pandas as pd
import pytest

distributed = pytest.importorskip("dask.distributed")

import reformer  # noqa: E402
from reformer import batch  # noqa: E402

TANKS = 2


def cases(n):
    temperatures = [770.15 + 1.5 * (k % 4) for k in range(n)]
    ratios = [4.0 + 0.5 * (k // 4) for k in range(n)]
    return pd.DataFrame({"reactors.inlet_temperature_K": temperatures, "reactors.h2_hc_ratio": ratios},
                        index=pd.Index([f"run{k}" for k in range(n)], name="case"))


def same(a, b):
    return a == b or (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b))


def test_a_batch_is_each_case_solved_alone_bit_for_bit(client):
    table = cases(16)
    got = batch.run(table, client, tanks=TANKS, progress=False)
    assert list(got.index) == list(table.index)
    base = reformer.Case.builtin().data
    for key, row in table.iterrows():
        alone = batch.solve_one(base, dict(row), tanks=TANKS)
        assert alone["converged"], key
        for name, value in alone.items():
            if name != "seconds":
                assert same(got.loc[key, name], value), (key, name, got.loc[key, name], value)


def test_a_failing_case_is_reported_with_its_reason_and_the_rest_complete(client):
    table = cases(4)
    table.loc["run2", "reactors.h2_hc_ratio"] = -1.0
    got = batch.run(table, client, tanks=TANKS, progress=False)
    assert not got.loc["run2", "converged"]
    assert "h2_hc_ratio" in got.loc["run2", "failure"]
    assert got.drop(index="run2")["converged"].all()


def test_a_stopped_batch_resumes_from_its_file_to_the_same_table(client, tmp_path):
    table = cases(8)
    whole = batch.run(table, client, tanks=TANKS, progress=False, out=tmp_path / "whole.csv")
    out = tmp_path / "resumed.csv"
    batch.run(table.iloc[:3], client, tanks=TANKS, progress=False, out=out)
    resumed = batch.run(table, client, tanks=TANKS, progress=False, out=out)
    assert len(pd.read_csv(out)) == 8, "the three done are not solved again"
    columns = [c for c in whole.columns if c != "seconds"]
    pd.testing.assert_frame_equal(resumed[columns], whole[columns], check_dtype=False)


def test_fields_are_named_by_path_and_a_wrong_one_is_refused_before_any_solve():
    document = reformer.Case.builtin().data
    batch.set_field(document, "reactors.inlet_temperature_K[1]", 780.0)
    batch.set_field(document, "reactors.h2_hc_ratio", 5.0)
    assert document["reactors"]["inlet_temperature_K"][1] == 780.0
    assert document["reactors"]["h2_hc_ratio"] == 5.0
    batch.set_field(document, "reactors.inlet_temperature_K", 775.0)
    assert document["reactors"]["inlet_temperature_K"] == [775.0] * 3
    for path, words in [("reactors.inlet_temperatur_K", "known:"), ("reactors.inlet_temperature_K[7]", "element 7"),
                        ("reactors..x", "not a field name")]:
        with pytest.raises(ValueError, match=words):
            batch.set_field(document, path, 1.0)
    with pytest.raises(ValueError, match="inlet_temperatur_K"):
        batch.run(pd.DataFrame({"reactors.inlet_temperatur_K": [770.0]}), client=object())
