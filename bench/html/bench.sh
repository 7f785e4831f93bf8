#!/usr/bin/env bash
# Builds the scriptToHTML benchmark optimised and without sanitizers, installs its peers when
# missing, then runs it: scriptToHTML on a generated script beside pygmentize and
# source-highlight on a C file of the same size.
#   bench/html/bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
"$root/scripts/install-packages.sh" python3-pygments source-highlight
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVR_SANITIZE=OFF -DOVR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target html_bench ovrel
"$build/bench/html/html_bench" "${2:-10}"
