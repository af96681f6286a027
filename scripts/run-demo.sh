#!/usr/bin/env bash
# Installs dependencies, builds the program and runs it on the bundled demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
echo "run-demo: the vandrel program and its demo are not built yet; the build above produced the libraries and tests."
