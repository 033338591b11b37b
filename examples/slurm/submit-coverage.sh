#!/bin/bash
# Submits coverage.sbatch as an array of SHARDS tasks and coverage-merge.sbatch
# to run once all of them have succeeded; prints the two job ids.
#
#     examples/slurm/submit-coverage.sh 10 [sbatch options for both jobs...]
#
# The study's variables (see coverage.sbatch) are passed on from the
# environment. If a task fails, cancel the waiting merge job, resubmit the
# failed shards (sbatch --array=3 --export=ALL,SHARDS=10
# examples/slurm/coverage.sbatch) and then the merge.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shards=${1:?usage: $0 SHARDS [sbatch options...]}
shift
case $shards in '' | *[!0-9]* | 0) echo "$0: SHARDS must be a whole number above 0" >&2; exit 2 ;; esac
array=$(sbatch --parsable --export=ALL,SHARDS="$shards" --array=0-$((shards - 1)) "$@" \
  "$here/coverage.sbatch")
merge=$(sbatch --parsable --export=ALL --dependency=afterok:"${array%%;*}" "$@" \
  "$here/coverage-merge.sbatch")
echo "${array%%;*} ${merge%%;*}"
