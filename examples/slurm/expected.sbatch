#!/bin/bash
# One shard of an expected band (uplim expected) per task of an array job.
# Submit it with `submit.sh expected N`, or by hand:
#
#     sbatch --array=0-9 examples/slurm/expected.sbatch
#
# Task K of the array computes shard K of SHARDS (default: the number of tasks
# of the array) with --threads from --cpus-per-task and writes
# $OUT/part-K.json; expected-merge.sbatch joins the parts. The study is set by
# the variables below (edit them, or pass them with sbatch --export=ALL,NAME=...);
# every shard of one study must see the same values.
#SBATCH --job-name=uplim-expected
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=500M
#SBATCH --time=01:00:00
#SBATCH --output=slurm-%x-%A_%a.out
set -euo pipefail

: "${UPLIM:=uplim}"                       # the program (a path, if not on PATH)
: "${OUT:=expected-parts}"                # where the shards' files go (shared by all tasks)
: "${SPECTRA:=examples/spectra.csv}"
: "${WINDOW:=2,40}"
: "${REFERENCE:=1e-45}"
: "${BACKGROUND:=examples/background.csv}"
: "${BACKGROUND_MEAN:=3}"
: "${EXPERIMENTS:=100000}"
: "${SEED:=7}"
: "${EXTRA_OPTIONS:=}"                    # further options of uplim expected, e.g. --cl 0.95

: "${SLURM_ARRAY_TASK_ID:?run this script as an array job: sbatch --array=0-<N-1> $0}"
# A resubmission of some tasks (sbatch --array=3,7) must say how many shards
# the study has, since its own array is smaller: --export=ALL,SHARDS=10.
shards=${SHARDS:-$SLURM_ARRAY_TASK_COUNT}
threads=${SLURM_CPUS_PER_TASK:-1}

mkdir -p "$OUT"
# shellcheck disable=SC2086  # EXTRA_OPTIONS holds several words
exec "$UPLIM" expected --spectra "$SPECTRA" --window "$WINDOW" --reference "$REFERENCE" \
  --background "$BACKGROUND" --background-mean "$BACKGROUND_MEAN" \
  --experiments "$EXPERIMENTS" --seed "$SEED" $EXTRA_OPTIONS \
  --threads "$threads" --no-progress \
  --shard "$SLURM_ARRAY_TASK_ID/$shards" -o "$OUT/part-$SLURM_ARRAY_TASK_ID.json"
