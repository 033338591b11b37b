#!/usr/bin/env bash
# The widths kernels of a git revision (default: main) against those of this
# work tree, compiled with the same flags into one Google Benchmark binary
# and run interleaved, 5 repetitions, aggregates only; further arguments go
# to the benchmark, for example
#
#   bench/limit/widths_before_after.sh main --benchmark_filter='BM_Widths<'
#
# The earlier revision's three widths files are put in a temporary folder
# with their namespace renamed to uplim_before; everything is built there
# and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rev=${1:-main}
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/before"
for file in engine/limit/interval_widths.cpp engine/limit/widths_search.hpp \
  engine/include/uplim/interval_widths.hpp; do
  git -C "$root" show "$rev:$file" >"$work/before/$(basename "$file")"
done
sed -i -e 's/namespace uplim\b/namespace uplim_before/g' \
  -e 's/namespace uplim::detail/namespace uplim_before::detail/g' \
  -e 's#"uplim/interval_widths.hpp"#"interval_widths.hpp"#' "$work"/before/*
# The project's own flags (RelWithDebInfo and cmake/build_options.cmake).
flags=(-std=c++20 -O2 -g -DNDEBUG -ffp-contract=off -fno-fast-math)
g++ "${flags[@]}" -I"$work/before" -c "$work/before/interval_widths.cpp" -o "$work/before.o"
g++ "${flags[@]}" -I"$root/engine/include" -c "$root/engine/limit/interval_widths.cpp" \
  -o "$work/after.o"
g++ "${flags[@]}" -I"$root/engine/include" -I"$work" -I"$root/bench/limit" \
  "$root/bench/limit/widths_before_after.cpp" "$work/before.o" "$work/after.o" \
  -lbenchmark_main -lbenchmark -lpthread -o "$work/widths_before_after"
"$work/widths_before_after" --benchmark_enable_random_interleaving=true \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
