"""The summary of a solve as pandas tables, and as the text ``reformer-host
solve`` prints.

Every DataFrame carries its units in ``df.attrs["units"]`` (column, or row
of a one-column table, to unit; "" for a count or a name, "-" for a
dimensionless number). Temperatures are in K throughout.
"""
import html
import math

import pandas as pd

__all__ = ["PROFILE_UNITS", "products", "reactors", "heaters", "solve", "text", "heading", "html_tables"]

PROFILE_UNITS = {"reactor": "", "tank": "", "catalyst fraction": "-", "T": "K", "P": "bar",
                 "H2": "mol/mol", "paraffins": "mol/mol", "naphthenes": "mol/mol",
                 "aromatics": "mol/mol"}
_REACTOR_UNITS = {"inlet T": "K", "outlet T": "K", "dT": "K", "catalyst": "kg", "coke": "kg/h"}
_HEATER_UNITS = {"duty": "MW", "TST duty": "MW", "peak wall T": "K"}
_PRODUCT_UNITS = {"C5+ LV %": "LV %", "C5+ wt %": "wt %", "C5+ RON": "-", "C5+ MON": "-",
                  "recycle H2 purity": "mol %", "H2 yield": "wt % of feed",
                  "aromatics in feed wt %": "wt %", "aromatics in reformate wt %": "wt %",
                  "H2/HC": "mol/mol", "recycle fraction": "-"}
_SOLVE_UNITS = {"converged": "", "iterations": "", "scaled residual": "-", "start": "",
                "start iterations": "", "seconds": "s", "unknowns": ""}


def _with_units(frame, units):
    """``frame`` with the columns of ``units`` first, in its order, and their units in attrs."""
    order = [c for c in units if c in frame.columns] + [c for c in frame.columns if c not in units]
    frame = frame[order]
    frame.attrs["units"] = {name: units.get(name, "") for name in frame.columns}
    return frame


def _value(v):
    return math.nan if v is None else v


def products(document):
    """The products (C5+ yield and octane, H2, aromatics, H2/HC): one row per
    quantity, its value in "value" (NaN where not available) and its unit
    in "unit"; ``attrs["units"]`` maps each quantity to its unit."""
    rows = {name: _value(v) for name, v in document["products"].items()}
    frame = pd.DataFrame({"value": pd.Series(rows, dtype=float),
                          "unit": pd.Series({name: _PRODUCT_UNITS.get(name, "") for name in rows})})
    frame.index.name = "quantity"
    frame.attrs["units"] = {name: _PRODUCT_UNITS.get(name, "") for name in rows}
    return frame


def reactors(document):
    """One row per reactor: inlet and outlet T and dT (K), catalyst (kg), coke (kg/h)."""
    frame = pd.DataFrame(document["reactors"]).set_index("name")
    return _with_units(frame, _REACTOR_UNITS)


def heaters(document):
    """One row per heater: duty (MW), the tube model's duty (MW, "TST duty")
    and peak tube wall temperature (K, "peak wall T")."""
    frame = pd.DataFrame(document["heaters"]).set_index("name")
    return _with_units(frame, _HEATER_UNITS)


def solve(document):
    """The solve: converged, Newton iterations, scaled residual, start and its
    iterations, seconds, unknowns (a one-column DataFrame, units by row)."""
    entries = {k: v for k, v in document["solve"].items() if not isinstance(v, dict)}
    frame = pd.DataFrame({"value": pd.Series(entries, dtype=object)})
    frame.attrs["units"] = {name: _SOLVE_UNITS.get(name, "") for name in entries}
    return frame


def _figure(v, digits, width=6):
    return f"{'n/a':>{width}}" if v is None or math.isnan(v) else f"{v:{width}.{digits}f}"


def text(document):
    """The summary as ``reformer-host solve`` prints it: reactors, heaters, products."""
    lines = ["reactor  inlet T/K  outlet T/K   dT/K  catalyst/kg  coke/(kg/h)"]
    for r in document["reactors"]:
        lines.append(f"{r['name']:<7}  {r['inlet T']:9.1f}  {r['outlet T']:10.1f}  "
                     f"{r['outlet T'] - r['inlet T']:6.1f}  {r['catalyst']:11.0f}  {r['coke']:11.4f}")
    lines += ["", "heater          duty/MW  TST duty/MW  peak tube wall T/K"]
    for h in document["heaters"]:
        tube = h["peak wall T"] > 0
        tst = f"{h['TST duty']:.2f}" if tube else "-"
        wall = f"{h['peak wall T']:.1f}" if tube else "-"
        lines.append(f"{h['name']:<14}  {h['duty']:7.2f}  {tst:>11}  {wall:>18}")
    p = {name: _value(v) for name, v in document["products"].items()}
    lines += ["", f"C5+ yield             {_figure(p['C5+ LV %'], 2)} LV %   {_figure(p['C5+ wt %'], 2)} wt %"]
    if math.isnan(p["C5+ RON"]) or p["C5+ RON"] > 0:
        lines.append(f"C5+ RON / MON         {_figure(p['C5+ RON'], 1)} / {_figure(p['C5+ MON'], 1, 0)}")
    lines += [f"recycle H2 purity     {_figure(p['recycle H2 purity'], 2)} mol %",
              f"H2 yield (net gas)    {_figure(p['H2 yield'], 2)} wt % of feed",
              f"aromatics             {_figure(p['aromatics in feed wt %'], 2)} wt % in feed, "
              f"{_figure(p['aromatics in reformate wt %'], 2, 0)} wt % in reformate",
              f"H2/HC at R1 inlet     {p['H2/HC']:6.3f} mol H2 per mol of the C6+ lumps "
              f"(recycle fraction {p['recycle fraction']:.3f})"]
    return "\n".join(lines)


def heading(document, converged):
    """One line: the case, and how the solve ended."""
    s = document["solve"]
    how = "converged" if converged else "not converged"
    return (f"{document['case']}: {how} in {s['iterations']} Newton steps "
            f"(start {s['start']}, {s['start iterations']} steps), scaled residual {s['scaled residual']:.2e}")


def html_tables(document, converged):
    """The summary as HTML: the heading, then products, reactors and heaters."""
    def table(frame, caption):
        units = frame.attrs["units"]
        shown = frame.rename(columns=lambda c: f"{c} ({units[c]})" if units.get(c) not in ("", None) else c)
        return f"<h4>{html.escape(caption)}</h4>" + shown.to_html(float_format=lambda v: f"{v:.4g}")
    return (f"<p><b>{html.escape(heading(document, converged))}</b></p>"
            + table(products(document), "products")
            + table(reactors(document), "reactors")
            + table(heaters(document), "heaters"))
