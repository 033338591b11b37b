#!/bin/bash
# Assembles the table files from the units that the shards of tablegen.sbatch
# computed. Every shard records what it computed in $WORK/shards/; uplim merge
# checks that the records form whole sets of shards of one run (naming a
# missing, doubled or foreign shard, or units missing from the work folder)
# and then writes the tables into the folder the shards name (TABLES). The
# job fails and writes nothing when a shard is missing.
#SBATCH --job-name=uplim-tablegen-merge
#SBATCH --cpus-per-task=1
#SBATCH --mem=4G
#SBATCH --time=00:30:00
#SBATCH --output=slurm-%x-%j.out
set -euo pipefail

: "${UPLIM:=uplim}"
: "${WORK:=tablegen-work}"

exec "$UPLIM" merge "$WORK"/shards/*.txt
