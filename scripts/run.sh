#!/usr/bin/env bash
# Sets up, builds and starts the editor, with the file given, if any.
#   scripts/run.sh [FILE]
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the editor runs on a virtual display with a
# sample script open; a screenshot of its window is saved and the editor is ended again.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DOVR_BUILD_BENCH=OFF

editor="$build/out/ovrelpad"
if [ ! -x "$editor" ]; then
  echo "The editor is not built yet: $editor does not exist." >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$editor" "$@"
fi

exec "$root/scripts/headless-run.sh" "$editor" "${1:-$root/examples/hello.ov}"
