#!/usr/bin/python3
"""Do the expected band's intervals hold the true quantiles?

Many small studies (SEEDS seeds of EXPERIMENTS background-only experiments
each) give each quantile of the band with its 68.27 % order-statistic
interval, as `uplim expected` and `uplim.expected_band` report them. A much
larger run (TRUTH_RUNS independent seeds of TRUTH_EXPERIMENTS experiments)
gives the true quantiles. The study counts, per model and quantile, the share
of seeds whose interval holds the true quantile, and, for comparison, the
share that the old error (half the distance between the order statistics at
ranks T p -/+ sqrt(T p (1 - p))) puts more than 3 errors away from it.

Runs on the build tree's Python module (after a build):

    PYTHONPATH=build/python /usr/bin/python3 scripts/band_study.py --csv docs/band-intervals.csv

Every finished piece (a truth run, a chunk of seeds) is saved in OUT
(default work-validation/band-study, outside git) under its final name only
when complete, so an interrupted study resumes where it stopped.
"""
import argparse
import csv
import math
import os
import statistics
import sys

import numpy as np

import uplim

WINDOW = (2.0, 40.0)
BACKGROUND_MEAN = 10.0
CL = 0.9
NAMES = ("minus2", "minus1", "median", "plus1", "plus2")
PROBABILITIES = (0.025, 0.16, 0.5, 0.84, 0.975)
FIELDS = ("lower_2sigma", "lower_1sigma", "median", "upper_1sigma", "upper_2sigma")
CHUNK = 50  # seeds per saved piece


def models(spectra):
    """A flat signal (the background's own shape: its limits cluster where the
    whole window decides) and three masses of the example's family."""
    flat = uplim.Spectrum(list(WINDOW), [1.0, 1.0])
    rows = [line.strip().split(",") for line in open(spectra)
            if line.strip() and not line.startswith("#")]
    header, data = rows[0], np.array(rows[1:], dtype=float)
    chosen = [uplim.Model("flat", flat)]
    for name in ("m=10GeV", "m=100GeV", "m=300GeV"):
        chosen.append(uplim.Model(name, uplim.Spectrum(data[:, 0], data[:, header.index(name)])))
    return chosen, flat


def save(path, **arrays):
    part = path + ".part.npz"
    np.savez(part, **arrays)
    os.replace(part, path)


def band(chosen, flat, experiments, seed, threads):
    return uplim.expected_band(chosen, WINDOW, flat, BACKGROUND_MEAN, cl=CL,
                               experiments=experiments, seed=seed, threads=threads).in_events()


def run_truth(args, chosen, flat):
    for i in range(args.truth_runs):
        path = os.path.join(args.out, f"truth-{i}.npz")
        if os.path.exists(path):
            continue
        b = band(chosen, flat, args.truth_experiments, 1_000_000 + i, args.threads)
        save(path, limits=np.array(b.limits))
        print(f"truth run {i + 1} of {args.truth_runs} done", flush=True)


def run_seeds(args, chosen, flat):
    for start in range(1, args.seeds + 1, CHUNK):
        seeds = range(start, min(start + CHUNK, args.seeds + 1))
        path = os.path.join(args.out, f"seeds-{start}.npz")
        if os.path.exists(path):
            continue
        limits, stated = [], []
        for seed in seeds:
            b = band(chosen, flat, args.experiments, seed, args.threads)
            limits.append(np.array(b.limits))
            # Per model and quantile: value, lower, upper, error as reported.
            stated.append(np.stack([np.stack([getattr(b, f), getattr(b, f + "_interval")[:, 0],
                                              getattr(b, f + "_interval")[:, 1],
                                              getattr(b, f + "_error")], axis=1)
                                    for f in FIELDS], axis=1))
        save(path, seeds=np.array(list(seeds)), limits=np.array(limits), stated=np.array(stated))
        print(f"seeds {seeds[0]} to {seeds[-1]} done", flush=True)


def rank_value(ordered, p):
    return ordered[..., max(1, math.ceil(ordered.shape[-1] * p)) - 1]


def old_error(ordered, p):
    """Half the distance between the order statistics at T p -/+ sqrt(T p (1 - p))."""
    t = ordered.shape[-1]
    sd = math.sqrt(t * p * (1 - p))
    lo = min(max(math.floor(t * p - sd), 1), t)
    hi = min(max(math.ceil(t * p + sd), 1), t)
    return 0.5 * (ordered[..., hi - 1] - ordered[..., lo - 1])


def binomial_pmf(t, p):
    return [math.exp(math.lgamma(t + 1) - math.lgamma(k + 1) - math.lgamma(t - k + 1)
                     + k * math.log(p) + (t - k) * math.log1p(-p)) for k in range(t + 1)]


def nominal_coverage(t, p, level=0.6826894921370859):
    """P(X_(l) <= x_p <= X_(u)) = P(l <= B <= u - 1), B ~ Binomial(t, p), for a
    continuous distribution, with l the largest rank whose lower tail
    P(B <= l - 1) is at most (1 - level) / 2 and u the smallest whose upper
    tail P(B >= u) is: what an interval of these ranks must hold at least."""
    pmf = binomial_pmf(t, p)
    cdf = np.cumsum(pmf)
    tail = (1 - level) / 2
    lower = max(r for r in range(1, t + 1) if cdf[r - 1] <= tail)
    upper = min(r for r in range(1, t + 1) if 1 - cdf[r - 1] <= tail)
    return float(sum(pmf[lower:upper]))


def rows_of(name, truth, limits, stated):
    """The summary of one model: `truth` its sorted limits of the large run
    (or a function p -> true quantile), `limits` (seeds, T) the sorted limits
    of each seed, `stated` (seeds, 5, 4) the value, lower, upper and error
    reported for each quantile."""
    n_seeds, t = limits.shape
    out = []
    for k, (quantile, p) in enumerate(zip(NAMES, PROBABILITIES)):
        true = truth(p) if callable(truth) else rank_value(truth, p)
        value, lower, upper, error = (stated[:, k, i] for i in range(4))
        # The reported quantile is the order statistic of the seed's own limits.
        assert np.array_equal(value, rank_value(limits, p))
        holds = (lower <= true) & (true <= upper)
        shown = np.isfinite(error)
        # Where an error is shown, how often the truth is beyond 3 of it.
        shown_far = np.abs(value - true)[shown] > 3 * error[shown]
        old = old_error(limits, p)
        far = np.abs(value - true) > 3 * old
        # The share of the large run's limits within 1e-4 (relative) of the
        # true quantile: a cluster there is what breaks the old error.
        cluster = math.nan if callable(truth) else np.mean(np.abs(truth - true) <= 1e-4 * true)
        first = slice(0, min(200, n_seeds))
        out.append({
            "model": name, "quantile": quantile, "probability": p,
            "true_quantile": f"{true:.6f}",
            "truth_experiments": "exact" if callable(truth) else truth.size,
            "share_within_1e-4": f"{cluster:.4f}", "seeds": n_seeds, "experiments": t,
            "nominal_coverage": f"{nominal_coverage(t, p):.4f}",
            "interval_holds": f"{holds.mean():.4f}",
            "interval_holds_sd": f"{math.sqrt(holds.mean() * (1 - holds.mean()) / n_seeds):.4f}",
            "interval_holds_first_200": f"{holds[first].mean():.4f}",
            "median_interval_width": f"{np.median(upper - lower):.4g}",
            "error_shown": f"{shown.mean():.4f}",
            "shown_error_beyond_3": f"{shown_far.mean() if shown.any() else math.nan:.4f}",
            "old_beyond_3_errors": f"{far.mean():.4f}",
            "old_beyond_3_errors_first_200": f"{far[first].mean():.4f}",
            "old_smallest_error": f"{old.min():.3g}",
        })
    return out


def normal_reference(seeds, t):
    """The same quantiles of standard normal samples (no atoms, exact true
    quantiles): what an error shown for a smooth distribution does."""
    limits, stated = [], []
    for seed in range(1, seeds + 1):
        sample = np.random.default_rng(seed).standard_normal(t)
        limits.append(np.sort(sample))
        stated.append([(q.value, q.lower, q.upper, q.error)
                       for q in uplim._core.analysis.band_quantiles(sample)])
    return rows_of("normal (reference)", statistics.NormalDist().inv_cdf, np.array(limits),
                   np.array(stated))


def summarise(args, chosen):
    truth = np.sort(np.concatenate([np.load(os.path.join(args.out, f"truth-{i}.npz"))["limits"]
                                    for i in range(args.truth_runs)], axis=1), axis=1)
    pieces = [np.load(os.path.join(args.out, f"seeds-{s}.npz"))
              for s in range(1, args.seeds + 1, CHUNK)]
    limits = np.sort(np.concatenate([p["limits"] for p in pieces]), axis=2)
    stated = np.concatenate([p["stated"] for p in pieces])
    out = []
    for m, model in enumerate(chosen):
        out += rows_of(model.name, truth[m], limits[:, m], stated[:, m])
    return out + normal_reference(args.seeds, args.experiments)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default="work-validation/band-study")
    parser.add_argument("--seeds", type=int, default=1000)
    parser.add_argument("--experiments", type=int, default=2000)
    parser.add_argument("--truth-runs", type=int, default=10)
    parser.add_argument("--truth-experiments", type=int, default=1_000_000)
    parser.add_argument("--threads", type=int, default=4)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--spectra", default=os.path.join(root, "examples", "spectra.csv"),
                        help="the example's signal spectra")
    parser.add_argument("--csv", help="write the summary here (default: standard output)")
    args = parser.parse_args()
    if args.seeds % CHUNK:
        sys.exit(f"band_study.py: --seeds must be a multiple of {CHUNK}")
    os.makedirs(args.out, exist_ok=True)
    chosen, flat = models(args.spectra)
    run_seeds(args, chosen, flat)
    run_truth(args, chosen, flat)
    rows = summarise(args, chosen)
    target = open(args.csv, "w", newline="") if args.csv else sys.stdout
    writer = csv.DictWriter(target, fieldnames=list(rows[0]))
    writer.writeheader()
    writer.writerows(rows)
    if args.csv:
        target.close()


if __name__ == "__main__":
    main()
