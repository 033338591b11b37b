#!/bin/bash
# Assembles the table files from the units that the shards of tablegen.sbatch
# computed. Exit status 3 (the job fails) when a job that could have been
# computed still misses units: a shard did not run or failed.
#SBATCH --job-name=uplim-tablegen-merge
#SBATCH --cpus-per-task=1
#SBATCH --mem=4G
#SBATCH --time=00:30:00
#SBATCH --output=slurm-%x-%j.out
set -euo pipefail

: "${UPLIM:=uplim}"
: "${TABLES:=tables}"
: "${WORK:=tablegen-work}"
: "${SEED:=}"
: "${EXTRA_OPTIONS:=}"
seed=()
[ -z "$SEED" ] || seed=(--seed "$SEED")

# shellcheck disable=SC2086
exec "$UPLIM" tables merge --out "$TABLES" --work "$WORK" "${seed[@]}" $EXTRA_OPTIONS --no-progress
