#!/bin/bash
# Submits JOB.sbatch (JOB: expected or coverage) as an array of SHARDS tasks
# and JOB-merge.sbatch to run once all of them have succeeded; prints the two
# job ids.
#
#     examples/slurm/submit.sh expected 10 [sbatch options for both jobs...]
#
# e.g. examples/slurm/submit.sh expected 10 --partition=short --account=myproj
# The study's variables (see JOB.sbatch) are passed on from the environment.
# If a task fails, the merge job waits forever (DependencyNeverSatisfied):
# cancel it, resubmit the failed shards, e.g.
#     sbatch --array=3 --export=ALL,SHARDS=10 examples/slurm/expected.sbatch
# and then the merge: sbatch examples/slurm/expected-merge.sbatch
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 expected|coverage SHARDS [sbatch options...]"
job=${1:?$usage}
shards=${2:?$usage}
shift 2
case $job in expected | coverage) ;; *) echo "$usage" >&2; exit 2 ;; esac
case $shards in '' | *[!0-9]* | 0) echo "$0: SHARDS must be a whole number above 0" >&2; exit 2 ;; esac
array=$(sbatch --parsable --export=ALL,SHARDS="$shards" --array=0-$((shards - 1)) "$@" \
  "$here/$job.sbatch")
merge=$(sbatch --parsable --export=ALL --dependency=afterok:"${array%%;*}" "$@" \
  "$here/$job-merge.sbatch")
echo "${array%%;*} ${merge%%;*}"
