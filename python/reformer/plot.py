"""matplotlib figures of a solved reformer.

Each function returns a ``matplotlib.figure.Figure`` (made without pyplot, so
it needs no display: save it with ``fig.savefig(path)``); pass ``ax=`` to
draw into an axes of your own instead.
"""
import numpy as np
from matplotlib.figure import Figure

__all__ = ["temperature", "pna", "hydrogen", "yield_octane", "structure"]


def _axes(ax, size=(7.0, 4.0)):
    if ax is not None:
        return ax.figure, ax
    fig = Figure(figsize=size, layout="constrained")
    return fig, fig.add_subplot()


def _by_reactor(profiles):
    return profiles.groupby("reactor", sort=False)


# Offsets from K of the temperature units a picture can show.
_TEMPERATURE_UNITS = {"K": 0.0, "°C": -273.15}


def temperature(results, ax=None, unit="K"):
    """The temperature saw-tooth: T along the catalyst of the three beds,
    falling in each endothermic bed and raised again by each heater;
    ``unit`` "K" (as every table) or "°C"."""
    if unit not in _TEMPERATURE_UNITS:
        raise ValueError(f"unit must be one of {', '.join(_TEMPERATURE_UNITS)}, not {unit!r}")
    offset = _TEMPERATURE_UNITS[unit]
    fig, ax = _axes(ax)
    profiles = results.profiles
    ax.plot(profiles["catalyst fraction"], profiles["T"] + offset, color="tab:red")
    for name, rows in _by_reactor(profiles):
        ax.annotate(name, (rows["catalyst fraction"].iloc[0], rows["T"].iloc[0] + offset),
                    textcoords="offset points", xytext=(4, 4))
    ax.set_xlabel("catalyst passed (fraction of all catalyst)")
    ax.set_ylabel(f"temperature ({unit})")
    ax.set_title(f"{results.document['case']}: temperature along the beds")
    ax.grid(alpha=0.3)
    return fig


def pna(results, ax=None):
    """Paraffins, naphthenes and aromatics (mole fractions of the lumps) along the beds."""
    fig, ax = _axes(ax)
    profiles = results.profiles
    for column, colour in (("paraffins", "tab:blue"), ("naphthenes", "tab:green"),
                           ("aromatics", "tab:orange")):
        ax.plot(profiles["catalyst fraction"], profiles[column], label=column, color=colour)
    for _, rows in list(_by_reactor(profiles))[1:]:
        ax.axvline(rows["catalyst fraction"].iloc[0], color="grey", lw=0.8, ls=":")
    ax.set_xlabel("catalyst passed (fraction of all catalyst)")
    ax.set_ylabel("mole fraction")
    ax.set_title(f"{results.document['case']}: P/N/A along the beds")
    ax.legend()
    ax.grid(alpha=0.3)
    return fig


def yield_octane(points, octane="C5+ RON", product="C5+ LV %", label="inlet T (K)", ax=None):
    """The yield–octane curve: C5+ yield against its octane, one point per
    solved case (``points``: a sequence of Results, a DataFrame with the
    two columns, or the DataFrame of ``Case.sweep``, whose columns carry the
    products' names and whose points are labelled with the swept value). ``label`` names a column (or a key of the products) to
    write beside each point."""
    fig, ax = _axes(ax, (6.0, 4.5))
    if hasattr(points, "columns"):
        frame = points
        if "variable" in frame.attrs:
            label = label if label in frame else frame.attrs["variable"]
    else:
        import pandas as pd
        frame = pd.DataFrame([r.products for r in points])
    x, y = np.asarray(frame[octane], float), np.asarray(frame[product], float)
    ax.plot(x, y, "o-", color="tab:purple")
    if label in frame:
        for xi, yi, text in zip(x, y, frame[label]):
            ax.annotate(f"{text:g}", (xi, yi), textcoords="offset points", xytext=(5, 3),
                        fontsize=8)
    ax.set_xlabel(octane)
    ax.set_ylabel(product)
    ax.set_title("yield against octane")
    ax.grid(alpha=0.3)
    return fig


def structure(matrix, ax=None, title=None):
    """The sparsity pattern of a sparse matrix (rows: equations; columns: positions)."""
    fig, ax = _axes(ax, (8.0, 3.0))
    ax.spy(matrix, markersize=2, aspect="auto")
    ax.set_xlabel("column (from 0)")
    ax.set_ylabel("row (from 0)")
    if title:
        ax.set_title(title)
    return fig


def hydrogen(results, ax=None):
    """The mole fraction of hydrogen along the beds."""
    fig, ax = _axes(ax)
    profiles = results.profiles
    ax.plot(profiles["catalyst fraction"], profiles["H2"], color="tab:cyan")
    ax.set_xlabel("catalyst passed (fraction of all catalyst)")
    ax.set_ylabel("H2 mole fraction")
    ax.set_title(f"{results.document['case']}: hydrogen along the beds")
    ax.grid(alpha=0.3)
    return fig
