#!/usr/bin/env python3
"""Joins two outputs of limits_with_tables or make_search_fixture (the same
cases with two table folders) into a CSV of the cases whose result differs,
with the reason: the threshold of CMax at the old or the new limit differs
between the folders, the search's largest-root check moved the result (Iflag
512), or the thresholds at both limits are the same and the search, which
evaluated a threshold that differs on its way there, ended within the root
finder's tolerance eps (|X| + 1) of the old limit or at another sign change of
the same objective: the largest, which the core's limit is with the new tables
and was not with the old. Anything else is listed as
"unexplained" and makes the script exit with status 1.

    scripts/compare_limits.py OLD.txt NEW.txt [--csv OUT.csv]
"""
import argparse
import csv
import sys

EPS = 9.999999747378752e-05
MOVED = 512


def read(path, wide):
    rows = {}
    with open(path) as f:
        for line in f:
            p = line.split()
            if wide:
                rows[int(p[0])] = dict(
                    n=int(p[1]), mub=float.fromhex(p[2]), cl=float.fromhex(p[3]), sel=int(p[4]),
                    limit=float.fromhex(p[5]), iflag=int(p[6]), ends=(int(p[7]), int(p[8])),
                    mmax=int(p[9]), here=float.fromhex(p[10]), other=float.fromhex(p[11]),
                    core=float.fromhex(p[12]))
            else:  # make_search_fixture: index N limit Iflag Endpoints
                rows[int(p[0])] = dict(n=int(p[1]), limit=float.fromhex(p[2]), iflag=int(p[3]),
                                       ends=(int(p[4]), int(p[5])))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--csv")
    a = ap.parse_args()
    wide = len(open(a.old).readline().split()) > 6
    old, new = read(a.old, wide), read(a.new, wide)
    assert old.keys() == new.keys()
    out, counts = [], {}
    for i in sorted(old):
        o, n = old[i], new[i]
        same_limit = o["limit"] == n["limit"] or (o["limit"] != o["limit"] and n["limit"] != n["limit"])
        if same_limit and o["iflag"] == n["iflag"] and o["ends"] == n["ends"] and \
                o.get("mmax") == n.get("mmax"):
            continue
        mub = o.get("mub", 0.0)
        to, tn = o["limit"] + mub, n["limit"] + mub
        row = dict(case=i, n=o["n"], mub=mub, cl=o.get("cl", ""), selector=o.get("sel", ""),
                   old_limit=repr(o["limit"]), new_limit=repr(n["limit"]),
                   relative_change=(tn - to) / to if to else "", old_iflag=o["iflag"],
                   new_iflag=n["iflag"])
        if wide:
            # Threshold at the old limit in old/new tables, and at the new one.
            row.update(threshold_old_at_old=o["here"], threshold_new_at_old=o["other"],
                       threshold_old_at_new=n["other"], threshold_new_at_new=n["here"])
        if same_limit:
            why = "same limit; the deciding interval of the last evaluation differs"
        elif (o["iflag"] ^ n["iflag"]) & MOVED:
            why = "the largest-root check moved it"
        elif wide and (o["here"] != o["other"] or n["here"] != n["other"]):
            why = "the threshold at the limit differs"
        elif abs(tn - to) <= EPS * (abs(tn) + 1):
            why = "within the root finder's tolerance"
        elif wide and n["limit"] == n["core"] and o["limit"] != o["core"]:
            why = "another sign change: the new limit is the largest, as the core's"
        else:
            why = "unexplained"
        row["why"] = why
        counts[why] = counts.get(why, 0) + 1
        out.append(row)
    if a.csv:
        with open(a.csv, "w", newline="") as f:
            fields = list(out[0].keys()) if out else ["case"]
            w = csv.DictWriter(f, fieldnames=fields, lineterminator="\n")
            w.writeheader()
            w.writerows(out)
    print(f"{len(old)} cases, {len(out)} differ")
    for why, k in sorted(counts.items()):
        print(f"  {k:5d}  {why}")
    return 1 if "unexplained" in counts else 0


if __name__ == "__main__":
    sys.exit(main())
