"""Readers of the files the uplim command writes (JSON and CSV of ``uplim
limit``, ``uplim curve``, ``uplim expected`` and its shard files) and of the
coverage tool's CSV, into the few shapes the plots take."""
import csv
import json
import math
from pathlib import Path

import numpy as np

from . import _io
from ._export import BAND_QUANTILES


class FormatError(ValueError):
    """A file that is not one of the formats uplim-plot knows."""


def _number(text):
    if text is None or text == "":
        return math.nan
    return float(text)


def _models_arrays(models, value_of):
    names = [m["model"] for m in models]
    mass = np.array([_number(m.get("mass")) if m.get("mass") is not None else math.nan
                     for m in models], dtype=float)
    return names, mass, np.array([value_of(m) for m in models], dtype=float)


def _band_fields(band):
    """The lines of an ExpectedBand and their intervals, in its unit."""
    out = {"unit": band.unit, "interval_level": band.interval_level}
    for _, field, _ in BAND_QUANTILES:
        out[field] = np.asarray(getattr(band, field), dtype=float)
        out[field + "_interval"] = np.asarray(getattr(band, field + "_interval"), dtype=float)
    return out


def _band_content(read, path):
    """A band of the command's files (read by uplim.read's reader) as the
    plots take it: in the reference unit, with the same band in events as
    ``in_events``."""
    try:
        band = read()
    except (KeyError, TypeError, ValueError) as error:
        raise FormatError(f"{path}: a broken file of the uplim command ({error!r})") from None
    content = {"kind": "expected", "models": list(band.models), "mass": band.mass}
    content.update(_band_fields(band))
    content["in_events"] = _band_fields(band.in_events())
    return content


def _settings(data):
    """The CL and the reference unit a file states (None where it does not)."""
    study = data.get("study") if isinstance(data.get("study"), dict) else {}
    return {"cl": data.get("cl", study.get("cl")),
            "reference_unit": data.get("reference_unit", study.get("reference_unit")),
            "mass_unit": data.get("mass_unit", study.get("mass_unit"))}


def _from_json(data, path):
    content = _content_of_json(data, path)
    if content["kind"] in ("curve", "expected"):
        content.update(_settings(data))
    return content


def _content_of_json(data, path):
    if isinstance(data, dict) and "limits" in data and isinstance(data["limits"], list) \
            and data["limits"] and "cl" in data["limits"][0]:
        rows = data["limits"]
        return {"kind": "limit", "rows": rows, "events": data.get("events")}
    models = data.get("models") if isinstance(data, dict) else None
    if not isinstance(models, list):
        raise FormatError(f"{path}: a JSON file without the limits or models the uplim "
                          "command writes")
    if data.get("format", "").startswith("uplim expected limits") or "quantiles" in data:
        return _band_content(lambda: _io._read_band_json(data), path)
    names, mass, limit = _models_arrays(
        models, lambda m: m.get("limit_reference", math.nan) if m.get("limit_reference")
        is not None else math.nan)
    _, _, events = _models_arrays(
        models, lambda m: m.get("limit_events") if m.get("limit_events") is not None
        else math.nan)
    return {"kind": "curve", "models": names, "mass": mass, "limit": limit,
            "limit_events": events}


def _from_csv(rows, fields, path):
    fields = set(fields)
    if {"kind", "mu", "cl", "if", "coverage", "error"} <= fields:
        from .plot import read_coverage_csv
        return {"kind": "coverage", "rows": read_coverage_csv(path)}
    if {"cl", "limit", "lower_fraction", "upper_fraction"} <= fields:
        converted = []
        for r in rows:
            c = dict(r)
            for k, v in r.items():
                if k != "flags":
                    try:
                        c[k] = float(v)
                    except (TypeError, ValueError):
                        pass
            converted.append(c)
        return {"kind": "limit", "rows": converted, "events": None}
    if {"model", "limit_reference"} <= fields:
        names = [r["model"] for r in rows]
        return {"kind": "curve", "models": names,
                "mass": np.array([_number(r.get("mass")) for r in rows]),
                "limit": np.array([_number(r["limit_reference"]) for r in rows]),
                "limit_events": np.array([_number(r.get("limit_events")) for r in rows])}
    if {"model", "median_reference"} <= fields:
        return _band_content(lambda: _io._read_band_csv(rows), path)
    published = {"cross_section", "limit"} & fields
    if "mass" in fields and len(published) == 1:
        # A published limit: mass and cross section (or limit), one row per mass.
        column = published.pop()
        mass, limit = [], []
        for line, r in enumerate(rows, start=2):
            try:
                mass.append(float(r["mass"]))
                limit.append(float(r[column]))
            except (TypeError, ValueError):
                raise FormatError(f"{path}, line {line}: mass and {column} must be numbers, "
                                  f"not {r['mass']!r}, {r[column]!r}") from None
        return {"kind": "published", "mass": np.array(mass), "limit": np.array(limit)}
    raise FormatError(f"{path}: a CSV file with none of the column sets the uplim command "
                      "writes, nor a published limit (mass,cross_section) (columns: "
                      + ", ".join(sorted(fields)) + ")")


def read(path):
    """The content of one file: a dict whose ``kind`` is "limit", "curve",
    "expected" or "coverage"."""
    path = Path(path)
    text = path.read_text()
    if text.lstrip().startswith(("{", "[")):
        try:
            data = json.loads(text)
        except json.JSONDecodeError as error:
            raise FormatError(f"{path}, line {error.lineno}: not valid JSON: {error.msg}") from None
        return _from_json(data, path)
    reader = csv.DictReader(text.splitlines())
    if not reader.fieldnames:
        raise FormatError(f"{path}: empty file")
    rows = list(reader)
    if not rows:
        raise FormatError(f"{path}: a header without rows")
    return _from_csv(rows, reader.fieldnames, path)
