#!/usr/bin/env bash
# Builds the lexer benchmark optimised and without sanitizers, then runs it.
#   bench/lexer/bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVR_SANITIZE=OFF -DOVR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target lexer_bench
"$build/bench/lexer/lexer_bench" "${2:-24}"
