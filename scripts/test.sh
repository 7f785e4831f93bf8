#!/usr/bin/env bash
# Sets up, builds (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
# Benchmarks are built, not run. Exits non-zero when any test fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"

# The FastCGI test puts nginx in front of ovrel_con (a private instance on loopback ports).
"$root/scripts/install-packages.sh" nginx
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVR_SANITIZE=ON -DOVR_BUILD_BENCH=ON

cd "$build"
ctest --output-on-failure -j "$(nproc)"
