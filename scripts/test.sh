#!/usr/bin/env bash
# Installs what Vantry needs, builds it and runs every test tier:
#   1. the platform-free core alone, proving it builds with no Qt, X11, curl or FFmpeg;
#   2. the whole tree with warnings as errors, against real test services;
#   3. the whole tree again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Set VANTRY_SKIP_ASAN=1 to leave out the third tier while iterating.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== core only"
cmake --preset core >/dev/null
cmake --build --preset core
scripts/check-core-isolation.sh build/core
ctest --preset core

echo "== full tree"
cmake --preset ci >/dev/null
cmake --build --preset ci
scripts/with-test-services.sh ctest --preset ci

if [ "${VANTRY_SKIP_ASAN:-0}" != 1 ]; then
  echo "== sanitizers"
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  # Allocations kept for good by system libraries (fontconfig, Qt's platform plugin,
  # PulseAudio) are not ours to fix; everything else must come out clean.
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
    scripts/with-test-services.sh ctest --preset asan
fi
