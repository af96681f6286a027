#!/usr/bin/env bash
# Installs dependencies, builds (Release by default) and runs every test.
# Usage: scripts/test.sh [release|debug|asan|tsan]
# tsan builds and runs only the tests of the parts that run threads of their
# own, under ThreadSanitizer (CMakePresets.json names them).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
ctest --preset "$preset" -j "$jobs"
