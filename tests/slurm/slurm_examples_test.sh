#!/bin/bash
# Runs every batch script of examples/slurm/ on a one-node SLURM cluster
# (scripts/slurm-local) and checks that what the merge jobs write equals a
# single run byte for byte: in order, with the tasks finishing in reverse
# order, and after a failed task whose shard is submitted a second time.
#
#     slurm_examples_test.sh SOURCE_DIR UPLIM_PROGRAM
#
# Exit status 77 (skipped) with the reason when no cluster can be started
# here (SLURM or munge not installed, or not root).
set -euo pipefail
src=$(cd "$1" && pwd)
uplim=$2
slurm_local="$src/scripts/slurm-local"
examples="$src/examples/slurm"

if ! reason=$("$slurm_local" check); then
  echo "SKIPPED: no SLURM cluster can be started here: $reason"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/uplim-slurm-test.XXXXXX")
cluster="$work/cluster"
cleanup() {
  "$slurm_local" stop "$cluster" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# A test killed from outside still stops its daemons.
trap 'exit 130' INT TERM HUP
eval "$("$slurm_local" start "$cluster")"
cd "$work"

fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/slurm-*.out; do
    [ -f "$f" ] || continue
    echo "--- $f" >&2
    tail -n 20 "$f" >&2
  done
  exit 1
}

state_of() {  # the state of job (or array task) $1, as scontrol shows it
  scontrol -o show job "$1" 2>/dev/null | tr ' ' '\n' | sed -n 's/^JobState=//p' | sort -u |
    paste -sd, -
}

# Waits until none of the given jobs is pending or running (at most 5 minutes).
wait_for() {
  local waited=0
  while squeue -h -j "$(
    IFS=,
    echo "$*"
  )" -t PENDING,RUNNING,CONFIGURING,COMPLETING 2>/dev/null | grep -q .; do
    sleep 0.5
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || fail "jobs $* still running after 5 minutes"
  done
}

expect_state() {  # job, the state every task of it must have
  local got
  got=$(state_of "$1")
  [ "$got" = "$2" ] || fail "job $1 is $got, expected $2"
}

same() {
  cmp -s "$1" "$2" || fail "$2 differs from the single run's $1"
}

export UPLIM="$uplim"
threads=2

# -- uplim expected: 3 shards in one array and the dependent merge. --------
export SPECTRA="$src/examples/spectra.csv" BACKGROUND="$src/examples/background.csv"
export WINDOW=2,40 REFERENCE=1e-45 BACKGROUND_MEAN=3 EXPERIMENTS=300 SEED=11
export EXTRA_OPTIONS="--tables $src/data"
"$uplim" expected --spectra "$SPECTRA" --window "$WINDOW" --reference "$REFERENCE" \
  --background "$BACKGROUND" --background-mean "$BACKGROUND_MEAN" --experiments "$EXPERIMENTS" \
  --seed "$SEED" $EXTRA_OPTIONS --threads "$threads" --no-progress --format csv \
  -o single-band.csv 2>/dev/null
"$uplim" expected --spectra "$SPECTRA" --window "$WINDOW" --reference "$REFERENCE" \
  --background "$BACKGROUND" --background-mean "$BACKGROUND_MEAN" --experiments "$EXPERIMENTS" \
  --seed "$SEED" $EXTRA_OPTIONS --threads "$threads" --no-progress --format json \
  -o single-band.json 2>/dev/null

read -r array merge < <(OUT=expected-a BAND=band-a "$examples/submit.sh" expected 3 \
  --cpus-per-task=$threads)
wait_for "$array" "$merge"
expect_state "$array" COMPLETED
expect_state "$merge" COMPLETED
same single-band.csv band-a.csv
same single-band.json band-a.json
echo "ok: expected, 3 shards in one array and their merge"

# The tasks finishing out of order: shard 2 first, then 1, then 0.
export OUT=expected-b BAND=band-b
last=""
for k in 2 1 0; do
  dependency=()
  [ -z "$last" ] || dependency=(--dependency=afterok:"$last")
  last=$(sbatch --parsable --export=ALL,SHARDS=3 --array="$k" --cpus-per-task=$threads \
    "${dependency[@]}" "$examples/expected.sbatch")
  last=${last%%;*}
done
merge=$(sbatch --parsable --export=ALL --dependency=afterok:"$last" \
  "$examples/expected-merge.sbatch")
wait_for "$last" "$merge"
expect_state "$merge" COMPLETED
same single-band.csv band-b.csv
same single-band.json band-b.json
echo "ok: expected, shards finishing in reverse order"
unset OUT BAND

# -- uplim coverage: a task that fails, its shard submitted again. --------
export TABLES="$src/data" MU=1,4 CL=0.9,0.95 IF=1,2 EXPERIMENTS=1000 SEED=5 EXTRA_OPTIONS=""
"$uplim" coverage --tables "$TABLES" --mu "$MU" --cl "$CL" --if "$IF" \
  --experiments "$EXPERIMENTS" --seed "$SEED" --workers "$threads" --quiet \
  --csv single-coverage.csv >single-coverage.txt 2>/dev/null
mkdir -p coverage-parts/part-1.txt  # a folder where shard 1's file goes: task 1 fails
read -r array merge < <(RESULT=coverage-c "$examples/submit.sh" coverage 3 --cpus-per-task=$threads)
wait_for "$array"
[ "$(state_of "${array}_1")" = FAILED ] || fail "task 1 did not fail: $(state_of "${array}_1")"
[ "$(state_of "${array}_0")" = COMPLETED ] || fail "task 0: $(state_of "${array}_0")"
[ ! -e coverage-c.txt ] || fail "the merge ran although a shard failed"
scancel "$merge"
# What a user does: see which shard is missing, submit it again, then merge.
if "$uplim" merge coverage-parts/part-0.txt coverage-parts/part-2.txt >/dev/null 2>missing.txt; then
  fail "merge accepted a set with shard 1 missing"
fi
grep -q "miss shard 1" missing.txt || fail "merge did not name the missing shard: $(cat missing.txt)"
rmdir coverage-parts/part-1.txt
again=$(sbatch --parsable --export=ALL,SHARDS=3 --array=1 --cpus-per-task=$threads \
  "$examples/coverage.sbatch")
merge=$(RESULT=coverage-c sbatch --parsable --export=ALL --dependency=afterok:"${again%%;*}" \
  "$examples/coverage-merge.sbatch")
wait_for "${again%%;*}" "$merge"
expect_state "$merge" COMPLETED
same single-coverage.txt coverage-c.txt
same single-coverage.csv coverage-c.csv
echo "ok: coverage, a failed task submitted again"

# -- the table generator: two phases of 2 shards and their merges. --------
export EXTRA_OPTIONS="--quick" SEED=""
"$uplim" tables --out single-tables --work single-work --quick --threads "$threads" \
  --no-progress >/dev/null 2>&1
read -r -a ids < <(TABLES=tables WORK=work "$examples/submit-tablegen.sh" 2 \
  --cpus-per-task=$threads)
wait_for "${ids[@]}"
for id in "${ids[@]}"; do expect_state "$id" COMPLETED; done
# The seven tables byte for byte; of the manifest, everything but the wall
# and CPU times and thread counts of the runs that it records.
for f in single-tables/*.txt; do
  [ "$(basename "$f")" = MANIFEST.txt ] || same "$f" "tables/$(basename "$f")"
done
[ "$(ls tables | wc -l)" = "$(ls single-tables | wc -l)" ] || fail "other files in tables/"
grep -v -E 'wall time|core-seconds' single-tables/MANIFEST.txt >single-manifest.txt
grep -v -E 'wall time|core-seconds' tables/MANIFEST.txt >manifest.txt
same single-manifest.txt manifest.txt
"$uplim" tables verify tables >/dev/null || fail "uplim tables verify refuses the merged tables"
# Every shard recorded what it computed: a set with one missing is refused.
records=(work/shards/*-0-of-2.txt)
[ "${#records[@]}" = 2 ] || fail "expected the records of shard 0 of both phases: ${records[*]}"
if "$uplim" merge "${records[0]}" >/dev/null 2>missing.txt; then
  fail "merge accepted the generator's shard 0 without shard 1"
fi
grep -q "miss shard 1" missing.txt || fail "merge did not name the missing shard: $(cat missing.txt)"
echo "ok: table generator, 2 shards in two phases with their merges"
