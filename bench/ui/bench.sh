#!/usr/bin/env bash
# Builds the large-file benchmark optimised and without sanitizers, then runs it on the
# offscreen platform: the editor opening a generated GBK script beside a plain QScintilla editor.
#   bench/ui/bench.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVR_SANITIZE=OFF -DOVR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target ui_bench
QT_QPA_PLATFORM=offscreen "$build/bench/ui/ui_bench" "${2:-50}" "${3:-3}"
