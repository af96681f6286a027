#!/usr/bin/env bash
# Installs dependencies, builds the program, the headless runner and the demo's mod packages, and
# plays the bundled demo disc: from the reset vector through our BIOS, which
# boots the demo from its disc. Its options go on to the program. Without a
# display (or with --headless) it runs headless and prints what the run did
# (frames, cycles, CRC-32 of VRAM and RAM) from the program's run report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target vandrel guestrun demo_mods
demo=build/release/demo
if [ ! -f "$demo/game.toml" ]; then
  echo "run-demo: the demo disc was not built (no MIPS cross compiler?)" >&2
  exit 1
fi

# The program's renderer is OpenGL. Where the only OpenGL is Mesa's software
# one, the software renderer is far faster: then the demo plays with it,
# unless the command line or settings.toml names a renderer, or no window
# is asked for.
software_gl_only() {
  [ -n "${DISPLAY:-}" ] && command -v glxinfo > /dev/null || return 1
  timeout 10 glxinfo -B 2> /dev/null | grep -qiE 'renderer string:.*(llvmpipe|softpipe|swrast)'
}
renderer=()
choose=1
for arg in "$@"; do
  case "$arg" in
    --renderer | --headless) choose=0 ;;
  esac
done
if grep -qE '^[[:space:]]*renderer[[:space:]]*=' build/release/settings.toml 2> /dev/null; then choose=0; fi
if [ -n "${PSX_HEADLESS:-}" ] && [ "${PSX_HEADLESS:0:1}" != 0 ]; then choose=0; fi
if [ "$choose" = 1 ] && software_gl_only; then
  echo "run-demo: this display's OpenGL is Mesa's software renderer; playing with --renderer software"
  renderer=(--renderer software)
fi

# The run's own files (exit trace, reports) land in the demo's folder.
cd "$demo"
status=0
PSX_RUN_REPORT=demo-run.json ../vandrel --game game.toml "${renderer[@]}" "$@" || status=$?
if [ -f demo-run.json ]; then
  echo "run-demo: run report $(pwd)/demo-run.json"
  grep '"end"' demo-run.json || true
fi
exit "$status"
