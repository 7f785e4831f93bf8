#!/usr/bin/env bash
# Builds the standard library benchmark optimised and without sanitizers, installs python3 when
# missing, then runs it: regex::findAll beside Python's re.findall and json::decode beside
# Python's json.loads, on the same 10 MB text and file, as ratios of their times.
#   bench/stdlib/bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
"$root/scripts/install-packages.sh" python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVR_SANITIZE=OFF -DOVR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target stdlib_bench ovrel
"$build/bench/stdlib/stdlib_bench" "${2:-10}"
