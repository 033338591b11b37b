#!/bin/bash
# Joins the shards of expected.sbatch into the band, identical byte for byte
# to a single run of all experiments. uplim merge refuses a set with a shard
# missing (naming the experiments that are not covered), a doubled shard and
# shards of another study; this job then fails and writes nothing.
#SBATCH --job-name=uplim-expected-merge
#SBATCH --cpus-per-task=1
#SBATCH --mem=2G
#SBATCH --time=00:20:00
#SBATCH --output=slurm-%x-%j.out
set -euo pipefail

: "${UPLIM:=uplim}"
: "${OUT:=expected-parts}"
: "${BAND:=band}"                         # writes $BAND.csv and $BAND.json

"$UPLIM" merge "$OUT"/part-*.json --format csv -o "$BAND.csv"
"$UPLIM" merge "$OUT"/part-*.json --format json -o "$BAND.json"
