"""Files in the uplim command's own formats: the JSON and CSV of ``uplim
limit``, ``uplim curve`` and ``uplim expected`` written from Python results
(so that uplim-plot and scripts read them as the command's), read back into
Python results, and spectra CSV files read as models."""
import csv
import io
import json
import math
import os
import re
import tempfile
from pathlib import Path

import numpy as np

from . import _core
from ._analysis import ExclusionCurve, ExpectedBand, Model, Spectrum
from ._errors import InvalidSettings
from ._export import BAND_QUANTILES
from ._results import Interval, LimitFlag, LimitResult, LimitResults

#: The status words of a curve point, as the command writes them.
_STATUS_OK, _STATUS_NO_SENSITIVITY = "ok", "no sensitivity"
_STATUS_FLAGGED, _STATUS_BACKGROUND_EXCEEDS_DATA = "flagged", "background exceeds data"


def _number(v):
    """A number as the command writes it: the shortest text that reads back
    exactly, without a trailing ".0"; empty for NaN."""
    v = float(v)
    if math.isnan(v):
        return ""
    text = repr(v)
    return text[:-2] if text.endswith(".0") else text


def _json_number(v):
    """A number for JSON, null where there is none (NaN, or the open side
    of an interval): JSON has no NaN or infinity."""
    v = float(v)
    return v if math.isfinite(v) else None


def _band_number(v):
    """A band's number for CSV: empty where JSON has null."""
    v = float(v)
    return _number(v) if math.isfinite(v) else ""


def _json_text(data):
    """The JSON text of a result with "uplim_version" first, as the command
    writes it."""
    return json.dumps({"uplim_version": _core.__version__, **data}, indent=2,
                      allow_nan=False) + "\n"


def _write_text(path, text):
    """Writes the whole file or nothing: a temporary file in the same folder,
    renamed over the target."""
    path = Path(path)
    fd, temporary = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent or ".")
    try:
        with os.fdopen(fd, "w", newline="") as f:
            f.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _format_of(path, format):
    if format is None:
        suffix = Path(path).suffix.lower()
        if suffix not in (".json", ".csv"):
            raise InvalidSettings(f"{path}: give format='json' or 'csv' (or a .json or .csv "
                                  "name)", "format", None)
        format = suffix[1:]
    if format not in ("json", "csv"):
        raise InvalidSettings(f"format = {format!r} is not 'json' or 'csv'", "format", format)
    return format


# Writing

def _status(flags):
    """The status word of a limit, as the command gives it."""
    if not flags:
        return _STATUS_OK
    return _STATUS_BACKGROUND_EXCEEDS_DATA if LimitFlag.ZeroLimit in flags else _STATUS_FLAGGED


def _largest_empty_fraction(fractions):
    """The widest gap between neighbouring events, the ends of the range
    included (the command's comparison with the empty-interval limit)."""
    widest = previous = 0.0
    for x in np.sort(np.asarray(fractions, dtype=float)).tolist():
        widest = max(widest, x - previous)
        previous = x
    return max(widest, 1.0 - previous)


def _comparisons(r):
    """The Poisson limit for the count and the empty-interval limit, as the
    command gives them beside a limit (NaN without the events)."""
    if r.fractions is None:
        return math.nan, math.nan
    return (_core.poisson_upper_limit(int(r.fractions.size), r.cl),
            _core.empty_interval_limit(_largest_empty_fraction(r.fractions), r.cl))


def _limit_row(r):
    d = r.to_dict()
    row = {k: d[k] for k in ("cl", "limit", "total_mean")}
    row["status"] = _status(r.flags)
    row.update({k: d[k] for k in ("iflag", "flags", "m", "interval_begin", "interval_end",
                                  "lower_fraction", "upper_fraction", "width", "cmax",
                                  "threshold", "further_roots", "evaluations",
                                  "first_estimate")})
    poisson, empty = _comparisons(r)
    row.update({"poisson_limit": _json_number(poisson),
                "empty_interval_limit": _json_number(empty)})
    return row


_LIMIT_CSV = ("cl", "min_width", "events", "background_mean", "limit", "total_mean", "iflag",
              "flags", "m", "interval_begin", "interval_end", "lower_fraction", "upper_fraction",
              "width", "cmax", "threshold", "poisson_limit", "empty_interval_limit")


def _limits_text(results, format):
    if format == "json":
        first = results[0]
        data = {"source": "python",
                "events": None if first.fractions is None else int(first.fractions.size),
                "min_width": first.min_width, "background_mean": first.background_mean,
                "largest_empty_fraction": None if first.fractions is None
                else _largest_empty_fraction(first.fractions),
                "limits": [_limit_row(r) for r in results]}
        return _json_text(data)
    out = io.StringIO()
    out.write(",".join(_LIMIT_CSV) + "\n")
    for r in results:
        d = r.to_dict()
        d["flags"] = " ".join(d["flags"])
        d["poisson_limit"], d["empty_interval_limit"] = _comparisons(r)
        out.write(",".join(d[k] if isinstance(d[k], str) else str(d[k])
                           if isinstance(d[k], (int, bool, np.integer)) else _number(d[k])
                           for k in _LIMIT_CSV) + "\n")
    return out.getvalue()


def _curve_text(curve, format):
    n = len(curve.models)
    flags = [LimitFlag(int(i)).names() for i in curve.iflag]
    results = curve.results or (None,) * n
    if format == "json":
        models = []
        for i in range(n):
            x = {"model": curve.models[i], "mass": _json_number(curve.mass[i]),
                 "mu_ref": float(curve.mu_ref[i]), "status": curve.status[i],
                 "zero_outside_table": bool(curve.zero_outside_table[i])}
            if curve.zero_outside_table[i]:
                tabulated = curve.tabulated[i]
                x["tabulated"] = ([float(v) for v in tabulated]
                                  if np.isfinite(tabulated).all() else None)
            if curve.sensitive[i]:
                x.update({"limit_events": _json_number(curve.limit_events[i]),
                          "limit_reference": _json_number(curve.limit[i]),
                          "interval_energy": [_json_number(v) for v in curve.interval_energy[i]]})
                r = results[i]
                if r is not None:
                    x.update({"interval_fractions": [_json_number(r.interval.lower),
                                                     _json_number(r.interval.upper)],
                              "m": r.m, "cmax": _json_number(r.cmax),
                              "threshold": _json_number(r.threshold)})
                x.update({"iflag": int(curve.iflag[i]), "flags": flags[i]})
            errors = getattr(curve, "integration_error", None)
            if errors is not None and (errors[i] != 0 or not curve.integration_converged[i]):
                # A model given by a function: its integrals' estimated error,
                # as the command states it.
                x.update({"integration_error": float(errors[i]),
                          "integration_converged": bool(curve.integration_converged[i])})
            models.append(x)
        data = {"cl": curve.cl, "min_width": curve.min_width,
                "window": None if curve.window is None else list(curve.window),
                "reference": curve.reference}
        if curve.events is not None:
            data["events"] = {"used": int(len(curve.events)), "below_window": curve.dropped_below,
                              "above_window": curve.dropped_above,
                              "energies": [float(e) for e in curve.events]}
        data["models"] = models
        return _json_text(data)
    out = io.StringIO()
    out.write("model,mass,mu_ref,limit_events,limit_reference,interval_lower_energy,"
              "interval_upper_energy,m,iflag,flags,status,tabulated_lower,tabulated_upper,"
              "integration_error,integration_converged\n")
    errors = getattr(curve, "integration_error", None)
    for i in range(n):
        head = [_csv_text(curve.models[i]), _number(curve.mass[i]), _number(curve.mu_ref[i])]
        # The row closes with the tables' extent and the integrals' estimated
        # error (0 for tables: exact).
        tail = [_number(v) for v in curve.tabulated[i]] + (["0", "true"] if errors is None else [
            _number(errors[i]), "true" if curve.integration_converged[i] else "false"])
        if not curve.sensitive[i]:
            out.write(",".join(head + [""] * 7 + [curve.status[i]] + tail) + "\n")
            continue
        r = results[i]
        out.write(",".join(head + [
            _number(curve.limit_events[i]), _number(curve.limit[i]),
            _number(curve.interval_energy[i][0]), _number(curve.interval_energy[i][1]),
            "" if r is None else str(r.m), str(int(curve.iflag[i])), " ".join(flags[i]),
            curve.status[i]] + tail) + "\n")
    return out.getvalue()


def _csv_text(name):
    return f'"{name}"' if any(c in name for c in ',"\n') else name


_UNITS = ("events", "reference")


def _band_units(band):
    """The band in each unit of the command's files: events, reference."""
    return {unit: band._in_unit(unit) for unit in _UNITS}


def _band_quantiles(band, i):
    """(name, value, error, lower, upper) of every quantile of model i, in
    the band's unit."""
    return [(name, float(getattr(band, field)[i]), float(getattr(band, field + "_error")[i]),
             *(float(v) for v in getattr(band, field + "_interval")[i]))
            for name, field, _ in BAND_QUANTILES]


def _band_text(band, format):
    n = len(band.models)
    units = _band_units(band)
    if format == "json":
        models = []
        for i in range(n):
            x = {"model": band.models[i], "mass": _json_number(band.mass[i]),
                 "mu_ref": float(band.mu_ref[i]),
                 "status": _STATUS_OK if band.sensitive[i] else _STATUS_NO_SENSITIVITY,
                 "failed_searches": int(band.failed[i])}
            if band.sensitive[i]:
                for unit in _UNITS:
                    x[unit] = {name: {"value": value, "lower": _json_number(lower),
                                      "upper": _json_number(upper), "error": _json_number(error)}
                               for name, value, error, lower, upper
                               in _band_quantiles(units[unit], i)}
            models.append(x)
        data = {"study": {"cl": band.cl, "reference": band.reference, "seed": band.seed,
                          "experiments": band.experiments},
                "experiments": band.experiments,
                "quantiles": [p for _, _, p in BAND_QUANTILES],
                "interval_level": band.interval_level, "models": models}
        return _json_text(data)
    out = io.StringIO()
    names = [q for q, _, _ in BAND_QUANTILES]
    out.write("model,mass,mu_ref,status,experiments,failed_searches" + "".join(
        f",{q}_{u},{q}_{u}_error,{q}_{u}_lower,{q}_{u}_upper" for u in _UNITS for q in names)
        + "\n")
    for i in range(n):
        row = [_csv_text(band.models[i]), _number(band.mass[i]), _number(band.mu_ref[i]),
               _STATUS_OK if band.sensitive[i] else _STATUS_NO_SENSITIVITY,
               str(band.experiments), str(int(band.failed[i]))]
        for unit in _UNITS:
            for _, value, error, lower, upper in _band_quantiles(units[unit], i):
                row += ([_number(value), _band_number(error), _band_number(lower),
                         _band_number(upper)] if band.sensitive[i] else [""] * 4)
        out.write(",".join(row) + "\n")
    return out.getvalue()


def write(result, path, format=None):
    """Writes a result as the uplim command writes it, so that uplim-plot and
    other readers of the command's files take it: an :class:`ExclusionCurve`
    as ``uplim curve``'s, an :class:`ExpectedBand` as ``uplim expected``'s, a
    :class:`LimitResult` or a list of them (one event set at several levels)
    as ``uplim limit``'s, :class:`LimitResults` as ``uplim limit``'s CSV with
    one row per set. ``format``: "json" or "csv" (default: from the suffix).
    The file is written whole or not at all.

        >>> uplim.write(curve, "curve.csv")
        >>> uplim.write(band, "expected.json")
    """
    format = _format_of(path, format)
    if isinstance(result, ExclusionCurve):
        text = _curve_text(result, format)
    elif isinstance(result, ExpectedBand):
        text = _band_text(result, format)
    elif isinstance(result, LimitResult):
        text = _limits_text([result], format)
    elif isinstance(result, LimitResults):
        if format == "json":
            raise InvalidSettings("LimitResults of many event sets are written as CSV (one row "
                                  "per set); the command's JSON holds one event set", "format",
                                  format)
        text = _limits_text(list(result), format)
    elif isinstance(result, (list, tuple)) and result and all(
            isinstance(r, LimitResult) for r in result):
        if len({r.fractions.tobytes() for r in result}) > 1 and format == "json":
            raise InvalidSettings("the command's limit JSON holds one event set; these results "
                                  "are of several", "format", format)
        text = _limits_text(list(result), format)
    else:
        raise TypeError(f"write takes an ExclusionCurve, an ExpectedBand, a LimitResult, a list "
                        f"of them or LimitResults, not {type(result).__name__}")
    _write_text(path, text)


# Reading

class FileFormatError(InvalidSettings):
    """A file that is not one of the uplim command's formats, or is broken;
    the message names the file (and the line, where there is one)."""

    __module__ = "uplim"


def _float(text):
    return math.nan if text in (None, "") else float(text)


def _curve_from(fields):
    curve = ExclusionCurve.__new__(ExclusionCurve)
    curve.__dict__.update(fields)
    return curve


def _tabulated_of(m, window):
    """The part of the window inside a model's tables, as its JSON gives it:
    the window itself unless the rate was taken as 0 beyond a table."""
    if m.get("zero_outside_table"):
        return m.get("tabulated") or (math.nan, math.nan)
    return window or (math.nan, math.nan)


def _read_curve_json(data):
    models = data["models"]
    n = len(models)
    events = data.get("events") or {}
    window = data.get("window")
    return _curve_from(dict(
        zero_outside_table=np.array([bool(m.get("zero_outside_table", False)) for m in models]),
        tabulated=np.array([_tabulated_of(m, window) for m in models],
                           dtype=float).reshape(n, 2),
        models=tuple(m["model"] for m in models),
        mass=np.array([_float(m.get("mass")) for m in models], dtype=float),
        mu_ref=np.array([m["mu_ref"] for m in models], dtype=float),
        sensitive=np.array([m.get("status") != _STATUS_NO_SENSITIVITY for m in models]),
        status=tuple(m.get("status", _STATUS_OK) for m in models),
        limit_events=np.array([_float(m.get("limit_events")) for m in models], dtype=float),
        limit=np.array([_float(m.get("limit_reference")) for m in models], dtype=float),
        iflag=np.array([m.get("iflag", 0) for m in models], dtype=np.int64),
        interval_energy=np.array([m.get("interval_energy") or (math.nan, math.nan)
                                  for m in models], dtype=float).reshape(n, 2),
        events=np.array(events.get("energies", []), dtype=float) if events else None,
        dropped_below=events.get("below_window", 0), dropped_above=events.get("above_window", 0),
        cl=data.get("cl"), min_width=data.get("min_width"),
        reference=data.get("reference"),
        window=tuple(data["window"]) if data.get("window") else None, results=None,
        integration_error=np.array([m.get("integration_error", 0.0) for m in models],
                                   dtype=float),
        integration_converged=np.array([m.get("integration_converged", True) for m in models],
                                       dtype=bool)))


def _read_curve_csv(rows):
    n = len(rows)
    return _curve_from(dict(
        models=tuple(r["model"] for r in rows),
        mass=np.array([_float(r.get("mass")) for r in rows]),
        mu_ref=np.array([_float(r["mu_ref"]) for r in rows]),
        sensitive=np.array([r["status"] != _STATUS_NO_SENSITIVITY for r in rows]),
        status=tuple(r["status"] for r in rows),
        limit_events=np.array([_float(r["limit_events"]) for r in rows]),
        limit=np.array([_float(r["limit_reference"]) for r in rows]),
        iflag=np.array([int(r["iflag"] or 0) for r in rows], dtype=np.int64),
        interval_energy=np.array([(_float(r["interval_lower_energy"]),
                                   _float(r["interval_upper_energy"])) for r in rows]
                                 ).reshape(n, 2),
        tabulated=np.array([(_float(r.get("tabulated_lower")), _float(r.get("tabulated_upper")))
                            for r in rows]).reshape(n, 2),
        zero_outside_table=None, events=None, dropped_below=None, dropped_above=None, cl=None,
        min_width=None, reference=None, window=None, results=None,
        integration_error=np.array([_float(r.get("integration_error") or "0") for r in rows]),
        integration_converged=np.array([r.get("integration_converged", "true") != "false"
                                        for r in rows], dtype=bool)))


def _side(text, open_side):
    """One side of a quantile's interval as a file gives it: a number, the
    open side (null, empty) or NaN where the file has no such field (files
    of versions without the intervals)."""
    if text is _ABSENT:
        return math.nan
    return open_side if text in (None, "") else float(text)


_ABSENT = object()


def _integration_read(errors, converged, background_error, background_converged):
    """The integration errors a file states (0 and true where it states none)."""
    return (np.array([_float(e) if e not in (None, "") else 0.0 for e in errors], dtype=float),
            np.array([c not in (False, "false") for c in converged], dtype=bool),
            float(background_error or 0.0), background_converged not in (False, "false"))


def _read_bands(names, mass, mu_ref, status, failed, experiments, seed, reference, cl,
                quantile, integration=None):
    """The band of a file of quantiles, in units of the reference, with the
    same band in events beside it. ``quantile(i, unit, name)`` gives model
    i's (value, error, lower, upper) as the file has them (_ABSENT where it
    has no such field)."""
    n = len(names)
    sensitive = np.array([s != _STATUS_NO_SENSITIVITY for s in status], dtype=bool)
    bands = {}
    for unit in _UNITS:
        fields = dict(models=tuple(names), mass=np.asarray(mass, dtype=float),
                      mu_ref=np.asarray(mu_ref, dtype=float), limits=None,
                      failed=np.asarray(failed, dtype=np.int64), experiments=experiments,
                      seed=seed, reference=reference, cl=cl, unit=unit, sensitive=sensitive)
        errors, converged, background_error, background_converged = integration or (
            np.zeros(n), np.ones(n, dtype=bool), 0.0, True)
        fields.update(integration_error=errors, integration_converged=converged,
                      background_integration_error=background_error,
                      background_integration_converged=background_converged)
        for name, field, _ in BAND_QUANTILES:
            value, error, interval = np.full(n, math.nan), np.full(n, math.nan), \
                np.full((n, 2), math.nan)
            for i in range(n):
                if not sensitive[i]:
                    continue
                v, e, lo, hi = quantile(i, unit, name)
                value[i] = _float(v)
                error[i] = math.nan if e is _ABSENT else _float(e)
                interval[i] = (_side(lo, -math.inf), _side(hi, math.inf))
            fields.update({field: value, field + "_error": error, field + "_interval": interval})
        bands[unit] = ExpectedBand.__new__(ExpectedBand)
        bands[unit].__dict__.update(fields)
    bands["reference"]._other_unit = bands["events"]
    bands["events"]._other_unit = bands["reference"]
    return bands["reference"]


def _read_band_json(data):
    models = data["models"]
    study = data.get("study") or {}
    names = [m["model"] for m in models]
    mass = [_float(m.get("mass")) for m in models]
    integration = _integration_read([m.get("integration_error") for m in models],
                                    [m.get("integration_converged", True) for m in models],
                                    data.get("background_integration_error"),
                                    data.get("background_integration_converged", True))
    if data.get("format", "").startswith("uplim expected limits"):
        # A shard or --limits file: the limits of every experiment, in events.
        limits = [np.asarray(m["limits"], dtype=float) for m in models]
        return ExpectedBand(tuple(names), np.asarray(mass, dtype=float),
                            np.asarray([m["mu_ref"] for m in models], dtype=float), limits,
                            np.asarray([m["failed"] for m in models], dtype=np.int64),
                            data.get("count"), study.get("seed"), study.get("reference", 1.0),
                            study.get("cl"), integration=integration)

    def quantile(i, unit, name):
        q = ((models[i].get(unit) or {}).get(name)) or {}
        return tuple(q.get(key, _ABSENT) for key in ("value", "error", "lower", "upper"))

    band = _read_bands(names, mass, [m["mu_ref"] for m in models],
                       [m.get("status", _STATUS_OK) for m in models],
                       [m.get("failed_searches", 0) for m in models], data.get("experiments"),
                       study.get("seed"), study.get("reference"), study.get("cl"), quantile,
                       integration)
    if data.get("interval_level") is not None:
        band.interval_level = band._other_unit.interval_level = float(data["interval_level"])
    return band


def _read_band_csv(rows):
    def quantile(i, unit, name):
        column = f"{name}_{unit}"
        return tuple(rows[i].get(column + suffix, _ABSENT)
                     for suffix in ("", "_error", "_lower", "_upper"))

    return _read_bands([r["model"] for r in rows], [_float(r.get("mass")) for r in rows],
                       [_float(r["mu_ref"]) for r in rows], [r["status"] for r in rows],
                       [int(r.get("failed_searches") or 0) for r in rows],
                       int(rows[0]["experiments"]) if rows else 0, None, None, None, quantile,
                       _integration_read([r.get("integration_error") for r in rows],
                                         [r.get("integration_converged", "true") for r in rows],
                                         None, True))


def _limit_result(row, min_width, background_mean):
    iflag = int(row["iflag"])
    return LimitResult(
        limit=float(row["limit"]), total_mean=float(row["total_mean"]),
        flags=LimitFlag(iflag), iflag=iflag,
        interval=Interval(int(row["m"]), int(row["interval_begin"]), int(row["interval_end"]),
                          float(row["lower_fraction"]), float(row["upper_fraction"]),
                          float(row["width"])),
        cmax=float(row["cmax"]), threshold=float(row["threshold"]),
        further_roots=tuple(row.get("further_roots") or ()),
        evaluations=int(row.get("evaluations", 0) or 0),
        first_estimate=row.get("first_estimate") in (True, "true", "1"),
        cl=float(row["cl"]), min_width=float(min_width if min_width is not None
                                             else row.get("min_width", 0)),
        background_mean=float(background_mean if background_mean is not None
                              else row.get("background_mean", 0)),
        fractions=None, background_fractions=None)


def read(path):
    """A file of the uplim command (or written by :func:`write`) as a Python
    result: ``uplim curve``'s JSON or CSV as an :class:`ExclusionCurve`,
    ``uplim expected``'s (also its shard and ``--limits`` files, with the raw
    limits) as an :class:`ExpectedBand` in units of the reference, ``uplim
    limit``'s as a list of :class:`LimitResult` (one per row; without the
    events, which the files do not hold: ``fractions`` is None). What a file
    does not hold is None (a curve's CSV has no CL or window).

        >>> curve = uplim.read("curve.json")
        >>> curve.limit
    """
    path = Path(path)
    text = path.read_text()
    if text.lstrip().startswith("{"):
        try:
            data = json.loads(text)
        except json.JSONDecodeError as error:
            raise FileFormatError(f"{path}, line {error.lineno}: not valid JSON: {error.msg}",
                                  "path", str(path)) from None
        try:
            if isinstance(data.get("limits"), list):
                return [_limit_result(r, data.get("min_width"), data.get("background_mean")) for r in data["limits"]]
            if data.get("format", "").startswith("uplim expected limits") or "quantiles" in data:
                return _read_band_json(data)
            if isinstance(data.get("models"), list):
                return _read_curve_json(data)
        except (KeyError, TypeError, ValueError) as error:
            raise FileFormatError(f"{path}: a broken file of the uplim command ({error!r})",
                                  "path", str(path)) from None
        raise FileFormatError(f"{path}: a JSON file without the limits or models the uplim "
                              "command writes", "path", str(path))
    lines = [line for line in text.splitlines() if not line.lstrip().startswith("#")]
    reader = csv.DictReader(lines)
    fields = set(reader.fieldnames or ())
    rows = list(reader)
    try:
        if {"cl", "limit", "lower_fraction", "upper_fraction"} <= fields:
            return [_limit_result(r, None, None) for r in rows]
        if {"model", "limit_reference"} <= fields:
            return _read_curve_csv(rows)
        if {"model", "median_reference"} <= fields:
            return _read_band_csv(rows)
    except (KeyError, TypeError, ValueError) as error:
        raise FileFormatError(f"{path}: a broken file of the uplim command ({error!r})", "path",
                              str(path)) from None
    raise FileFormatError(f"{path}: a CSV file with none of the column sets the uplim command "
                          "writes (columns: " + ", ".join(sorted(fields)) + ")", "path",
                          str(path))


# Spectra

# A number as strtod reads it, then a unit of letters (or none): the
# command's rule for a mass in a column name, after its last "=".
_MASS = re.compile(r"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*[A-Za-z/]*")


def _mass_of(name):
    """The mass in a column name such as m=10, mass=2.5GeV, 50GeV or 50 (None otherwise)."""
    text = name.strip()
    if "=" in text:
        text = text[text.rindex("=") + 1:].strip()
    match = _MASS.fullmatch(text)
    return float(match.group(1)) if match else None


def read_spectra(path, interpolation="linear"):
    """The models of a spectra CSV as ``uplim curve --spectra`` reads it: wide
    (``energy,<model1>,<model2>,...``, a mass read from names such as ``m=10``,
    ``mass=2.5GeV``, ``50GeV`` or ``50``) or long (``model,energy,rate`` with
    an optional ``mass`` column); ``#`` lines are comments. Returns a list of
    :class:`Model`, each with its :class:`Spectrum`.

        >>> models = uplim.read_spectra("spectra.csv")
        >>> models[0].name, models[0].mass, models[0].spectrum
    """
    path = Path(path)
    numbered = [(i + 1, line) for i, line in enumerate(path.read_text().splitlines())
                if line.strip() and not line.lstrip().startswith("#")]
    if not numbered:
        raise FileFormatError(f"{path}: no header and no rows", "path", str(path))
    header = next(csv.reader([numbered[0][1]]))
    header = [h.strip() for h in header]
    rows = [(line, next(csv.reader([text]))) for line, text in numbered[1:]]

    def number(line, text, column):
        try:
            return float(text)
        except ValueError:
            raise FileFormatError(f"{path}, line {line}: {column} = {text!r} is not a number",
                                  "path", str(path)) from None

    if header[:1] == ["energy"] and len(header) > 1:
        energy = np.array([number(line, r[0], "energy") for line, r in rows])
        models = []
        for k, name in enumerate(header[1:], start=1):
            rate = [number(line, r[k] if k < len(r) else "", name) for line, r in rows]
            models.append(Model(name, Spectrum(energy, rate, interpolation), mass=_mass_of(name)))
        return models
    if {"model", "energy", "rate"} <= set(header):
        col = {h: i for i, h in enumerate(header)}
        by_model = {}
        for line, r in rows:
            entry = by_model.setdefault(r[col["model"]], ([], [], set()))
            entry[0].append(number(line, r[col["energy"]], "energy"))
            entry[1].append(number(line, r[col["rate"]], "rate"))
            if "mass" in col and r[col["mass"]] != "":
                entry[2].add(number(line, r[col["mass"]], "mass"))
        models = []
        for name, (energy, rate, masses) in by_model.items():
            if len(masses) > 1:
                raise FileFormatError(f"{path}: model {name!r} has several masses "
                                      f"({', '.join(f'{m:g}' for m in sorted(masses))})", "path",
                                      str(path))
            models.append(Model(name, Spectrum(energy, rate, interpolation),
                                mass=masses.pop() if masses else None))
        return models
    raise FileFormatError(f"{path}, line {numbered[0][0]}: a spectra CSV starts with "
                          "energy,<model>,... or has the columns model,energy,rate", "path",
                          str(path))


def write_spectra(models, path):
    """Writes models as a spectra CSV that ``uplim curve --spectra`` and
    :func:`read_spectra` read: wide (one energy column, one column per model)
    when the models share their energies, long (``model,energy,rate,mass``)
    otherwise.

        >>> uplim.write_spectra(models, "spectra.csv")
    """
    models = list(models)
    if not models:
        raise InvalidSettings("models is empty", "models", models)
    energy = models[0].spectrum.energy
    out = io.StringIO()
    if all(np.array_equal(m.spectrum.energy, energy) for m in models) and all(
            m.mass is None or _mass_of(m.name) == m.mass for m in models):
        out.write(",".join(["energy"] + [_csv_text(m.name) for m in models]) + "\n")
        for k, e in enumerate(energy):
            out.write(",".join([_number(e)] + [_number(m.spectrum.rate[k]) for m in models])
                      + "\n")
    else:
        out.write("model,energy,rate,mass\n")
        for m in models:
            mass = "" if m.mass is None else _number(m.mass)
            for e, r in zip(m.spectrum.energy, m.spectrum.rate):
                out.write(f"{_csv_text(m.name)},{_number(e)},{_number(r)},{mass}\n")
    _write_text(path, out.getvalue())
