#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for SECONDS, two at a time, then
# prints per target the executions and the findings (inputs that crashed, leaked, hung or ran
# out of memory), naming the file of each finding.
#   bench/fuzz.sh SECONDS [TARGET...]     targets: zml lexer httpdate compile script_html gbk
# The seed corpus of a target is fuzz/corpus/<target>/ and is only read. What a run learns (the
# grown corpus), its logs and its findings stay outside the repository, in
# $OVR_FUZZ_WORK/<target>/ (default /tmp/ovrelpad-fuzz), and carry over to the next run.
# A target that stops at a finding is started again for the rest of its time.
# Installs clang and libFuzzer's run-time library (Debian packages clang, libclang-rt-14-dev)
# when they are missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: bench/fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(zml lexer httpdate compile script_html gbk)
build=${OVR_FUZZ_BUILD:-$root/build-fuzz}
work=${OVR_FUZZ_WORK:-/tmp/ovrelpad-fuzz}

"$root/scripts/install-packages.sh" clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DOVR_FUZZ=ON -DOVR_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target ovr_fuzzers >/dev/null

# Runs one target until its time is up; writes "executions" into its stats file.
run_target() {
  local target=$1 dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/findings"
  local left=$seconds executions=0 round=0 start
  while [ "$left" -gt 0 ]; do
    round=$((round + 1))
    start=$(date +%s)
    local log="$dir/log-$(date +%Y%m%d-%H%M%S)-$round.txt"
    (cd "$dir" && "$build/fuzz/fuzz_$target" "$dir/corpus" "$root/fuzz/corpus/$target" \
      -max_total_time="$left" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/" >"$log" 2>&1) || true
    local final_units done_units
    final_units=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    done_units=$final_units
    if [ -z "$done_units" ]; then  # stopped at a finding: the last status line counts
      done_units=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
    fi
    executions=$((executions + ${done_units:-0}))
    left=$((left - ($(date +%s) - start)))
    [ -n "$final_units" ] && break
  done
  echo "$executions" >"$dir/executions"
}

since=$(mktemp)
trap 'rm -f "$since"' EXIT
running=0
for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] || { echo "no fuzz target $target" >&2; exit 2; }
  if [ "$running" -ge 2 ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait || true

printf '%-12s %8s %12s %10s %9s\n' target seconds executions exec/s findings
status=0
for target in "${targets[@]}"; do
  dir="$work/$target"
  executions=$(cat "$dir/executions")
  mapfile -t found < <(find "$dir/findings" -type f -newer "$since" | sort)
  printf '%-12s %8s %12s %10s %9s\n' "$target" "$seconds" "$executions" $((executions / seconds)) ${#found[@]}
  for file in "${found[@]}"; do echo "    finding: $file"; status=1; done
done
echo "grown corpora, logs and findings: $work"
exit $status
