#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, and every libFuzzer target briefly from
# its seed corpus in a clang build of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)

# The benchmarks are built where they run, by scripts/bench.sh.
bash scripts/build.sh build -DVERDANTI_BENCH=OFF
(cd build && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVERDANTI_SANITIZE=ON -DVERDANTI_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j "$jobs")

# Every fuzz_ target of tests/fuzz, built by clang, runs for a few seconds from its seed corpus
# tests/fuzz/corpus/<name without fuzz_> (with tests/fuzz/<name without fuzz_>.dict when there
# is one); a crash, a leak, a hang or a run out of memory fails the script. New inputs go to a
# scratch folder, never into the committed seeds; what makes a target fail is kept in
# build-fuzz/crashes/<name>/ and printed into the log in base64, with the command that replays it.
seconds=8
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDANTI_FUZZ=ON \
  -DVERDANTI_BENCH=OFF "${launcher[@]}" >/dev/null
mapfile -t targets < <(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' |
  grep -v '_autogen' | sort -u)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz_ targets in build-fuzz" >&2
  exit 1
fi
ninja -C build-fuzz -j "$jobs" "${targets[@]}"
targets=()
for exe in build-fuzz/tests/fuzz/fuzz_*; do
  [[ -f $exe && -x $exe ]] && targets+=("$(basename "$exe")")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crashes=$root/build-fuzz/crashes
rm -rf "$crashes"
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  seeds=tests/fuzz/corpus/$name
  if [[ ! -d $seeds ]]; then
    echo "fuzz: $target has no seed corpus $seeds" >&2
    exit 1
  fi
  mkdir -p "$work/$name" "$crashes/$name"
  options=(-max_total_time="$seconds" -runs=2000000 -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
           -artifact_prefix="$crashes/$name/")
  [[ -f tests/fuzz/$name.dict ]] && options+=(-dict="tests/fuzz/$name.dict")
  echo "fuzz: $target for ${seconds} s from $seeds"
  if ! (cd "$work" && "$root/build-fuzz/tests/fuzz/$target" "${options[@]}" "$work/$name" "$root/$seeds" \
    > "$work/$name.log" 2>&1); then
    tail -n 60 "$work/$name.log" >&2
    for input in "$crashes/$name"/*; do
      [[ -f $input ]] || continue
      echo "fuzz: $target failed on $input ($(stat -c %s "$input") bytes), base64:" >&2
      base64 -w 76 "$input" >&2
      echo "fuzz: to replay, decode the lines above (base64 -d > input.bin) and run build-fuzz/tests/fuzz/$target input.bin" >&2
    done
    echo "fuzz: $target failed; its input is kept in $crashes/$name/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
done
