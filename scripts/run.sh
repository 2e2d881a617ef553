#!/usr/bin/env bash
# Installs what Vantry needs, builds it in release mode and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/src/app/vantry "$@"
