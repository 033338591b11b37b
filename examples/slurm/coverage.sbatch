#!/bin/bash
# One shard of a coverage study (uplim coverage) per task of an array job.
# Submit it with `submit.sh coverage N`, or by hand:
#
#     sbatch --array=0-9 examples/slurm/coverage.sbatch
#
# Task K computes shard K of SHARDS (default: the number of tasks of the
# array), a contiguous block of the study's tasks, on --cpus-per-task worker
# threads and writes $OUT/part-K.txt; coverage-merge.sbatch joins the parts.
# The study is set by the variables below (edit them, or pass them with
# sbatch --export=ALL,NAME=...); every shard of one study must see the same
# values and tables.
#SBATCH --job-name=uplim-coverage
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=500M
#SBATCH --time=02:00:00
#SBATCH --output=slurm-%x-%A_%a.out
set -euo pipefail

: "${UPLIM:=uplim}"                       # the program (a path, if not on PATH)
: "${OUT:=coverage-parts}"                # where the shards' files go (shared by all tasks)
: "${TABLES:=data}"                       # the folder of the seven tables
: "${MU:=1,2,3,5,8,13,21}"                # true signal means
: "${CL:=0.9}"
: "${IF:=1}"                              # width selectors
: "${EXPERIMENTS:=20000}"                 # per mean
: "${SEED:=1}"
: "${EXTRA_OPTIONS:=}"                    # e.g. --kind unknown --mub 2

: "${SLURM_ARRAY_TASK_ID:?run this script as an array job: sbatch --array=0-<N-1> $0}"
# A resubmission of some tasks must say how many shards the study has:
# sbatch --array=3 --export=ALL,SHARDS=10 ...
shards=${SHARDS:-$SLURM_ARRAY_TASK_COUNT}
threads=${SLURM_CPUS_PER_TASK:-1}

mkdir -p "$OUT"
# shellcheck disable=SC2086  # EXTRA_OPTIONS holds several words
exec "$UPLIM" coverage --tables "$TABLES" --mu "$MU" --cl "$CL" --if "$IF" \
  --experiments "$EXPERIMENTS" --seed "$SEED" $EXTRA_OPTIONS \
  --workers "$threads" --quiet \
  --shard "$SLURM_ARRAY_TASK_ID/$shards" -o "$OUT/part-$SLURM_ARRAY_TASK_ID.txt"
