#!/bin/bash
# Joins the shards of coverage.sbatch into the study's table and CSV,
# identical byte for byte to a single run. uplim merge refuses a set with a
# shard missing (naming it), a doubled shard and shards of another study or
# other tables; this job then fails and writes nothing.
#SBATCH --job-name=uplim-coverage-merge
#SBATCH --cpus-per-task=1
#SBATCH --mem=1G
#SBATCH --time=00:10:00
#SBATCH --output=slurm-%x-%j.out
set -euo pipefail

: "${UPLIM:=uplim}"
: "${OUT:=coverage-parts}"
: "${RESULT:=coverage}"                   # writes $RESULT.txt and $RESULT.csv

"$UPLIM" merge "$OUT"/part-*.txt -o "$RESULT.txt"
"$UPLIM" merge "$OUT"/part-*.txt --format csv -o "$RESULT.csv"
