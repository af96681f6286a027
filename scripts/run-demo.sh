#!/usr/bin/env bash
# Installs dependencies, builds the program and plays the bundled demo disc:
# from the reset vector through our BIOS, which boots the demo from its disc.
# Without a display (or with --headless) it runs headless and prints what the
# run did (frames, cycles, CRC-32 of VRAM and RAM) from the program's run report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target vandrel
demo=build/release/demo
if [ ! -f "$demo/game.toml" ]; then
  echo "run-demo: the demo disc was not built (no MIPS cross compiler?)" >&2
  exit 1
fi
# The run's own files (exit trace, reports) land in the demo's folder.
cd "$demo"
status=0
PSX_RUN_REPORT=demo-run.json ../vandrel --game game.toml "$@" || status=$?
if [ -f demo-run.json ]; then
  echo "run-demo: run report $(pwd)/demo-run.json"
  grep '"end"' demo-run.json || true
fi
exit "$status"
