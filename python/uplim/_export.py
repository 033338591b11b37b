"""Rows of curves and bands for numpy and pandas: one row per model for a
curve, one row per model and quantile for a band (long form)."""
import numpy as np

from ._results import flag_columns, pandas, structured

#: The band's quantiles: the command's names and their probabilities, lowest first.
BAND_QUANTILES = (("minus2", "lower_2sigma", 0.025), ("minus1", "lower_1sigma", 0.16),
                  ("median", "median", 0.5), ("plus1", "upper_1sigma", 0.84),
                  ("plus2", "upper_2sigma", 0.975))


def _strings(values):
    out = np.empty(len(values), dtype=object)
    out[:] = list(values)
    return out


def curve_rows(curve):
    """One row per model of an ExclusionCurve as a structured array."""
    n = len(curve.models)
    interval = np.asarray(curve.interval_energy, dtype=float).reshape(n, 2)
    columns = [("model", _strings(curve.models)), ("mass", np.asarray(curve.mass, dtype=float)),
               ("mu_ref", np.asarray(curve.mu_ref, dtype=float)),
               ("sensitive", np.asarray(curve.sensitive, dtype=bool)),
               ("status", _strings(curve.status)),
               ("limit", np.asarray(curve.limit, dtype=float)),
               ("limit_events", np.asarray(curve.limit_events, dtype=float)),
               ("interval_lower_energy", interval[:, 0]), ("interval_upper_energy", interval[:, 1]),
               ("iflag", np.asarray(curve.iflag, dtype=np.int64)),
               ("cl", np.full(n, np.nan if curve.cl is None else curve.cl))]
    return structured(columns + flag_columns(curve.iflag))


def band_rows(band):
    """One row per model and quantile of an ExpectedBand (long form) as a
    structured array, in the band's unit."""
    k = len(BAND_QUANTILES)
    n = len(band.models)

    def per_model(values, dtype=None):
        return np.repeat(np.asarray(values, dtype=dtype), k)

    def per_quantile(values, dtype=None):
        return np.tile(np.asarray(values, dtype=dtype), n)

    value = np.stack([np.asarray(getattr(band, f), dtype=float) for _, f, _ in BAND_QUANTILES], 1)
    error = np.stack([np.asarray(getattr(band, f + "_error"), dtype=float)
                      for _, f, _ in BAND_QUANTILES], 1)
    interval = np.stack([np.asarray(getattr(band, f + "_interval"), dtype=float).reshape(n, 2)
                         for _, f, _ in BAND_QUANTILES], 1)
    columns = [("model", _strings(per_model(band.models, object))),
               ("mass", per_model(band.mass, float)), ("mu_ref", per_model(band.mu_ref, float)),
               ("sensitive", per_model(band.sensitive, bool)),
               ("quantile", _strings(per_quantile([q for q, _, _ in BAND_QUANTILES], object))),
               ("probability", per_quantile([p for _, _, p in BAND_QUANTILES], float)),
               ("value", value.reshape(-1)), ("error", error.reshape(-1)),
               ("lower", interval[:, :, 0].reshape(-1)), ("upper", interval[:, :, 1].reshape(-1)),
               ("unit", _strings([band.unit] * (n * k))),
               ("failed", per_model(band.failed, np.int64)),
               ("cl", np.full(n * k, band.cl, dtype=float))]
    return structured(columns)


def to_pandas(rows):
    return pandas().DataFrame(rows)
