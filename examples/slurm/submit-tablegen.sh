#!/bin/bash
# Submits a sharded production of the tables in its two phases: the level
# tables and the large-mean pair (SHARDS tasks), their merge, the threshold
# tables that need them (SHARDS tasks again), and the last merge, which
# writes the manifest. Each job waits for the one before it; prints the four
# job ids.
#
#     examples/slurm/submit-tablegen.sh 20 [sbatch options for every job...]
#
# The variables of tablegen.sbatch (TABLES, WORK, SEED, EXTRA_OPTIONS) are
# passed on from the environment. A failed task leaves the jobs after it
# waiting (DependencyNeverSatisfied): cancel them, resubmit the failed shards
# (sbatch --array=3 --export=ALL,SHARDS=20 examples/slurm/tablegen.sbatch),
# then the rest of the chain; finished units are never computed twice.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shards=${1:?usage: $0 SHARDS [sbatch options...]}
shift
case $shards in '' | *[!0-9]* | 0) echo "$0: SHARDS must be a whole number above 0" >&2; exit 2 ;; esac
submit() { local id; id=$(sbatch --parsable --export=ALL,SHARDS="$shards" "$@"); echo "${id%%;*}"; }
levels=$(submit --array=0-$((shards - 1)) "$@" "$here/tablegen.sbatch")
merge1=$(submit --dependency=afterok:"$levels" "$@" "$here/tablegen-merge.sbatch")
thresholds=$(submit --dependency=afterok:"$merge1" --array=0-$((shards - 1)) "$@" "$here/tablegen.sbatch")
merge2=$(submit --dependency=afterok:"$thresholds" "$@" "$here/tablegen-merge.sbatch")
echo "$levels $merge1 $thresholds $merge2"
