#!/usr/bin/env bash
# Fails when a compile or link line of the core-only build mentions a platform library.
set -euo pipefail
build_dir=${1:?usage: check-core-isolation.sh BUILD_DIR}
pattern='qt6|Qt6|libQt|X11|Xi\b|Xtst|xkbcommon|curl|libav|swresample'
if grep -Eq "$pattern" "$build_dir/compile_commands.json" "$build_dir/build.ninja"; then
  echo "core build pulls in a platform library:" >&2
  grep -Eo ".{0,40}($pattern).{0,40}" "$build_dir/compile_commands.json" "$build_dir/build.ninja" | head >&2
  exit 1
fi
echo "core build uses no platform library"
