#!/usr/bin/env bash
# Runs the editor on a virtual display (Xvfb), waits until its window is mapped, saves a
# screenshot of the screen and ends the editor and the display again.
#   scripts/headless-run.sh EDITOR FILE [SCREENSHOT]
set -euo pipefail

editor=${1:?usage: headless-run.sh EDITOR FILE [SCREENSHOT]}
file=${2:?usage: headless-run.sh EDITOR FILE [SCREENSHOT]}
shot=${3:-$(dirname "$editor")/../ovrelpad-screenshot.png}
shot=$(realpath -m "$shot")

# A display number nobody uses: neither its lock file nor its socket exists.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
editor_pid=
cleanup() {
  [ -n "$editor_pid" ] && kill "$editor_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"

"$editor" "$file" &
editor_pid=$!

if ! timeout 30 xdotool search --sync --onlyvisible --name 'Ovrel PAD' >/dev/null; then
  echo "The editor's window did not appear on the virtual display." >&2
  exit 1
fi
sleep 1  # let the first paint finish
import -window root "$shot"
echo "The editor ran on a virtual display (no DISPLAY was set); a screenshot of it is in $shot"
