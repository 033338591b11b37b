#!/bin/bash
# One shard of the table generator (uplim tables) per task of an array job:
# task K computes the units of shard K of SHARDS of every job that is ready,
# into the work folder WORK that all tasks share. Finished units are kept, so
# a failed or cancelled task is simply submitted again. submit-tablegen.sh
# runs the two phases with their merges.
#SBATCH --job-name=uplim-tablegen
#SBATCH --cpus-per-task=16
#SBATCH --mem-per-cpu=500M
#SBATCH --time=04:00:00
#SBATCH --output=slurm-%x-%A_%a.out
set -euo pipefail

: "${UPLIM:=uplim}"
: "${TABLES:=tables}"                     # the output folder of the seven tables
: "${WORK:=tablegen-work}"                # the shared work folder
: "${SEED:=}"                             # empty: the generator's default seed
: "${EXTRA_OPTIONS:=}"                    # e.g. --quick for a trial run

: "${SLURM_ARRAY_TASK_ID:?run this script as an array job: sbatch --array=0-<N-1> $0}"
shards=${SHARDS:-$SLURM_ARRAY_TASK_COUNT}
threads=${SLURM_CPUS_PER_TASK:-1}
seed=()
[ -z "$SEED" ] || seed=(--seed "$SEED")

# shellcheck disable=SC2086  # EXTRA_OPTIONS holds several words
exec "$UPLIM" tables --out "$TABLES" --work "$WORK" "${seed[@]}" $EXTRA_OPTIONS \
  --threads "$threads" --no-progress --shard "$SLURM_ARRAY_TASK_ID/$shards"
