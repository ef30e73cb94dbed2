#!/usr/bin/env bash
# Sets up, builds everything and runs every benchmark program, one after the other.
# Only the programs: the build folder also holds bench_*_autogen folders of its own.
# A program that fails does not stop the others; the script then ends with status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build -DVERDANTI_BENCH=ON
failed=()
ran=0
for b in build/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  ran=$((ran + 1))
  "$b" || failed+=("$(basename "$b")")
done
if ((ran == 0)); then
  echo "bench: no benchmark program in build/bench (configured with -DVERDANTI_BENCH=OFF?)"
  exit 1
fi
if ((${#failed[@]})); then
  echo "bench: failed: ${failed[*]}"
  exit 1
fi
