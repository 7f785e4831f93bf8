#!/usr/bin/env bash
# For a machine without a display: runs the editor on a virtual display (Xvfb) with a script
# open, waits until its window is shown and painted, saves a picture of the window, says where,
# and ends the editor and the display again.
#   scripts/headless-run.sh EDITOR FILE [SCREENSHOT]
# SCREENSHOT defaults to ovrelpad-screenshot.png in the folder above the editor's (the build
# folder).
set -euo pipefail

editor=${1:?usage: headless-run.sh EDITOR FILE [SCREENSHOT]}
file=${2:?usage: headless-run.sh EDITOR FILE [SCREENSHOT]}
shot=$(realpath -m "${3:-$(dirname "$editor")/../ovrelpad-screenshot.png}")
[ -f "$file" ] || { echo "No such file: $file" >&2; exit 1; }
file=$(realpath "$file")

. "$(dirname "$0")/virtual-display.sh"
trap vd_stop EXIT

vd_start
vd_run "$editor" "$file"
vd_wait_window '^Ovrel PAD'
vd_wait_still "$shot"
vd_close
echo "No display was found (DISPLAY and WAYLAND_DISPLAY are unset), so the editor ran on a virtual"
echo "display with $file open. A picture of its window is in:"
echo "  $shot"
