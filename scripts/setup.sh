#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests, the benchmarks, the validators and
# the stand-in host need and this machine lacks. Safe to run again: it only installs what
# is missing. The suites call Debian's /usr/bin/python3 with osgeo, shapefile, openpyxl and
# PIL, and the programs ogrinfo, gdalsrsinfo, cs2cs, sqlite3, unzip and zipinfo. The benchmarks'
# head comments quote profiles taken with perf, which linux-perf brings.
set -euo pipefail
packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
  zlib1g-dev libdeflate-dev libgeos-dev libbenchmark-dev
  fonts-liberation2 fonts-noto-color-emoji fontconfig
  python3 gdal-bin python3-gdal python3-pyshp python3-openpyxl python3-pil sqlite3 proj-bin unzip zip openssl
  xvfb xauth qt6-translations-l10n
  clang libclang-rt-14-dev
  python3-docx python3-lxml poppler-utils qpdf libreoffice-writer-nogui
  linux-perf
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
