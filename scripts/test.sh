#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVERDANTI_SANITIZE=ON -DVERDANTI_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j "$jobs")
