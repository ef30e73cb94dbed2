#!/usr/bin/env bash
# Sets up, builds everything and opens the sample property in the desktop stand-in host with the
# Verdanti plug-in loaded, starting Gerar Tabela. Without a display it plays
# standin/samples/gerar-tabela.script under xvfb-run instead and lists what it wrote to out/.
# The benchmarks are scripts/bench.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build

app=build/standin/app/zavrida-standin
sample=standin/samples/fazenda-santa-helena.json
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$sample" --run TABUSO
fi

out=$root/out
expected=(zavrida-claro.png gerar-tabela-claro.png salvar-excel.png tabela-uso-do-solo.xlsx
          gerar-tabela-escuro.png zavrida-escuro.png chamadas.txt)
mkdir -p "$out"
for f in "${expected[@]}"; do rm -f "$out/$f"; done

echo "run: no display; playing standin/samples/gerar-tabela.script under xvfb-run"
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$sample" --script standin/samples/gerar-tabela.script \
  --log "$out/chamadas.txt" || status=$?

missing=0
echo "run: in $out"
for f in "${expected[@]}"; do
  if [ -s "$out/$f" ]; then
    echo "  written      $f"
  else
    echo "  NOT written  $f"
    missing=1
  fi
done
if ((status != 0)); then
  echo "run: the stand-in host ended with status $status (its message is above)"
fi
if ((missing || status != 0)); then
  exit 1
fi
