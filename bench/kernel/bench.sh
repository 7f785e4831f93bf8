#!/usr/bin/env bash
# Builds the kernel benchmark optimised and without sanitizers, installs its peers when missing,
# then runs it: compile speed beside luac5.4 -p, run time beside lua5.4, peak memory beside python3,
# start-up beside lua5.4.
#   bench/kernel/bench.sh [BUILD_DIR] [LINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
"$root/scripts/install-packages.sh" lua5.4 python3 time
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVR_SANITIZE=OFF -DOVR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target kernel_bench ovrel ovrel_con
"$build/bench/kernel/kernel_bench" "${2:-200000}"
