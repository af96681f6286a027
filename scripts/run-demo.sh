#!/usr/bin/env bash
# Installs dependencies, builds the program and runs the bundled demo headless:
# from the reset vector through our BIOS to the demo, printing the run's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
env_file=build/release/guestrun_demo.env
if [ ! -f "$env_file" ]; then
  echo "run-demo: the headless runner is not part of this build (no MIPS cross compiler?)" >&2
  exit 1
fi
# Only what the run needs: the runner, our BIOS ROM and the demo's EXE.
cmake --build --preset release --target guestrun
# shellcheck disable=SC1090
. "$env_file"
# The demo ends by itself; the frame limit only guards against a hang.
exec "$GUESTRUN" --bios "$BIOS_ROM" --exe "$DEMO_EXE" --frames 3600 --summary build/release/demo-summary.json "$@"
